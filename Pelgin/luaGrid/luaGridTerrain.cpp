// Grid globals that exchange grids with the current terrain: heights, types,
// water masks and ocean water, and the pass map of a pathfinding profile.
// Terrain values cross as v / 1024, so that a grid read back with the
// default scale gives the terrain's integers.
#include <algorithm>
#include <cmath>

#include "lua.hpp"
#include "Corvel/core/crBox.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaGrid/luaGridInternal.h"
#include "Pelgin/mapgen/mgWorld.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin::GridScript {

namespace {

constexpr float kTerrainInverseScale = 1.0f / float(kScale);
constexpr int32_t kTile = Terrain::kHeightTile;

float* TerrainFloatCells(CXMGrid& grid)
{
  return reinterpret_cast<float*>(grid.m_pData);
}

int32_t HeightAt(const Terrain& t, int32_t x, int32_t y)
{
  return t.SampleHeight(Corvel::Point(x, y), t.m_pHeightMap, t.m_nHeightMapWidth, t.m_nHeightMapHeight, kTile);
}

int32_t WaterAt(const Terrain& t, int32_t x, int32_t y)
{
  return t.SampleHeight(Corvel::Point(x, y), t.m_pWaterMap, t.m_nWaterMapWidth, t.m_nWaterMapHeight,
                        Terrain::kWaterTile);
}

// The side and world step of a water mask: the map's shorter side in
// 300-unit tiles, or the side asked for.
const char* MaskGeometry(const Terrain& t, int32_t nSize, int32_t& nSide, int32_t& nStep)
{
  int32_t e = std::min(t.m_nMapWidth, t.m_nMapHeight);
  nSide = nSize == 0 ? e / kTile : nSize;
  nStep = nSize == 0 ? kTile : e / std::max(nSize, 1);
  return IsGridSide(nSide) ? nullptr : kSideCheck;
}

// (size = 0) of the mask globals: the terrain and the new mask grid.
const char* MakeMask(lua_State* L, Terrain*& pTerrain, CXMGrid*& pMask, int32_t& nStep)
{
  int32_t nSize = 0, nSide = 0;
  if (const char* pError = LuaReadArgsAtLeast<0, int32_t>(L, &nSize).pError)
    return pError;
  if (!(pTerrain = GetMapGenTerrain()))
    return kNoTerrain;
  if (const char* pError = MaskGeometry(*pTerrain, nSize, nSide, nStep))
    return pError;
  pMask = CreateClearedGrid(Corvel::Float32, nSide);
  return pMask ? nullptr : kOutOfMemory;
}

// Tiles of the type and height maps that a grid of side n covers.
void CoveredTiles(const Terrain& t, int32_t n, int32_t& w, int32_t& h)
{
  w = std::min(n, t.m_nMapWidth / kTile);
  h = std::min(n, t.m_nMapHeight / kTile);
}

Corvel::Box TileBox(int32_t w, int32_t h)
{
  return Corvel::Box(Corvel::Point(0, 0), Corvel::Point(w * kTile - 1, h * kTile - 1));
}

// Replaces the ocean-water bits from the cells, read row by row: a cell
// whose bits are not all zero marks its water tile.
void SetOceanWaterFromGrid(Terrain& t, const CXMGrid& grid)
{
  PassGrid* pOcean = t.m_pOceanWaterMap;
  pOcean->Fill(false);
  const uint32_t* pBits = reinterpret_cast<const uint32_t*>(grid.m_pData);
  int32_t n = grid.m_uSize;
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x)
      if (pBits[y * n + x] != 0)
        pOcean->SetBit(uint32_t(x), uint32_t(y), true);
  pOcean->Compact();
}

// Whether pass cell (x, y) is open for the pass mask: land and water grids
// each count when their mask bit is set; a mask of neither opens all.
bool PassOpen(const Terrain& t, uint8_t uMask, int32_t x, int32_t y)
{
  bool bLand = !(uMask & 1) || t.m_pLandPassMap->GetBit(uint32_t(x), uint32_t(y));
  bool bWater = !(uMask & 2) || t.m_pWaterPassMap->GetBit(uint32_t(x), uint32_t(y));
  return bLand && bWater;
}

// (Float32 grid, step) of the terrain readers, with the terrain they read.
const char* ReadTerrainGridArgs(lua_State* L, CXMGrid*& pGrid, int32_t& nStep, const Terrain*& pTerrain)
{
  if (const char* pError = LuaReadArgs<CXMGrid*, int32_t>(L, &pGrid, &nStep).pError)
    return pError;
  if (pGrid->m_packing != Corvel::Float32)
    return "pGrid->m_packing == Corvel::Float32";
  pTerrain = GetMapGenTerrain();
  return pTerrain ? nullptr : kNoTerrain;
}

} // namespace

