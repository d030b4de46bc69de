// The ramp and cliff globals: CalculateRamps, CutRampLines, GenerateRamp and
// PlaceCliffs.
#include "lua.hpp"
#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaGrid/luaGridInternal.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "Pelgin/mapgen/mgCliffs.h"
#include "Pelgin/mapgen/mgRamps.h"
#include "Pelgin/mapgen/mgWorld.h"

namespace Pelgin::GridScript {

namespace {

// Script entry points for ramp and cliff generation, each a validating layer over a mapgen routine
// of similar name. Arguments are read into locals first, then packings are checked, then sizes,
// and only then does the generator run. A failed check hands the text of the broken condition to a
// fail helper and ends the call. Two of the functions push the grid their generator makes,
// GenerateRamp pushes its own height grid, and PlaceCliffs pushes nothing on success.
bool IsFloat(const CXMGrid& grid)
{
  return grid.m_packing == Corvel::Float32;
}

} // namespace

int l_CalculateRamps(lua_State* L)
{
  const char* pFunction = "Pelgin::l_CalculateRamps";
  CXMGrid *pDirs = nullptr, *pProximity = nullptr;
  LuaArgsResult r = LuaReadArgs<CXMGrid*, CXMGrid*>(L, &pDirs, &pProximity);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  // Both pointers are dereferenced here, so this has to stay after the test of r.pError.
  if (!IsFloat(*pDirs) || !IsFloat(*pProximity))
    return LuaFailNil(L, pFunction,
                      "pRampDir->m_packing == Corvel::Float32 && pProxGrids->m_packing == Corvel::Float32");
  if (pDirs->m_uSize != pProximity->m_uSize)
    return LuaFailNil(L, pFunction, "pRampDir->m_uSize == pProxGrids->m_uSize");
  return PushMade(L, CalculateRamps(*pDirs, *pProximity), pFunction);
}

int l_CutRampLines(lua_State* L)
{
  const char* pFunction = "Pelgin::l_CutRampLines";
  CXMGrid *pScores = nullptr, *pDirs = nullptr;
  int32_t nPercent = 0;
  float fTolerance = 0.0f;
  // The output pointers must follow the order of the template types, which is also the order of
  // the script's arguments: scores, directions, percent, tolerance.
  LuaArgsResult r = LuaReadArgs<CXMGrid*, CXMGrid*, int32_t, float>(L, &pScores, &pDirs, &nPercent, &fTolerance);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  if (!IsFloat(*pScores) || !IsFloat(*pDirs))
    return LuaFailNil(L, pFunction,
                      "pRampScore->m_packing == Corvel::Float32 && pRampDir->m_packing == Corvel::Float32");
  if (pScores->m_uSize != pDirs->m_uSize)
    return LuaFailNil(L, pFunction, "pRampScore->m_uSize == pRampDir->m_uSize");
  return PushMade(L, CutRampLines(*pScores, *pDirs, nPercent, fTolerance), pFunction);
}

int l_GenerateRamp(lua_State* L)
{
  const char* pFunction = "Pelgin::l_GenerateRamp";
  CXMGrid *pHeights = nullptr, *pTerraces = nullptr, *pLines = nullptr;
  int32_t nRampSize = 0;
  // The seventh argument is optional, so fScale needs its default before the read; a call with six
  // arguments keeps kScale.
  float fLow = 0.0f, fHigh = 0.0f, fScale = float(kScale);
  LuaArgsResult r = LuaReadArgsAtLeast<6, CXMGrid*, CXMGrid*, CXMGrid*, int32_t, float, float, float>(
      L, &pHeights, &pTerraces, &pLines, &nRampSize, &fLow, &fHigh, &fScale);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  // Only the heights are Float32; terraces and lines must be UInt1 grids.
  if (!IsFloat(*pHeights) || pTerraces->m_packing != Corvel::UInt1 || pLines->m_packing != Corvel::UInt1)
    return LuaFailNil(L, pFunction,
                      "pHeight->m_packing == Corvel::Float32 && pTerraces->m_packing == Corvel::UInt1 && "
                      "pRamp->m_packing == Corvel::UInt1");
  if (pHeights->m_uSize != pLines->m_uSize || pTerraces->m_uSize != pLines->m_uSize)
    return LuaFailNil(L, pFunction, "pHeight->m_uSize == pRamp->m_uSize && pTerraces->m_uSize == pRamp->m_uSize");
  // Sizes 0 to 253 pass. The two range checks answer through LuaFailFalse, unlike the other
  // failures in this function.
  if (nRampSize >= 254)
    return LuaFailFalse(L, pFunction, "nRampSize < 254");
  if (nRampSize < 0)
    return LuaFailFalse(L, pFunction, "nRampSize >= 0");
  // Low and high arrive in script units and are divided by the scale: with fScale 4, a low of 10
  // is passed on as 2.5.
  float fInverse = 1.0f / fScale;
  if (!GenerateRamp(*pHeights, *pTerraces, *pLines, nRampSize, fLow * fInverse, fHigh * fInverse))
    return LuaFailNil(L, pFunction, kOutOfMemory);
  // The value pushed is the caller's pHeights, not a separate result grid.
  return LuaPushGrid(L, pHeights);
}

// Places cliffs on the current terrain; returns nothing.
int l_PlaceCliffs(lua_State* L)
{
  const char* pFunction = "Pelgin::l_PlaceCliffs";
  CXMGrid *pMask = nullptr, *pDirs = nullptr, *pResult = nullptr;
  LuaArgsResult r = LuaReadArgs<CXMGrid*, CXMGrid*, CXMGrid*>(L, &pMask, &pDirs, &pResult);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  if (!IsFloat(*pMask) || !IsFloat(*pDirs) || !IsFloat(*pResult))
    return LuaFailNil(L, pFunction,
                      "pMask->m_packing == Corvel::Float32 && pDirectionsParam->m_packing == Corvel::Float32 && "
                      "pRes->m_packing == Corvel::Float32");
  // Two comparisons cover three grids, because equality of sizes carries over from pMask through
  // pDirs to pResult.
  if (pMask->m_uSize != pDirs->m_uSize || pDirs->m_uSize != pResult->m_uSize)
    return LuaFailNil(L, pFunction,
                      "pMask->m_uSize == pDirectionsParam->m_uSize && pDirectionsParam->m_uSize == pRes->m_uSize");
  // Looked up after the argument checks, so a bad argument is reported ahead of a missing terrain.
  const Terrain* pTerrain = GetMapGenTerrain();
  if (!pTerrain)
    return LuaFailNil(L, pFunction, kNoTerrain);
  // Only a negative result counts as failure; zero and above are dropped without reaching the
  // script.
  if (PlaceCliffs(*pTerrain, GetMapGenLinks().pObjects, GetAsyncRandom(), *pMask, *pDirs, *pResult) < 0)
    return LuaFailNil(L, pFunction, kOutOfMemory);
  return 0;
}

} // namespace Pelgin::GridScript
