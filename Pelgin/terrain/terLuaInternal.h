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

// The pass mask of a profile argument, or the argument error for a profile
// that does not exist.
const char* ReadProfileMask(int32_t nProfile, uint8_t& uMask);

} // namespace Pelgin
