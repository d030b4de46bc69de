// Script faces of the pass-grid searches of the general script table.
#include "Pelgin/app/appPassSearchLua.h"

#include "lua.hpp"
#include "Pelgin/app/appBestDir.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appPassSearch.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

// Lets scripts run the pass-grid searches: each function reads its arguments, calls the search and
// pushes the result. The exit search is spread over several calls: l_BestDirToRectEdges wraps a
// new worker's pointer in a userdata, l_BestDirProcess advances it and l_BestDirGc deletes it. The
// metatable stored under this name marks such values, and CheckWorkerSlot tests for it before
// either method touches the pointer. The other functions finish within one call and keep nothing
// between calls.
const char g_BestDirTypeName[] = "Pelgin.BestDirToRectEdges";

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

const char kNoWorld[] = "no world is loaded";

// A terrain that exists but is not initialised counts as none, so callers test a single pointer.
Terrain* LoadedTerrain()
{
  Terrain* pTerrain = GetTerrain();
  return pTerrain && pTerrain->IsInitialised() ? pTerrain : nullptr;
}

// The worker slot of argument 1; raises the script's argument error for
// anything that is not a worker value.
BestDirToRectEdgesWorker** CheckWorkerSlot(lua_State* L)
{
  void* pData = lua_touserdata(L, 1);
  bool bWorker = false;
  // lua_getmetatable pushes nothing for a value without a metatable, so the two pops belong inside
  // this branch.
  if (pData && lua_getmetatable(L, 1)) {
    lua_getfield(L, LUA_REGISTRYINDEX, g_BestDirTypeName);
    // Compares table identity without running metamethods. If the name was never registered, the
    // top is nil and no value passes.
    bWorker = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
  }
  // luaL_argerror does not return, so the cast below is reached only with a matching value.
  if (!bWorker)
    luaL_argerror(L, 1, "'best dir' worker expected");
  return static_cast<BestDirToRectEdgesWorker**>(pData);
}

} // namespace

int l_BestDirToRectEdges(lua_State* L)
{
  const char* pName = "Pelgin::l_BestDirToRectEdges";
  Point origin;
  const Corvel::Box* pBox = nullptr;
  std::vector<Point> targets;
  int32_t nWeight = 0, nCellsPerStep = 0;
  const char* pError =
      LuaReadArgs<Point, const Corvel::Box*, std::vector<Point>, int32_t, int32_t>(L, &origin, &pBox, &targets, &nWeight,
                                                                                     &nCellsPerStep)
          .pError;
  // The world is looked up only after good arguments, so an argument error is the one reported
  // when both are wrong.
  const Terrain* pTerrain = pError ? nullptr : LoadedTerrain();
  if (pError || !pTerrain) {
    LuaReportFuncError(L, pName, pError ? pError : kNoWorld);
    return LuaPushNil(L);
  }
  // The value first, so that a failing allocation of it leaks no worker.
  auto** ppSlot = static_cast<BestDirToRectEdgesWorker**>(lua_newuserdata(L, sizeof(BestDirToRectEdgesWorker*)));
  *ppSlot = nullptr;
  // The metatable must be registered beforehand: a nil here would leave the value without one, and
  // CheckWorkerSlot would refuse it. The slot is already null, so a collection before Create fills
  // it has nothing to delete.
  luaL_getmetatable(L, g_BestDirTypeName);
  lua_setmetatable(L, -2);
  *ppSlot = BestDirToRectEdgesWorker::Create(*pTerrain, origin, *pBox, targets, nWeight, nCellsPerStep);
  if (!*ppSlot) {
    lua_pop(L, 1);
    LuaReportFuncError(L, pName, "Out Of Memory");
    return LuaPushNil(L);
  }
  return 1;
}

int l_GetMetaOfDirToRectEdges(lua_State* L)
{
  luaL_getmetatable(L, g_BestDirTypeName);
  return 1;
}

int l_BestDirProcess(lua_State* L)
{
  BestDirToRectEdgesWorker** ppSlot = CheckWorkerSlot(L);
  // The metatable still matches after l_BestDirGc has cleared the slot, so a finished value has to
  // be caught by its null pointer.
  if (!*ppSlot)
    luaL_argerror(L, 1, "'best dir' worker expected");
  bool bDone = (*ppSlot)->Process();
  LuaPushBool(L, bDone);
  // The best points follow the flag whether or not the search is done, so a script can use the
  // result so far after each slice.
  return 1 + LuaPushPointVector(L, (*ppSlot)->GetBestPoints());
}

int l_BestDirGc(lua_State* L)
{
  BestDirToRectEdgesWorker** ppSlot = CheckWorkerSlot(L);
  // Deleting null does nothing, so a second call on the same value, or a value whose Create
  // failed, is harmless.
  delete *ppSlot;
  *ppSlot = nullptr;
  return 0;
}

