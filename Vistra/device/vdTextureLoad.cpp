// Texture creation from image files in memory.
#include "Vistra/device/vdTextureLoad.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Vistra/device/vdDds.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/device/vdPixels.h"

namespace Vistra::vd3d {

namespace {

// Builds textures from whole image files held in memory. The entry points first recognise and
// check the file; a flat DDS file then has its stored levels copied, with missing levels of an
// uncompressed one made from the last, while other images are decoded to RGBA, resized if asked
// and reduced level by level. Cube files take their own path and copy six faces without making
// levels. Levels are written between a lock and an unlock, and a texture that fails halfway is
// released, with the caller's pointer left null. This constant bounds the sides accepted from a
// DDS header.
constexpr uint32_t kMaxImageSide = 16384;

// Compares leading signature bytes, each test guarded by the size it reads. TGA has no signature
// at its start, so it is the answer for whatever is left, unknown data included; it is then up to
// the decoder to refuse it.
D3DXIMAGE_FILEFORMAT SniffFileFormat(const uint8_t* p, size_t uSize)
{
  if (uSize >= 4 && std::memcmp(p, "DDS ", 4) == 0)
    return D3DXIFF_DDS;
  if (uSize >= 4 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G')
    return D3DXIFF_PNG;
  if (uSize >= 2 && p[0] == 0xFF && p[1] == 0xD8)
    return D3DXIFF_JPG;
  if (uSize >= 2 && p[0] == 'B' && p[1] == 'M')
    return D3DXIFF_BMP;
  return D3DXIFF_TGA;
}

// A DDS file checked against its own size: the levels wholly inside the file.
struct DdsFile
{
  DdsHead head;
  // Format of the texels in the file, which for R8G8B8 differs from that of the texture made from
  // it.
  D3DFORMAT format = D3DFMT_UNKNOWN;
  uint32_t uLevels = 0;
  // Byte offset of each level from the start of the file, largest level first; for a cube these
  // are the levels of the first face.
  std::vector<uint64_t> offsets;
};

// Fills file from the header and keeps the leading levels that fit. A file cut short still loads
// with fewer levels: if three are stated and the third runs past the end, uLevels is 2. It fails
// when not even level 0 fits.
bool ReadDds(const uint8_t* p, size_t uSize, DdsFile& file)
{
  if (!ParseDdsHead(p, uSize, file.head))
    return false;
  const DdsHead& h = file.head;
  file.format = DdsTexelFormat(h);
  if (file.format == D3DFMT_UNKNOWN || h.uWidth == 0 || h.uHeight == 0 || h.uWidth > kMaxImageSide ||
      h.uHeight > kMaxImageSide)
    return false;
  // The mip count is believed when its flag is set and it is not 0; otherwise the file has one
  // level.
  uint32_t uStated = (h.uFlags & DDSD_MIPMAPCOUNT) && h.uMipCount > 0 ? h.uMipCount : 1;
  // Capping at the full chain keeps a wild count from shifting a side by 32 bits or more below. A
  // 256x256 file has 9 levels at most.
  uStated = std::min(uStated, FullChainLevels(h.uWidth, h.uHeight));
  uint64_t uOffset = kDdsHeadBytes;
  for (uint32_t i = 0; i < uStated; ++i) {
    // Each side halves on its own and stops at 1, so 8x2 goes on as 4x1, 2x1 and 1x1.
    uint64_t uBytes = DdsLevelBytes(file.format, std::max(1u, h.uWidth >> i), std::max(1u, h.uHeight >> i));
    // Levels lie back to back, so once one runs past the end the later ones do too.
    if (uOffset + uBytes > uSize)
      break;
    file.offsets.push_back(uOffset);
    uOffset += uBytes;
  }
  file.uLevels = uint32_t(file.offsets.size());
  return file.uLevels > 0;
}

// Zero counts as the default just as D3DX_DEFAULT does, for sizes and level counts alike.
bool IsDefault(UINT u) { return u == D3DX_DEFAULT || u == 0; }

// Box average of the source texels each target texel covers.
ImageRGBA Resample(const ImageRGBA& src, uint32_t uWidth, uint32_t uHeight)
{
  ImageRGBA out;
  out.uWidth = uWidth;
  out.uHeight = uHeight;
  out.pixels.resize(size_t(uWidth) * uHeight * 4);
  for (uint32_t y = 0; y < uHeight; ++y) {
    // First source row of the box. Shrinking 5 rows to 2 gives the ranges 0..2 and 2..5, end
    // excluded, so each source row is used once.
    uint32_t y0 = uint32_t(uint64_t(y) * src.uHeight / uHeight);
    // When enlarging, the range can come out empty; forcing at least one row repeats source texels
    // and keeps uCount from being 0. From 2 rows to 4 the rows read are 0, 0, 1, 1.
    uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * src.uHeight / uHeight));
    for (uint32_t x = 0; x < uWidth; ++x) {
      uint32_t x0 = uint32_t(uint64_t(x) * src.uWidth / uWidth);
      uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * src.uWidth / uWidth));
      uint32_t sum[4] = {}, uCount = (y1 - y0) * (x1 - x0);
      for (uint32_t sy = y0; sy < y1; ++sy) {
        for (uint32_t sx = x0; sx < x1; ++sx) {
          const uint8_t* pIn = &src.pixels[(size_t(sy) * src.uWidth + sx) * 4];
          for (int c = 0; c < 4; ++c)
            sum[c] += pIn[c];
        }
      }
      uint8_t* pOut = &out.pixels[(size_t(y) * uWidth + x) * 4];
      // Adding half the count rounds to nearest: a sum of 5 over 2 texels gives 3, not 2.
      for (int c = 0; c < 4; ++c)
        pOut[c] = uint8_t((sum[c] + uCount / 2) / uCount);
    }
  }
  return out;
}

