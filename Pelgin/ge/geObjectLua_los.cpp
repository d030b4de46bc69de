// The scripts' line of sight on the pass grid: HasLOS between objects and
// points, CalculateLOS for a place to stand, FindPassableSpace for the most
// open direction around an object.
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/ge/gePassSight.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::Point;

// Answers the scripts' questions about sight and open ground by passing them to searches on the
// terrain's pass grid. Each binding reads its arguments, refuses a pathfinding profile out of
// range, fetches the terrain through TerrainOrReport and turns the profile into a pass mask for
// the search. A refusal pushes false, with a report for some causes and silently for others. No
// state is kept between calls, and the two tables at the end name the bindings for registration.
const char kNoWorld[] = "no world is loaded";
const char kBadProfile[] = "the pathfinding profile does not exist";

// An object without a class counts as profile 0 instead of failing.
int32_t ProfileOf(const GameObject& object) { return object.m_pClass ? object.m_pClass->m_nPfClass : 0; }

bool IsProfile(int32_t nProfile) { return nProfile >= 0 && nProfile < kPathfindProfileCount; }

// The terrain, or a report under the name and null.
const Terrain* TerrainOrReport(lua_State* L, const char* pName)
{
  const Terrain* pTerrain = GetTerrain();
  // A missing terrain and one not yet initialised are treated alike, so callers have a single
  // pointer to test.
  if (!pTerrain || !pTerrain->IsInitialised())
    LuaReportFuncError(L, pName, kNoWorld);
  return pTerrain && pTerrain->IsInitialised() ? pTerrain : nullptr;
}

struct SightQuery
{
  // In the forms with an object the line runs towards the first argument: from is the other object
  // or the point, to is the object itself.
  Point from, to;
  int32_t nProfile = 0;
  bool bUnplaced = false; // an object end that stands nowhere
};

// The three forms in order; the text of the last reader when none fits.
const char* ReadSightQuery(lua_State* L, SightQuery& q)
{
  GameObject *pObject = nullptr, *pOther = nullptr;
  const char* pError = LuaReadArgs<GameObject*, GameObject*>(L, &pObject, &pOther).pError;
  // The pointers are tested besides the error, so a read that yields a null object falls through
  // to the next form instead of being dereferenced.
  if (!pError && pObject && pOther) {
    q = SightQuery{pOther->m_pos, pObject->m_pos, ProfileOf(*pObject),
                   pObject->m_pos == InvalidPos || pOther->m_pos == InvalidPos};
    return nullptr;
  }
  // Cleared so that an object left by the first form cannot pass for a result of the second.
  pObject = nullptr;
  pError = LuaReadArgs<GameObject*, Point>(L, &pObject, &q.from).pError;
  if (!pError && pObject) {
    q.to = pObject->m_pos;
    q.nProfile = ProfileOf(*pObject);
    q.bUnplaced = pObject->m_pos == InvalidPos;
    return nullptr;
  }
  // This form writes both ends and the profile, so nothing that a failed form left in q survives a
  // successful read. bUnplaced stays false, as no object is involved.
  pError = LuaReadArgs<Point, Point, int32_t>(L, &q.from, &q.to, &q.nProfile).pError;
  return pError;
}

