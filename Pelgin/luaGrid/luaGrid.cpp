// Grid script values: wrapping, checking and releasing grids, the common
// failure forms of the bindings, and the registration of the grid library.
#include "Pelgin/luaGrid/luaGrid.h"

#include <iterator>
#include <memory>

#include "lua.hpp"
#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaLinks.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaGrid/luaGridInternal.h"

namespace Pelgin {

namespace GridScript {

namespace {

// Exposes grids to scripts as userdata holding one pointer each, with lifetime kept by a reference
// count in the grid. Registration fills the metatable and the globals from two tables and links
// the grid check into the argument readers. Pushing a grid makes a value and adds a reference; an
// explicit free or the garbage collector drops it and empties the value's slot. The argument check
// refuses an emptied slot, so a freed value can still exist in a script but no longer reaches its
// grid.
const LuaGridEntry s_aMethods[] = {
    {"__add", &l___add},
    {"__mul", &l___mul},
    {"__sub", &l___sub},
    {"__div", &l___div},
    {"__unm", &l___unm},
    {"__gc", &l___gc},
    {"__call", &l_get},
    {"packing", &l_packing},
    {"resize", &l_resize},
    {"size", &l_size},
    {"AddAngle", &l_AddAngle},
    {"AddCircle", &l_AddCircle},
    {"MaxCircle", &l_MaxCircle},
    {"ClampCircle", &l_ClampCircle},
    {"SetCircle", &l_SetCircle},
    {"AreaCutFast", &l_AreaCutFast},
    {"clamp", &l_clamp},
    {"band", &l_band},
    {"mask", &l_mask},
    {"bitmask", &l_bitmask},
    {"normalize", &l_normalize},
    {"abs", &l_abs},
    {"add", &l_add},
    {"set", &l_set},
    {"get", &l_get},
    {"offset", &l_offset},
    {"extend", &l_extend},
    {"level", &l_level},
    {"blur", &l_blur},
    {"minmax", &l_minmax},
    {"invert", &l_invert},
    {"oneminus", &l_oneminus},
    {"slope", &l_slope},
    {"DistanceTransform", &l_DistanceTransform},
    {"orientation", &l_orientation},
    {"clone", &l_clone},
    {"GetBinData", &l_GetBinData},
    {"outline", &l_outline},
    {"floodfill", &l_floodfill},
    {"Interpolate", &l_Interpolate},
    {"filter", &l_filter},
    {"erode", &l_erode},
    {"dilate", &l_dilate},
    {"rotate", &l_rotate},
    {"rasterizeAdd", &l_rasterizeAdd},
    {"rasterizeMask", &l_rasterizeMask},
    {"rasterizeCopyMask", &l_rasterizeCopyMask},
    {"chooseRandomPos", &l_chooseRandomPos},
    {"repack", &l_repack},
    {"sum", &l_sum},
    {"GetPositiveCells", &l_GetPositiveCells},
    {"clear_i", &l_clear_i},
    {"abs_i", &l_abs_i},
    {"add_i", &l_add_i},
    {"sub_i", &l_sub_i},
    {"mul_i", &l_mul_i},
    {"div_i", &l_div_i},
    {"addmul_i", &l_addmul_i},
    {"muladd_i", &l_muladd_i},
    {"normalize_i", &l_normalize_i},
    {"blur_i", &l_blur_i},
    {"invert_i", &l_invert_i},
    {"clamp_i", &l_clamp_i},
    {"mask_i", &l_mask_i},
    {"frame_i", &l_frame_i},
    {"free", &l_free},
};

// Registration and the count getters take the length from the array, so a new entry needs no other
// change here.
const LuaGridEntry s_aGlobals[] = {
    {"IsGrid", &l_IsGrid},
    {"grid", &l_grid},
    {"GridFromBase64", &l_GridFromBase64},
    {"noise", &l_noise},
    {"gridscale", &l_gridscale},
    {"GetPassMap", &l_GetPassMap},
    {"GetHeightGrid", &l_GetHeightGrid},
    {"GetTerrainTypeGrid", &l_GetTerrainTypeGrid},
    {"GetWaterMaskGrid", &l_GetWaterMaskGrid},
    {"GetOceanWaterMaskGrid", &l_GetOceanWaterMaskGrid},
    {"SetOceanWater", &l_SetOceanWater},
    {"ApplyToTerrainHeight", &l_ApplyToTerrainHeight},
    {"ApplyToTerrainType", &l_ApplyToTerrainType},
    {"getmaxidx", &l_getmaxidx},
    {"max", &l_max},
    {"min", &l_min},
    {"GridStatsGet", &l_GridStatsGet},
    {"GridStatsReset", &l_GridStatsReset},
    {"GridUseDtmMemory", &l_GridUseDtmMemory},
    {"GridStatsDumpAlive", &l_GridStatsDumpAlive},
    {"GetGridData", &l_GetGridData},
    {"SetGridData", &l_SetGridData},
    {"GetGridValue", &l_GetGridValue},
    {"SetGridValue", &l_SetGridValue},
    {"AddGridValue", &l_AddGridValue},
};

// Adapts the check to the form the readers' link expects. The grid starts as null because the
// check writes it only on success.
CXMGrid* CheckGridLink(lua_State* L, int nIndex, const char** ppError)
{
  CXMGrid* pGrid = nullptr;
  *ppError = CheckXMGridArg(L, nIndex, &pGrid);
  return pGrid;
}

} // namespace

// Unlisted widths don't fail: 1, but also 24 or a negative number, give the one-bit packing.
int32_t PackingFromBits(int32_t nBits)
{
  switch (nBits) {
  case 32: return Corvel::Float32;
  case 16: return Corvel::Int16;
  case 8: return Corvel::Int8;
  default: return Corvel::UInt1;
  }
}

bool IsGridSide(int32_t nSide)
{
  return nSide >= 1 && nSide <= BaseGrid::MaxSide;
}

// The table is indexed by the packing value, and the mask keeps the index within 0..3: a value of
// 6 reads entry 2 and gives 16.
int32_t PackingBits(int32_t nPacking)
{
  static const int32_t s_anBits[] = {1, 8, 16, 32};
  return s_anBits[nPacking & 3];
}

// Returns a new value on the same grid, not a copy. With a null grid the script gets a value with
// an empty slot, which the argument check refuses later.
int FailEcho(lua_State* L, const char* pFunction, const char* pError, CXMGrid* pGrid)
{
  LuaReportFuncError(L, pFunction, pError);
  return LuaPushGrid(L, pGrid);
}

// Null means the grid could not be made; otherwise the new value takes over the grid.
int PushMade(lua_State* L, CXMGrid* pGrid, const char* pFunction, const char* pWhy)
{
  if (!pGrid)
    return LuaFailNil(L, pFunction, pWhy);
  return LuaPushGrid(L, pGrid);
}

// Gives the address of the pointer inside the userdata rather than the grid, so a caller can empty
// it. Callers test for null before using it, unless the argument was already checked.
CXMGrid** GridSlot(lua_State* L, int nIndex)
{
  return static_cast<CXMGrid**>(LuaCheckNamedUserdata(nIndex, L, kGridMeta));
}

// The slot itself must not be null. With two values on one grid, the first release takes the count
// from 2 to 1 and the second deletes the grid.
void ReleaseGridValue(CXMGrid** ppSlot)
{
  CXMGrid* pGrid = *ppSlot;
  // An emptied slot is normal here: the collector still visits a value that the script freed
  // earlier.
  if (!pGrid)
    return;
  *ppSlot = nullptr;
  if (--pGrid->m_nRefs <= 0)
    delete pGrid;
}

// Both loops leave the stack level, and the top is restored after each part.
void RegisterScriptType(lua_State* L, const char* pMeta, std::span<const LuaGridEntry> methods,
                        std::span<const LuaGridEntry> globals)
{
  int nTop = lua_gettop(L);
  // If the name is registered already, Lua pushes the existing table, and the entries below are
  // written over it.
  luaL_newmetatable(L, pMeta);
  lua_pushvalue(L, -1);
  // The metatable serves as its own index, which is how value:method() finds the methods stored
  // beside the metamethods.
  lua_setfield(L, -2, "__index");
  for (const LuaGridEntry& entry : methods) {
    lua_pushcfunction(L, entry.pfnFunction);
    lua_setfield(L, -2, entry.pName);
  }
  lua_settop(L, nTop);
  for (const LuaGridEntry& entry : globals) {
    lua_pushcfunction(L, entry.pfnFunction);
    lua_setglobal(L, entry.pName);
  }
  lua_settop(L, nTop);
}

int l___gc(lua_State* L)
{
  CXMGrid** ppSlot = GridSlot(L, 1);
  if (!ppSlot)
    return LuaFailNil(L, "Pelgin::lua_GCUserData", "p");
  ReleaseGridValue(ppSlot);
  return 0;
}

// The argument check comes first, so a second free of the same value is reported as a failure.
// Only this value's reference goes; other values on the grid keep it alive.
int l_free(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  LuaArgsResult r = LuaReadArgs<CXMGrid*>(L, &pGrid);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::lua_GridFree", r.pError);
  ReleaseGridValue(GridSlot(L, 1));
  return 0;
}

// False for a freed grid value as well as for other values.
int l_IsGrid(lua_State* L)
{
  CXMGrid** ppSlot = GridSlot(L, 1);
  lua_pushboolean(L, ppSlot && *ppSlot);
  return 1;
}

int l_size(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  LuaArgsResult r = LuaReadArgs<CXMGrid*>(L, &pGrid);
  if (r.pError)
    return LuaFailZero(L, "Pelgin::lua_GridSize", r.pError);
  return LuaPushInt(L, pGrid->GetSize());
}

int l_packing(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  LuaArgsResult r = LuaReadArgs<CXMGrid*>(L, &pGrid);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::lua_GridPacking", r.pError);
  // Scripts see the width in bits, not the packing constant.
  return LuaPushInt(L, PackingBits(pGrid->GetPacking()));
}

} // namespace GridScript

int LuaPushGrid(lua_State* L, CXMGrid* pGrid)
{
  // Until the value holds it, a new grid belongs to this call.
  std::unique_ptr<CXMGrid> pNew(pGrid && pGrid->m_nRefs <= 0 ? pGrid : nullptr);
  // Allocation can raise a Lua error, which is why a grid with no references is held by the guard
  // above. A grid already held belongs to other values and must not be freed here.
  auto** ppSlot = static_cast<CXMGrid**>(lua_newuserdata(L, sizeof(CXMGrid*)));
  *ppSlot = nullptr;
  luaL_getmetatable(L, GridScript::kGridMeta);
  lua_setmetatable(L, -2);
  // Has to follow the last Lua call and precede the count: from here the value owns the grid, and
  // a guard left armed would delete it on return.
  pNew.release();
  if (pGrid) {
    *ppSlot = pGrid;
    ++pGrid->m_nRefs;
  }
  return 1;
}

// The grid is borrowed without adding a reference, so it is valid only while some value still
// holds it. On failure the output is left untouched.
const char* CheckXMGridArg(lua_State* L, int nIndex, CXMGrid** ppGrid)
{
  CXMGrid** ppSlot = GridScript::GridSlot(L, nIndex);
  if (!ppSlot)
    return LuaArgError("'%s' expected ", GridScript::kGridMeta);
  if (!*ppSlot)
    return LuaArgError("'%s' data is empty", GridScript::kGridMeta);
  *ppGrid = *ppSlot;
  return nullptr;
}

const LuaGridEntry* GetGridMethods(int& nCount)
{
  nCount = int(std::size(GridScript::s_aMethods));
  return GridScript::s_aMethods;
}

const LuaGridEntry* GetGridGlobals(int& nCount)
{
  nCount = int(std::size(GridScript::s_aGlobals));
  return GridScript::s_aGlobals;
}

void RegisterGridLib(lua_State* L)
{
  // The readers reach the grid check through this link, so it has to be set before a binding reads
  // a grid argument.
  GetLuaLinks().pfnCheckGridArg = &GridScript::CheckGridLink;
  GridScript::RegisterScriptType(L, GridScript::kGridMeta, GridScript::s_aMethods, GridScript::s_aGlobals);
}

} // namespace Pelgin
