// Image files of surfaces.
#include "Vistra/device/vdImage.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

#include "Corvel/os/osFolder.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdPixels.h"

namespace Vistra::vd3d {

namespace {

// Images above this many texels a side are refused before any allocation.
constexpr int kMaxSide = 16384;

// No format we read packs more texels into one byte of file than this: a
// deflate stream of 1-bit texels grows at most about 1032 times, eight
// texels a byte. A head claiming more texels than its file could hold is
// refused before the decoder allocates the picture it claims.
constexpr uint64_t kMaxTexelsPerByte = 8256;

bool SidesFit(int nW, int nH)
{
  return nW > 0 && nH > 0 && nW <= kMaxSide && nH <= kMaxSide;
}

bool FileCanHold(int nW, int nH, size_t uFileSize)
{
  return uint64_t(nW) * uint64_t(nH) <= uint64_t(uFileSize) * kMaxTexelsPerByte;
}

void AppendBE32(std::vector<uint8_t>& out, uint32_t u)
{
  for (int nShift = 24; nShift >= 0; nShift -= 8)
    out.push_back(uint8_t(u >> nShift));
}

std::vector<uint8_t> TextChunk(const std::string& key, const std::string& value)
{
  std::vector<uint8_t> body(key.begin(), key.end());
  body.push_back(0);
  body.insert(body.end(), value.begin(), value.end());
  std::vector<uint8_t> chunk;
  AppendBE32(chunk, uint32_t(body.size()));
  for (char c : {'t', 'E', 'X', 't'})
    chunk.push_back(uint8_t(c));
  size_t uAt = chunk.size();
  chunk.resize(uAt + body.size());
  std::memcpy(chunk.data() + uAt, body.data(), body.size());
  uint32_t uCrc = uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4)));
  AppendBE32(chunk, uCrc);
  return chunk;
}

void Collect(void* pContext, void* pData, int nSize)
{
  auto* pOut = static_cast<std::vector<uint8_t>*>(pContext);
  auto* p = static_cast<const uint8_t*>(pData);
  pOut->insert(pOut->end(), p, p + nSize);
}

} // namespace

std::vector<uint8_t> EncodePng(const ImageRGBA& image, const std::string& textKey, const std::string& textValue)
{
  int nLength = 0;
  unsigned char* pPng = stbi_write_png_to_mem(image.pixels.data(), int(image.uWidth * 4), int(image.uWidth),
                                              int(image.uHeight), 4, &nLength);
  if (!pPng)
    return {};
  std::vector<uint8_t> png(pPng, pPng + nLength);
  STBIW_FREE(pPng);
  // The text goes right after the signature (8 bytes) and IHDR (25 bytes).
  if (!textKey.empty() && png.size() > 33) {
    std::vector<uint8_t> chunk = TextChunk(textKey, textValue);
    std::vector<uint8_t> head(png.begin(), png.begin() + 33);
    std::vector<uint8_t> tail(png.begin() + 33, png.end());
    png = std::move(head);
    for (const std::vector<uint8_t>* pPart : {&chunk, &tail})
      for (uint8_t b : *pPart)
        png.push_back(b);
  }
  return png;
}

bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string* pWhy)
{
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.good()) {
      *pWhy = "cannot write " + temp;
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  // Written past the engine's file system: its lookups must see it at once.
  Corvel::OS::WaitForOutsideChanges();
  if (ec) {
    std::filesystem::remove(temp, ec);
    *pWhy = "cannot rename " + temp + " to " + path;
    return false;
  }
  return true;
}

std::vector<uint8_t> EncodeImage(ImageFileFormat format, uint32_t uWidth, uint32_t uHeight, uint32_t uChannels,
                                 const uint8_t* pPixels)
{
  std::vector<uint8_t> bytes;
  if (uWidth == 0 || uHeight == 0 || uWidth > kMaxSide || uHeight > kMaxSide || (uChannels != 1 && uChannels != 4))
    return bytes;
  int nW = int(uWidth), nH = int(uHeight), nComp = int(uChannels);
  if (format == ImageFileFormat::Png) {
    int nLength = 0;
    unsigned char* pPng = stbi_write_png_to_mem(pPixels, nW * nComp, nW, nH, nComp, &nLength);
    if (pPng)
      bytes.assign(pPng, pPng + nLength);
    STBIW_FREE(pPng);
  } else if (format == ImageFileFormat::Tga) {
    stbi_write_tga_to_func(Collect, &bytes, nW, nH, nComp, pPixels);
  } else if (format == ImageFileFormat::Bmp) {
    stbi_write_bmp_to_func(Collect, &bytes, nW, nH, nComp, pPixels);
  } else if (!stbi_write_jpg_to_func(Collect, &bytes, nW, nH, nComp, pPixels, 90)) {
    bytes.clear();
  }
  return bytes;
}

