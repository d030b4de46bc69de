// Grid methods of point-wise transforms and ranges: abs, oneminus, invert,
// normalize, muladd_i, addmul_i, Interpolate, clamp, band, mask, bitmask.
#include "lua.hpp"
#include "Pelgin/grid/gridRange.h"
#include "Pelgin/grid/gridTransform.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaGrid/luaGridInternal.h"

namespace Pelgin::GridScript {

namespace {

// Point-wise grid methods for Lua, built from a few argument readers and shared ways of returning.
// A reader yields the grid, its parameters and an error, which has to be tested before the grid is
// used. Methods that make a grid pass it to PushMade; the in-place ones change the grid of
// argument 1 and return it, so that script calls can be chained. Script numbers are divided by a
// scale, 1024 by default, before they are applied to the cells.
constexpr const char* kEvenSide = "grid->m_uSize % 2 == 0";
constexpr const char* kMaskSide = "mask->m_uSize == grid->m_uSize";

// Pushes the script's own value again rather than a new one for the same grid; the grid must still
// be at index 1.
int ReturnFirst(lua_State* L)
{
  lua_pushvalue(L, 1);
  return 1;
}

// (grid) exactly, for the methods of the grid alone.
CXMGrid* ReadGrid(lua_State* L, const char*& pError)
{
  CXMGrid* pGrid = nullptr;
  // On an error the returned pointer may still be null, so callers test pError before they
  // dereference it.
  pError = LuaReadArgs<CXMGrid*>(L, &pGrid).pError;
  return pGrid;
}

// (grid, low, high, scale = 1024) of the range methods.
const char* ReadRange(lua_State* L, CXMGrid*& pGrid, GridRangeParams& range)
{
  float fLow = 0.0f, fHigh = 0.0f, fScale = float(kScale);
  LuaArgsResult r = LuaReadArgsAtLeast<3, CXMGrid*, float, float, float>(L, &pGrid, &fLow, &fHigh, &fScale);
  // The range is filled even when the reading failed, and counts only if the returned error is
  // null. Limits of 256 and 768 with the default scale become 0.25 and 0.75.
  range.fLow = fLow / fScale;
  range.fHigh = fHigh / fScale;
  return r.pError;
}

// A range method that makes a new grid.
int RangeMethod(lua_State* L, const char* pFunction, CXMGrid* (*pfnMake)(const CXMGrid&, const GridRangeParams&))
{
  CXMGrid* pGrid = nullptr;
  GridRangeParams range{};
  if (const char* pError = ReadRange(L, pGrid, range))
    return LuaFailNil(L, pFunction, pError);
  return PushMade(L, pfnMake(*pGrid, range), pFunction);
}

// A range method that changes its grid and returns it.
int RangeMethodInPlace(lua_State* L, const char* pFunction, void (*pfnChange)(CXMGrid&, const GridRangeParams&))
{
  CXMGrid* pGrid = nullptr;
  GridRangeParams range{};
  if (const char* pError = ReadRange(L, pGrid, range))
    return LuaFailNil(L, pFunction, pError);
  pfnChange(*pGrid, range);
  return ReturnFirst(L);
}

// (grid) of invert with an even side; else the failure's results.
int ReadInvert(lua_State* L, CXMGrid*& pGrid)
{
  const char* pError = nullptr;
  pGrid = ReadGrid(L, pError);
  if (pError)
    return LuaFailNil(L, "Pelgin::lua_GridInvert", pError);
  if (pGrid->m_uSize % 2 != 0)
    return LuaFailFalse(L, "Pelgin::lua_GridInvert", kEvenSide);
  // Zero tells the caller to go on, so a failure has to return at least one result; with none the
  // caller would work on a pGrid that failed its checks.
  return 0;
}

// (grid, mask = none) of normalize, checked.
const char* ReadNormalize(lua_State* L, CXMGrid*& pGrid, CXMGrid*& pMask, bool& bOddSide)
{
  LuaArgsResult r = LuaReadArgsAtLeast<1, CXMGrid*, CXMGrid*>(L, &pGrid, &pMask);
  if (r.pError)
    return r.pError;
  // Set only once the arguments are read, so bOddSide keeps the caller's false after an argument
  // error and NormalizeFailure can tell the two kinds apart.
  bOddSide = pGrid->m_uSize % 2 != 0;
  if (bOddSide)
    return kEvenSide;
  // Having no mask is valid; a given one needs the grid's side.
  return pMask && pMask->m_uSize != pGrid->m_uSize ? kMaskSide : nullptr;
}

int NormalizeFailure(lua_State* L, const char* pError, bool bOddSide)
{
  if (bOddSide)
    return LuaFailFalse(L, "Pelgin::lua_GridNormalize", pError);
  return LuaFailNil(L, "Pelgin::lua_GridNormalize", pError);
}

} // namespace

int l_abs(lua_State* L)
{
  const char* pError = nullptr;
  CXMGrid* pGrid = ReadGrid(L, pError);
  // FailEcho gets the grid pointer too, which is null if the reader stored none.
  if (pError)
    return FailEcho(L, "Pelgin::lua_GridAbs", pError, pGrid);
  return PushMade(L, GridAbs(*pGrid), "Pelgin::lua_GridAbs");
}

int l_abs_i(lua_State* L)
{
  const char* pError = nullptr;
  CXMGrid* pGrid = ReadGrid(L, pError);
  if (pError)
    return FailEcho(L, "Pelgin::lua_GridAbs", pError, pGrid);
  GridAbsInPlace(*pGrid);
  // The changed grid goes back through LuaPushGrid here, where the other in-place methods use
  // ReturnFirst.
  return LuaPushGrid(L, pGrid);
}

int l_oneminus(lua_State* L)
{
  const char* pError = nullptr;
  CXMGrid* pGrid = ReadGrid(L, pError);
  if (pError)
    return FailEcho(L, "Pelgin::lua_GridOneMinus", pError, pGrid);
  return PushMade(L, GridSubtractFrom(*pGrid, 1.0f), "Pelgin::lua_GridOneMinus");
}

int l_invert(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  if (int nResults = ReadInvert(L, pGrid))
    return nResults;
  return PushMade(L, GridInvert(*pGrid), "Pelgin::lua_GridInvert");
}

int l_invert_i(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  if (int nResults = ReadInvert(L, pGrid))
    return nResults;
  GridInvertInPlace(*pGrid);
  return ReturnFirst(L);
}

int l_normalize(lua_State* L)
{
  CXMGrid *pGrid = nullptr, *pMask = nullptr;
  bool bOddSide = false;
  if (const char* pError = ReadNormalize(L, pGrid, pMask, bOddSide))
    return NormalizeFailure(L, pError, bOddSide);
  return PushMade(L, GridNormalize(*pGrid, pMask), "Pelgin::lua_GridNormalize");
}

int l_normalize_i(lua_State* L)
{
  CXMGrid *pGrid = nullptr, *pMask = nullptr;
  bool bOddSide = false;
  if (const char* pError = ReadNormalize(L, pGrid, pMask, bOddSide))
    return NormalizeFailure(L, pError, bOddSide);
  GridNormalizeInPlace(*pGrid, pMask);
  return ReturnFirst(L);
}

int l_muladd_i(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  float a = 0.0f, b = 0.0f, fScale = float(kScale);
  LuaArgsResult r = LuaReadArgsAtLeast<3, CXMGrid*, float, float, float>(L, &pGrid, &a, &b, &fScale);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::lua_GridMulAdd", r.pError);
  // Both numbers are scaled, so 2048 and 512 with the default become 2.0 and 0.5.
  GridScaleOffsetInPlace(*pGrid, a / fScale, b / fScale);
  return ReturnFirst(L);
}

int l_addmul_i(lua_State* L)
{
  CXMGrid *pGrid = nullptr, *pSecond = nullptr;
  float k = 0.0f, fScale = float(kScale);
  LuaArgsResult r = LuaReadArgsAtLeast<3, CXMGrid*, CXMGrid*, float, float>(L, &pGrid, &pSecond, &k, &fScale);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::lua_GridAddScaled", r.pError);
  // Only k is scaled: 512 becomes 0.5. The sides are compared inside GridAddScaled, whose false
  // gives the error.
  if (!GridAddScaled(*pGrid, *pSecond, k / fScale))
    return LuaFailNil(L, "Pelgin::lua_GridAddScaled", "g1->m_uSize == g2->m_uSize");
  return ReturnFirst(L);
}

int l_Interpolate(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridInterpolate";
  CXMGrid *pGrid = nullptr, *pTarget = nullptr;
  int32_t nPercent = 0, nStep = 0, nScale = kScale;
  LuaArgsResult r = LuaReadArgsAtLeast<3, CXMGrid*, CXMGrid*, int32_t, int32_t, int32_t>(L, &pGrid, &pTarget,
                                                                                        &nPercent, &nStep, &nScale);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  if (pGrid->m_uSize != pTarget->m_uSize)
    return LuaFailNil(L, pFunction, "g1->m_uSize == g2->m_uSize");
  // A percentage of 25 becomes 0.25. Step and scale turn into floats before the division, as the
  // integers 512 / 1024 would give 0 instead of 0.5. A step left out counts as 0.
  return PushMade(L, GridInterpolate(*pGrid, *pTarget, float(nPercent) * 0.01f, float(nStep) / float(nScale)),
                  pFunction);
}

// The grid function's signature chooses the wrapper: one that makes a grid from a const one goes
// to RangeMethod, one that changes its grid to RangeMethodInPlace.
int l_clamp(lua_State* L) { return RangeMethod(L, "Pelgin::lua_GridClamp", &GridClamp); }
int l_clamp_i(lua_State* L) { return RangeMethodInPlace(L, "Pelgin::lua_GridClampInplace", &GridClampInPlace); }
int l_band(lua_State* L) { return RangeMethod(L, "Pelgin::lua_GridBand", &GridBand); }
int l_mask(lua_State* L) { return RangeMethod(L, "Pelgin::lua_GridMask", &GridMask); }
int l_mask_i(lua_State* L) { return RangeMethodInPlace(L, "Pelgin::lua_GridMaskInplace", &GridMaskInPlace); }
int l_bitmask(lua_State* L) { return RangeMethod(L, "Pelgin::lua_GridBitMask", &GridBitMask); }

} // namespace Pelgin::GridScript
