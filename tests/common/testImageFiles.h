// Small image files built in memory for the texture tests: DDS files of any
// format and level count (level i's bytes all equal i + 1 unless a filler is
// given), and uncompressed or run-length TGA files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace TestImages {

constexpr uint32_t kFourDxt1 = 0x31545844, kFourDxt3 = 0x33545844, kFourDxt5 = 0x35545844;

inline void PutLE32(std::vector<uint8_t>& v, size_t at, uint32_t u)
{
  for (int i = 0; i < 4; ++i)
    v[at + i] = uint8_t(u >> (8 * i));
}

struct DdsSpec
{
  uint32_t uWidth = 4, uHeight = 4, uLevels = 1;
  uint32_t uFourCC = 0;   // 0: 32-bit A8R8G8B8 texels
  bool bPitchFlag = false; // DDSD_PITCH instead of DDSD_LINEARSIZE
  uint32_t uPitchOrSize = 0xFFFFFFFF; // 0xFFFFFFFF: the right value for the flag
  bool bCube = false;
  uint32_t uLevelsWritten = 0xFFFFFFFF; // levels whose bytes follow the head (all by default)
};

inline uint32_t DdsLevelSize(const DdsSpec& s, uint32_t uLevel)
{
  uint32_t w = std::max(1u, s.uWidth >> uLevel), h = std::max(1u, s.uHeight >> uLevel);
  if (s.uFourCC == 0)
    return w * h * 4;
  return ((w + 3) / 4) * ((h + 3) / 4) * (s.uFourCC == kFourDxt1 ? 8 : 16);
}

// The DDS head (128 bytes) and its levels; pFill(level, bytes) may fill each level.
inline std::vector<uint8_t> MakeDds(const DdsSpec& s,
                                    const std::function<void(uint32_t, uint8_t*, size_t)>& fill = nullptr)
{
  std::vector<uint8_t> v(128, 0);
  std::memcpy(v.data(), "DDS ", 4);
  PutLE32(v, 4, 124);
  uint32_t uFlags = 0x1 | 0x2 | 0x4 | 0x1000 | (s.uLevels > 1 ? 0x20000 : 0) | (s.bPitchFlag ? 0x8 : 0x80000);
  PutLE32(v, 8, uFlags);
  PutLE32(v, 12, s.uHeight);
  PutLE32(v, 16, s.uWidth);
  uint32_t uRight = s.bPitchFlag ? (s.uFourCC ? DdsLevelSize(s, 0) : s.uWidth * 4) : DdsLevelSize(s, 0);
  PutLE32(v, 20, s.uPitchOrSize == 0xFFFFFFFF ? uRight : s.uPitchOrSize);
  PutLE32(v, 28, s.uLevels);
  PutLE32(v, 76, 32);
  if (s.uFourCC) {
    PutLE32(v, 80, 0x4);
    PutLE32(v, 84, s.uFourCC);
  } else {
    PutLE32(v, 80, 0x40 | 0x1);
    PutLE32(v, 88, 32);
    PutLE32(v, 92, 0xFF0000);
    PutLE32(v, 96, 0xFF00);
    PutLE32(v, 100, 0xFF);
    PutLE32(v, 104, 0xFF000000);
  }
  PutLE32(v, 108, 0x1000);
  if (s.bCube)
    PutLE32(v, 112, 0x200 | 0xFC00);
  uint32_t uWritten = std::min(s.uLevels, s.uLevelsWritten);
  for (int face = 0; face < (s.bCube ? 6 : 1); ++face) {
    for (uint32_t i = 0; i < uWritten; ++i) {
      size_t uAt = v.size();
      v.resize(uAt + DdsLevelSize(s, i), uint8_t(i + 1 + face * 16));
      if (fill)
        fill(i, v.data() + uAt, DdsLevelSize(s, i));
    }
  }
  return v;
}

// An uncompressed true-colour TGA (type 2) of 24 or 32 bits, top row first
// unless bBottomUp; texel(x, y) gives 0xAARRGGBB.
inline std::vector<uint8_t> MakeTga(uint32_t uWidth, uint32_t uHeight, uint32_t uBits,
                                    const std::function<uint32_t(uint32_t, uint32_t)>& texel, bool bBottomUp = false)
{
  std::vector<uint8_t> v(18, 0);
  v[2] = 2;
  v[12] = uint8_t(uWidth);
  v[13] = uint8_t(uWidth >> 8);
  v[14] = uint8_t(uHeight);
  v[15] = uint8_t(uHeight >> 8);
  v[16] = uint8_t(uBits);
  v[17] = uint8_t((bBottomUp ? 0 : 0x20) | (uBits == 32 ? 8 : 0));
  for (uint32_t r = 0; r < uHeight; ++r) {
    uint32_t y = bBottomUp ? uHeight - 1 - r : r;
    for (uint32_t x = 0; x < uWidth; ++x) {
      uint32_t c = texel(x, y);
      v.push_back(uint8_t(c));
      v.push_back(uint8_t(c >> 8));
      v.push_back(uint8_t(c >> 16));
      if (uBits == 32)
        v.push_back(uint8_t(c >> 24));
    }
  }
  return v;
}

// Only the 18-byte head of an uncompressed TGA: enough for size queries.
inline std::vector<uint8_t> MakeTgaHead(uint32_t uWidth, uint32_t uHeight, uint32_t uBits)
{
  std::vector<uint8_t> v = MakeTga(0, 0, uBits, nullptr);
  v[12] = uint8_t(uWidth);
  v[13] = uint8_t(uWidth >> 8);
  v[14] = uint8_t(uHeight);
  v[15] = uint8_t(uHeight >> 8);
  return v;
}

// The same image as a run-length TGA (type 10), one raw packet per texel.
inline std::vector<uint8_t> MakeRleTga(uint32_t uWidth, uint32_t uHeight, uint32_t uColor)
{
  std::vector<uint8_t> v(18, 0);
  v[2] = 10;
  v[12] = uint8_t(uWidth);
  v[14] = uint8_t(uHeight);
  v[16] = 32;
  v[17] = 0x28;
  for (uint32_t i = 0; i < uWidth * uHeight; ++i) {
    v.push_back(0);
    for (int b = 0; b < 4; ++b)
      v.push_back(uint8_t(uColor >> (8 * b)));
  }
  return v;
}

} // namespace TestImages