// Halves each side, rounding down but not below 1. An odd side drops no texels: Resample splits 5
// columns into 2 and 3.
ImageRGBA NextLevel(const ImageRGBA& src)
{
  return Resample(src, std::max(1u, src.uWidth / 2), std::max(1u, src.uHeight / 2));
}

// Packs R, G, B, A bytes into the ARGB value EncodeColor takes.
D3DCOLOR ToColor(const uint8_t* pRgba)
{
  return D3DCOLOR(pRgba[3]) << 24 | D3DCOLOR(pRgba[0]) << 16 | D3DCOLOR(pRgba[1]) << 8 | pRgba[2];
}

// Encodes an RGBA image into one level. The image must have the level's size, and the format must
// be one FindFormat knows, since its result is read directly.
HRESULT WriteLevel(IDirect3DTexture9* pTexture, UINT uLevel, const ImageRGBA& image, D3DFORMAT format)
{
  D3DLOCKED_RECT locked;
  HRESULT hr = pTexture->LockRect(uLevel, &locked, nullptr, 0);
  if (hr != S_OK)
    return hr;
  uint32_t uTexel = FindFormat(format)->uBlockBytes;
  bool bOk = true;
  for (uint32_t y = 0; y < image.uHeight && bOk; ++y) {
    auto* pRow = static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
    for (uint32_t x = 0; x < image.uWidth && bOk; ++x)
      bOk = EncodeColor(format, ToColor(&image.pixels[(size_t(y) * image.uWidth + x) * 4]), pRow + x * uTexel);
  }
  // Unlocks on the failure path too, so the level is not left locked when the format turns out to
  // have no encoder.
  pTexture->UnlockRect(uLevel);
  return bOk ? S_OK : D3DERR_INVALIDCALL;
}

