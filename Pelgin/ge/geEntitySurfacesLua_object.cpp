// What scripts may do with a placed object's surfaces (write them into the
// pass grids, announce that they moved, paint or restore the terrain type
// under them) and the water passability of points and lines.
#include "Pelgin/ge/geEntitySurfacesLua.h"

#include <cstdint>

#include "lua.hpp"
#include "Corvel/core/crPointWalk.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/surfaces/srfSurfacesGrids.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::Point;

constexpr int32_t kCell = Terrain::kPassTile;

Terrain* CurrentTerrain()
{
  Terrain* pTerrain = GetTerrain();
  return pTerrain && pTerrain->IsInitialised() ? pTerrain : nullptr;
}

// The object's surfaces of the mask's kinds (its attached objects' too)
// rasterised into the painted terrain types: each triangle takes the type,
// or, restoring, the base type comes back under it.
void RasterizeObjectTypes(GameObject* pObject, uint32_t uMask, uint8_t uType, bool bRestore)
{
  Terrain* pTerrain = CurrentTerrain();
  if (!pTerrain || uMask == 0)
    return;
  static GatheredSurfaces s_Gathered;
  s_Gathered.Clear();
  GatherObjectSurfaces(pObject, s_Gathered, uMask, true);
  for (int32_t k = 0; k < GatheredSurfaces::kKinds; ++k) {
    int32_t nCount = s_Gathered.counts[k];
    if (nCount == 0)
      continue;
    s_Gathered.values[k].assign(size_t(nCount), uType);
    RasterizeTriangles(*pTerrain, s_Gathered.vertices[k].data(), nCount, s_Gathered.values[k].data(), bRestore);
  }
}

bool CellPassesOnWater(const Terrain& t, const Point& cell)
{
  if (cell.x < 0 || cell.y < 0 || cell.x >= t.m_nPassMapWidth || cell.y >= t.m_nPassMapHeight)
    return false;
  auto bit = [&cell](const PassGrid* pGrid) {
    return pGrid && !pGrid->IsEmpty() && pGrid->GetBit(uint32_t(cell.x), uint32_t(cell.y));
  };
  return bit(t.m_pWaterPassMap) || bit(t.m_pForcePassMap);
}

Point PassCellPoint(const Point& p)
{
  return Point(p.x / kCell, p.y / kCell, p.z == Corvel::InvalidZ ? Corvel::InvalidZ : p.z / kCell);
}

// The terrain the water questions read; without one the report names the
// function and the answer is false.
Terrain* WaterTerrain(lua_State* L, const char* pName)
{
  Terrain* pTerrain = CurrentTerrain();
  if (!pTerrain)
    LuaReportFuncError(L, pName, "no world loaded");
  return pTerrain;
}

} // namespace

int l_ApplySurfaces(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_ApplySurfaces", &pObject))
    return LuaPushBool(L, false);
  ApplyObjectSurfacesToPassability(pObject, 0xffffffffu);
  return 0;
}

int l_InvalidateSurfaces(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point margin;
  bool bRead = lua_gettop(L) >= 2 ? ReadMethodArgs<Point>(L, "Pelgin::l_InvalidateSurfaces", &pObject, &margin)
                                  : ReadMethodArgs<>(L, "Pelgin::l_InvalidateSurfaces", &pObject);
  if (!bRead)
    return LuaPushInt(L, 0);
  InvalidateObjectSurfaces(pObject, lua_gettop(L) >= 2 ? &margin : nullptr, 0xffffffffu);
  return 0;
}

int l_SetSurfacesTerrainType(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nMask = 0, nType = 0;
  if (!ReadMethodArgs<int32_t, int32_t>(L, "Pelgin::l_SetSurfacesTerrainType", &pObject, &nMask, &nType))
    return LuaPushNil(L);
  RasterizeObjectTypes(pObject, static_cast<uint32_t>(nMask), static_cast<uint8_t>(nType), false);
  return 0;
}

int l_RestoreTerrainTexture(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_RestoreTerrainTexture", &pObject))
    return LuaPushNil(L);
  RasterizeObjectTypes(pObject, esTerrain, 0, true);
  return 0;
}

int l_IsPassableOnWater(lua_State* L)
{
  Point p;
  if (const char* pError = LuaReadArgs<Point>(L, &p).pError) {
    LuaReportFuncError(L, "Pelgin::l_IsPassableOnWater", pError);
    return LuaPushBool(L, false);
  }
  Terrain* pTerrain = WaterTerrain(L, "Pelgin::l_IsPassableOnWater");
  return LuaPushBool(L, pTerrain && CellPassesOnWater(*pTerrain, PassCellPoint(p)));
}

// The cells of the line after the first, up to the last; the first cell
// that does not pass ends it and gives its centre.
int l_LinePassableOnWater(lua_State* L)
{
  Point from, to;
  if (const char* pError = LuaReadArgs<Point, Point>(L, &from, &to).pError) {
    LuaReportFuncError(L, "Pelgin::l_LinePassableOnWater", pError);
    return LuaPushBool(L, false);
  }
  Terrain* pTerrain = WaterTerrain(L, "Pelgin::l_LinePassableOnWater");
  if (!pTerrain)
    return LuaPushBool(L, false);
  Point a = PassCellPoint(from), b = PassCellPoint(to);
  if (a.Equal2D(b))
    return LuaPushBool(L, true);
  Corvel::LineIterator line(a, b);
  Point cell;
  while (line.Next(cell)) {
    if (CellPassesOnWater(*pTerrain, cell))
      continue;
    LuaPushBool(L, false);
    return 1 + LuaReturnPoint(L, Point(kCell * cell.x + kCell / 2, kCell * cell.y + kCell / 2, Corvel::InvalidZ));
  }
  return LuaPushBool(L, true);
}

} // namespace Pelgin