int l_HasLOS(lua_State* L)
{
  const char* pName = "Pelgin::l_HasLOS";
  SightQuery q;
  if (const char* pError = ReadSightQuery(L, q)) {
    LuaReportFuncError(L, pName, pError);
    return LuaPushBool(L, false);
  }
  // An unplaced object is an ordinary "no sight" and goes unreported; the test comes first so that
  // InvalidPos never reaches the bounds check, which does report.
  if (q.bUnplaced)
    return LuaPushBool(L, false);
  if (!IsProfile(q.nProfile)) {
    LuaReportFuncError(L, pName, kBadProfile);
    return LuaPushBool(L, false);
  }
  const Terrain* pTerrain = TerrainOrReport(L, pName);
  if (!pTerrain)
    return LuaPushBool(L, false);
  if (!pTerrain->IsInBounds(q.from) || !pTerrain->IsInBounds(q.to)) {
    LuaReportFuncError(L, pName, "pTerrain->IsInBounds(pos1) && pTerrain->IsInBounds(pos2)");
    return LuaPushBool(L, false);
  }
  Point blocked;
  if (HasPassLineOfSight(*pTerrain, q.from, q.to, GetProfilePassMask(q.nProfile), &blocked))
    return LuaPushBool(L, true);
  LuaPushBool(L, false);
  // A blocked line returns false followed by the point the test wrote, hence one more value than
  // LuaReturnPoint counts.
  return 1 + LuaReturnPoint(L, blocked);
}

int l_CalculateLOS(lua_State* L)
{
  const char* pName = "Pelgin::l_CalculateLOS";
  GameObject *pObject = nullptr, *pTarget = nullptr;
  int32_t nRange = 0;
  const char* pError = LuaReadArgs<GameObject*, GameObject*, int32_t>(L, &pObject, &pTarget, &nRange).pError;
  // A null target becomes an error text here, so CheckObjectRead handles it together with a failed
  // read.
  if (!pError && !pTarget)
    pError = "no target given";
  if (!CheckObjectRead(L, pName, pError, pObject))
    return LuaPushBool(L, false);
  // Unlike in HasLOS, a bad profile is refused without a report. The test must precede
  // GetProfilePassMask below, which is given the same profile.
  if (pObject->m_pos == InvalidPos || pTarget->m_pos == InvalidPos || !IsProfile(ProfileOf(*pObject)))
    return LuaPushBool(L, false);
  const Terrain* pTerrain = TerrainOrReport(L, pName);
  Point out;
  uint32_t uMask = GetProfilePassMask(ProfileOf(*pObject));
  // The null test stands first, so the terrain is dereferenced only when there is one.
  if (!pTerrain || !FindLineOfSightPoint(*pTerrain, pObject->m_pos, pTarget->m_pos, nRange, uMask, out))
    return LuaPushBool(L, false);
  return LuaReturnPoint(L, out);
}

int l_FindPassableSpace(lua_State* L)
{
  const char* pName = "Pelgin::l_FindPassableSpace";
  GameObject* pObject = nullptr;
  int32_t nRadius = 0, nStep = 0, nWindow = 0, nProfile = 0;
  if (!ReadMethodArgs<int32_t, int32_t, int32_t, int32_t>(L, pName, &pObject, &nRadius, &nStep, &nWindow,
                                                          &nProfile))
    return LuaPushBool(L, false);
  // The first failing test decides the text: a step of 0 with a window of 0 reports the step.
  const char* pRefused = nStep <= 0                ? "the step must be above 0"
                         : nWindow <= 0            ? "the window must be above 0"
                         : !IsProfile(nProfile)    ? kBadProfile
                                                   : nullptr;
  if (pRefused) {
    LuaReportFuncError(L, pName, pRefused);
    return LuaPushBool(L, false);
  }
  const Terrain* pTerrain = TerrainOrReport(L, pName);
  if (!pTerrain)
    return LuaPushBool(L, false);
  return LuaReturnPoint(L, FindPassableSpace(*pTerrain, pObject->m_pos, nRadius, nStep, nWindow,
                                             GetProfilePassMask(nProfile)));
}

} // namespace

// HasLOS also accepts two points and a profile with no object at all, whereas the functions of
// g_SightMethods need an object as first argument. A pair of nulls ends each table.
const ObjectFunction g_SightShared[] = {{"HasLOS", &l_HasLOS}, {nullptr, nullptr}};

const ObjectFunction g_SightMethods[] = {
    {"CalculateLOS", &l_CalculateLOS}, {"FindPassableSpace", &l_FindPassableSpace}, {nullptr, nullptr}};

} // namespace Pelgin
