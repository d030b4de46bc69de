// Reading the head of DDS files.
#include "Vistra/device/vdDds.h"

#include <cstring>
#include <initializer_list>

#include "Vistra/device/vdFormats.h"

namespace Vistra::vd3d {

namespace {

// Converts between the 128-byte head of a DDS file and the device's formats, in both directions.
// ParseDdsHead copies fixed offsets into a DdsHead, and DdsTexelFormat then picks a D3DFORMAT by
// FourCC or by an exact mask match. The writers search the same mask table by format, so a row
// added there serves reading and writing alike. Integers are joined and split byte by byte, which
// keeps host byte order and alignment out of the result.
uint32_t ReadLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct MaskFormat
{
  uint32_t uBits, uR, uG, uB, uA;
  D3DFORMAT format;
};

// Lookups compare bit count and all four masks, so A8R8G8B8 and X8R8G8B8 are told apart by the
// alpha mask alone.
const MaskFormat kMaskFormats[] = {
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, D3DFMT_A8R8G8B8},
    {32, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_X8R8G8B8},
    {24, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_R8G8B8},
    {16, 0xF800, 0x7E0, 0x1F, 0, D3DFMT_R5G6B5},
    {16, 0x7C00, 0x3E0, 0x1F, 0x8000, D3DFMT_A1R5G5B5},
    {16, 0xF00, 0xF0, 0xF, 0xF000, D3DFMT_A4R4G4B4},
    {8, 0xFF, 0, 0, 0, D3DFMT_L8},
    {8, 0, 0, 0, 0xFF, D3DFMT_A8},
};

} // namespace

bool ParseDdsHead(const void* pData, size_t uSize, DdsHead& head)
{
  const auto* p = static_cast<const uint8_t*>(pData);
  // The null and size tests must come first: they let the reads below, which reach byte 115, stay
  // inside the buffer. On failure head keeps its old contents.
  if (!p || uSize < kDdsHeadBytes || std::memcmp(p, "DDS ", 4) != 0 || ReadLE32(p + 4) != 124)
    return false;
  head.uFlags = ReadLE32(p + 8);
  head.uHeight = ReadLE32(p + 12);
  head.uWidth = ReadLE32(p + 16);
  head.uPitchOrLinearSize = ReadLE32(p + 20);
  head.uDepth = ReadLE32(p + 24);
  head.uMipCount = ReadLE32(p + 28);
  // The pixel format starts at 76: size, flags, FourCC, bit count, masks.
  head.uPixelFlags = ReadLE32(p + 80);
  head.uFourCC = ReadLE32(p + 84);
  head.uRgbBits = ReadLE32(p + 88);
  head.uRMask = ReadLE32(p + 92);
  head.uGMask = ReadLE32(p + 96);
  head.uBMask = ReadLE32(p + 100);
  head.uAMask = ReadLE32(p + 104);
  head.uCaps2 = ReadLE32(p + 112);
  return true;
}

D3DFORMAT DdsTexelFormat(const DdsHead& head)
{
  // A FourCC decides alone; bit count and masks are then ignored, even when the code is unknown.
  if (head.uPixelFlags & DDPF_FOURCC) {
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5}) {
      if (head.uFourCC == uint32_t(f))
        return f;
    }
    return D3DFMT_UNKNOWN;
  }
  // The alpha mask counts only when flagged: 32 bits with mask 0xFF000000 but no flag matches the
  // X8R8G8B8 row.
  uint32_t uAlpha = (head.uPixelFlags & DDPF_ALPHAPIXELS) ? head.uAMask : 0;
  for (const MaskFormat& row : kMaskFormats) {
    if (row.uBits == head.uRgbBits && row.uR == head.uRMask && row.uG == head.uGMask && row.uB == head.uBMask &&
        row.uA == uAlpha)
      return row.format;
  }
  return D3DFMT_UNKNOWN;
}

