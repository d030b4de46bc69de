// Shared by the grid and terrain-generation bindings: the script functions
// behind the registration tables and the helpers of their common form.
#pragma once

#include <cstdint>
#include <span>

#include "Pelgin/luaGrid/luaGrid.h"

namespace Pelgin::GridScript {

constexpr const char* kGridMeta = "Pelgin.XMGrid";
constexpr const char* kPrefabMeta = "Pelgin.prefab";
constexpr const char* kOutOfMemory = "out of memory";
constexpr const char* kSideCheck = "size >= 1 && size <= 16384";
constexpr const char* kNoTerrain = "no terrain loaded";
constexpr int32_t kScale = 1024; // the fixed-point scale of script numbers

// The packing a number of bits per cell selects: 32 Float32, 16 Int16,
// 8 Int8, any other UInt1.
int32_t PackingFromBits(int32_t nBits);
// Sides 1..16384.
bool IsGridSide(int32_t nSide);
// The script value of a packing: 1, 8, 16 or 32.
int32_t PackingBits(int32_t nPacking);

// Reports "%s: %s" and returns a new value for the grid read so far (null
// gives a value without a grid).
int FailEcho(lua_State* L, const char* pFunction, const char* pError, CXMGrid* pGrid);
// Pushes a grid an operation made; null reports pWhy and returns nil.
int PushMade(lua_State* L, CXMGrid* pGrid, const char* pFunction, const char* pWhy = kOutOfMemory);
// Releases the value's reference and leaves it without a grid.
void ReleaseGridValue(CXMGrid** ppSlot);
// The slot of a grid value, or null for any other value.
CXMGrid** GridSlot(lua_State* L, int nIndex);

// A metatable of that name in the registry, its own "__index", holding the
// methods; then the globals. The stack is left as it was.
void RegisterScriptType(lua_State* L, const char* pMeta, std::span<const LuaGridEntry> methods,
                        std::span<const LuaGridEntry> globals);

// Methods, in registration order ("__call" shares l_get).
int l___add(lua_State* L);
int l___mul(lua_State* L);
int l___sub(lua_State* L);
int l___div(lua_State* L);
int l___unm(lua_State* L);
int l___gc(lua_State* L);
int l_packing(lua_State* L);
int l_resize(lua_State* L);
int l_size(lua_State* L);
int l_AddAngle(lua_State* L);
int l_AddCircle(lua_State* L);
int l_MaxCircle(lua_State* L);
int l_ClampCircle(lua_State* L);
int l_SetCircle(lua_State* L);
int l_AreaCutFast(lua_State* L);
int l_clamp(lua_State* L);
int l_band(lua_State* L);
int l_mask(lua_State* L);
int l_bitmask(lua_State* L);
int l_normalize(lua_State* L);
int l_abs(lua_State* L);
int l_add(lua_State* L);
int l_set(lua_State* L);
int l_get(lua_State* L);
int l_offset(lua_State* L);
int l_extend(lua_State* L);
int l_level(lua_State* L);
int l_blur(lua_State* L);
int l_minmax(lua_State* L);
int l_invert(lua_State* L);
int l_oneminus(lua_State* L);
int l_slope(lua_State* L);
int l_DistanceTransform(lua_State* L);
int l_orientation(lua_State* L);
int l_clone(lua_State* L);
int l_GetBinData(lua_State* L);
int l_outline(lua_State* L);
int l_floodfill(lua_State* L);
int l_Interpolate(lua_State* L);
int l_filter(lua_State* L);
int l_erode(lua_State* L);
int l_dilate(lua_State* L);
int l_rotate(lua_State* L);
int l_rasterizeAdd(lua_State* L);
int l_rasterizeMask(lua_State* L);
int l_rasterizeCopyMask(lua_State* L);
int l_chooseRandomPos(lua_State* L);
int l_repack(lua_State* L);
int l_sum(lua_State* L);
int l_GetPositiveCells(lua_State* L);
int l_clear_i(lua_State* L);
int l_abs_i(lua_State* L);
int l_add_i(lua_State* L);
int l_sub_i(lua_State* L);
int l_mul_i(lua_State* L);
int l_div_i(lua_State* L);
int l_addmul_i(lua_State* L);
int l_muladd_i(lua_State* L);
int l_normalize_i(lua_State* L);
int l_blur_i(lua_State* L);
int l_invert_i(lua_State* L);
int l_clamp_i(lua_State* L);
int l_mask_i(lua_State* L);
int l_frame_i(lua_State* L);
int l_free(lua_State* L);

// Globals, in registration order.
int l_IsGrid(lua_State* L);
int l_grid(lua_State* L);
int l_GridFromBase64(lua_State* L);
int l_noise(lua_State* L);
int l_gridscale(lua_State* L);
int l_GetPassMap(lua_State* L);
int l_GetHeightGrid(lua_State* L);
int l_GetTerrainTypeGrid(lua_State* L);
int l_GetWaterMaskGrid(lua_State* L);
int l_GetOceanWaterMaskGrid(lua_State* L);
int l_SetOceanWater(lua_State* L);
int l_ApplyToTerrainHeight(lua_State* L);
int l_ApplyToTerrainType(lua_State* L);
int l_getmaxidx(lua_State* L);
int l_max(lua_State* L);
int l_min(lua_State* L);
int l_GridStatsGet(lua_State* L);
int l_GridStatsReset(lua_State* L);
int l_GridUseDtmMemory(lua_State* L);
int l_GridStatsDumpAlive(lua_State* L);
int l_GetGridData(lua_State* L);
int l_SetGridData(lua_State* L);
int l_GetGridValue(lua_State* L);
int l_SetGridValue(lua_State* L);
int l_AddGridValue(lua_State* L);

// Terrain generation.
int l_PrefabCreate(lua_State* L);
int l_ApplyPrefabTerrain(lua_State* L);
int l_PrefabApply(lua_State* L);
int l_PrefabGC(lua_State* L);
int l_PlaceCliffs(lua_State* L);
int l_CalculateRamps(lua_State* L);
int l_GenerateRamp(lua_State* L);
int l_CutRampLines(lua_State* L);

} // namespace Pelgin::GridScript
