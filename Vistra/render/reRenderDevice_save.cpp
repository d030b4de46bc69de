// Saving a render target's colour texture to a file of the engine's file system.
#include <cctype>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Vistra/device/vdImage.h"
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

// The bytes go to a temporary beside the file, which then takes its place.
const char* WriteReplacing(const char* pPath, const std::vector<uint8_t>& bytes)
{
  std::string temporary = std::string(pPath) + ".tmp";
  std::string folder(pPath);
  size_t uSlash = folder.find_last_of('/');
  if (uSlash != std::string::npos && uSlash > 0 && !Corvel::FS::Exists(folder.substr(0, uSlash).c_str()))
    Corvel::FS::CreateDirectory(folder.substr(0, uSlash).c_str()); // a failure shows at the open below
  Corvel::RCPtr<Corvel::IBlock> file;
  uint32_t uMode = Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE;
  Corvel::ErrorCategory err = Corvel::FS::Open(file, temporary.c_str(), uMode);
  if (!err)
    err = file->SetSize(uint32_t(bytes.size()));
  if (!err)
    err = file->Write(0, bytes.data(), uint32_t(bytes.size()));
  file = nullptr;
  if (!err)
    err = Corvel::FS::Replace(temporary.c_str(), pPath);
  if (err)
    Corvel::FS::Delete(temporary.c_str());
  return err;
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
  return WriteReplacing(pFileName, EncodePng(image));
}

} // namespace Vistra
