// Placement functions over footprints: overlaps, distances, build boxes,
// centres, border points and grid stamping.
#include <vector>

#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/place/plBuildShape.h"
#include "Pelgin/place/plIntersect.h"
#include "Pelgin/place/plLuaInternal.h"

namespace Pelgin {

namespace {

using Corvel::Point;
using PlacementLua::FailEmptyList;
using PlacementLua::kNoObject;
using PlacementLua::PushList;

// An error text for a null object among the ones read, else the reader's.
const char* CheckObjects(const char* pError, std::initializer_list<GameObject*> objects)
{
  // The reader's error wins, because after a failed read the pointers may simply not have been
  // filled in.
  if (pError)
    return pError;
  // A read can succeed and still leave a null pointer, so each object is tested here before a
  // caller passes it on.
  for (GameObject* pObject : objects)
    if (!pObject)
      return kNoObject;
  return nullptr;
}

// (object [, grow]): the one-argument reader for one argument, else the two.
const char* ReadObjectGrow(lua_State* L, GameObject*& pObject, int32_t& nGrow)
{
  // Both outputs are set before reading, so a call with one argument leaves the grow distance at
  // 0.
  nGrow = 0;
  pObject = nullptr;
  // Just the count 1 selects the short reader. A call with no arguments goes to the two-argument
  // reader and gets that reader's error text.
  const char* pError = lua_gettop(L) == 1 ? LuaReadArgs<GameObject*>(L, &pObject).pError
                                          : LuaReadArgs<GameObject*, int32_t>(L, &pObject, &nGrow).pError;
  return CheckObjects(pError, {pObject});
}

} // namespace

// Both objects pass through CheckObjects, so the overlap test is reached with two non-null
// pointers.
int l_IsIntersect(lua_State* L)
{
  GameObject *pA = nullptr, *pB = nullptr;
  const char* pError = LuaReadArgs<GameObject*, GameObject*>(L, &pA, &pB).pError;
  // The assignment inside the condition is intended: pError takes over the combined verdict of
  // reader and null test, and the doubled parentheses mark that.
  if ((pError = CheckObjects(pError, {pA, pB})))
    return LuaFailFalse(L, "Pelgin::l_IsIntersect", pError);
  return LuaPushBool(L, IsIntersect(pA, pB));
}

// With two arguments bFull keeps its false. Any other count goes to the three-argument reader, so
// a call with one argument is judged by that one.
int l_GetIntersections(lua_State* L)
{
  GameObject* pObject = nullptr;
  std::vector<GameObject*> candidates;
  bool bFull = false;
  using List = std::vector<GameObject*>;
  const char* pError = lua_gettop(L) == 2 ? LuaReadArgs<GameObject*, List>(L, &pObject, &candidates).pError
                                          : LuaReadArgs<GameObject*, List, bool>(L, &pObject, &candidates, &bFull).pError;
  if ((pError = CheckObjects(pError, {pObject})))
    return FailEmptyList(L, "Pelgin::l_GetIntersections", pError);
  return PushList(L, GetIntersections(pObject, candidates, bFull));
}

// A successful call returns the distance first and then what LuaReturnPoint pushes for the closest
// point.
int l_GetBuildingSurfacesDist(lua_State* L)
{
  Point p;
  GameObject* pObject = nullptr;
  const char* pError = LuaReadArgs<Point, GameObject*>(L, &p, &pObject).pError;
  if ((pError = CheckObjects(pError, {pObject})))
    return LuaFailNil(L, "Pelgin::l_GetBuildingSurfacesDist", pError);
  Point closest;
  // The distance call also fills closest, so it has to run before the point is pushed below.
  LuaPushInt(L, GetBuildingSurfacesDist(p, pObject, closest));
  // The 1 counts the distance already on the stack; LuaReturnPoint adds the number of values it
  // pushed itself.
  return 1 + LuaReturnPoint(L, closest);
}

// The function takes lists instead of one leading object, so just the reader's error is tested.
// Four arguments leave bFull false; any other count is read as five.
int l_GetCompositeIntersections(lua_State* L)
{
  std::vector<GameObject*> parts, candidates;
  int32_t nGrow = 0;
  bool bHeight = false, bFull = false;
  using Lists = std::vector<GameObject*>;
  const char* pError =
      lua_gettop(L) == 4
          ? LuaReadArgs<Lists, Lists, int32_t, bool>(L, &parts, &candidates, &nGrow, &bHeight).pError
          : LuaReadArgs<Lists, Lists, int32_t, bool, bool>(L, &parts, &candidates, &nGrow, &bHeight, &bFull).pError;
  if (pError)
    return FailEmptyList(L, "Pelgin::l_GetCompositeIntersections", pError);
  return PushList(L, GetCompositeIntersections(parts, candidates, nGrow, bHeight, bFull));
}

int l_IntersectObjectWithSpline(lua_State* L)
{
  GameObject* pObject = nullptr;
  std::vector<Point> points;
  int32_t nDistance = 0;
  const char* pError = LuaReadArgs<GameObject*, std::vector<Point>, int32_t>(L, &pObject, &points, &nDistance).pError;
  // The point count is looked at only when reader and object are fine, so an earlier error text is
  // not overwritten. Three points are refused, while five are accepted.
  if (!(pError = CheckObjects(pError, {pObject})) && points.size() < 4)
    pError = "4 spline control points expected";
  if (pError)
    return LuaFailFalse(L, "Pelgin::l_IntersectObjectWithSpline", pError);
  // The first four points are used and further ones are ignored. The size test above keeps the
  // indices 0 to 3 inside the vector.
  const Point spline[4] = {points[0], points[1], points[2], points[3]};
  return LuaPushBool(L, IntersectObjectWithSpline(pObject, spline, nDistance));
}

// A bad argument gives the script false as well, so false alone does not tell "no overlap" from a
// failed read; the reported error does.
int l_IntersectObjectWithPoly(lua_State* L)
{
  GameObject* pObject = nullptr;
  std::vector<Point> points;
  const char* pError = LuaReadArgs<GameObject*, std::vector<Point>>(L, &pObject, &points).pError;
  if ((pError = CheckObjects(pError, {pObject})))
    return LuaFailFalse(L, "Pelgin::l_IntersectObjectWithPoly", pError);
  return LuaPushBool(L, IntersectObjectWithPoly(pObject, points));
}

int l_SetGridValueForBuildSurface(lua_State* L)
{
  int32_t nValue = 0, nTile = 0, nMargin = 0;
  CXMGrid* pGrid = nullptr;
  GameObject* pObject = nullptr;
  const char* pError = LuaReadArgs<int32_t, CXMGrid*, int32_t, GameObject*, int32_t>(L, &nValue, &pGrid, &nTile,
                                                                                     &pObject, &nMargin)
                           .pError;
  // The grid is dereferenced below, so a null one has to be turned into an error here. If object
  // and grid are both null, the object is the one reported.
  if (!(pError = CheckObjects(pError, {pObject})) && !pGrid)
    pError = "value grid expected";
  if (pError)
    return LuaFailNil(L, "Pelgin::l_SetGridValueForBuildSurface", pError);
  // The script's integer value is converted to float for the grid. Success pushes no result, while
  // a failure goes through LuaFailNil.
  StampObjectBuildPolygon(float(nValue), *pGrid, nTile, pObject, nMargin);
  return 0;
}

int l_GetBorderBuildPoints(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nGrow = 0;
  if (const char* pError = ReadObjectGrow(L, pObject, nGrow))
    return LuaFailNil(L, "Pelgin::l_GetBorderBuildPoints", pError);
  // The points are kept in a local because the pointer and the count passed on must both come from
  // one container that is still alive.
  const auto points = GetObjectBorderPoints(pObject, nGrow);
  return LuaPushPointArray(L, points.data(), int(points.size()));
}

int l_GetBuildBox(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nGrow = 0;
  // ReadObjectGrow has already ruled out a null object when it returns null, so no second test is
  // needed.
  if (const char* pError = ReadObjectGrow(L, pObject, nGrow))
    return LuaFailNil(L, "Pelgin::l_GetBuildBox", pError);
  return LuaReturnBox(L, GetObjectBuildBox(pObject, nGrow));
}

int l_GetBuildCenter(lua_State* L)
{
  GameObject* pObject = nullptr;
  const char* pError = LuaReadArgs<GameObject*>(L, &pObject).pError;
  if ((pError = CheckObjects(pError, {pObject})))
    return LuaFailNil(L, "Pelgin::l_GetBuildCenter", pError);
  return LuaReturnPoint(L, GetObjectBuildCenter(pObject));
}

// This variant works from a class id and needs no object in the world, hence no null object test.
// With one argument the grow distance stays 0.
int l_GetBuildBoxClass(lua_State* L)
{
  Corvel::StrID cls;
  int32_t nGrow = 0;
  const char* pError = lua_gettop(L) == 1 ? LuaReadArgs<Corvel::StrID>(L, &cls).pError
                                          : LuaReadArgs<Corvel::StrID, int32_t>(L, &cls, &nGrow).pError;
  if (pError)
    return LuaFailNil(L, "Pelgin::l_GetBuildBoxClass", pError);
  return LuaReturnBox(L, GetClassBuildBox(cls, nGrow));
}

// There is one reader for all four arguments and no short form, unlike in the build box functions,
// so the zero grow and false bTerrain are just starting values.
int l_IsPointInsideObject(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point p;
  int32_t nGrow = 0;
  bool bTerrain = false;
  const char* pError =
      LuaReadArgs<GameObject*, Point, int32_t, bool>(L, &pObject, &p, &nGrow, &bTerrain).pError;
  if ((pError = CheckObjects(pError, {pObject})))
    return LuaFailFalse(L, "Pelgin::l_IsPointInsideObject", pError);
  return LuaPushBool(L, IsPointInsideObject(pObject, p, nGrow, bTerrain));
}

} // namespace Pelgin
