// Shared by the effect tests: the demo's post-processing effect text.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "Vistra/device/vdEffect.h"

namespace Vistra::vd3d::Test {

inline std::string PostProcCommonText()
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) +
                   "/demo/packs/Packs/Boot/Base.qpk.d/shaders/vistra/PostProcCommon.fx");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text of a message buffer (empty for none); the buffer is released.
inline std::string TakeText(ID3DXBuffer* pBuffer)
{
  if (!pBuffer)
    return {};
  std::string text(static_cast<const char*>(pBuffer->GetBufferPointer()));
  pBuffer->Release();
  return text;
}

// D3DXCreateEffect from text, its messages in *pErrors.
inline HRESULT CreateEffectFromText(IDirect3DDevice9* pDevice, const std::string& text, ID3DXEffect** ppEffect,
                                    std::string* pErrors)
{
  ID3DXBuffer* pErrorBuffer = nullptr;
  HRESULT hr = D3DXCreateEffect(pDevice, text.c_str(), UINT(text.size()), nullptr, nullptr, 0, nullptr, ppEffect,
                                &pErrorBuffer);
  *pErrors = TakeText(pErrorBuffer);
  return hr;
}

} // namespace Vistra::vd3d::Test
