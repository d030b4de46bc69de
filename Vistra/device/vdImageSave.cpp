// Surfaces encoded into image files.
#include "Vistra/device/vdImageSave.h"

#include <cctype>
#include <cstring>

#include "Vistra/device/vdDevice.h"
#include "Vistra/device/vdImage.h"

namespace Vistra::vd3d {

namespace {

// Turns a surface into the bytes of an image file and, for the path version, writes them to disk.
// The in-memory function checks its arguments, then splits on the format: an A8 surface is copied
// by ReadAlpha and encoded with one channel, while any other goes through SurfaceToImage as RGBA.
// The path version only wraps it. ImageFileFormatOfName stands apart and can pick DDS, which
// FileFormatOf then refuses.
bool FileFormatOf(D3DXIMAGE_FILEFORMAT format, ImageFileFormat& out)
{
  switch (format) {
  case D3DXIFF_BMP: out = ImageFileFormat::Bmp; return true;
  case D3DXIFF_JPG: out = ImageFileFormat::Jpg; return true;
  case D3DXIFF_TGA: out = ImageFileFormat::Tga; return true;
  case D3DXIFF_PNG: out = ImageFileFormat::Png; return true;
  default: return false;
  }
}

// The bytes of an A8 surface, one a pixel, rows packed.
bool ReadAlpha(IDirect3DSurface9& surface, const D3DSURFACE_DESC& desc, std::vector<uint8_t>& grey)
{
  D3DLOCKED_RECT locked;
  if (surface.LockRect(&locked, nullptr, D3DLOCK_READONLY) != S_OK)
    return false;
  grey.resize(size_t(desc.Width) * desc.Height);
  // Locked rows lie Pitch bytes apart, so they are packed one by one: width 5 and pitch 8 read
  // from 0, 8, 16 and write to 0, 5, 10.
  for (uint32_t y = 0; y < desc.Height; ++y)
    memcpy(&grey[size_t(y) * desc.Width], static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
           desc.Width);
  surface.UnlockRect();
  return true;
}

} // namespace

HRESULT D3DXSaveSurfaceToFileInMemory(std::vector<uint8_t>* pBytes, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DSurface9* pSurface)
{
  ImageFileFormat fileFormat;
  D3DSURFACE_DESC desc;
  // A failure here leaves *pBytes as it was; any later one leaves it empty.
  if (!pBytes || !pSurface || !FileFormatOf(format, fileFormat) || pSurface->GetDesc(&desc) != S_OK)
    return D3DERR_INVALIDCALL;
  pBytes->clear();
  if (desc.Format == D3DFMT_A8) {
    std::vector<uint8_t> grey;
    if (!ReadAlpha(*pSurface, desc, grey))
      return D3DERR_INVALIDCALL;
    *pBytes = EncodeImage(fileFormat, desc.Width, desc.Height, 1, grey.data());
  } else {
    ImageRGBA image;
    if (!SurfaceToImage(pSurface, image))
      return D3DERR_INVALIDCALL;
    *pBytes = fileFormat == ImageFileFormat::Png ? EncodePng(image)
                                                 : EncodeImage(fileFormat, image.uWidth, image.uHeight, 4,
                                                               image.pixels.data());
  }
  // The encoders report failure only by an empty result.
  return pBytes->empty() ? E_FAIL : S_OK;
}

HRESULT D3DXSaveSurfaceToFile(const std::string& path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* pSurface)
{
  std::vector<uint8_t> bytes;
  // A failed encode returns before the path is touched.
  if (HRESULT hr = D3DXSaveSurfaceToFileInMemory(&bytes, format, pSurface); FAILED(hr))
    return hr;
  std::string why;
  return WriteFileReplacing(path, bytes, &why) ? S_OK : E_FAIL;
}

bool ImageFileFormatOfName(const char* pName, bool bDds, D3DXIMAGE_FILEFORMAT& format)
{
  struct Named
  {
    const char* pExtension;
    D3DXIMAGE_FILEFORMAT format;
  };
  static constexpr Named kNamed[] = {
      {".jpg", D3DXIFF_JPG}, {".tga", D3DXIFF_TGA}, {".png", D3DXIFF_PNG}, {".bmp", D3DXIFF_BMP}, {".dds", D3DXIFF_DDS}};
  size_t n = pName ? strlen(pName) : 0;
  // Keeps n - 4 from wrapping and demands a character before the extension: "a.png" passes, ".png"
  // does not.
  if (n <= 4)
    return false;
  for (const Named& f : kNamed) {
    bool bSame = f.format != D3DXIFF_DDS || bDds;
    // The cast matters because tolower is undefined for negative char values.
    for (size_t i = 0; i < 4 && bSame; ++i)
      bSame = std::tolower(static_cast<unsigned char>(pName[n - 4 + i])) == f.pExtension[i];
    if (bSame) {
      format = f.format;
      return true;
    }
  }
  return false;
}

} // namespace Vistra::vd3d