int l_GetHeightGrid(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  int32_t nStep = 0;
  const Terrain* pTerrain = nullptr;
  if (const char* pError = ReadTerrainGridArgs(L, pGrid, nStep, pTerrain))
    return LuaFailNil(L, "Pelgin::lua_GridHeight", pError);
  int32_t n = pGrid->m_uSize, nLow = INT32_MAX, nHigh = INT32_MIN;
  float* pCells = TerrainFloatCells(*pGrid);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      int32_t h = HeightAt(*pTerrain, Corvel::WrapMul(i, nStep), Corvel::WrapMul(j, nStep));
      pCells[j * n + i] = float(h) * kTerrainInverseScale;
      nLow = std::min(nLow, h);
      nHigh = std::max(nHigh, h);
    }
  lua_pushinteger(L, nLow);
  lua_pushinteger(L, nHigh);
  return 2;
}

int l_GetTerrainTypeGrid(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  int32_t nStep = 0;
  const Terrain* pTerrain = nullptr;
  if (const char* pError = ReadTerrainGridArgs(L, pGrid, nStep, pTerrain))
    return LuaFailNil(L, "Pelgin::lua_GridTerrainType", pError);
  const Terrain& t = *pTerrain;
  int32_t n = pGrid->m_uSize;
  float* pCells = TerrainFloatCells(*pGrid);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      int32_t x = std::clamp(Corvel::WrapMul(i, nStep), 0, t.m_nMapWidth - 1);
      int32_t y = std::clamp(Corvel::WrapMul(j, nStep), 0, t.m_nMapHeight - 1);
      pCells[j * n + i] = float(t.m_pTypeMap[(y / kTile) * t.m_nTypeMapWidth + x / kTile]) * kTerrainInverseScale;
    }
  return 0;
}

int l_GetWaterMaskGrid(lua_State* L)
{
  Terrain* pTerrain = nullptr;
  CXMGrid* pMask = nullptr;
  int32_t nStep = 0;
  if (const char* pError = MakeMask(L, pTerrain, pMask, nStep))
    return LuaFailNil(L, "Pelgin::lua_GridWaterMask", pError);
  int32_t n = pMask->m_uSize;
  float* pCells = TerrainFloatCells(*pMask);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      int32_t x = Corvel::WrapMul(i, nStep), y = Corvel::WrapMul(j, nStep);
      pCells[j * n + i] = WaterAt(*pTerrain, x, y) > HeightAt(*pTerrain, x, y) ? float(kScale) : 0.0f;
    }
  return LuaPushGrid(L, pMask);
}

int l_GetOceanWaterMaskGrid(lua_State* L)
{
  Terrain* pTerrain = nullptr;
  CXMGrid* pMask = nullptr;
  int32_t nStep = 0;
  if (const char* pError = MakeMask(L, pTerrain, pMask, nStep))
    return LuaFailNil(L, "Pelgin::lua_GridOceanWaterMask", pError);
  const PassGrid& ocean = *pTerrain->m_pOceanWaterMap;
  int32_t n = pMask->m_uSize;
  float* pCells = TerrainFloatCells(*pMask);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      int64_t x = int64_t(i) * nStep / Terrain::kWaterTile, y = int64_t(j) * nStep / Terrain::kWaterTile;
      bool bInside = x < int64_t(ocean.GetWidth()) && y < int64_t(ocean.GetHeight());
      pCells[j * n + i] = bInside && ocean.GetBit(uint32_t(x), uint32_t(y)) ? 1.0f : 0.0f;
    }
  return LuaPushGrid(L, pMask);
}

int l_SetOceanWater(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridSetOceanWater";
  CXMGrid* pGrid = nullptr;
  LuaArgsResult r = LuaReadArgs<CXMGrid*>(L, &pGrid);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  if (pGrid->m_packing != Corvel::Float32)
    return LuaFailNil(L, pFunction, "pGrid->m_packing == Corvel::Float32");
  Terrain* pTerrain = GetMapGenTerrain();
  if (!pTerrain)
    return LuaFailNil(L, pFunction, kNoTerrain);
  if (pTerrain->m_nMapHeight / Terrain::kWaterTile != pGrid->m_uSize)
    return LuaFailNil(L, pFunction,
                      "g_pGameSession->GetRealm()->GetTerrain()->GetMapHeight()/Pelgin::Terrain::WTILE_SIZE == "
                      "pGrid->m_uSize");
  if (pTerrain->m_nMapWidth / Terrain::kWaterTile != pGrid->m_uSize)
    return LuaFailNil(L, pFunction, "GetMapWidth()/Pelgin::Terrain::WTILE_SIZE == pGrid->m_uSize");
  SetOceanWaterFromGrid(*pTerrain, *pGrid);
  return 0;
}

