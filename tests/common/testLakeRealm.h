// A lake with a hill behind it on a realm's terrain of 129 x 129 samples
// (384 m, 8 x 8 patches of 48 m): the water's mirror must show the hill.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Pelgin/terrain/terTerrain.h"

namespace Verdano::Test {

constexpr int32_t kLakeSamples = 129;
constexpr int32_t kLakeHillRow = 4; // patch rows 4 and up (192 m on) hold the hill

// Ground at 10 m; a lake at 8 m over a basin at 5 m across x 150..234 m,
// y 90..174 m; with the hill, the ground rises from y 200 m to 100 m high
// at y 240 m.
inline void ShapeLakeAndHill(Pelgin::Terrain& t, bool bHill = true)
{
  for (int32_t y = 0; y < t.m_nHeightMapHeight; ++y)
    for (int32_t x = 0; x < t.m_nHeightMapWidth; ++x) {
      const float fx = float(x) * 3.0f, fy = float(y) * 3.0f;
      float h = 10.0f;
      if (fx >= 150.0f && fx <= 234.0f && fy >= 90.0f && fy <= 174.0f)
        h = 5.0f;
      else if (bHill && fy > 200.0f)
        h = 10.0f + 90.0f * std::min(1.0f, (fy - 200.0f) / 40.0f);
      const size_t i = size_t(y) * size_t(t.m_nHeightMapWidth) + size_t(x);
      t.m_pHeightMap[i] = t.m_pVisHeightMap[i] = uint16_t(h * 100.0f);
    }
  for (int32_t y = 0; y < t.m_nWaterMapHeight; ++y)
    for (int32_t x = 0; x < t.m_nWaterMapWidth; ++x) {
      const float fx = float(x) * 12.0f, fy = float(y) * 12.0f;
      const bool bLake = fx >= 150.0f && fx <= 234.0f && fy >= 90.0f && fy <= 174.0f;
      t.m_pWaterMap[size_t(y) * size_t(t.m_nWaterMapWidth) + size_t(x)] = bLake ? 800 : 0;
    }
}

} // namespace Verdano::Test
