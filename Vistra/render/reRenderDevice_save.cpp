// Saving a render target's colour texture to a file of the engine's file system.
#include <cctype>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/render/reEngineFile.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;

namespace {

bool EndsWith(const char* pName, const char* pExtension)
{
  size_t n = strlen(pName);
  if (n <= 4)
    return false;
  for (size_t i = 0; i < 4; ++i) {
    if (std::tolower(static_cast<unsigned char>(pName[n - 4 + i])) != pExtension[i])
      return false;
  }
  return true;
}

// The image of a colour texture's top level, read back through system memory.
bool ReadTexture(IDirect3DDevice9& device, IDirect3DTexture9& texture, ImageRGBA& image)
{
  IDirect3DSurface9* pLevel = nullptr;
  IDirect3DSurface9* pCopy = nullptr;
  D3DSURFACE_DESC desc;
  bool bOk = texture.GetSurfaceLevel(0, &pLevel) == S_OK && pLevel->GetDesc(&desc) == S_OK &&
             device.CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &pCopy,
                                                nullptr) == S_OK &&
             device.GetRenderTargetData(pLevel, pCopy) == S_OK && SurfaceToImage(pCopy, image);
  SafeRelease(pCopy);
  SafeRelease(pLevel);
  return bOk;
}

} // namespace

const char* RenderDevice::SaveRenderTarget(int32_t nIndex, const char* pFileName)
{
  IDirect3DTexture9* pTexture = GetRenderTargetColorTexture(nIndex);
  if (!pFileName || !pTexture || !GetDevice())
    return "no texture target";
  if (!EndsWith(pFileName, ".png")) {
    if (EndsWith(pFileName, ".jpg") || EndsWith(pFileName, ".tga") || EndsWith(pFileName, ".bmp"))
      CR_PRINT(Corvel::g_chVistra, "SaveRenderTarget: only PNG files are written yet, not %s\n", pFileName);
    return "unsupported file type";
  }
  ImageRGBA image;
  if (!ReadTexture(*GetDevice(), *pTexture, image))
    return "read-back failed";
  return WriteEngineFile(pFileName, EncodePng(image));
}

} // namespace Vistra