int l_ApplyToTerrainHeight(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridApplyToTerrainHeight";
  CXMGrid* pGrid = nullptr;
  float fTop = 0.0f, fScale = float(kScale);
  LuaArgsResult r = LuaReadArgsAtLeast<2, CXMGrid*, float, float>(L, &pGrid, &fTop, &fScale);
  if (r.pError)
    return FailEcho(L, pFunction, r.pError, pGrid);
  if (pGrid->m_packing != Corvel::Float32)
    return FailEcho(L, pFunction, "grid->m_packing == Corvel::Float32", pGrid);
  Terrain* pTerrain = GetMapGenTerrain();
  if (!pTerrain)
    return FailEcho(L, pFunction, kNoTerrain, pGrid);
  // Two arguments stretch the cells over the whole 16-bit range; the top is read but unused.
  float f = lua_gettop(L) == 2 ? 65535.0f : std::fmin(fTop / fScale, 65535.0f);
  // Heights are samples at the tiles' corners, one more a side than the
  // tiles: a grid that holds the last row and column writes them too (they
  // kept their old heights, a wall along the map's far edges).
  int32_t nTop = Corvel::TruncToInt32(f), nRow = pTerrain->m_nHeightMapWidth;
  const int32_t n = int32_t(pGrid->m_uSize);
  const int32_t w = std::min(n, nRow), h = std::min(n, pTerrain->m_nHeightMapHeight);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t v = std::max(0, std::min(Corvel::TruncToInt32(pGrid->Get(x, y) * f), nTop));
      pTerrain->m_pHeightMap[y * nRow + x] = pTerrain->m_pVisHeightMap[y * nRow + x] = uint16_t(v);
    }
  pTerrain->InvalidateHeightRect(Corvel::Box(Corvel::Point(0, 0),
                                              Corvel::Point(std::min(w * kTile - 1, pTerrain->m_nMapWidth),
                                                            std::min(h * kTile - 1, pTerrain->m_nMapHeight))));
  return 0;
}

int l_ApplyToTerrainType(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridApplyToTerrainType";
  CXMGrid *pGrid = nullptr, *pMask = nullptr;
  float fThreshold = 0.0f, fScale = float(kScale);
  LuaArgsResult r =
      LuaReadArgsAtLeast<3, CXMGrid*, CXMGrid*, float, float>(L, &pGrid, &pMask, &fThreshold, &fScale);
  if (r.pError)
    return FailEcho(L, pFunction, r.pError, pGrid);
  if (pGrid->m_packing != Corvel::Float32)
    return FailEcho(L, pFunction, "grid->m_packing == Corvel::Float32", pGrid);
  if (pMask->m_packing != Corvel::Float32)
    return FailEcho(L, pFunction, "mask->m_packing == Corvel::Float32", pGrid);
  if (pMask->m_uSize != pGrid->m_uSize)
    return FailEcho(L, pFunction, "mask->m_uSize == grid->m_uSize", pGrid);
  Terrain* pTerrain = GetMapGenTerrain();
  if (!pTerrain)
    return FailEcho(L, pFunction, kNoTerrain, pGrid);
  float fLimit = fThreshold / fScale;
  int32_t w = 0, h = 0, nRow = pTerrain->m_nTypeMapWidth;
  CoveredTiles(*pTerrain, pGrid->m_uSize, w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (pMask->Get(x, y) > fLimit) {
        auto uType = uint8_t(uint32_t(Corvel::TruncToInt32(pGrid->Get(x, y) * fScale)));
        pTerrain->m_pTypeMap[y * nRow + x] = pTerrain->m_pVisTypeMap[y * nRow + x] = uType;
      }
  pTerrain->InvalidateTypeRect(TileBox(w, h));
  return 0;
}

int l_GetPassMap(lua_State* L)
{
  const char* pFunction = "Pelgin::l_GetPassMap";
  int32_t nProfile = 0, nStep = 0;
  LuaArgsResult r = LuaReadArgs<int32_t, int32_t>(L, &nProfile, &nStep);
  if (r.pError)
    return LuaFailFalse(L, pFunction, r.pError);
  if (nStep < 1)
    return LuaFailFalse(L, pFunction, "step > 0");
  uint8_t uMask = 0;
  if (!GetMapGenPassMask(nProfile, uMask))
    return LuaFailFalse(L, pFunction, "profile >= 0 && profile < 7");
  const Terrain* pTerrain = GetMapGenTerrain();
  if (!pTerrain)
    return LuaFailFalse(L, pFunction, kNoTerrain);
  int32_t nw = pTerrain->m_nPassMapWidth / nStep, nh = pTerrain->m_nPassMapHeight / nStep;
  if (!IsGridSide(std::max(nw, nh)))
    return LuaFailFalse(L, pFunction, kSideCheck);
  CXMGrid* pGrid = CreateClearedGrid(Corvel::UInt1, std::max(nw, nh));
  if (!pGrid)
    return LuaFailFalse(L, pFunction, kOutOfMemory);
  // A grid wider than the pass grid's shorter side keeps 0 beyond it.
  for (int32_t j = 0; j < nh; ++j)
    for (int32_t i = 0; i < nw; ++i)
      if (PassOpen(*pTerrain, uMask, i * nStep, j * nStep))
        pGrid->Set(i, j, 1.0f);
  return LuaPushGrid(L, pGrid);
}

} // namespace Pelgin::GridScript
