// The format table and the byte counts derived from it.
#include "Vistra/device/vdFormats.h"

#include <algorithm>
#include <cstdio>

namespace Vistra::vd3d {

namespace {

// Formats without a row here answer "no" everywhere (RAWZ, RESZ, NVDB ...).
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, "A8R8G8B8", 4, false, true, true, 0, 0},
    {D3DFMT_X8R8G8B8, "X8R8G8B8", 4, false, true, true, 0, 0},
    {D3DFMT_R5G6B5, "R5G6B5", 2, false, true, true, 0, 0},
    {D3DFMT_A1R5G5B5, "A1R5G5B5", 2, false, true, true, 0, 0},
    {D3DFMT_A4R4G4B4, "A4R4G4B4", 2, false, true, true, 0, 0},
    {D3DFMT_L8, "L8", 1, false, false, true, 0, 0},
    {D3DFMT_A8, "A8", 1, false, false, true, 0, 0},
    {D3DFMT_R16F, "R16F", 2, false, true, true, 0, 0},
    {D3DFMT_R32F, "R32F", 4, false, true, true, 0, 0},
    {D3DFMT_A16B16G16R16F, "A16B16G16R16F", 8, false, true, true, 0, 0},
    {D3DFMT_A32B32G32R32F, "A32B32G32R32F", 16, false, true, true, 0, 0},
    {D3DFMT_DXT1, "DXT1", 8, true, false, true, 0, 0},
    {D3DFMT_DXT2, "DXT2", 16, true, false, true, 0, 0},
    {D3DFMT_DXT3, "DXT3", 16, true, false, true, 0, 0},
    {D3DFMT_DXT4, "DXT4", 16, true, false, true, 0, 0},
    {D3DFMT_DXT5, "DXT5", 16, true, false, true, 0, 0},
    {D3DFMT_D16, "D16", 2, false, false, false, 16, 0},
    {D3DFMT_D24X8, "D24X8", 4, false, false, false, 24, 0},
    {D3DFMT_D24S8, "D24S8", 4, false, false, false, 24, 8},
    {D3DFMT_INTZ, "INTZ", 4, false, false, true, 24, 8},
    {D3DFMT_DF16, "DF16", 2, false, false, true, 16, 0},
    {D3DFMT_DF24, "DF24", 4, false, false, true, 24, 0},
    {D3DFMT_NULL, "NULL", 0, false, true, false, 0, 0},
};

} // namespace

std::span<const FormatInfo> KnownFormats() { return kFormats; }

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed.
const FormatInfo* FindFormat(D3DFORMAT format)
{
  for (const FormatInfo& f : kFormats) {
    if (f.format == format)
      return &f;
  }
  return nullptr;
}

const char* FormatName(D3DFORMAT format)
{
  if (const FormatInfo* pInfo = FindFormat(format))
    return pInfo->pName;
  if (format == D3DFMT_UNKNOWN)
    return "UNKNOWN";
  // One buffer per thread: the text lasts until the next unlisted format is named on the same
  // thread, so two such names in one print call would show the same text. "0x", eight digits and
  // the zero need 11 of the 16 bytes.
  thread_local char s_szHex[16];
  std::snprintf(s_szHex, sizeof s_szHex, "0x%X", unsigned(format));
  return s_szHex;
}

uint32_t RowPitch(D3DFORMAT format, uint32_t uWidth)
{
  const FormatInfo* pInfo = FindFormat(format);
  if (!pInfo)
    return 0;
  // Partial blocks count as whole ones: DXT1 at width 5 has (5 + 3) / 4 = 2 blocks, 16 bytes. A
  // width of 0 still counts one block.
  if (pInfo->bBlock)
    return std::max(1u, (uWidth + 3) / 4) * pInfo->uBlockBytes;
  // Rows are tightly packed, with no rounding up to 4 bytes: R5G6B5 at width 3 gives 6.
  return uWidth * pInfo->uBlockBytes;
}

uint32_t PitchRows(D3DFORMAT format, uint32_t uHeight)
{
  const FormatInfo* pInfo = FindFormat(format);
  // A DXT height of 10 gives (10 + 3) / 4 = 3 block rows. An unlisted format gives the height
  // back, but LevelBytes is still 0 because its pitch is 0.
  if (pInfo && pInfo->bBlock)
    return std::max(1u, (uHeight + 3) / 4);
  return uHeight;
}

uint64_t LevelBytes(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight)
{
  // Widened before multiplying: 16384 x 16384 at 16 bytes is 4294967296, one more than 32 bits
  // hold.
  return uint64_t(RowPitch(format, uWidth)) * PitchRows(format, uHeight);
}

uint32_t FullChainLevels(uint32_t uWidth, uint32_t uHeight)
{
  // Only the longer side counts: 256 x 64 halves eight times and gives 9 levels. Zero sizes give
  // 1.
  uint32_t uLevels = 1, uSide = std::max(uWidth, uHeight);
  while (uSide > 1) {
    uSide >>= 1;
    ++uLevels;
  }
  return uLevels;
}

// Sides halve per level and stop at 1: 4 x 4 A8R8G8B8 with 3 levels is 64 + 16 + 4 = 84 bytes.
// uLevels must not exceed 32, as a 32-bit value cannot be shifted further.
uint64_t ChainBytes(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight, uint32_t uLevels)
{
  uint64_t uBytes = 0;
  for (uint32_t i = 0; i < uLevels; ++i)
    uBytes += LevelBytes(format, std::max(1u, uWidth >> i), std::max(1u, uHeight >> i));
  return uBytes;
}

uint64_t VolumeChainBytes(D3DFORMAT format, uint32_t uWidth, uint32_t uHeight, uint32_t uDepth, uint32_t uLevels)
{
  uint64_t uBytes = 0;
  // Depth halves along with the sides: 4 x 4 x 4 A8R8G8B8 with 3 levels is 64 * 4 + 16 * 2 + 4 * 1
  // = 292 bytes.
  for (uint32_t i = 0; i < uLevels; ++i)
    uBytes += LevelBytes(format, std::max(1u, uWidth >> i), std::max(1u, uHeight >> i)) * std::max(1u, uDepth >> i);
  return uBytes;
}

bool FormatSupports(D3DFORMAT format, FormatUse use)
{
  const FormatInfo* pInfo = FindFormat(format);
  if (!pInfo)
    return false;
  switch (use) {
  case FormatUse::Texture:
    return pInfo->bTexture;
  case FormatUse::RenderTarget:
    return pInfo->bRenderTarget;
  case FormatUse::DepthStencil:
    // Depth use follows from the depth bits instead of a flag of its own, so INTZ serves as both
    // texture and depth target while D24S8 serves only as depth.
    return pInfo->uDepthBits != 0;
  }
  return false;
}

} // namespace Vistra::vd3d
