// Grid globals: construction from sizes, base64 text, seeded noise and raw
// cell data, values at world positions, several grids combined, and the
// grid memory switch and statistics.
#include <cstring>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crText.h"
#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/grid/gridMemory.h"
#include "Pelgin/grid/gridNoise.h"
#include "Pelgin/grid/gridReduce.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaGrid/luaGridInternal.h"

namespace Pelgin::GridScript {

namespace {

// The bilinear place of a world point on a grid of cells step units wide.
void WorldToCell(const Corvel::Point& pt, int32_t nStep, float& fx, float& fy)
{
  // Keeps the fraction, which the bilinear access needs: with a step of 256, x = 384 gives 1.5,
  // halfway between cells 1 and 2. The step must not be 0, so callers check it first.
  float fInverse = 1.0f / float(nStep);
  fx = float(pt.x) * fInverse;
  fy = float(pt.y) * fInverse;
}

// (grid, step, point, value) of SetGridValue and AddGridValue, checked.
const char* ReadWorldWrite(lua_State* L, CXMGrid*& pGrid, float& fx, float& fy, float& fValue)
{
  int32_t nStep = 0, nValue = 0;
  Corvel::Point pt;
  LuaArgsResult r =
      LuaReadArgsAtLeast<4, CXMGrid*, int32_t, Corvel::Point, int32_t>(L, &pGrid, &nStep, &pt, &nValue);
  if (r.pError)
    return r.pError;
  // Must come before WorldToCell, which divides by the step.
  if (nStep <= 0)
    return "step > 0";
  WorldToCell(pt, nStep, fx, fy);
  // The scale is fixed at 1024 here, with no argument to change it: a value of 512 writes 0.5.
  fValue = float(nValue) * (1.0f / float(kScale));
  return nullptr;
}

// "SetGridValue" and "AddGridValue": the bilinear split at a world point.
int WriteWorld(lua_State* L, const char* pFunction, void (CXMGrid::*pfnWrite)(float, float, float))
{
  // The member pointer picks setting or adding; reading, checks and error form are the same for
  // both. Success returns no value to the script, failure goes through LuaFailZero.
  CXMGrid* pGrid = nullptr;
  float fx = 0.0f, fy = 0.0f, fValue = 0.0f;
  if (const char* pError = ReadWorldWrite(L, pGrid, fx, fy, fValue))
    return LuaFailZero(L, pFunction, pError);
  (pGrid->*pfnWrite)(fx, fy, fValue);
  return 0;
}

// The grids of a multi-grid global: at least two, Float32, of one side.
const char* ReadGridList(lua_State* L, std::vector<const CXMGrid*>& grids)
{
  // Every argument on the stack counts as a grid, so these globals take no trailing options.
  int nParams = lua_gettop(L);
  if (nParams < 2)
    return "params >= 2";
  int32_t nSize = -1;
  for (int i = 1; i <= nParams; ++i) {
    CXMGrid* pGrid = nullptr;
    if (const char* pError = CheckXMGridArg(L, i, &pGrid))
      return pError;
    // Float32 is the highest packing l_SetGridData accepts, so this comparison turns away the bit
    // and integer packings below it.
    if (pGrid->m_packing < Corvel::Float32)
      return "g->m_packing >= Corvel::Float32";
    // nSize is -1 until the first grid is read, then holds the side of the one before. Comparing
    // neighbours is enough, as the loop stops at the first difference: sides 256, 256, 128 fail at
    // the third.
    if (!(i == 1 || nSize == -1 || nSize == pGrid->m_uSize))
      return "i == 1 || size == -1 || size == g->m_uSize";
    nSize = pGrid->m_uSize;
    // The list only borrows the grids. The script values still on the stack keep them in use
    // during the call.
    grids.push_back(pGrid);
  }
  return nullptr;
}

// The combining function sees the grids in argument order, and only after all have passed. The
// callers share one function name in their error reports.
int MultipleGrids(lua_State* L, CXMGrid* (*pfnCombine)(std::span<const CXMGrid* const>))
{
  const char* pFunction = "Pelgin::lua_GridMultipleGrids";
  std::vector<const CXMGrid*> grids;
  if (const char* pError = ReadGridList(L, grids))
    return LuaFailNil(L, pFunction, pError);
  return PushMade(L, pfnCombine(grids), pFunction);
}

} // namespace

int l_grid(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridCreate";
  int32_t nSize = 0, nBits = 32;
  bool bClear = true;
  LuaArgsResult r = LuaReadArgsAtLeast<1, int32_t, int32_t, bool>(L, &nSize, &nBits, &bClear);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  // Clearing the lowest set bit leaves 0 for a power of two: 16 & 15 is 0, but 24 & 23 is 16 and
  // is refused. A power such as 4 passes and then selects UInt1 in PackingFromBits.
  if ((nBits & (nBits - 1)) != 0)
    return LuaFailNil(L, pFunction, "IsPowerOf2(bitsPerElement)");
  if (!IsGridSide(nSize))
    return LuaFailNil(L, pFunction, kSideCheck);
  // Every new grid starts cleared, also when the script asks for no clear.
  return PushMade(L, CreateClearedGrid(PackingFromBits(nBits), nSize), pFunction);
}

int l_GridFromBase64(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridFromBase64";
  const char* pText = nullptr;
  int32_t nSize = 0, nBits = 32;
  LuaArgsResult r = LuaReadArgsAtLeast<2, const char*, int32_t, int32_t>(L, &pText, &nSize, &nBits);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  if (!IsGridSide(nSize))
    return LuaFailNil(L, pFunction, kSideCheck);
  // The grid is made before decoding because the text is decoded straight into its cells, and its
  // m_uBytes says how many bytes the text must supply.
  CXMGrid* pGrid = CreateClearedGrid(PackingFromBits(nBits), nSize);
  if (!pGrid)
    return LuaFailNil(L, pFunction, kOutOfMemory);
  if (Corvel::Base64Decode(pText, pGrid->m_pData, uint32_t(pGrid->m_uBytes)) < uint32_t(pGrid->m_uBytes)) {
    // No script value holds the grid yet, so nothing else would free it on this path.
    delete pGrid;
    return LuaFailNil(L, pFunction, "decoded bytes >= pGrid->m_uBytes");
  }
  return LuaPushGrid(L, pGrid);
}

int l_noise(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridNoise";
  int32_t nSize = 0, nSeed = 0;
  LuaArgsResult r = LuaReadArgs<int32_t, int32_t>(L, &nSize, &nSeed);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  if (!IsGridSide(nSize))
    return LuaFailNil(L, pFunction, kSideCheck);
  // The cast keeps the bits of a negative seed: -1 becomes 4294967295, so each script integer is a
  // distinct seed.
  return PushMade(L, GridMakeNoise(nSize, uint32_t(nSeed)), pFunction);
}

int l_gridscale(lua_State* L)
{
  // Lets scripts scale their numbers by the same constant the bindings divide by.
  return LuaPushInt(L, kScale);
}

int l_getmaxidx(lua_State* L) { return MultipleGrids(L, &GridsMaxIndex); }
int l_max(lua_State* L) { return MultipleGrids(L, &GridsMax); }
int l_min(lua_State* L) { return MultipleGrids(L, &GridsMin); }

int l_GridStatsGet(lua_State*) { return 0; }
int l_GridStatsReset(lua_State*) { return 0; }
int l_GridStatsDumpAlive(lua_State*) { return 0; }

int l_GridUseDtmMemory(lua_State* L)
{
  bool bOn = false;
  LuaArgsResult r = LuaReadArgs<bool>(L, &bOn);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::lua_GridUseDtmMemory", r.pError);
  GridUseDtmMemory(bOn);
  return 0;
}

int l_GetGridData(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  LuaArgsResult r = LuaReadArgs<CXMGrid*>(L, &pGrid);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::lua_GridGetData", r.pError);
  // Pushed in the order l_SetGridData reads them, so the three results can be passed straight
  // back. The packing is the enum value and not a bit count: Float32 is 3 here, not 32.
  lua_pushinteger(L, pGrid->m_packing);
  lua_pushinteger(L, pGrid->m_uSize);
  // The explicit length is needed because cell bytes may contain zeros, which would end a C string
  // early.
  lua_pushlstring(L, reinterpret_cast<const char*>(pGrid->m_pData), size_t(pGrid->m_uBytes));
  return 3;
}

int l_SetGridData(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridSetData";
  int32_t nPacking = 0, nSize = 0;
  // Only the two integers go through the reader. The data is taken by hand below, as its length
  // must be known and it may hold zero bytes.
  LuaArgsResult r = LuaReadArgsMin<int32_t, int32_t>(L, 2, &nPacking, &nSize);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  if (!lua_isstring(L, 3))
    return LuaFailNil(L, pFunction, "lua_isstring(L, 3)");
  // Must precede GridCellBytes and CreateClearedGrid, which both get this number directly from the
  // script.
  if (nPacking < Corvel::UInt1 || nPacking > Corvel::Float32)
    return LuaFailNil(L, pFunction, "packing >= 0 && packing <= 3");
  if (!IsGridSide(nSize))
    return LuaFailNil(L, pFunction, kSideCheck);
  size_t uLength = 0;
  // The pointer belongs to Lua and is valid only while the string stays on the stack, so argument
  // 3 must not be popped before SetData has run.
  const char* pData = lua_tolstring(L, 3, &uLength);
  // The length must match exactly, and is tested before allocating so that a mismatch leaves
  // nothing to free. At the largest side, 16384, four-byte cells take 1073741824 bytes, so the
  // int32_t cast below still fits.
  if (uLength != size_t(GridCellBytes(nPacking, nSize)))
    return LuaFailNil(L, pFunction, "length == pGrid->m_uBytes");
  CXMGrid* pGrid = CreateClearedGrid(nPacking, nSize);
  if (!pGrid)
    return LuaFailNil(L, pFunction, kOutOfMemory);
  pGrid->SetData(pData, int32_t(uLength));
  return LuaPushGrid(L, pGrid);
}

int l_GetGridValue(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  int32_t nStep = 0;
  Corvel::Point pt;
  LuaArgsResult r = LuaReadArgs<CXMGrid*, int32_t, Corvel::Point>(L, &pGrid, &nStep, &pt);
  if (r.pError)
    return LuaFailZero(L, "Pelgin::lua_GridGetValue", r.pError);
  if (nStep <= 0)
    return LuaFailZero(L, "Pelgin::lua_GridGetValue", "step > 0");
  float fx = 0.0f, fy = 0.0f;
  WorldToCell(pt, nStep, fx, fy);
  // The inverse of the scaling in ReadWorldWrite: a blended value of 0.5 is returned as 512.
  return LuaPushFloatAsInt(L, pGrid->GetAt(fx, fy) * float(kScale));
}

int l_SetGridValue(lua_State* L) { return WriteWorld(L, "Pelgin::lua_GridSetValue", &CXMGrid::SetAt); }
int l_AddGridValue(lua_State* L) { return WriteWorld(L, "Pelgin::lua_GridAddValue", &CXMGrid::AddAt); }

} // namespace Pelgin::GridScript