// An uncompressed DDS level as RGBA, for the levels the file lacks.
ImageRGBA DecodeLevel(const uint8_t* p, D3DFORMAT format, uint32_t uWidth, uint32_t uHeight)
{
  ImageRGBA image;
  image.uWidth = uWidth;
  image.uHeight = uHeight;
  image.pixels.resize(size_t(uWidth) * uHeight * 4);
  // R8G8B8 is handled by hand because DecodeColor has no case for it: its size is set here and its
  // texels are unpacked in the loop.
  uint32_t uTexel = format == D3DFMT_R8G8B8 ? 3 : FindFormat(format)->uBlockBytes;
  for (size_t i = 0; i < size_t(uWidth) * uHeight; ++i) {
    D3DCOLOR c = 0xFF000000u;
    // The file's bytes run B, G, R, so the third is red; alpha stays at the opaque value set
    // above.
    if (format == D3DFMT_R8G8B8)
      c |= D3DCOLOR(p[i * 3 + 2]) << 16 | D3DCOLOR(p[i * 3 + 1]) << 8 | p[i * 3];
    else
      DecodeColor(format, p + i * uTexel, c);
    uint8_t* pOut = &image.pixels[i * 4];
    pOut[0] = uint8_t(c >> 16);
    pOut[1] = uint8_t(c >> 8);
    pOut[2] = uint8_t(c);
    pOut[3] = uint8_t(c >> 24);
  }
  return image;
}

// Copies one file level into locked memory of the same format (R8G8B8
// widened to X8R8G8B8), row by row at the lock's pitch.
void CopyDdsRows(const D3DLOCKED_RECT& locked, const uint8_t* pSource, D3DFORMAT fileFormat, uint32_t uWidth,
                 uint32_t uHeight)
{
  bool bWiden = fileFormat == D3DFMT_R8G8B8;
  D3DFORMAT stored = bWiden ? D3DFMT_X8R8G8B8 : fileFormat;
  // Bytes of one row in the file, where rows follow each other without padding. For R8G8B8 that is
  // 3 per texel although the stored row takes 4: 10 texels are 30 bytes read and 40 written.
  uint32_t uRowBytes = bWiden ? uWidth * 3 : RowPitch(stored, uWidth);
  // The row count is asked of the format and not taken from the height, because a block-compressed
  // format stores one row of blocks for four rows of texels.
  for (uint32_t y = 0; y < PitchRows(stored, uHeight); ++y) {
    auto* pOut = static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
    const uint8_t* pIn = pSource + size_t(y) * uRowBytes;
    if (!bWiden) {
      std::memcpy(pOut, pIn, uRowBytes);
      continue;
    }
    for (uint32_t x = 0; x < uWidth; ++x) {
      // B, G, R are the low three bytes of X8R8G8B8 in the same order, so they copy straight and
      // the fourth is filled in.
      std::memcpy(pOut + x * 4, pIn + x * 3, 3);
      pOut[x * 4 + 3] = 0xFF;
    }
  }
}

// The source must hold the whole level, which ReadDds has checked for the offsets used here. A
// failing unlock counts as a failing copy.
HRESULT CopyDdsLevel(IDirect3DTexture9* pTexture, UINT uLevel, const uint8_t* pSource, D3DFORMAT fileFormat,
                     uint32_t uWidth, uint32_t uHeight)
{
  D3DLOCKED_RECT locked;
  HRESULT hr = pTexture->LockRect(uLevel, &locked, nullptr, 0);
  if (hr != S_OK)
    return hr;
  CopyDdsRows(locked, pSource, fileFormat, uWidth, uHeight);
  return pTexture->UnlockRect(uLevel);
}

