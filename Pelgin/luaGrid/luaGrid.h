// The script face of value grids and terrain generation: grid values
// ("Pelgin.XMGrid") with their methods and globals, and prefab values
// ("Pelgin.prefab") with the prefab, ramp and cliff globals. Script numbers
// are 32-bit integers, so fractional values cross as v / scale (1024 unless
// a function takes a scale). A failing binding reports "%s: %s" (its report
// name and the reason) and returns its failure result; none raises a script
// error. Script thread only, under the global game lock.
#pragma once

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace Pelgin {

class CXMGrid;
struct TerrainPrefab;

// The grid metatable with its methods, the grid globals, and the grid
// argument check of the argument readers (LuaLinks::pfnCheckGridArg).
void RegisterGridLib(lua_State* L);
// The prefab metatable and the globals "PrefabCreate", "PlaceCliffs",
// "PrefabApply", "CalculateRamps", "GenerateRamp" and "CutRampLines".
void RegisterTerrainGenLib(lua_State* L);

// A new grid value holding one reference on the grid (or none, for null).
// A grid that no value holds yet is freed if the value can't be made.
// Returns 1.
int LuaPushGrid(lua_State* L, CXMGrid* pGrid);
// Null with the grid, or the reader's text: "'Pelgin.XMGrid' expected " for
// another value, "'Pelgin.XMGrid' data is empty" for a freed one.
const char* CheckXMGridArg(lua_State* L, int nIndex, CXMGrid** ppGrid);

int LuaPushPrefab(lua_State* L, TerrainPrefab* pPrefab);
const char* CheckPrefabArg(lua_State* L, int nIndex, TerrainPrefab** ppPrefab);
// The prefab kind of the argument readers (found by argument lookup).
inline const char* LuaGetArg(lua_State* L, int nIndex, TerrainPrefab** ppPrefab)
{
  return CheckPrefabArg(L, nIndex, ppPrefab);
}

// The registration tables, in registration order.
struct LuaGridEntry
{
  const char* pName;
  lua_CFunction pfnFunction;
};
const LuaGridEntry* GetGridMethods(int& nCount);
const LuaGridEntry* GetGridGlobals(int& nCount);

} // namespace Pelgin
