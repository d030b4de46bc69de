// pf.GetPath, HasPath, PathLen, the object path readers and FilterReachable.
#include "Pelgin/pf/pfLua.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crBitGrid.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/gePlaceSample.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/pf/pfAStar.h"
#include "Pelgin/pf/pfPlaceSampleLua.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// Gives scripts the table pf, with functions that search for routes, read the path an object
// already holds, or filter points by reachability. GetPath, HasPath and PathLen share RequestPath,
// which reads the arguments and runs the search, and differ only in how they return the route. The
// object readers start no search; they take the path from the object through ObjectPath. Path
// points are counted from 0 in C++ and from 1 in Lua, and the last one is the end of the route.
// RegisterPathLua must run before scripts can use any of this.
const char kNoRealm[] = "pRealm != 0";

// Reads the destination argument: a point, or a table whose values are
// points (a value of another kind raises the script's argument error).
// False, after reporting, when it is not usable.
bool ReadDestinations(lua_State* L, std::vector<Point>& out)
{
  if (lua_istable(L, 3)) {
    lua_pushnil(L);
    // lua_next needs the previous key on top of the stack, so each turn pops the value and leaves
    // the key. It promises no order, which matters for a ranged search, as that uses only the
    // first point collected.
    while (lua_next(L, 3)) {
      Point p;
      if (LuaGetPoint(L, lua_gettop(L), &p))
        luaL_argerror(L, 3, "'point' expected");
      out.push_back(p);
      lua_pop(L, 1);
    }
    // An empty table fails without an error message of its own.
    return !out.empty();
  }
  Point p;
  if (LuaGetPoint(L, 3, &p)) {
    LuaReportError(L, 1, LuaTypeError(3, L, "point"));
    return false;
  }
  out.push_back(p);
  return true;
}

// The route request shared by GetPath, HasPath and PathLen; null without a
// route. bArgsOk tells whether the arguments could be read.
std::unique_ptr<IPath> RequestPath(lua_State* L, bool& bArgsOk)
{
  bArgsOk = false;
  Point start(0, 0, InvalidZ);
  int32_t nProfile = 0;
  if (const char* pError = LuaReadArgsAtLeast<0, Point, int>(L, &start, &nProfile).pError) {
    LuaReportFuncError(L, "Pelgin::l_FindPath", pError);
    return nullptr;
  }
  std::vector<Point> dests;
  if (!ReadDestinations(L, dests))
    return nullptr;
  int32_t nMax = 0, nMin = 0;
  // The minimum range is read only when a maximum is given. Arguments 4 and 5 of 500 and 200 ask
  // for an end between 200 and 500 units from the destination.
  if (lua_type(L, 4) == LUA_TNUMBER) {
    nMax = int32_t(lua_tointeger(L, 4));
    if (lua_type(L, 5) == LUA_TNUMBER)
      nMin = int32_t(lua_tointeger(L, 5));
  }
  Realm* pRealm = GetRealm();
  AStarPathfinder* pPathfinder = pRealm ? pRealm->GetAStarPathfinder() : nullptr;
  if (!pPathfinder) {
    LuaReportFuncError(L, "Pelgin::l_FindPath", kNoRealm);
    return nullptr;
  }
  bArgsOk = true;
  // A maximum of 0 selects the search over all destinations; any other value selects the ranged
  // search, which takes only the first. Neither involves an object, so the radius is 0.
  IPath* pPath = nMax == 0 ? pPathfinder->FindPath(start, dests.data(), dests.data() + dests.size(), 0, nProfile)
                           : pPathfinder->FindPath(start, dests.front(), 0, nProfile, nMax, nMin,
                                                   kDefaultHeightTolerance);
  return std::unique_ptr<IPath>(pPath);
}

// The path's points, key k holding GetPoint(k - 1), into the table on top.
void FillPointTable(lua_State* L, const IPath& path)
{
  for (int32_t k = 1; k <= path.GetPointCount(); ++k) {
    // The push puts the value above the table, hence index -2 below; lua_rawseti pops it again, so
    // the table is back on top for the next point.
    LuaPushPointValue(L, path.GetPoint(k - 1));
    lua_rawseti(L, -2, k);
  }
}

// Adds up the straight legs in x and y: (0, 0), (300, 400), (300, 500) gives 500 + 100 = 600. A
// path of one point or none has length 0.
int64_t PathLength(const IPath& path)
{
  int64_t nSum = 0;
  for (int32_t k = 1; k < path.GetPointCount(); ++k)
    nSum += path.GetPoint(k - 1).Dist2D(path.GetPoint(k));
  return nSum;
}

int l_GetPath(lua_State* L)
{
  bool bArgsOk = false;
  std::unique_ptr<IPath> pPath = RequestPath(L, bArgsOk);
  if (!bArgsOk)
    return LuaPushNil(L);
  lua_createtable(L, 8, 0);
  // No route still returns a table, an empty one without the partial flag, so scripts can tell it
  // from the nil of a failed request.
  if (!pPath)
    return 1;
  FillPointTable(L, *pPath);
  LuaPushBool(L, pPath->IsPartial());
  return 2;
}