// The texture keeps the file's format, with R8G8B8 widened, and a requested size picks among the
// file's levels without resampling. The result may thus be smaller than asked, and asking for more
// than the file has gives the file's size.
HRESULT CreateFromDds(IDirect3DDevice9* pDevice, const uint8_t* p, const DdsFile& file, UINT uWidth, UINT uHeight,
                      UINT uLevels, DWORD uUsage, D3DPOOL pool, IDirect3DTexture9** ppTexture)
{
  const DdsHead& h = file.head;
  // A smaller size than the file's drops top levels: they are already the file's own reductions.
  uint32_t uSkip = 0;
  uint32_t uWantW = IsDefault(uWidth) ? h.uWidth : uWidth, uWantH = IsDefault(uHeight) ? h.uHeight : uHeight;
  // Drops levels until both sides fit, keeping at least one. A 256x256 file with a full chain,
  // asked for at 100x100, skips 256 and 128 and starts at 64x64.
  while (uSkip + 1 < file.uLevels && ((h.uWidth >> uSkip) > uWantW || (h.uHeight >> uSkip) > uWantH))
    ++uSkip;
  uint32_t uW = std::max(1u, h.uWidth >> uSkip), uH = std::max(1u, h.uHeight >> uSkip);
  uint32_t uFromFile = file.uLevels - uSkip;
  bool bBlock = FindFormat(file.format) && FindFormat(file.format)->bBlock;
  uint32_t uChain = FullChainLevels(uW, uH);
  // Block formats get no more levels than the file has, because WriteLevel cannot encode them;
  // others may be filled up to the full chain. By default a 64x64 file with one level gives 1 when
  // compressed and 7 when not.
  uint32_t uCount = IsDefault(uLevels) ? (bBlock ? uFromFile : uChain) : std::min(uLevels, bBlock ? uFromFile : uChain);
  D3DFORMAT stored = file.format == D3DFMT_R8G8B8 ? D3DFMT_X8R8G8B8 : file.format;
  IDirect3DTexture9* pTexture = nullptr;
  HRESULT hr = pDevice->CreateTexture(uW, uH, uCount, uUsage, stored, pool, &pTexture, nullptr);
  if (hr != S_OK)
    return hr;
  ImageRGBA last;
  for (uint32_t j = 0; j < uCount && hr == S_OK; ++j) {
    uint32_t uLw = std::max(1u, uW >> j), uLh = std::max(1u, uH >> j);
    if (j < uFromFile) {
      const uint8_t* pLevel = p + file.offsets[uSkip + j];
      hr = CopyDdsLevel(pTexture, j, pLevel, file.format, uLw, uLh);
      // Decodes the smallest level taken from the file, and just when another has to be made from
      // it.
      if (j + 1 == uFromFile && j + 1 < uCount)
        last = DecodeLevel(pLevel, file.format, uLw, uLh);
    } else {
      // Each made level is reduced from the one before it. uFromFile is at least 1, so last has
      // been filled by now.
      last = NextLevel(last);
      hr = WriteLevel(pTexture, j, last, stored);
    }
  }
  // The caller has not been given the texture yet, so its reference is dropped here.
  if (hr != S_OK) {
    pTexture->Release();
    return hr;
  }
  *ppTexture = pTexture;
  return S_OK;
}

// Decodes, picks a format, resizes, then writes the chain. Unlike on the DDS path, a given size is
// met exactly and a given format is used.
HRESULT CreateFromPixels(IDirect3DDevice9* pDevice, const uint8_t* p, UINT uSize, UINT uWidth, UINT uHeight,
                         UINT uLevels, DWORD uUsage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** ppTexture)
{
  ImageRGBA image;
  uint32_t uChannels = 0;
  std::string why;
  if (!DecodeImage(p, uSize, &image, &uChannels, &why))
    return D3DERR_INVALIDCALL;
  // One or three channels mean no alpha, so an X format is enough; other counts keep alpha.
  // D3DXGetImageInfoFromFileInMemory applies the same rule, and a change here must be made there
  // too.
  if (format == D3DFMT_UNKNOWN)
    format = uChannels == 3 || uChannels == 1 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
  const FormatInfo* pInfo = FindFormat(format);
  // WriteLevel encodes texel by texel, which block-compressed and depth formats do not allow.
  if (!pInfo || pInfo->bBlock || pInfo->uDepthBits)
    return D3DERR_INVALIDCALL;
  uint32_t uW = IsDefault(uWidth) ? image.uWidth : uWidth, uH = IsDefault(uHeight) ? image.uHeight : uHeight;
  if (uW != image.uWidth || uH != image.uHeight)
    image = Resample(image, uW, uH);
  uint32_t uChain = FullChainLevels(uW, uH);
  uint32_t uCount = IsDefault(uLevels) ? uChain : std::min(uLevels, uChain);
  IDirect3DTexture9* pTexture = nullptr;
  HRESULT hr = pDevice->CreateTexture(uW, uH, uCount, uUsage, format, pool, &pTexture, nullptr);
  // The status is tested first, so a failed CreateTexture skips the loop and pTexture is not used.
  for (uint32_t j = 0; hr == S_OK && j < uCount; ++j) {
    if (j > 0)
      image = NextLevel(image);
    hr = WriteLevel(pTexture, j, image, format);
  }
  if (hr != S_OK) {
    if (pTexture)
      pTexture->Release();
    return hr;
  }
  *ppTexture = pTexture;
  return S_OK;
}

