// Shared set-up of the path tests: a small pathfinding table, and a flat
// map with a wall and an enclosed island on the land pass grid.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Pelgin/pf/pfSettings.h"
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

// A bare terrain whose pass grid is 32 × 40 cells (a height that is no
// multiple of 32, so the search's last row of closed-set words is partly
// used), every height 0, and search settings with land profile 0 searching
// 5000 cells deep.
inline bool MakeBarePassGrid(Terrain& t, PathfindSettings& settings)
{
  if (!t.Init(17, 17))
    return false;
  t.ResetPassGrids();
  size_t uSamples = size_t(t.m_nHeightMapWidth) * size_t(t.m_nHeightMapHeight);
  std::fill_n(t.m_pHeightMap, uSamples, uint16_t(0));
  std::fill_n(t.m_pVisHeightMap, uSamples, uint16_t(0));
  t.m_nPassMapWidth = 32;
  t.m_nPassMapHeight = 40;
  t.m_nMapWidth = 32 * 75;
  t.m_nMapHeight = 40 * 75;
  settings.nHor = 10;
  settings.nDiag = 14;
  settings.nPqInitSize = 1000;
  settings.profiles[0] = PathfindProfile{5000, 1, 1, 2, false, false, false, 9, 200};
  return true;
}

} // namespace Pelgin::Test
