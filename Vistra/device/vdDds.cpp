// Reading the head of DDS files.
#include "Vistra/device/vdDds.h"

#include <cstring>
#include <initializer_list>

#include "Vistra/device/vdFormats.h"

namespace Vistra::vd3d {

namespace {

uint32_t ReadLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct MaskFormat
{
  uint32_t uBits, uR, uG, uB, uA;
  D3DFORMAT format;
};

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
  if (head.uPixelFlags & DDPF_FOURCC) {
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5}) {
      if (head.uFourCC == uint32_t(f))
        return f;
    }
    return D3DFMT_UNKNOWN;
  }
  uint32_t uAlpha = (head.uPixelFlags & DDPF_ALPHAPIXELS) ? head.uAMask : 0;
  for (const MaskFormat& row : kMaskFormats) {
    if (row.uBits == head.uRgbBits && row.uR == head.uRMask && row.uG == head.uGMask && row.uB == head.uBMask &&
        row.uA == uAlpha)
      return row.format;
  }
  return D3DFMT_UNKNOWN;
}

uint64_t DdsLevelBytes(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight)
{
  if (format == D3DFMT_R8G8B8)
    return uint64_t(uWidth) * uHeight * 3;
  return LevelBytes(format, uWidth, uHeight);
}

} // namespace Vistra::vd3d
