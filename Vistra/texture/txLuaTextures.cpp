// The scripts' texture functions on the renderer's side.
#include "Vistra/texture/txLuaTextures.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Vistra/device/vdTextureTools.h"
#include "Vistra/render/reEngineFile.h"
#include "Vistra/texture/txBlendImages.h"
#include "Vistra/texture/txSynthTextures.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

using namespace vd3d;

int32_t LuaTextureBridge::GetTextureId(const char* pName) { return m_Manager.GetTextureHandle(pName); }

int32_t LuaTextureBridge::CreateSynthTex(int32_t nWidth, int32_t nHeight, const char* pFormat, bool bOption)
{
  D3DFORMAT format = SynthTextures::FormatFromName(pFormat);
  if (format == D3DFMT_UNKNOWN)
    return -1;
  return m_Synth.Create(nWidth, nHeight, format, bOption);
}

void LuaTextureBridge::DestroySynthTex(int32_t h) { m_Synth.Destroy(h); }

void LuaTextureBridge::GetTextureSize(int32_t h, int32_t* pWidth, int32_t* pHeight)
{
  int32_t nLevels = 0;
  *pWidth = *pHeight = 0;
  if (m_Manager.Store().IsValid(h))
    m_Manager.GetTextureSize(h, pWidth, pHeight, &nLevels);
}

const char* LuaTextureBridge::GetTextureFormat(int32_t h)
{
  return SynthTextures::FormatName(m_Manager.Store().IsValid(h) ? m_Manager.GetTextureFormat(h) : 0);
}

// A failed save is not reported: the scripts' function returns nothing either way.
// Written through the engine's file system ("AppData/..." and the like), by
// a temporary file renamed over the old one; the log names its size and MD5.
void LuaTextureBridge::SaveTextureToFile(int32_t h, const char* pPath)
{
  IDirect3DBaseTexture9* pTexture = m_Manager.GetDeviceTexture(h);
  if (!pTexture || !pPath || !*pPath)
    return;
  std::vector<uint8_t> bytes;
  if (HRESULT hr = D3DXSaveTextureToFileInMemory(&bytes, D3DXIFF_DDS, pTexture); hr != S_OK) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "SaveTextureToFile: texture %d not encoded (0x%08X)\n", h, unsigned(hr));
    return;
  }
  if (Corvel::ErrorCategory err = WriteEngineFile(pPath, bytes)) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "SaveTextureToFile: %s not written: %s\n", pPath, err);
    return;
  }
  CR_PRINT(Corvel::g_chVistra, "written %s (%u bytes, MD5 %s)\n", pPath, Corvel::FS::GetFileSize(pPath),
           Corvel::FS::MD5File(pPath).c_str());
}

int32_t LuaTextureBridge::LoadBlendImage(const char* pPath) { return m_Images.Load(pPath); }

void LuaTextureBridge::FreeBlendImage(int32_t nImage) { m_Images.Free(nImage); }

bool LuaTextureBridge::MeasureBlendImage(int32_t nImage, int32_t* pWidth, int32_t* pHeight)
{
  return m_Images.Measure(nImage, pWidth, pHeight);
}

void LuaTextureBridge::BlendImages(int32_t hTarget, std::vector<int32_t> images, int32_t nOption)
{
  m_Synth.Blend(hTarget, std::move(images), nOption);
}

int32_t LuaTextureBridge::CreateCustomTexture() { return m_Manager.NewCustomTextureRecord(); }

const char* LuaTextureBridge::LoadCustomTexture(int32_t h, const char* pPath)
{
  if (!m_Manager.Store().IsValid(h))
    return "Invalid texture handle";
  return m_Manager.ReloadTexture(h, pPath, false);
}

// Loaded once a path is set and no read is pending: a queued reload empties
// the name, and a reload on the render thread never sets one.
bool LuaTextureBridge::GetCustomTextureStatus(int32_t h, std::string* pName)
{
  if (!m_Manager.Store().IsValid(h))
    return false;
  const char* pText = m_Manager.GetTextureName(h);
  if (!pText || !*pText)
    pText = m_Manager.GetTexturePath(h);
  *pName = pText ? pText : "";
  return m_Manager.IsTextureReady(h);
}

} // namespace Vistra
