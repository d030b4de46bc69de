// Road queries and the upright-cylinder test for scripts. Road_FindPath is a
// breadth-first walk over road neighbours; its queue grows as it needs to.
#include "Vistra/engine/enRoadLua.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>

#include "lua.hpp"
#include "Pelgin/game/gameClock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/place/plRoads.h"

namespace Vistra {

namespace {

// The installed road system, not owned. The atomic only makes the swap of the pointer whole;
// whoever installs an object must keep it alive while a script call may still be using it.
std::atomic<IRoadScriptSystem*> g_pRoads{nullptr};

// Search marks and predecessors of Road_FindPath by object handle. Marks
// stay from one search to the next, as scripts expect: a caller gives a mark
// no earlier search left on the roads it wants searched.
struct RoadSearchState
{
  // The last search that reached or blocked the road. A road not seen before starts at 0, so a
  // search given mark 0 would take every new road as already visited; callers need a nonzero mark.
  int32_t nMark = 0;
  // The road this one was reached from, null for the start of a search. Blocking a road changes
  // only its mark, so this value means something only for roads the latest search itself queued.
  Pelgin::GameObject* pPrev = nullptr;
};
// Keyed by handle, not by pointer. Entries are added on first use and stay between calls.
std::unordered_map<uint32_t, RoadSearchState> g_Search;

// The one installed, else the current realm's.
IRoadScriptSystem* CurrentRoads()
{
  // Loaded once, so that the pointer tested is the pointer returned even if another is installed
  // meanwhile.
  if (IRoadScriptSystem* p = g_pRoads.load())
    return p;
  // The cast gives null both when the realm has no road system and when its system does not offer
  // this interface. Callers must therefore test the result.
  return dynamic_cast<IRoadScriptSystem*>(Pelgin::GetRoadSystem());
}

// Looking up a road also creates its entry, with mark 0 and no predecessor. The reference stays
// valid while other entries are added, as unordered_map guarantees.
RoadSearchState& SearchOf(Pelgin::GameObject* pObj) { return g_Search[uint32_t(pObj->m_handle)]; }

// Reads one road object at index 1 for the object functions; null after the report.
Pelgin::GameObject* ReadRoad(lua_State* L, const char* pName, int& nResult)
{
  Pelgin::GameObject* pObj = nullptr;
  if (const char* pError = Pelgin::LuaReadArgs<Pelgin::GameObject*>(L, &pObj).pError) {
    nResult = Pelgin::LuaFailNil(L, pName, pError);
    return nullptr;
  }
  // The object may still be null here without an error. Callers return nResult as it is in that
  // case, and 0 then means no values.
  nResult = 0;
  return pObj;
}

// Pushes nothing, with or without a road system.
int l_UpdateRoadSystem(lua_State*)
{
  if (IRoadScriptSystem* pRoads = CurrentRoads())
    pRoads->Update();
  return 0;
}

int l_LockRoadSystem(lua_State* L)
{
  // A missing argument unlocks. By Lua's rules only nil and false are false, so LockRoadSystem(0)
  // locks.
  bool bLock = lua_gettop(L) >= 1 && lua_toboolean(L, 1);
  if (IRoadScriptSystem* pRoads = CurrentRoads())
    pRoads->Lock(bLock);
  return 0;
}

int l_Road_MarkForUpdate(lua_State* L)
{
  int n = 0;
  Pelgin::GameObject* pObj = ReadRoad(L, "Vistra::l_Road_MarkForUpdate", n);
  // After a failed read pObj is null and n counts what the report pushed; after a good one n is 0.
  // Returning n below therefore serves both outcomes.
  if (IRoadScriptSystem* pRoads = CurrentRoads(); pObj && pRoads)
    pRoads->MarkForUpdate(pObj);
  return n;
}

int l_Road_UpdateShape(lua_State* L)
{
  int n = 0;
  Pelgin::GameObject* pObj = ReadRoad(L, "Vistra::l_Road_UpdateShape", n);
  if (IRoadScriptSystem* pRoads = CurrentRoads(); pObj && pRoads)
    pRoads->UpdateShape(pObj);
  return n;
}

int l_Road_GetLength(lua_State* L)
{
  int n = 0;
  Pelgin::GameObject* pObj = ReadRoad(L, "Vistra::l_Road_GetLength", n);
  if (!pObj)
    return n;
  IRoadScriptSystem* pRoads = CurrentRoads();
  // Without a road system the script still gets a number, so it can calculate with the result
  // unchecked. Road_GetSegIndex answers no value in the same case.
  return Pelgin::LuaPushInt(L, pRoads ? pRoads->GetLength(pObj) : 0);
}

int l_Road_GetSegIndex(lua_State* L)
{
  int n = 0;
  Pelgin::GameObject* pObj = ReadRoad(L, "Vistra::l_Road_GetSegIndex", n);
  IRoadScriptSystem* pRoads = CurrentRoads();
  return pObj && pRoads ? Pelgin::LuaPushInt(L, pRoads->GetSegIndex(pObj)) : n;
}

int l_Road_GetPoints(lua_State* L)
{
  int n = 0;
  Pelgin::GameObject* pObj = ReadRoad(L, "Vistra::Road_GetPoints", n);
  IRoadScriptSystem* pRoads = CurrentRoads();
  if (!pObj || !pRoads)
    return n;
  // GetControlPoints leaves the array untouched for a road without control points, and its answer
  // is not looked at. Such a road therefore gives four points at 0, 0 rather than uninitialised
  // values.
  Corvel::Point points[4] = {Corvel::Point(0, 0), Corvel::Point(0, 0), Corvel::Point(0, 0), Corvel::Point(0, 0)};
  pRoads->GetControlPoints(pObj, points);
  return Pelgin::LuaPushPointArray(L, points, 4);
}

int l_Road_GetClosestPoint(lua_State* L)
{
  Pelgin::GameObject* pObj = nullptr;
  Corvel::Point p;
  if (const char* pError = Pelgin::LuaReadArgs<Pelgin::GameObject*, Corvel::Point>(L, &pObj, &p).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_Road_GetClosestPoint", pError);
  IRoadScriptSystem* pRoads = CurrentRoads();
  if (!pObj || !pRoads)
    return 0;
  int32_t t = 0;
  // 5 is the precision asked of the search. The call also fills t, so it has to come before t is
  // pushed as the second result; t counts in 1/4096, so 2048 is the middle of the parameter range.
  Pelgin::LuaReturnPoint(L, pRoads->GetClosestPoint(pObj, p, 5, t));
  Pelgin::LuaPushUInt(L, uint32_t(t));
  return 2;
}

int l_Road_GetRoadNeighbours(lua_State* L)
{
  int n = 0;
  Pelgin::GameObject* pObj = ReadRoad(L, "Vistra::l_Road_GetRoadNeighbours", n);
  IRoadScriptSystem* pRoads = CurrentRoads();
  if (!pObj || !pRoads)
    return n;
  Pelgin::GameObject *pFirst = nullptr, *pSecond = nullptr;
  pRoads->GetRoadNeighbours(pObj, pFirst, pSecond);
  // Both ends are pushed even if one is null, so that the second result always belongs to the
  // second end.
  Pelgin::LuaPushGameObject(L, pFirst);
  Pelgin::LuaPushGameObject(L, pSecond);
  return 2;
}

// Neighbours whose game flags lack 0x2000, one result each.
int l_Road_GetNeighbours(lua_State* L)
{
  int n = 0;
  Pelgin::GameObject* pObj = ReadRoad(L, "Vistra::l_Road_GetNeighbours", n);
  IRoadScriptSystem* pRoads = CurrentRoads();
  if (!pObj || !pRoads)
    return n;
  std::vector<Pelgin::GameObject*> neighbours;
  pRoads->GetNeighbours(pObj, neighbours);
  int nPushed = 0;
  for (Pelgin::GameObject* pNext : neighbours) {
    if (!pNext || (pNext->GetGameFlags() & 0x2000))
      continue;
    // Lua promises a C function only a limited number of free stack slots, and every neighbour
    // here is a separate result. The check makes room before each push and raises a Lua error if
    // it cannot.
    luaL_checkstack(L, 1, "too many road neighbours");
    Pelgin::LuaPushGameObject(L, pNext);
    ++nPushed;
  }
  return nPushed;
}

} // namespace

namespace {

// Roads are taken first in, first out, so the path found has the fewest roads, not the shortest
// length. If A joins B and C and both join D, taking A queues B and C, taking B queues D with
// predecessor B, and C then finds D already marked.
bool SearchRoads(IRoadScriptSystem* pRoads, int32_t nMark, Pelgin::GameObject* pStart, Pelgin::GameObject* pGoal)
{
  std::deque<Pelgin::GameObject*> queue{pStart};
  // Overwrites a mark the start may have been given as a blocker, so a blocked start is still
  // searched from. A blocked goal is not reached, unless it is the start.
  SearchOf(pStart) = RoadSearchState{nMark, nullptr};
  std::vector<Pelgin::GameObject*> neighbours;
  while (!queue.empty()) {
    Pelgin::GameObject* pTaken = queue.front();
    queue.pop_front();
    // Tested when a road is taken, so a start equal to the goal succeeds before any neighbours are
    // asked for, even without a road system.
    if (pTaken == pGoal)
      return true;
    // Without a road system only the start was queued, so the loop ends and the search fails.
    if (!pRoads)
      continue;
    // The vector is reused from road to road; GetNeighbours replaces its contents.
    pRoads->GetNeighbours(pTaken, neighbours);
    for (Pelgin::GameObject* pNext : neighbours) {
      // One test skips both roads already queued and blockers, since l_Road_FindPath gives
      // blockers the same mark beforehand.
      if (!pNext || SearchOf(pNext).nMark == nMark)
        continue;
      // Marked when queued, not when taken; otherwise a road joined to two waiting roads would be
      // queued twice and its predecessor overwritten.
      SearchOf(pNext) = RoadSearchState{nMark, pTaken};
      queue.push_back(pNext);
    }
  }
  return false;
}

// The path from start to goal as an array, start at index 1.
void PushRoadPath(lua_State* L, Pelgin::GameObject* pStart, Pelgin::GameObject* pGoal)
{
  // Valid only straight after SearchRoads has succeeded for the same start and goal, because the
  // predecessors it follows are shared by all searches.
  std::vector<Pelgin::GameObject*> path;
  for (Pelgin::GameObject* p = pGoal; p; p = p == pStart ? nullptr : SearchOf(p).pPrev)
    path.push_back(p);
  lua_createtable(L, int(path.size()), 0);
  // The path was gathered from the goal backwards, so the indices count down. For three roads the
  // goal goes to 3, the middle one to 2 and the start to 1.
  int i = int(path.size());
  for (Pelgin::GameObject* p : path) {
    Pelgin::LuaPushGameObject(L, p);
    // The road just pushed is on top and the table below it at -2; lua_rawseti pops the road,
    // which leaves the table on top for the next turn and for the caller.
    lua_rawseti(L, -2, i--);
  }
}

// mark, start, goal, blocker (or nil), blockers, wantPath
int l_Road_FindPath(lua_State* L)
{
  int32_t nMark = 0;
  Pelgin::GameObject *pStart = nullptr, *pGoal = nullptr, *pBlocker = nullptr;
  std::vector<Pelgin::GameObject*> blockers;
  bool bWantPath = false;
  const char* pError = nullptr;
  // A nil blocker is turned into false before the arguments are read. lua_replace pops the value
  // into slot 4, so the other arguments keep their places. An argument that is absent altogether
  // is not nil to lua_isnil and is left to the reader.
  if (lua_isnil(L, 4)) {
    lua_pushboolean(L, 0);
    lua_replace(L, 4);
  }
  pError = Pelgin::LuaReadArgs<int32_t, Pelgin::GameObject*, Pelgin::GameObject*, Pelgin::GameObject*,
                               std::vector<Pelgin::GameObject*>, bool>(L, &nMark, &pStart, &pGoal, &pBlocker,
                                                                       &blockers, &bWantPath)
               .pError;
  if (pError || !pStart || !pGoal) {
    Pelgin::LuaFailNil(L, "Vistra::l_Road_FindPath", pError ? pError : "start and goal expected");
    // False is pushed over whatever the report left, and returning 1 hands Lua only the top value.
    // The script gets false, the same answer as for no path.
    lua_pushboolean(L, 0);
    return 1;
  }
  if (pBlocker)
    blockers.push_back(pBlocker);
  // Must come before the search, which treats a road with the current mark as visited and so does
  // not enter it.
  for (Pelgin::GameObject* p : blockers)
    if (p)
      SearchOf(p).nMark = nMark;
  if (!SearchRoads(CurrentRoads(), nMark, pStart, pGoal))
    return Pelgin::LuaPushBool(L, false);
  if (!bWantPath)
    return Pelgin::LuaPushBool(L, true);
  // The array counts as true in Lua, so a script can test the answer the same way whether it asked
  // for the path or not.
  PushRoadPath(L, pStart, pGoal);
  return 1;
}

void PushRoadHits(lua_State* L, const std::vector<RoadHit>& records, bool bObjList)
{
  // The object list keeps only the objects; closest points and distances are lost in this form.
  if (bObjList) {
    std::vector<Pelgin::GameObject*> objects;
    for (const RoadHit& r : records)
      objects.push_back(r.pObject);
    Pelgin::LuaPushObjList(L, objects);
    return;
  }
  lua_createtable(L, int(records.size()), 0);
  int i = 0;
  for (const RoadHit& r : records) {
    Pelgin::LuaPushRoadHit(L, Pelgin::LuaRoadHit{r.pObject, r.closest, r.nDist});
    lua_rawseti(L, -2, ++i);
  }
}

// centre, radius, maxDistance, options ("closest", "sort", "permanents only", "objlist")
int l_Road_GetRoads(lua_State* L)
{
  Corvel::Point centre;
  int32_t nRadius = 0, nMaxDist = 0;
  const char* pOptions = nullptr;
  Pelgin::LuaArgsResult r =
      Pelgin::LuaReadArgs<Corvel::Point, int32_t, int32_t, const char*>(L, &centre, &nRadius, &nMaxDist, &pOptions);
  if (r.pError) {
    Pelgin::LuaFailNil(L, "Vistra::l_Road_GetRoads", r.pError);
    // As in l_Road_FindPath, the false on top is the one value returned.
    lua_pushboolean(L, 0);
    return 1;
  }
  std::string options(pOptions);
  // Words are found anywhere in the text, so their order and the separators between them do not
  // matter.
  auto has = [&options](const char* pWord) { return options.find(pWord) != std::string::npos; };
  IRoadScriptSystem* pRoads = CurrentRoads();
  std::vector<RoadHit> records;
  // Without "closest" every hit is collected. With it the road system itself picks the nearest, so
  // no sorting is needed below.
  if (pRoads)
    pRoads->GetRoadHits(centre, nRadius, nMaxDist, !has("closest"), has("permanents only"), records);
  // A strict comparison, as sorting requires. Together with the stable sort it keeps hits of equal
  // distance in the order the road system gave them.
  auto byDistance = [](const RoadHit& a, const RoadHit& b) { return a.nDist < b.nDist; };
  // Takes precedence over "sort" and "objlist", which are not looked at in this case. The answer
  // is three values (distance, object, point) instead of one table, or no values when nothing was
  // found.
  if (has("closest")) {
    if (records.empty() || !records.back().pObject)
      return 0;
    const RoadHit& best = records.back();
    Pelgin::LuaPushInt(L, best.nDist);
    Pelgin::LuaPushGameObject(L, best.pObject);
    Pelgin::LuaReturnPoint(L, best.closest);
    return 3;
  }
  // Scripts rely on it as it stands: the hits are sorted unless "sort" is given.
  if (!has("sort"))
    std::stable_sort(records.begin(), records.end(), byDistance);
  PushRoadHits(L, records, has("objlist"));
  return 1;
}

} // namespace

namespace {

// The object's orientation as a unit axis and an angle in radians.
void ObjectRotation(const Pelgin::GameObject& obj, float axis[3], float& fAngle)
{
  // The angle is stored in minutes of arc, and the integer division drops any part of a degree:
  // 5430 gives 90, not 90.5, and then about 1.5708 radians.
  fAngle = float(int32_t(obj.m_angle) / 60) * 0.017453292f;
  float fLen = std::sqrt(float(obj.m_axis[0]) * obj.m_axis[0] + float(obj.m_axis[1]) * obj.m_axis[1] +
                         float(obj.m_axis[2]) * obj.m_axis[2]);
  // An axis of zero length cannot be normalised, so the upright axis 0, 0, 1 takes its place.
  for (int i = 0; i < 3; ++i)
    axis[i] = fLen > 0.0f ? float(obj.m_axis[i]) / fLen : (i == 2 ? 1.0f : 0.0f);
}

// v turned by -angle about the unit axis (Rodrigues).
void RotateBack(const float axis[3], float fAngle, const float v[3], float out[3])
{
  // The negative angle undoes the object's turn and brings a world offset into the object's own
  // frame. With the axis 0, 0, 1 and 90 degrees, c is 0, s is -1 and the cross product of 0, 1, 0
  // is -1, 0, 0, so the result is 1, 0, 0.
  float c = std::cos(-fAngle), s = std::sin(-fAngle);
  float d = axis[0] * v[0] + axis[1] * v[1] + axis[2] * v[2];
  float cross[3] = {axis[1] * v[2] - axis[2] * v[1], axis[2] * v[0] - axis[0] * v[2], axis[0] * v[1] - axis[1] * v[0]};
  for (int i = 0; i < 3; ++i)
    out[i] = v[i] * c + cross[i] * s + axis[i] * d * (1.0f - c);
}

// Inside an upright cylinder of the object's "radius" and 20 m height,
// standing on the object and turning with it.
int l_IsObjInsideCylinder(lua_State* L)
{
  Pelgin::GameObject* pObj = nullptr;
  Corvel::Point p;
  if (const char* pError = Pelgin::LuaReadArgs<Pelgin::GameObject*, Corvel::Point>(L, &pObj, &p).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_IsInsideAreaCylinder", pError);
  if (!pObj)
    return Pelgin::LuaPushNil(L);
  // Points and radius are scaled by 0.01 into metres, so a "radius" of 500 is 5 m.
  float fRadius = float(pObj->GetLuaInt("radius")) * 0.01f;
  Pelgin::IGameClock* pClock = Pelgin::g_pGameClock.load();
  bool bReal = (pObj->GetGameFlags() & Pelgin::gofRealTimeAnim) != 0;
  // The position is taken at the present time of the clock the object is animated by, real or game
  // time; with no clock it is taken at time 0.
  int32_t nNow = pClock ? (bReal ? pClock->GetRealTime() : pClock->GetGameTime()) : 0;
  Corvel::Point pos = pObj->GetVisualTransform(nNow, false);
  // A point without height is put at the object's own level, so for an untilted object it passes
  // the height test at the base.
  if (!p.HasZ())
    p.z = pos.z;
  // The heights are subtracted in 64 bits so that extreme values cannot overflow. If the object
  // has no height the difference is taken as 0.
  float v[3] = {float(p.x - pos.x) * 0.01f, float(p.y - pos.y) * 0.01f,
                float(int64_t(p.z) - int64_t(pos.HasZ() ? pos.z : p.z)) * 0.01f};
  float axis[3], fAngle = 0.0f, local[3];
  ObjectRotation(*pObj, axis, fAngle);
  RotateBack(axis, fAngle, v, local);
  // The base counts as inside, while the wall and the top at 20 m do not, so a radius of 0
  // contains nothing. For a radius of 5 m an offset of 3 and 3 is inside (18 against 25), one of 4
  // and 4 is not (32).
  bool bInside = fRadius * fRadius > local[0] * local[0] + local[1] * local[1] && local[2] >= 0.0f && local[2] < 20.0f;
  return Pelgin::LuaPushBool(L, bInside);
}

// Called by scripts as plain functions, unlike those in the next table, which take an object as
// their first argument.
const luaL_Reg kRoadGlobals[] = {
    {"UpdateRoadSystem", l_UpdateRoadSystem},
    {"LockRoadSystem", l_LockRoadSystem},
    {"Road_FindPath", l_Road_FindPath},
    {"Road_GetRoads", l_Road_GetRoads},
};

const luaL_Reg kRoadObjectFuncs[] = {
    {"Road_MarkForUpdate", l_Road_MarkForUpdate},
    {"Road_UpdateShape", l_Road_UpdateShape},
    {"Road_GetLength", l_Road_GetLength},
    {"Road_GetClosestPoint", l_Road_GetClosestPoint},
    {"Road_GetSegIndex", l_Road_GetSegIndex},
    {"Road_GetNeighbours", l_Road_GetNeighbours},
    {"Road_GetPoints", l_Road_GetPoints},
    {"Road_GetRoadNeighbours", l_Road_GetRoadNeighbours},
    {"IsObjInsideCylinder", l_IsObjInsideCylinder},
};

} // namespace

void SetRoadScriptSystem(IRoadScriptSystem* pRoads) { g_pRoads.store(pRoads); }
// May return the current realm's road system, so the result is not necessarily what
// SetRoadScriptSystem stored.
IRoadScriptSystem* GetRoadScriptSystem() { return CurrentRoads(); }

void RegisterRoadFunctions(lua_State* L)
{
  for (const luaL_Reg& fn : kRoadGlobals)
    lua_register(L, fn.name, fn.func);
  lua_getglobal(L, "g_CObjectFuncs");
  // An existing table is kept and added to, so functions others put there survive. Anything that
  // is not a table is dropped and replaced.
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    // lua_setglobal pops what it stores; the copy keeps the table on the stack for the loop below.
    lua_pushvalue(L, -1);
    lua_setglobal(L, "g_CObjectFuncs");
  }
  for (const luaL_Reg& fn : kRoadObjectFuncs) {
    lua_pushcfunction(L, fn.func);
    lua_setfield(L, -2, fn.name);
  }
  // Removes the table, so the stack is left as it was found.
  lua_pop(L, 1);
}

} // namespace Vistra
