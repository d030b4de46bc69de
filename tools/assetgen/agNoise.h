// Tiling value noise and whole level chains drawn from a function of the
// texel's place: what the generated landscape and model textures are made of.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "agFiles.h"

namespace AssetGen {

inline float LatticeValue(int32_t x, int32_t y, uint32_t uSeed)
{
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uSeed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Octaves of smooth value noise in [0, 1] at (u, v) in [0, 1)², each octave's
// lattice wrapping at the image's edge.
inline float TiledNoise(float u, float v, int32_t nCells, uint32_t uSeed)
{
  float fSum = 0.0f, fWeight = 0.0f, fAmp = 1.0f;
  for (int32_t n = nCells; n <= nCells * 8; n *= 2, fAmp *= 0.5f) {
    const float x = u * float(n), y = v * float(n);
    const int32_t ix = int32_t(std::floor(x)), iy = int32_t(std::floor(y));
    float fx = x - float(ix), fy = y - float(iy);
    fx = fx * fx * (3.0f - 2.0f * fx), fy = fy * fy * (3.0f - 2.0f * fy);
    auto at = [&](int32_t i, int32_t j) { return LatticeValue((i % n + n) % n, (j % n + n) % n, uSeed + uint32_t(n)); };
    const float top = at(ix, iy) * (1.0f - fx) + at(ix + 1, iy) * fx;
    const float bottom = at(ix, iy + 1) * (1.0f - fx) + at(ix + 1, iy + 1) * fx;
    fSum += fAmp * (top * (1.0f - fy) + bottom * fy);
    fWeight += fAmp;
  }
  return fSum / fWeight;
}

// Every level of a side-square image from a function of (u, v) at texel
// centres, BGRA bytes.
template <class F> std::vector<Bytes> Levels(uint32_t uSide, F texel)
{
  std::vector<Bytes> levels;
  for (uint32_t n = uSide; n >= 1; n /= 2) {
    Bytes level(size_t(n) * n * 4);
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n; ++x)
        texel((float(x) + 0.5f) / float(n), (float(y) + 0.5f) / float(n), 1.0f / float(n),
              &level[(size_t(y) * n + x) * 4]);
    levels.push_back(std::move(level));
    if (n == 1)
      break;
  }
  return levels;
}

} // namespace AssetGen
