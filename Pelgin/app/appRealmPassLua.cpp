// Script faces of the realm's pathfinding services: map name and box, walking
// distances over the A* pathfinder, destination locks and nearest points.
#include "Pelgin/app/appRealmPassLua.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Pelgin/app/appGameState.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/pf/pfAStar.h"
#include "Pelgin/pf/pfCells.h"
#include "Pelgin/pf/pfDestlock.h"
#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::Point;

const char kNoRealm[] = "pRealm != 0";

// Walking distances ask for routes that end within this radius, at most this
// far above or below the destination.
constexpr int32_t kDistanceRadius = 120;
constexpr int32_t kDistanceHeight = 50;
// A continued walk gives up after this many partial routes; each one ends
// nearer the goal, so only a world that keeps changing under it gets here.
constexpr int32_t kMaxChainedRoutes = 1024;

Realm* RealmOrReport(lua_State* L, const char* pName)
{
  Realm* pRealm = GetRealm();
  if (!pRealm || !pRealm->GetTerrain())
    LuaReportFuncError(L, pName, kNoRealm);
  return pRealm && pRealm->GetTerrain() ? pRealm : nullptr;
}

int l_GetMap(lua_State* L)
{
  if (!g_pGameState)
    return LuaPushNil(L);
  std::string name = g_pGameState->GetRealmName();
  lua_pushlstring(L, name.data(), name.size());
  return 1;
}

int l_GetMapBox(lua_State* L)
{
  Realm* pRealm = RealmOrReport(L, "Pelgin::l_GetMapBox");
  if (!pRealm)
    return LuaPushNil(L);
  return LuaReturnBox(L, pRealm->GetTerrain()->GetMapBox());
}

// The 2-D length of the route, start first.
int64_t RouteLength(const Point& start, const std::vector<std::unique_ptr<IPath>>& routes)
{
  int64_t nTotal = 0;
  Point p = start;
  for (const auto& pRoute : routes)
    for (int32_t k = 1; k < pRoute->GetPointCount(); ++k) {
      Point q = pRoute->GetPoint(k);
      nTotal += p.Dist2D(q);
      p = q;
    }
  return nTotal;
}

// The routes from start to end, each partial one continued from where it
// ended when bContinue; false when the walk can't be completed.
bool WalkRoutes(IPathfinder& pathfinder, const Point& start, const Point& end, int32_t nMinDist, bool bContinue,
                std::vector<std::unique_ptr<IPath>>& routes)
{
  Point cur = start;
  for (int32_t n = 0; n < kMaxChainedRoutes; ++n) {
    std::unique_ptr<IPath> pRoute(
        pathfinder.FindPath(cur, end, kDistanceRadius, 0, 0, nMinDist, kDistanceHeight));
    if (!pRoute || pRoute->GetPointCount() == 0)
      return false;
    bool bPartial = pRoute->IsPartial();
    Point last = pRoute->GetPoint(pRoute->GetPointCount() - 1);
    routes.push_back(std::move(pRoute));
    // A partial route that gets nowhere would be asked for again and again.
    if (!bPartial)
      return true;
    if (!bContinue || last.Equal2D(cur))
      return false;
    cur = last;
  }
  return false;
}

int l_GetPathDistance(lua_State* L)
{
  const char* pName = "Pelgin::l_GetPathDistance";
  const Point* pStart = nullptr;
  const Point* pEnd = nullptr;
  if (const char* pError = LuaReadArgsAtLeast<2, const Point*, const Point*>(L, &pStart, &pEnd).pError) {
    LuaReportFuncError(L, pName, pError);
    return LuaPushInt(L, -1);
  }
  int32_t nMinDist = 0;
  int nFlag = 3;
  if (lua_type(L, 3) == LUA_TNUMBER) {
    nMinDist = int32_t(lua_tointeger(L, 3));
    nFlag = 4;
  }
  const bool bContinue = lua_isboolean(L, nFlag) && lua_toboolean(L, nFlag);
  Realm* pRealm = RealmOrReport(L, pName);
  AStarPathfinder* pAStar = pRealm ? pRealm->GetAStarPathfinder() : nullptr;
  if (!pAStar) {
    if (pRealm)
      LuaReportFuncError(L, pName, kNoRealm);
    return LuaPushInt(L, -1);
  }
  std::vector<std::unique_ptr<IPath>> routes;
  if (!WalkRoutes(*pAStar, *pStart, *pEnd, nMinDist, bContinue, routes))
    return LuaPushBool(L, false);
  return LuaPushInt(L, int32_t(std::min<int64_t>(RouteLength(*pStart, routes), INT32_MAX)));
}