bool SaveImage(const ImageRGBA& image, ImageFileFormat format, const std::string& path, std::string* pWhy)
{
  if (image.uWidth == 0 || image.uHeight == 0 || image.pixels.size() != size_t(image.uWidth) * image.uHeight * 4) {
    *pWhy = "no image";
    return false;
  }
  std::vector<uint8_t> bytes = format == ImageFileFormat::Png
                                   ? EncodePng(image)
                                   : EncodeImage(format, image.uWidth, image.uHeight, 4, image.pixels.data());
  if (bytes.empty()) {
    *pWhy = "cannot encode the image";
    return false;
  }
  return WriteFileReplacing(path, bytes, pWhy);
}

bool LoadImage(const std::string& path, ImageRGBA& image, std::string* pWhy)
{
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int nW = 0, nH = 0, nComp = 0;
  if (bytes.empty() || bytes.size() > size_t(INT32_MAX) ||
      !stbi_info_from_memory(bytes.data(), int(bytes.size()), &nW, &nH, &nComp) || !SidesFit(nW, nH) ||
      !FileCanHold(nW, nH, bytes.size())) {
    *pWhy = "not a readable image: " + path;
    return false;
  }
  stbi_uc* pPixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &nW, &nH, &nComp, 4);
  if (!pPixels) {
    *pWhy = std::string("cannot decode ") + path + ": " + stbi_failure_reason();
    return false;
  }
  image.uWidth = uint32_t(nW);
  image.uHeight = uint32_t(nH);
  image.pixels.assign(pPixels, pPixels + size_t(nW) * size_t(nH) * 4);
  stbi_image_free(pPixels);
  return true;
}

bool DecodeImage(const void* pData, size_t uSize, ImageRGBA* pImage, uint32_t* pChannels, std::string* pWhy)
{
  int nW = 0, nH = 0, nComp = 0;
  const auto* pBytes = static_cast<const stbi_uc*>(pData);
  if (!pData || uSize == 0 || uSize > size_t(INT32_MAX) ||
      !stbi_info_from_memory(pBytes, int(uSize), &nW, &nH, &nComp) || !SidesFit(nW, nH)) {
    *pWhy = "not a readable image";
    return false;
  }
  if (pChannels)
    *pChannels = uint32_t(nComp);
  if (!pImage)
    return true;
  if (!FileCanHold(nW, nH, uSize)) {
    *pWhy = "not a readable image";
    return false;
  }
  stbi_uc* pPixels = stbi_load_from_memory(pBytes, int(uSize), &nW, &nH, &nComp, 4);
  if (!pPixels) {
    *pWhy = std::string("cannot decode: ") + stbi_failure_reason();
    return false;
  }
  pImage->uWidth = uint32_t(nW);
  pImage->uHeight = uint32_t(nH);
  pImage->pixels.assign(pPixels, pPixels + size_t(nW) * size_t(nH) * 4);
  stbi_image_free(pPixels);
  return true;
}

bool ImageSizeInMemory(const void* pData, size_t uSize, uint32_t* pWidth, uint32_t* pHeight)
{
  int nW = 0, nH = 0, nComp = 0;
  if (!pData || uSize == 0 || uSize > size_t(INT32_MAX) ||
      !stbi_info_from_memory(static_cast<const stbi_uc*>(pData), int(uSize), &nW, &nH, &nComp) || nW <= 0 || nH <= 0)
    return false;
  *pWidth = uint32_t(nW);
  *pHeight = uint32_t(nH);
  return true;
}

bool SurfaceToImage(IDirect3DSurface9* pSurface, ImageRGBA& image)
{
  D3DSURFACE_DESC desc;
  D3DLOCKED_RECT locked;
  if (!pSurface || pSurface->GetDesc(&desc) != S_OK)
    return false;
  const FormatInfo* pInfo = FindFormat(desc.Format);
  if (!pInfo || pInfo->bBlock || pInfo->uBlockBytes == 0)
    return false;
  uint32_t uTexel = pInfo->uBlockBytes;
  if (pSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != S_OK)
    return false;
  image.uWidth = desc.Width;
  image.uHeight = desc.Height;
  image.pixels.resize(size_t(desc.Width) * desc.Height * 4);
  bool bOk = true;
  for (uint32_t y = 0; y < desc.Height && bOk; ++y) {
    const uint8_t* pRow = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
    for (uint32_t x = 0; x < desc.Width && bOk; ++x) {
      D3DCOLOR c = 0;
      bOk = DecodeColor(desc.Format, pRow + x * uTexel, c);
      uint8_t* pOut = &image.pixels[(size_t(y) * desc.Width + x) * 4];
      pOut[0] = uint8_t(c >> 16);
      pOut[1] = uint8_t(c >> 8);
      pOut[2] = uint8_t(c);
      pOut[3] = uint8_t(c >> 24);
    }
  }
  pSurface->UnlockRect();
  return bOk;
}

HRESULT SaveSurfaceToFile(const std::string& path, ImageFileFormat format, IDirect3DSurface9* pSurface)
{
  ImageRGBA image;
  std::string why;
  if (!SurfaceToImage(pSurface, image))
    return D3DERR_INVALIDCALL;
  return SaveImage(image, format, path, &why) ? S_OK : E_FAIL;
}

} // namespace Vistra::vd3d
