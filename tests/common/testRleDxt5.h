// Run-length coded DXT5 files for tests: a block per (column, row) from a
// callback, null for an empty block; every row one run word per block.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace TestImages {

inline void PutRleWord(std::vector<uint8_t>& v, uint32_t u)
{
  for (int i = 0; i < 4; ++i)
    v.push_back(uint8_t(u >> (8 * i)));
}

// block(column, row) fills 16 bytes and answers true, or answers false for an empty block.
inline std::vector<uint8_t> MakeRleDxt5(uint32_t uWidth, uint32_t uHeight,
                                        const std::function<bool(uint32_t, uint32_t, uint8_t*)>& block)
{
  std::vector<uint8_t> v;
  for (uint32_t u : {0x52445835u, 0u, uWidth, uHeight})
    PutRleWord(v, u);
  for (uint32_t r = 0; r < uHeight / 4; ++r) {
    for (uint32_t c = 0; c < uWidth / 4; ++c) {
      uint8_t b[16];
      bool bStored = block(c, r, b);
      // One block a word: a stored block in the lowest count, an empty one in the highest.
      PutRleWord(v, bStored ? 1u : 1u << 24);
      if (bStored)
        v.insert(v.end(), b, b + 16);
    }
  }
  return v;
}

// A DXT5 block of one colour (565) and one alpha.
inline void SolidDxt5(uint8_t* p, uint16_t uColor565, uint8_t uAlpha)
{
  std::memset(p, 0, 16);
  p[0] = p[1] = uAlpha;
  std::memcpy(p + 8, &uColor565, 2);
  std::memcpy(p + 10, &uColor565, 2);
}

} // namespace TestImages