int l_CanDestlock(lua_State* L)
{
  const char* pName = "Pelgin::l_CanDestlock";
  if (lua_type(L, 2) == LUA_TNUMBER) {
    const Point* pPoint = nullptr;
    int32_t nRadius = 0;
    if (const char* pError = LuaReadArgs<const Point*, int32_t>(L, &pPoint, &nRadius).pError) {
      LuaReportFuncError(L, pName, pError);
      return LuaPushBool(L, false);
    }
    if (!RealmOrReport(L, pName))
      return LuaPushBool(L, false);
    return LuaPushBool(L, CheckDestlockAt(*pPoint, 0, nRadius));
  }
  GameObject* pObject = nullptr;
  const Point* pPoint = nullptr;
  if (const char* pError = LuaReadArgs<GameObject*, const Point*>(L, &pObject, &pPoint).pError) {
    LuaReportFuncError(L, pName, pError);
    return LuaPushBool(L, false);
  }
  // The object's test answers false by itself without a realm.
  return LuaPushBool(L, CheckDestlockForObject(pObject, *pPoint));
}

int l_GetPassablePointNearby(lua_State* L)
{
  const char* pName = "Pelgin::l_GetPassablePointNearby";
  Point p;
  int32_t nProfile = 0;
  LuaArgsResult r = lua_gettop(L) < 2 ? LuaReadArgs<Point>(L, &p) : LuaReadArgs<Point, int32_t>(L, &p, &nProfile);
  if (r.pError) {
    LuaReportFuncError(L, pName, r.pError);
    return LuaPushNil(L);
  }
  Realm* pRealm = RealmOrReport(L, pName);
  if (!pRealm)
    return LuaPushNil(L);
  PassCell cell = FindPassableCellNear(*pRealm->GetTerrain(), PointToPassCell(p), -1, GetProfilePassMask(nProfile));
  return LuaReturnPoint(L, PassCellToPoint(cell));
}

int l_GetDestlockablePointNearby(lua_State* L)
{
  const char* pName = "Pelgin::l_GetDestlockablePointNearby";
  const Point* pPoint = nullptr;
  int32_t nRadius = 0;
  GameObject* pObject = nullptr;
  bool bCheckPass = false;
  const bool bObjectForm = lua_type(L, 2) != LUA_TNUMBER;
  LuaArgsResult r = !bObjectForm
                        ? LuaReadArgs<const Point*, int32_t, bool>(L, &pPoint, &nRadius, &bCheckPass)
                        : LuaReadArgs<GameObject*, const Point*, bool>(L, &pObject, &pPoint, &bCheckPass);
  if (r.pError) {
    LuaReportFuncError(L, pName, r.pError);
    return LuaPushNil(L);
  }
  if (!RealmOrReport(L, pName))
    return LuaPushNil(L);
  // An object given as false has no lock to take: nothing is found.
  Point found = !bObjectForm ? FindDestlockablePointNearby(*pPoint, nRadius, bCheckPass, 0)
                : pObject    ? FindDestlockablePointNearObject(pObject, *pPoint, bCheckPass, GetPathProfile(*pObject))
                             : ptInvalidPos;
  return LuaReturnPoint(L, found);
}

int l_GetDestlockablePointCone(lua_State* L)
{
  const char* pName = "Pelgin::l_GetDestlockablePointCone";
  GameObject* pObject = nullptr;
  Point origin, direction;
  int32_t nHalfAngle = 0, nSteps = 0;
  if (const char* pError = LuaReadArgs<GameObject*, Point, Point, int32_t, int32_t>(L, &pObject, &origin, &direction,
                                                                                    &nHalfAngle, &nSteps)
                               .pError) {
    LuaReportFuncError(L, pName, pError);
    return LuaPushBool(L, false);
  }
  if (!RealmOrReport(L, pName))
    return LuaPushBool(L, false);
  // Without a step every ring repeats the origin: one ring says it all.
  if (direction.x == 0 && direction.y == 0)
    nSteps = std::min(nSteps, 1);
  std::vector<Point> tried;
  Point found = FindDestlockablePointInCone(origin, direction, nHalfAngle, nSteps,
                                            pObject ? GetPathProfile(*pObject) : 0, pObject, &tried);
  if (found == ptInvalidPos)
    LuaPushBool(L, false);
  else
    LuaPushPointValue(L, found);
  return 1 + LuaPushPointVector(L, tried);
}

const luaL_Reg s_Functions[] = {
    {"GetMap", &l_GetMap},
    {"GetMapBox", &l_GetMapBox},
    {"GetPathDistance", &l_GetPathDistance},
    {"CanDestlock", &l_CanDestlock},
    {"GetPassablePointNearby", &l_GetPassablePointNearby},
    {"GetDestlockablePointNearby", &l_GetDestlockablePointNearby},
    {"GetDestlockablePointCone", &l_GetDestlockablePointCone},
};

} // namespace

void RegisterRealmPassFunctions(lua_State* L)
{
  for (const luaL_Reg& f : s_Functions)
    lua_register(L, f.name, f.func);
}

} // namespace Pelgin
