// libFuzzer target: an effect made from the input on a device that never
// rasterises. The first byte picks the path: even, the input is effect text
// (the parser, the preprocessor and the compiler, then the compiled blob
// read back); odd, the rest is a compiled blob (its reader).
#include <cstdint>
#include <cstdlib>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/device/vdEffectCompiler.h"

namespace {

using namespace Vistra::vd3d;

IDirect3DDevice9* Device()
{
  static IDirect3DDevice9* s_pDevice = [] {
    DeviceConfig config;
    config.name = "fuzz";
    config.vramMB = 64;
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 16;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    return static_cast<IDirect3DDevice9*>(new NullDevice(config, params));
  }();
  return s_pDevice;
}

void Release(ID3DXBuffer* p)
{
  if (p)
    p->Release();
}

// Walks what the effect says of itself, as the shader code does.
void Use(ID3DXEffect& effect)
{
  D3DXHANDLE hTechnique = effect.GetTechnique(0);
  D3DXTECHNIQUE_DESC desc;
  if (hTechnique && effect.GetTechniqueDesc(hTechnique, &desc) == S_OK) {
    effect.SetTechnique(hTechnique);
    UINT uPasses = 0;
    if (effect.Begin(&uPasses, 0) == S_OK) {
      for (UINT i = 0; i < uPasses && i < 8; ++i)
        if (effect.BeginPass(i) == S_OK)
          effect.EndPass();
      effect.End();
    }
  }
  effect.GetParameterByName(nullptr, "World");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  if (uSize < 1)
    return 0;
  const bool bBlob = pData[0] & 1;
  ID3DXBuffer* pErrors = nullptr;
  if (!bBlob) {
    ID3DXEffectCompiler* pCompiler = nullptr;
    if (D3DXCreateEffectCompiler(reinterpret_cast<const char*>(pData + 1), UINT(uSize - 1), nullptr, nullptr, 0,
                                 &pCompiler, &pErrors) == S_OK) {
      ID3DXBuffer* pBlob = nullptr;
      ID3DXBuffer* pCompileErrors = nullptr;
      if (pCompiler->CompileEffect(0, &pBlob, &pCompileErrors) == S_OK && pBlob) {
        ID3DXEffect* pEffect = nullptr;
        ID3DXBuffer* pBlobErrors = nullptr;
        // A blob the compiler wrote must read back.
        if (D3DXCreateEffect(Device(), pBlob->GetBufferPointer(), UINT(pBlob->GetBufferSize()), nullptr, nullptr, 0,
                             nullptr, &pEffect, &pBlobErrors) != S_OK)
          abort();
        Use(*pEffect);
        pEffect->Release();
        Release(pBlobErrors);
      }
      Release(pBlob);
      Release(pCompileErrors);
      pCompiler->Release();
    }
    Release(pErrors);
    return 0;
  }
  ID3DXEffect* pEffect = nullptr;
  if (D3DXCreateEffect(Device(), pData + 1, UINT(uSize - 1), nullptr, nullptr, 0, nullptr, &pEffect, &pErrors) ==
      S_OK) {
    Use(*pEffect);
    pEffect->Release();
  }
  Release(pErrors);
  return 0;
}