// Failure has two forms: bad arguments return nil, while a missing world or a search without a
// result returns no value.
int l_GetSummonPt(lua_State* L)
{
  const char* pName = "Pelgin::l_GetSummonPt";
  std::vector<GameObject*> objects;
  const Point* pCentre = nullptr;
  int32_t nRadius = 0, nMargin = 0, nAttempts = 0;
  const char* pIgnored = nullptr;
  const char* pError = LuaReadArgs<std::vector<GameObject*>, const Point*, int32_t, const char*, int32_t, int32_t>(
                           L, &objects, &pCentre, &nRadius, &pIgnored, &nMargin, &nAttempts)
                           .pError;
  if (pError) {
    LuaReportFuncError(L, pName, pError);
    return LuaPushNil(L);
  }
  const Terrain* pTerrain = LoadedTerrain();
  GameSession* pSession = g_pGameSession;
  if (!pTerrain || !pSession || !pSession->GetRandom()) {
    LuaReportFuncError(L, pName, kNoWorld);
    return 0;
  }
  std::vector<SummonObstacle> obstacles;
  // The margin is worked into each obstacle here, as FindSummonPoint does not receive it. Null
  // entries are skipped because the object is passed by reference.
  for (GameObject* pObject : objects)
    if (pObject)
      obstacles.push_back(MakeSummonObstacle(*pObject, nMargin));
  Point found;
  if (!FindSummonPoint(*pTerrain, *pSession->GetRandom(), obstacles, *pCentre, nRadius, nAttempts, found))
    return 0;
  return LuaReturnPoint(L, found);
}

int l_DebugSetBlockPassPos(lua_State* L)
{
  if (lua_gettop(L) != 1)
    return 0;
  Point p;
  if (const char* pError = LuaReadArgs<Point>(L, &p).pError) {
    LuaReportFuncError(L, "Pelgin::l_DebugSetBlockPassPos", pError);
    return LuaPushInt(L, 0);
  }
  Realm* pRealm = GetRealm();
  if (!pRealm)
    return 0;
  pRealm->CloseBatch(false);
  const int32_t k = Terrain::kPassTile;
  // Integer division followed by multiplication snaps a non-negative coordinate down to its tile's
  // corner: x = 2k + 1 gives 2k for any k above 1. The box then spans that one tile and carries no
  // height.
  Point corner(p.x / k * k, p.y / k * k, InvalidZ);
  pRealm->OnBoxChanged(Corvel::Box(corner, Point(corner.x + k, corner.y + k, InvalidZ)), 0xffffffffu);
  return 0;
}

int l_LowerTerrain(lua_State* L)
{
  int32_t nAmount = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nAmount).pError) {
    LuaReportFuncError(L, "Pelgin::l_LowerTerrain", pError);
    return 0;
  }
  // Without a realm nothing happens and nothing is reported.
  if (Realm* pRealm = GetRealm())
    LowerTerrain(*pRealm, nAmount);
  return 0;
}

int l_PassabilityConvexHull(lua_State* L)
{
  const char* pName = "Pelgin::l_PassabilityConvexHull";
  const Corvel::Box* pBox = nullptr;
  std::vector<Point> polygon, hull;
  int32_t nStep = 0, nProfile = 0;
  const char* pError =
      LuaReadArgs<const Corvel::Box*, std::vector<Point>, int32_t, int32_t>(L, &pBox, &polygon, &nStep, &nProfile)
          .pError;
  if (!pError && nStep <= 0)
    pError = "the step must be above 0";
  // Valid profiles run from 0 to kPathfindProfileCount - 1. The tests are chained on pError, so
  // the first failure is the one reported.
  if (!pError && (nProfile < 0 || nProfile >= kPathfindProfileCount))
    pError = "the pathfinding profile does not exist";
  const Terrain* pTerrain = pError ? nullptr : LoadedTerrain();
  if (!pError && !pTerrain)
    pError = kNoWorld;
  if (pError)
    LuaReportFuncError(L, pName, pError);
  else
    PassabilityConvexHull(*pTerrain, *pBox, polygon, nStep, GetProfilePassMask(nProfile), hull);
  // After an error hull is still empty and goes through the same push, so failure has no return
  // form of its own.
  return LuaPushPointVector(L, hull);
}

int l_CheckSetWalkState(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (ReadMethodArgs<>(L, "Pelgin::l_CheckSetWalkState", &pObject))
    EnterWalkState(*pObject);
  return 0;
}

int l_SetOrientaionTo(lua_State* L)
{
  Point target;
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<Point>(L, "Pelgin::l_SetOrientaionTo", &pObject, &target))
    return 0;
  const GameSession* pSession = g_pGameSession;
  // Without a session the turn is still made, with 0 as its game time.
  TurnTowards(*pObject, target, pSession ? pSession->GetClock().nGameTime : 0);
  return 0;
}

} // namespace Pelgin
