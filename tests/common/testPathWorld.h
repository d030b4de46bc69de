// Shared set-up of the path tests: a small pathfinding table, and a flat
// map with a wall and an enclosed island on the land pass grid.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin::Test {

// Land profile 0 and water profile 1, both 8000 cells deep.
inline const char kPathfindTable[] = R"(pathfind = {
  basedefs = {hor = 10, diag = 14, pqInitSize = 4000},
  stat0 = {depth = 8000, road0 = 1, road1 = 1, terrain = 2, max_radius = 100},
  stat1 = {depth = 8000, terrain = 2, water = true},
  pfGeometric = {}})";

// Closes the land pass cells of the rectangle, corners included.
inline void BlockLandCells(Terrain& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x)
      t.m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), false);
}

// Heights of 1000 everywhere, fresh pass grids, a wall on cell column 10
// over rows 0..29, and an island of cells 40..44 ringed by closed cells
// 38..46.
inline void BuildWallAndIsland(Terrain& t)
{
  std::fill_n(t.m_pHeightMap, size_t(t.m_nHeightMapWidth) * size_t(t.m_nHeightMapHeight), uint16_t(1000));
  t.ResetPassGrids();
  BlockLandCells(t, 10, 0, 10, 29);
  for (int32_t x = 38; x <= 46; ++x)
    for (int32_t y = 38; y <= 46; ++y)
      if (x < 40 || x > 44 || y < 40 || y > 44)
        BlockLandCells(t, x, y, x, y);
}

} // namespace Pelgin::Test
