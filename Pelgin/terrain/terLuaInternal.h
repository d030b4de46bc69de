// What the source files of the `terrain` script table share.
#pragma once

#include <cstdint>

#include "lua.hpp"
#include "Pelgin/terrain/terLua.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

// The parts of the table, each ended by a null entry.
extern const luaL_Reg g_TerrainQueryFunctions[];
extern const luaL_Reg g_TerrainEditFunctions[];
extern const luaL_Reg g_TerrainFileFunctions[];

// 0 <= x < map width and 0 <= y < map height.
inline bool IsInMap(const Terrain& t, const Corvel::Point& p)
{
  return p.x >= 0 && p.y >= 0 && p.x < t.m_nMapWidth && p.y < t.m_nMapHeight;
}

// The cell (x, y) of the height grid, or of the water grid; null outside it.
inline uint16_t* HeightGridCell(const Terrain& t, bool bWater, int32_t x, int32_t y)
{
  int32_t w = bWater ? t.m_nWaterMapWidth : t.m_nHeightMapWidth;
  int32_t h = bWater ? t.m_nWaterMapHeight : t.m_nHeightMapHeight;
  if (x < 0 || y < 0 || x >= w || y >= h)
    return nullptr;
  return (bWater ? t.m_pWaterMap : t.m_pHeightMap) + y * w + x;
}

// The pass mask of a profile argument, or the argument error for a profile
// that does not exist.
const char* ReadProfileMask(int32_t nProfile, uint8_t& uMask);

} // namespace Pelgin