// A cube file holds its six faces one after another, each with its whole
// chain; all six must be there and inside the file.
bool ReadCubeDds(const uint8_t* p, size_t uSize, DdsFile& file, uint64_t* pFaceBytes)
{
  // ReadDds measures a single face and accepts a shortened chain, so the stricter tests for a cube
  // follow.
  if (!ReadDds(p, uSize, file))
    return false;
  const DdsHead& h = file.head;
  if (!(h.uCaps2 & DDSCAPS2_CUBEMAP) || (h.uCaps2 & DDSCAPS2_ALLFACES) != DDSCAPS2_ALLFACES || h.uWidth != h.uHeight)
    return false;
  // The stated count is worked out again because ReadDds may have shortened uLevels, while finding
  // the next face needs the size of the whole stated chain.
  uint32_t uStated = (h.uFlags & DDSD_MIPMAPCOUNT) && h.uMipCount > 0 ? h.uMipCount : 1;
  uStated = std::min(uStated, FullChainLevels(h.uWidth, h.uHeight));
  // Size of one face with its chain, the step from face to face. An edge of 4 at 4 bytes a texel
  // with 3 levels is 64 + 16 + 4 = 84 bytes, so face 2 starts 168 bytes after the header.
  uint64_t uFace = 0;
  for (uint32_t i = 0; i < uStated; ++i)
    uFace += DdsLevelBytes(file.format, std::max(1u, h.uWidth >> i), std::max(1u, h.uHeight >> i));
  if (kDdsHeadBytes + uFace * 6 > uSize)
    return false;
  // ReadDds has already put entries in the list, so it is emptied before being built again.
  file.offsets.clear();
  uint64_t uOffset = kDdsHeadBytes;
  for (uint32_t i = 0; i < uStated; ++i) {
    file.offsets.push_back(uOffset);
    uOffset += DdsLevelBytes(file.format, std::max(1u, h.uWidth >> i), std::max(1u, h.uHeight >> i));
  }
  file.uLevels = uStated;
  *pFaceBytes = uFace;
  return true;
}

} // namespace

// Works on a local struct and copies it out at the end, so a failure leaves the caller's as it
// was.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* pData, UINT uSize, D3DXIMAGE_INFO* pInfo)
{
  const auto* p = static_cast<const uint8_t*>(pData);
  if (!p || !pInfo || uSize == 0)
    return D3DERR_INVALIDCALL;
  D3DXIMAGE_INFO info;
  info.ImageFileFormat = SniffFileFormat(p, uSize);
  if (info.ImageFileFormat == D3DXIFF_DDS) {
    DdsFile file;
    if (!ReadDds(p, uSize, file))
      return D3DERR_INVALIDCALL;
    info.Width = file.head.uWidth;
    info.Height = file.head.uHeight;
    // Counts the levels found whole in the file, which can be fewer than its header states.
    info.MipLevels = file.uLevels;
    info.Format = file.format;
    info.ResourceType = (file.head.uCaps2 & DDSCAPS2_CUBEMAP) ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    // The volume flag wins over the cube flag, and a depth of 0 counts as one slice.
    if (file.head.uCaps2 & DDSCAPS2_VOLUME) {
      info.ResourceType = D3DRTYPE_VOLUMETEXTURE;
      info.Depth = std::max(1u, file.head.uDepth);
    }
  } else {
    uint32_t uChannels = 0;
    std::string why;
    // The null image asks for no pixels, as the channel count is what decides the format. The size
    // comes from a second call, and both must succeed.
    if (!DecodeImage(p, uSize, nullptr, &uChannels, &why) || !ImageSizeInMemory(p, uSize, &info.Width, &info.Height))
      return D3DERR_INVALIDCALL;
    info.Format = uChannels == 3 || uChannels == 1 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
  }
  *pInfo = info;
  return S_OK;
}

