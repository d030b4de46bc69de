// Grid methods of filters and morphology: blur, filter, erode, dilate,
// outline, slope, DistanceTransform, orientation, level and floodfill.
#include "lua.hpp"
#include "Pelgin/grid/gridBlur.h"
#include "Pelgin/grid/gridFloat.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaGrid/luaGridInternal.h"

namespace Pelgin::GridScript {

namespace {

// Each binding reads its arguments, checks what the operation needs, calls the grid code and hands
// the result back as a script value. Argument errors are tested first, because the later checks
// read through the grid pointer. The operations that make a grid end in PushMade, which reports a
// null result as out of memory, while the in-place ones return the grid they were given.
// Fractional script numbers come in multiplied by a scale, 1024 unless the script passes another,
// and are divided by it before the grid code sees them.
constexpr const char* kFloatCheck = "g->m_packing == Corvel::Float32";

// (grid, radius, mask = none) of the blurs, checked; the grid read so far
// stays in pGrid for the echo.
const char* ReadBlur(lua_State* L, CXMGrid*& pGrid, int32_t& nRadius, CXMGrid*& pMask)
{
  // The template count 2 makes grid and radius required. Without a third argument pMask stays
  // null, which both callers take as the choice of the unmasked blur.
  LuaArgsResult r = LuaReadArgsAtLeast<2, CXMGrid*, int32_t, CXMGrid*>(L, &pGrid, &nRadius, &pMask);
  if (r.pError)
    return r.pError;
  // The pointer may be read only from here on, after the argument check has passed.
  if (pGrid->m_packing != Corvel::Float32)
    return kFloatCheck;
  if (pMask && pMask->m_packing != Corvel::Float32)
    return "!mask || mask->m_packing == Corvel::Float32";
  // The comparison binds before the conditional, so this returns the side error only for a mask of
  // another side. No mask, or one of equal side, gives null, meaning no error.
  return pMask && pMask->m_uSize != pGrid->m_uSize ? "mask->m_uSize == g->m_uSize" : nullptr;
}

// (grid) exactly; a new grid from the operation.
int NewFromGrid(lua_State* L, const char* pFunction, CXMGrid* (*pfnMake)(const CXMGrid&))
{
  // Starts as null so that FailEcho gets a defined pointer even when reading stops before a grid
  // is found.
  CXMGrid* pGrid = nullptr;
  LuaArgsResult r = LuaReadArgs<CXMGrid*>(L, &pGrid);
  if (r.pError)
    return FailEcho(L, pFunction, r.pError, pGrid);
  return PushMade(L, pfnMake(*pGrid), pFunction);
}

// The two wrappers turn member calls into plain functions, since NewFromGrid takes an ordinary
// function pointer and a pointer to member does not convert to one.
CXMGrid* Erode(const CXMGrid& grid) { return grid.Erode(); }
CXMGrid* Dilate(const CXMGrid& grid) { return grid.Dilate(); }

} // namespace

int l_blur(lua_State* L)
{
  CXMGrid *pGrid = nullptr, *pMask = nullptr;
  int32_t nRadius = 0;
  if (const char* pError = ReadBlur(L, pGrid, nRadius, pMask))
    return FailEcho(L, "Pelgin::lua_GridBlur", pError, pGrid);
  // The mask has passed its packing and side checks in ReadBlur; the radius goes on unchecked.
  CXMGrid* pOut = pMask ? GridBlurMasked(*pGrid, nRadius, *pMask) : GridBlur(*pGrid, nRadius);
  return PushMade(L, pOut, "Pelgin::lua_GridBlur");
}

int l_blur_i(lua_State* L)
{
  CXMGrid *pGrid = nullptr, *pMask = nullptr;
  int32_t nRadius = 0;
  if (const char* pError = ReadBlur(L, pGrid, nRadius, pMask))
    return FailEcho(L, "Pelgin::lua_GridBlur", pError, pGrid);
  // Works on the caller's own grid, so there is no new grid to test for null and the bool carries
  // the failure instead.
  bool bDone = pMask ? GridBlurMaskedInPlace(*pGrid, nRadius, *pMask) : GridBlurInPlace(*pGrid, nRadius);
  if (!bDone)
    return FailEcho(L, "Pelgin::lua_GridBlur", kOutOfMemory, pGrid);
  return LuaPushGrid(L, pGrid);
}

// Nine weights and a divisor: weights k / d, d the divisor when it is not 0,
// else the weights' sum, which must then be positive.
int l_filter(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  // Zeroed because only the grid is required: weights the script leaves out count as 0, and a
  // missing divisor counts as "use the sum".
  int32_t k[10] = {};
  LuaArgsResult r =
      LuaReadArgsAtLeast<1, CXMGrid*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t>(L, &pGrid, &k[0], &k[1], &k[2], &k[3], &k[4], &k[5], &k[6], &k[7], &k[8], &k[9]);
  if (r.pError)
    return FailEcho(L, "Pelgin::lua_GridFilter", r.pError, pGrid);
  // 64 bits wide, since nine 32-bit weights can add up to more than an int32_t holds.
  int64_t nDiv = k[9];
  if (nDiv == 0) {
    for (int32_t i = 0; i < 9; ++i)
      nDiv += k[i];
    // Only the computed sum is tested; a divisor the script gives is used as it is, negative ones
    // included. Nine weights of 1 without a divisor give 9 and so 1/9 each, while weights that
    // cancel out to 0 are refused here.
    if (nDiv <= 0)
      return FailEcho(L, "Pelgin::lua_GridFilter", "div > 0", pGrid);
  }
  float afWeights[9];
  for (int32_t i = 0; i < 9; ++i)
    afWeights[i] = float(k[i]) / float(nDiv);
  return PushMade(L, pGrid->Filter3x3(afWeights), "Pelgin::lua_GridFilter");
}

int l_erode(lua_State* L) { return NewFromGrid(L, "Pelgin::lua_GridErode", &Erode); }
int l_dilate(lua_State* L) { return NewFromGrid(L, "Pelgin::lua_GridDilate", &Dilate); }

int l_outline(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  float fThreshold = 0.0f, fScale = float(kScale);
  LuaArgsResult r = LuaReadArgsAtLeast<2, CXMGrid*, float, float>(L, &pGrid, &fThreshold, &fScale);
  if (r.pError)
    return FailEcho(L, "Pelgin::lua_GridOutline", r.pError, pGrid);
  // A threshold of 512 with the default scale becomes 0.5; with a scale of 1 it stays 512.
  return PushMade(L, pGrid->Outline(fThreshold / fScale), "Pelgin::lua_GridOutline");
}

int l_slope(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  LuaArgsResult r = LuaReadArgs<CXMGrid*>(L, &pGrid);
  if (r.pError)
    return FailEcho(L, "Pelgin::lua_GridSlope", r.pError, pGrid);
  // This check between reading and computing is why slope does not go through NewFromGrid, which
  // accepts any packing.
  if (pGrid->m_packing != Corvel::Float32)
    return FailEcho(L, "Pelgin::lua_GridSlope", kFloatCheck, pGrid);
  return PushMade(L, GridSlope(*pGrid), "Pelgin::lua_GridSlope");
}

// A Float32 grid is transformed in place and comes back as a new value for
// the same grid.
int l_DistanceTransform(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  LuaArgsResult r = LuaReadArgs<CXMGrid*>(L, &pGrid);
  if (r.pError)
    return LuaFailZero(L, "Pelgin::lua_GridDistanceTransform", r.pError);
  // The result can be the argument's own grid, so it must not be deleted here as if it were a
  // separate one.
  CXMGrid* pOut = pGrid->DistanceTransform();
  if (!pOut)
    return LuaFailZero(L, "Pelgin::lua_GridDistanceTransform", kOutOfMemory);
  return LuaPushGrid(L, pOut);
}

int l_orientation(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  int32_t nRadius = 0;
  LuaArgsResult r = LuaReadArgs<CXMGrid*, int32_t>(L, &pGrid, &nRadius);
  if (r.pError)
    return FailEcho(L, "Pelgin::lua_GridOrientation", r.pError, pGrid);
  return PushMade(L, pGrid->Orientation(nRadius), "Pelgin::lua_GridOrientation");
}

int l_level(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridLevel";
  CXMGrid* pGrid = nullptr;
  // The defaults are in script units as well: fHigh of -1024 reaches GridLevel as -1 under the
  // default scale.
  float fFraction = 0.0f, fLow = 0.0f, fHigh = -1024.0f, fScale = float(kScale);
  LuaArgsResult r = LuaReadArgsAtLeast<2, CXMGrid*, float, float, float, float>(L, &pGrid, &fFraction, &fLow,
                                                                                  &fHigh, &fScale);
  // The three failures return different things: nil for bad arguments, the grid for a wrong
  // packing and false for an odd side. Scripts can tell them apart, so keep each one's form.
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  if (pGrid->m_packing != Corvel::Float32)
    return FailEcho(L, pFunction, kFloatCheck, pGrid);
  if (pGrid->m_uSize % 2 != 0)
    return LuaFailFalse(L, pFunction, "g->m_uSize % 2 == 0");
  float fInverse = 1.0f / fScale;
  // All three inputs are scaled down and the level is scaled back up by the same number, so a
  // fraction of 512 goes in as 0.5 and a level of 0.25 comes out as 256.
  float fLevel = GridLevel(*pGrid, fFraction * fInverse, fLow * fInverse, fHigh * fInverse);
  return LuaPushFloatAsInt(L, fLevel * fScale);
}

int l_floodfill(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridFloodfill";
  CXMGrid* pGrid = nullptr;
  int32_t x = 0, y = 0;
  float fValue = 0.0f, fScale = float(kScale);
  LuaArgsResult r = LuaReadArgsAtLeast<4, CXMGrid*, int32_t, int32_t, float, float>(L, &pGrid, &x, &y, &fValue,
                                                                                      &fScale);
  if (r.pError)
    return FailEcho(L, pFunction, r.pError, pGrid);
  if (pGrid->m_packing != Corvel::Float32)
    return FailEcho(L, pFunction, kFloatCheck, pGrid);
  // A false return is reported as a start cell outside the grid, so the coordinates need no check
  // of their own before the call.
  if (!GridFloodFill(*pGrid, x, y, fValue / fScale))
    return FailEcho(L, pFunction, "x >= 0 && y >= 0 && x < g->m_uSize && y < g->m_uSize", pGrid);
  // Returns the script's own first argument, not a new value, so calls can be chained.
  lua_pushvalue(L, 1);
  return 1;
}

} // namespace Pelgin::GridScript