namespace {

void PutLE32(uint8_t* p, uint32_t u)
{
  // Lowest byte first: 640 (0x280) is stored as 80 02 00 00.
  for (int i = 0; i < 4; ++i)
    p[i] = uint8_t(u >> (8 * i));
}

} // namespace

bool WriteDdsHead(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight, uint32_t uLevels, bool bCube, uint8_t* pHead)
{
  // Zeroing first means fields not set below read as 0. The caller provides all 128 bytes, and
  // they are overwritten even when the format is then refused.
  std::memset(pHead, 0, kDdsHeadBytes);
  std::memcpy(pHead, "DDS ", 4);
  bool bFourCC = format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ||
                 format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
  const MaskFormat* pMasks = nullptr;
  for (const MaskFormat& row : kMaskFormats) {
    if (row.format == format)
      pMasks = &row;
  }
  if (!bFourCC && !pMasks)
    return false;
  constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPixelFormat = 0x1000;
  uint32_t uFlags = kCaps | kHeight | kWidth | kPixelFormat | (uLevels > 1 ? DDSD_MIPMAPCOUNT : 0) |
                    (bFourCC ? DDSD_LINEARSIZE : DDSD_PITCH);
  PutLE32(pHead + 4, 124);
  PutLE32(pHead + 8, uFlags);
  PutLE32(pHead + 12, uHeight);
  PutLE32(pHead + 16, uWidth);
  // The value's meaning must agree with the LINEARSIZE or PITCH flag chosen above.
  PutLE32(pHead + 20, bFourCC ? uint32_t(LevelBytes(format, uWidth, uHeight)) : RowPitch(format, uWidth));
  PutLE32(pHead + 28, uLevels);
  PutLE32(pHead + 76, 32);
  if (bFourCC) {
    PutLE32(pHead + 80, DDPF_FOURCC);
    PutLE32(pHead + 84, uint32_t(format));
  } else {
    // A8 has no colour masks, so it gets ALPHAPIXELS alone, the flag DdsTexelFormat needs before
    // it looks at the alpha mask.
    uint32_t uColour = pMasks->uR || pMasks->uG || pMasks->uB ? DDPF_RGB : 0;
    PutLE32(pHead + 80, uColour | (pMasks->uA ? DDPF_ALPHAPIXELS : 0));
    PutLE32(pHead + 88, pMasks->uBits);
    PutLE32(pHead + 92, pMasks->uR);
    PutLE32(pHead + 96, pMasks->uG);
    PutLE32(pHead + 100, pMasks->uB);
    PutLE32(pHead + 104, pMasks->uA);
  }
  // Caps: texture, with mip maps and "complex" when there is more than one surface.
  PutLE32(pHead + 108, 0x1000 | (uLevels > 1 || bCube ? 0x400008 : 0));
  PutLE32(pHead + 112, bCube ? DDSCAPS2_CUBEMAP | DDSCAPS2_ALLFACES : 0);
  return true;
}

bool WriteDdsVolumeHead(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight, uint32_t uDepth, uint32_t uLevels,
                        uint8_t* pHead)
{
  // This has to run first because it clears the whole head; the volume fields are then added on
  // top.
  if (!WriteDdsHead(format, uWidth, uHeight, uLevels, false, pHead))
    return false;
  PutLE32(pHead + 8, ReadLE32(pHead + 8) | DDSD_DEPTH);
  PutLE32(pHead + 24, uDepth);
  // A one-level volume ends with 0x1000 | 0x8 = 0x1008.
  PutLE32(pHead + 108, ReadLE32(pHead + 108) | 0x8); // complex: more than one surface
  PutLE32(pHead + 112, DDSCAPS2_VOLUME);
  return true;
}

uint64_t DdsLevelBytes(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight)
{
  // Widening before multiplying keeps the product in 64 bits: 40000 x 40000 x 3 is 4,800,000,000,
  // beyond 32 bits.
  if (format == D3DFMT_R8G8B8)
    return uint64_t(uWidth) * uHeight * 3;
  return LevelBytes(format, uWidth, uHeight);
}

} // namespace Vistra::vd3d