// Checks the file, then sends DDS data and other images down separate paths. The unnamed
// parameters are ignored, and format has an effect just for images that are not DDS. A DDS cube
// file is accepted too and yields its first face, whose levels come first.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, const void* pData, UINT uSize, UINT uWidth,
                                            UINT uHeight, UINT uLevels, DWORD uUsage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD, DWORD, D3DCOLOR, D3DXIMAGE_INFO* pInfo, void*,
                                            IDirect3DTexture9** ppTexture)
{
  if (!ppTexture)
    return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  D3DXIMAGE_INFO info;
  if (!pDevice || D3DXGetImageInfoFromFileInMemory(pData, uSize, &info) != S_OK)
    return D3DERR_INVALIDCALL;
  // Written before the volume test and the creation, so the caller gets the info even when those
  // fail.
  if (pInfo)
    *pInfo = info;
  // A volume's levels hold several slices each: read as flat levels they would be garbled.
  if (info.ResourceType == D3DRTYPE_VOLUMETEXTURE)
    return D3DERR_INVALIDCALL;
  const auto* p = static_cast<const uint8_t*>(pData);
  if (info.ImageFileFormat != D3DXIFF_DDS)
    return CreateFromPixels(pDevice, p, uSize, uWidth, uHeight, uLevels, uUsage, format, pool, ppTexture);
  DdsFile file;
  // The result needs no test: the info call above ran ReadDds on the same bytes and succeeded.
  ReadDds(p, uSize, file);
  return CreateFromDds(pDevice, p, file, uWidth, uHeight, uLevels, uUsage, pool, ppTexture);
}

// Takes size and format from the file and asks for the default chain in the managed pool. The
// filter values land in parameters the full version ignores.
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, const void* pData, UINT uSize,
                                          IDirect3DTexture9** ppTexture)
{
  return D3DXCreateTextureFromFileInMemoryEx(pDevice, pData, uSize, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                             D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR,
                                             0, nullptr, nullptr, ppTexture);
}

} // namespace Vistra::vd3d

namespace Vistra::vd3d {

// Copies faces and levels straight from the file. Nothing is resized and no level is made, so a
// count above the file's is lowered to it.
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, const void* pData, UINT uSize,
                                                UINT uLevels, DWORD uUsage, D3DPOOL pool,
                                                IDirect3DCubeTexture9** ppCube)
{
  if (!ppCube)
    return D3DERR_INVALIDCALL;
  *ppCube = nullptr;
  const auto* p = static_cast<const uint8_t*>(pData);
  DdsFile file;
  uint64_t uFaceBytes = 0;
  if (!pDevice || !p || !ReadCubeDds(p, uSize, file, &uFaceBytes))
    return D3DERR_INVALIDCALL;
  uint32_t uEdge = file.head.uWidth;
  uint32_t uCount = IsDefault(uLevels) ? file.uLevels : std::min(uLevels, file.uLevels);
  D3DFORMAT stored = file.format == D3DFMT_R8G8B8 ? D3DFMT_X8R8G8B8 : file.format;
  IDirect3DCubeTexture9* pCube = nullptr;
  HRESULT hr = pDevice->CreateCubeTexture(uEdge, uCount, uUsage, stored, pool, &pCube, nullptr);
  for (uint32_t f = 0; hr == S_OK && f < 6; ++f) {
    for (uint32_t j = 0; hr == S_OK && j < uCount; ++j) {
      D3DLOCKED_RECT locked;
      // The file stores its faces in the order of the enum, so the loop index serves both as the
      // face and as the step into the file.
      auto face = D3DCUBEMAP_FACES(f);
      hr = pCube->LockRect(face, j, &locked, nullptr, 0);
      if (hr != S_OK)
        break;
      uint32_t uSide = std::max(1u, uEdge >> j);
      // The offsets already include the header and belong to the first face, so adding f whole
      // faces leads to the same level of face f.
      CopyDdsRows(locked, p + f * uFaceBytes + file.offsets[j], file.format, uSide, uSide);
      hr = pCube->UnlockRect(face, j);
    }
  }
  if (hr != S_OK) {
    // The pointer is null when creation itself failed; otherwise the partly filled cube is
    // released.
    if (pCube)
      pCube->Release();
    return hr;
  }
  *ppCube = pCube;
  return S_OK;
}

} // namespace Vistra::vd3d
