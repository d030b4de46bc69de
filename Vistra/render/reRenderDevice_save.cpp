// Saving a render target's colour texture to a file of the engine's file system.
#include <cctype>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/device/vdImageSave.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reEngineFile.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;

namespace {

// The file of a colour texture's top level, read back through system memory.
HRESULT EncodeTexture(IDirect3DDevice9& device, IDirect3DTexture9& texture, D3DXIMAGE_FILEFORMAT format,
                      std::vector<uint8_t>& bytes)
{
  // Both pointers start null so that the releases at the end work whichever step fails. Each step
  // runs only while hr is S_OK, so the first failure is the one returned.
  IDirect3DSurface9* pLevel = nullptr;
  IDirect3DSurface9* pCopy = nullptr;
  D3DSURFACE_DESC desc;
  HRESULT hr = texture.GetSurfaceLevel(0, &pLevel);
  if (hr == S_OK)
    hr = pLevel->GetDesc(&desc);
  // GetRenderTargetData neither scales nor converts, so the copy takes the level's exact size and
  // format and lies in system memory.
  if (hr == S_OK)
    hr = device.CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &pCopy, nullptr);
  if (hr == S_OK)
    hr = device.GetRenderTargetData(pLevel, pCopy);
  if (hr == S_OK)
    hr = D3DXSaveSurfaceToFileInMemory(&bytes, format, pCopy);
  SafeRelease(pCopy);
  SafeRelease(pLevel);
  return hr;
}

} // namespace

const char* RenderDevice::SaveRenderTarget(int32_t nIndex, const char* pFileName)
{
  IDirect3DTexture9* pTexture = GetRenderTargetColorTexture(nIndex);
  if (!pFileName || !pTexture || !GetDevice())
    return "no texture target";
  D3DXIMAGE_FILEFORMAT format = D3DXIFF_PNG;
  // Checked before the read-back, so a name with an unsupported type costs no copy from the card.
  if (!ImageFileFormatOfName(pFileName, false, format))
    return "unsupported file type";
  std::vector<uint8_t> bytes;
  // A failure here returns before the file is opened for writing, so the engine's file system sees
  // only completely encoded images.
  if (HRESULT hr = EncodeTexture(*GetDevice(), *pTexture, format, bytes); hr != S_OK) {
    LogD3DError(hr, "SaveRenderTarget: %s not written\n", pFileName);
    return "read-back failed";
  }
  return WriteEngineFile(pFileName, bytes);
}

} // namespace Vistra
