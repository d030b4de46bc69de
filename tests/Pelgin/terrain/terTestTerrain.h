// Shared by the terrain tests: terrains with hand-made heights.
#pragma once

#include <cstdint>

#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin::Test {

// Both height maps at one height, no water.
inline void FlatHeights(Terrain& t, uint16_t uHeight)
{
  for (int32_t i = 0; i < t.m_nHeightMapWidth * t.m_nHeightMapHeight; ++i)
    t.m_pHeightMap[i] = t.m_pVisHeightMap[i] = uHeight;
  for (int32_t i = 0; i < t.m_nWaterMapWidth * t.m_nWaterMapHeight; ++i)
    t.m_pWaterMap[i] = 0;
}

// The four visible samples around height cell (i, j).
inline void SetCell(Terrain& t, int32_t i, int32_t j, uint16_t h00, uint16_t h10, uint16_t h01, uint16_t h11)
{
  int32_t w = t.m_nHeightMapWidth;
  t.m_pVisHeightMap[j * w + i] = h00;
  t.m_pVisHeightMap[j * w + i + 1] = h10;
  t.m_pVisHeightMap[(j + 1) * w + i] = h01;
  t.m_pVisHeightMap[(j + 1) * w + i + 1] = h11;
}

// Visible heights from a function of the sample's world position.
template <class Fn> void ShapeHeights(Terrain& t, Fn height)
{
  for (int32_t j = 0; j < t.m_nHeightMapHeight; ++j)
    for (int32_t i = 0; i < t.m_nHeightMapWidth; ++i)
      t.m_pVisHeightMap[j * t.m_nHeightMapWidth + i] = t.m_pHeightMap[j * t.m_nHeightMapWidth + i] =
          uint16_t(height(300 * i, 300 * j));
}

} // namespace Pelgin::Test