int l_HasPath(lua_State* L)
{
  bool bArgsOk = false;
  std::unique_ptr<IPath> pPath = RequestPath(L, bArgsOk);
  if (!bArgsOk)
    return LuaPushNil(L);
  if (!pPath || pPath->GetPointCount() == 0)
    return LuaPushBool(L, false);
  // A partial route answers false but still returns the point where it ends; false alone means
  // there is no route at all.
  LuaPushBool(L, !pPath->IsPartial());
  return 1 + LuaReturnPoint(L, pPath->GetPoint(pPath->GetPointCount() - 1));
}

int l_PathLen(lua_State* L)
{
  bool bArgsOk = false;
  std::unique_ptr<IPath> pPath = RequestPath(L, bArgsOk);
  if (!bArgsOk)
    return LuaPushNil(L);
  if (!pPath || pPath->GetPointCount() == 0)
    return LuaPushBool(L, false);
  LuaPushBool(L, !pPath->IsPartial());
  // The sum is kept in 64 bits and capped at INT32_MAX before the cast, so a very long route
  // cannot turn negative.
  LuaPushInt(L, int32_t(std::min<int64_t>(PathLength(*pPath), INT32_MAX)));
  return 2 + LuaReturnPoint(L, pPath->GetPoint(pPath->GetPointCount() - 1));
}

const IPath* ObjectPath(GameObject* pObject)
{
  // dynamic_cast gives null for a null pointer as well as for a path of another kind, so an idle
  // object needs no separate test.
  return pObject ? dynamic_cast<const IPath*>(pObject->Ex().m_pPath) : nullptr;
}

int l_GetCurrentPath(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (const char* pError = LuaReadArgs<GameObject*>(L, &pObject).pError) {
    LuaReportFuncError(L, "Pelgin::l_GetCurrentPath", pError);
    return LuaPushNil(L);
  }
  lua_createtable(L, 8, 0);
  const IPath* pPath = ObjectPath(pObject);
  if (!pPath)
    return 1;
  FillPointTable(L, *pPath);
  LuaPushBool(L, pPath->IsPartial());
  return 2;
}

int l_GetPointCount(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (const char* pError = LuaReadArgs<GameObject*>(L, &pObject).pError) {
    LuaReportFuncError(L, "Pelgin::l_GetPointCount", pError);
    return LuaPushNil(L);
  }
  const IPath* pPath = ObjectPath(pObject);
  // Without a path nothing is returned, as opposed to the explicit nil after bad arguments.
  return pPath ? LuaPushInt(L, pPath->GetPointCount()) : 0;
}

int l_GetPoint(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nIndex = 0;
  if (const char* pError = LuaReadArgs<GameObject*, int>(L, &pObject, &nIndex).pError) {
    LuaReportFuncError(L, "Pelgin::l_GetPoint", pError);
    return LuaPushNil(L);
  }
  const IPath* pPath = ObjectPath(pObject);
  // Index 0 asks for the point the walker last reached; below that the path
  // has nothing to give.
  if (!pPath || nIndex < 0 || int64_t(nIndex) - 1 >= pPath->GetPointCount())
    return 0;
  // Script index k maps to GetPoint(k - 1). With 3 points, indices 0 to 3 get this far and 4 is
  // refused above.
  Point p = pPath->GetPoint(nIndex - 1);
  return p == ptInvalidPos ? 0 : LuaReturnPoint(L, p);
}

int l_IsPathLonger(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nLimit = 0;
  if (const char* pError = LuaReadArgs<GameObject*, int>(L, &pObject, &nLimit).pError) {
    LuaReportFuncError(L, "Pelgin::l_IsPathLonger", pError);
    return LuaPushNil(L);
  }
  const IPath* pPath = ObjectPath(pObject);
  // A null object also leaves here, so pObject can be used without a test further down.
  if (!pPath || pPath->GetPointCount() == 0)
    return LuaPushBool(L, false);
  int32_t n = pPath->GetPointCount();
  int64_t nSum = 0;
  Point previous = pPath->GetPoint(n - 1);
  // Sums from the end of the route back toward the object and stops as soon as the limit is
  // passed. With a limit of 500, legs of 200 and 400 already answer true, and the object's
  // position is never asked for.
  for (int32_t k = n - 2; k >= 0; --k) {
    Point p = pPath->GetPoint(k);
    nSum += p.Dist2D(previous);
    previous = p;
    if (nSum > nLimit)
      return LuaPushBool(L, true);
  }
  // The last leg joins the path's first point to where the object is shown at this moment, so the
  // result shrinks as it walks.
  nSum += pPath->GetPoint(0).Dist2D(pObject->GetVisualTransform(pObject->GetTime(), false));
  if (nSum > nLimit)
    return LuaPushBool(L, true);
  // A length equal to the limit is not longer. Only this answer carries the length, because the
  // sum is complete only here.
  LuaPushBool(L, false);
  return 1 + LuaPushInt(L, int32_t(std::min<int64_t>(nSum, INT32_MAX)));
}

