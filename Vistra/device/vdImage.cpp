// Image files of surfaces.
#include "Vistra/device/vdImage.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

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

uint32_t BE32(const uint8_t* p)
{
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t LE32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t LE16(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// A PNG's chunks must each lie whole inside the file, up to the end chunk,
// with image data before it (the decoder checks the header chunk itself).
const char* PngProblem(const uint8_t* p, size_t uSize)
{
  size_t uPos = 8;
  bool bData = false;
  for (;;) {
    if (uSize - uPos < 12)
      return "a PNG cut short before its end chunk";
    uint32_t uLength = BE32(p + uPos);
    if (uLength > uSize - uPos - 12)
      return "a PNG chunk runs past the end of the file";
    const uint8_t* pType = p + uPos + 4;
    bData = bData || std::memcmp(pType, "IDAT", 4) == 0;
    if (std::memcmp(pType, "IEND", 4) == 0)
      return bData ? nullptr : "a PNG without image data";
    uPos += 12 + size_t(uLength);
  }
}

// An uncompressed BMP's rows must lie inside the file.
const char* BmpProblem(const uint8_t* p, size_t uSize)
{
  if (uSize < 34 || LE32(p + 14) < 40)
    return nullptr;  // the old core header: the decoder checks it itself
  uint32_t uCompression = LE32(p + 30), uBits = LE16(p + 28);
  if (uCompression != 0 && uCompression != 3)
    return nullptr;
  int64_t nWidth = int32_t(LE32(p + 18)), nHeight = int32_t(LE32(p + 22));
  uint64_t uRow = (uint64_t(nWidth < 0 ? -nWidth : nWidth) * uBits + 31) / 32 * 4;
  uint64_t uNeeded = uint64_t(LE32(p + 10)) + uRow * uint64_t(nHeight < 0 ? -nHeight : nHeight);
  return uNeeded > uSize ? "a BMP shorter than its rows" : nullptr;
}

// A TGA's colour map and pixels, stored or run-length packed, must lie
// inside the file: the decoder would read a short file's missing bytes as
// pixels without a word.
const char* TgaProblem(const uint8_t* p, size_t uSize)
{
  if (uSize < 18)
    return "a TGA shorter than its header";
  const uint32_t uType = p[2];
  const bool bIndexed = p[1] != 0 && (uType == 1 || uType == 9);
  uint64_t uPos = 18 + uint64_t(p[0]);
  if (bIndexed)
    uPos += LE16(p + 3) + uint64_t(LE16(p + 5)) * ((p[7] + 7u) / 8u);
  const uint64_t uPixel = (p[16] + 7u) / 8u, uCount = uint64_t(LE16(p + 12)) * LE16(p + 14);
  if (uType < 9)
    return uPos + uCount * uPixel > uSize ? "a TGA shorter than its pixels" : nullptr;
  for (uint64_t uDone = 0; uDone < uCount;) {
    if (uPos >= uSize)
      return "a TGA whose packed pixels run past the end of the file";
    const uint8_t uHead = p[uPos++];
    const uint64_t uRun = 1 + (uHead & 127u);
    uPos += (uHead & 128u) ? uPixel : uRun * uPixel;
    uDone += uRun;
  }
  return uPos > uSize ? "a TGA whose packed pixels run past the end of the file" : nullptr;
}

// A JPEG Huffman table segment of nLeft bytes from uAt: each table's
// sixteen code counts add up to at most 256 symbols (the decoder fills
// fixed arrays of 257 entries from them). The decoder reads tables while
// the segment's length lasts, past the segment if a count says so, so the
// counts are taken where it takes them; with bWhole the tables must also
// lie inside the segment.
const char* JpegTablesProblem(const uint8_t* p, size_t uSize, size_t uAt, int64_t nLeft, bool bWhole)
{
  while (nLeft > 0 && uAt < uSize) {
    size_t uCodes = 0;
    for (size_t i = 1; i <= 16 && uAt + i < uSize; ++i)
      uCodes += p[uAt + i];
    if (uCodes > 256)
      return "a JPEG Huffman table of more than 256 codes";
    nLeft -= int64_t(17 + uCodes);
    if (nLeft < 0 && bWhole)
      return "a JPEG Huffman table cut short";
    uAt += 17 + uCodes;
  }
  return nullptr;
}

// The byte after the entropy-coded data that begins at uAt: the next 0xFF
// that is neither a stuffed zero nor a restart marker.
size_t SkipJpegScan(const uint8_t* p, size_t uSize, size_t uAt)
{
  for (; uAt + 1 < uSize; ++uAt)
    if (p[uAt] == 0xFF && p[uAt + 1] != 0 && (p[uAt + 1] < 0xD0 || p[uAt + 1] > 0xD7))
      return uAt;
  return uSize;
}

// A JPEG's segments must lie inside the file and its Huffman tables must
// fit; markers are walked as the decoder walks them, scans included. What
// else is wrong the decoder finds itself. Without bWhole (a head read for
// its size) only what would overrun the decoder's tables counts.
const char* JpegProblem(const uint8_t* p, size_t uSize, size_t uAt, bool bWhole)
{
  while (uAt + 1 < uSize) {
    if (p[uAt] != 0xFF) {
      ++uAt;  // padding between segments: the decoder scans on for a marker
      continue;
    }
    const uint8_t uMarker = p[uAt + 1];
    if (uMarker == 0xFF || uMarker == 0x01 || (uMarker >= 0xD0 && uMarker <= 0xD8)) {
      uAt += uMarker == 0xFF ? 1 : 2;  // fill byte, or a marker without a segment
      continue;
    }
    if (uMarker == 0xD9)
      return nullptr;
    if (uSize - uAt < 4)
      return bWhole ? "a JPEG segment cut short" : nullptr;
    const size_t uLength = size_t(p[uAt + 2]) << 8 | p[uAt + 3];
    const bool bInside = uLength >= 2 && uLength <= uSize - uAt - 2;
    if (!bInside && bWhole)
      return "a JPEG segment runs past the end of the file";
    if (uMarker == 0xC4)
      if (const char* pProblem = JpegTablesProblem(p, uSize, uAt + 4, int64_t(uLength) - 2, bWhole))
        return pProblem;
    if (!bInside)
      return nullptr;
    uAt += 2 + uLength;
    if (uMarker == 0xDA)
      uAt = SkipJpegScan(p, uSize, uAt);
  }
  return nullptr;
}

// Where a JPEG's segments begin, after its start marker; 0 for no JPEG.
// The decoder takes any number of fill bytes before that marker.
size_t JpegStart(const uint8_t* p, size_t uSize)
{
  size_t uStart = 0;
  while (uStart < uSize && p[uStart] == 0xFF)
    ++uStart;
  return uStart > 0 && uStart < uSize && p[uStart] == 0xD8 ? uStart + 1 : 0;
}

// Why the bytes cannot hold the image their head describes; null when they
// can. Checked before the decoder reads a byte, the head included. Formats
// are told apart as the decoder tells them: JPEG, PNG and BMP by their
// marks, anything else is a TGA.
const char* ImageBytesProblem(const uint8_t* p, size_t uSize)
{
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (size_t uStart = JpegStart(p, uSize))
    return JpegProblem(p, uSize, uStart, true);
  if (uSize >= 8 && std::memcmp(p, kPng, 8) == 0)
    return PngProblem(p, uSize);
  if (uSize >= 2 && p[0] == 'B' && p[1] == 'M')
    return BmpProblem(p, uSize);
  return TgaProblem(p, uSize);
}

// A head read only for its size may lack its pixels; only what would
// overrun the decoder while it reads the head is refused.
const char* HeadProblem(const uint8_t* p, size_t uSize)
{
  size_t uStart = JpegStart(p, uSize);
  return uStart ? JpegProblem(p, uSize, uStart, false) : nullptr;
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
  std::vector<uint8_t> png;
  if (!stbi_write_png_to_func(Collect, &png, int(image.uWidth), int(image.uHeight), 4, image.pixels.data(),
                              int(image.uWidth * 4)))
    return {};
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
    stbi_write_png_to_func(Collect, &bytes, nW, nH, nComp, pPixels, nW * nComp);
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
  if (const char* pProblem = bytes.empty() ? nullptr : ImageBytesProblem(bytes.data(), bytes.size())) {
    *pWhy = std::string("damaged image ") + path + ": " + pProblem;
    return false;
  }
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
  // Without an image only the head is wanted: its pixels need not be there.
  const char* pProblem = nullptr;
  if (pData && uSize)
    pProblem = pImage ? ImageBytesProblem(pBytes, uSize) : HeadProblem(pBytes, uSize);
  if (pProblem) {
    *pWhy = std::string("damaged image: ") + pProblem;
    return false;
  }
  if (!pData || uSize == 0 || uSize > size_t(INT32_MAX) ||
      !stbi_info_from_memory(pBytes, int(uSize), &nW, &nH, &nComp) || !SidesFit(nW, nH)) {
    *pWhy = "not a readable image";
    return false;
  }
  if (pImage && !FileCanHold(nW, nH, uSize)) {
    *pWhy = "not a readable image";
    return false;
  }
  if (pChannels)
    *pChannels = uint32_t(nComp);
  if (!pImage)
    return true;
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
      HeadProblem(static_cast<const uint8_t*>(pData), uSize) ||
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