int l_FilterReachable(lua_State* L)
{
  const Point* pOrigin = nullptr;
  std::vector<Point> points;
  int32_t nMargin = 0;
  const char* pError = LuaReadArgs<const Point*, std::vector<Point>, int>(L, &pOrigin, &points, &nMargin).pError;
  Terrain* pTerrain = pError ? nullptr : GetTerrain();
  // Errors return an empty table and not nil, so a script can loop over the result either way.
  if (pError || !pTerrain) {
    LuaReportError(L, 1, pError ? pError : kNoRealm);
    lua_newtable(L);
    return 1;
  }
  // The box starts from the origin, so it contains the point the fill begins at even when the list
  // is empty.
  int64_t nMinX = pOrigin->x, nMinY = pOrigin->y, nMaxX = pOrigin->x, nMaxY = pOrigin->y;
  for (const Point& p : points) {
    nMinX = std::min<int64_t>(nMinX, p.x);
    nMinY = std::min<int64_t>(nMinY, p.y);
    nMaxX = std::max<int64_t>(nMaxX, p.x);
    nMaxY = std::max<int64_t>(nMaxY, p.y);
  }
  // The grid runs from the cell of the lowest corner to the cell of the
  // highest one, both included, so the margin is never lost to truncation.
  const int64_t m = int64_t(nMargin) + kPassCellSize;
  // The grid's corner and size are in cells, not map units. For x from 1000 to 2500 and a margin
  // of 200, m is 275, x0 is 725 / 75 = 9, the last cell is 2775 / 75 = 37 and the width 29.
  const int64_t x0 = (nMinX - m) / kPassCellSize, y0 = (nMinY - m) / kPassCellSize;
  Point origin(int32_t(x0), int32_t(y0), 0);
  // A grid no larger than the pass grid can hold every reachable cell.
  int64_t nLimit = int64_t(pTerrain->m_nPassMapWidth) + pTerrain->m_nPassMapHeight + 2;
  int32_t nWidth = int32_t(std::clamp<int64_t>((nMaxX + m) / kPassCellSize - x0 + 1, 0, nLimit));
  int32_t nHeight = int32_t(std::clamp<int64_t>((nMaxY + m) / kPassCellSize - y0 + 1, 0, nLimit));
  Corvel::BitGrid reached(origin, nWidth, nHeight, 1, 0);
  FloodFillReachable(*pTerrain, *pOrigin, reached, 0);
  lua_createtable(L, int(points.size()), 0);
  int nKey = 0;
  // Bits are looked up by the same cell numbers the grid's origin uses, with no offset to
  // subtract. The result keeps the input order and closes gaps: if the second of three points is
  // not reached, the first and third get keys 1 and 2.
  for (const Point& p : points)
    if (reached.GetBit(p.x / kPassCellSize, p.y / kPassCellSize)) {
      LuaPushPointValue(L, p);
      lua_rawseti(L, -2, ++nKey);
    }
  return 1;
}

// Passed on as a span, which knows its length, so the list needs no closing null entry.
const luaL_Reg s_Functions[] = {
    {"GetPath", &l_GetPath},
    {"HasPath", &l_HasPath},
    {"PathLen", &l_PathLen},
    {"GetCurrentPath", &l_GetCurrentPath},
    {"GetPointCount", &l_GetPointCount},
    {"GetPoint", &l_GetPoint},
    {"IsPathLonger", &l_IsPathLonger},
    {"FilterReachable", &l_FilterReachable},
};

} // namespace

void AddPathFunctions(lua_State* L, std::span<const luaL_Reg> functions)
{
  lua_getglobal(L, "pf");
  // An existing pf table is extended, so several registrations can add to it in turn. A new one is
  // duplicated first, because lua_setglobal pops a copy and the loop below still needs the table.
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "pf");
  }
  for (const luaL_Reg& f : functions) {
    lua_pushcfunction(L, f.func);
    lua_setfield(L, -2, f.name);
  }
  // Drops the table, leaving the stack as it was on entry.
  lua_pop(L, 1);
}

void RegisterPathLua(lua_State* L)
{
  AddPathFunctions(L, s_Functions);
  RegisterPlaceSampleLua(L);
  LuaSetConst(L, "const", "pfNotStarted", pfNotStarted);
  LuaSetConst(L, "const", "pfInProgress", pfInProgress);
  LuaSetConst(L, "const", "pfFinished", pfFinished);
  // DestlockPath reports this state in place of pfFinished when its walk ended without a point it
  // could lock.
  LuaSetConst(L, "const", "pfDestLocked", pfDestLocked);
  LuaSetConst(L, "const", "pfFailed", pfFailed);
}

} // namespace Pelgin
