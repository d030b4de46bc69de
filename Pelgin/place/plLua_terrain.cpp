// Placement functions over the ground: flattening, the placement height,
// terrain types, water and walkable owners around footprints, surface
// outlines, and road and crossroad smoothing.
#include <vector>

#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/place/plFlatten.h"
#include "Pelgin/place/plLuaInternal.h"
#include "Pelgin/place/plPlaceHeight.h"
#include "Pelgin/place/plRoadSmooth.h"
#include "Pelgin/place/plSurfaceQueries.h"

namespace Pelgin {

namespace {

using Corvel::Point;
using PlacementLua::kNoObject;

// The reader's error has priority, then the null object; null means that both are fine.
const char* NeedObject(const char* pError, GameObject* pObject)
{
  return pError ? pError : pObject ? nullptr : kNoObject;
}

// (object [, mode]) of the flattening and road functions.
const char* ReadObjectMode(lua_State* L, GameObject*& pObject, const char*& pMode)
{
  // Both outputs are cleared first, since arguments the script leaves out may not be written. No
  // null object test follows here, so a null pObject is handed on to the callee.
  pObject = nullptr;
  pMode = nullptr;
  return LuaReadArgsAtLeast<0, GameObject*, const char*>(L, &pObject, &pMode).pError;
}

} // namespace

int l_TerrainFlatten(lua_State* L)
{
  GameObject* pObject = nullptr;
  const char* pMode = nullptr;
  if (const char* pError = ReadObjectMode(L, pObject, pMode))
    return LuaFailFalse(L, "Pelgin::l_TerrainFlatten", pError);
  const char* pError = nullptr;
  // Two outcomes are kept apart: an error text is reported as a script error, while a plain false
  // without text is an ordinary answer and is returned silently.
  const bool bDone = TerrainFlatten(pObject, pMode, &pError);
  if (pError)
    return LuaFailFalse(L, "Pelgin::l_TerrainFlatten", pError);
  return LuaPushBool(L, bDone);
}

int l_TerrainFlattenPolygon(lua_State* L)
{
  constexpr const char* kName = "Pelgin::l_TerrainFlattenPolygon";
  const char* pError = nullptr;
  // The terrain is tested before the points are read. The order shows in the result: a missing
  // terrain returns false, unreadable points return through LuaFailNothing.
  if (!GetFlattenTerrain(&pError))
    return LuaFailFalse(L, kName, pError);
  std::vector<Point> points;
  if ((pError = LuaGetPointVector(L, 1, &points)))
    return LuaFailNothing(L, kName, pError);
  TerrainFlattenPolygon(points, &pError);
  // Success returns no values at all, so a script sees false only on failure.
  return pError ? LuaFailFalse(L, kName, pError) : 0;
}

// The shape of the result carries the outcome. No terrain gives false; a found height gives the
// height and, if set, the diversion; otherwise come false, a height to show and possibly true.
int l_GetPlaceZFlattening(lua_State* L)
{
  GameObject* pObject = nullptr;
  const char* pError = LuaReadArgs<GameObject*>(L, &pObject).pError;
  if ((pError = NeedObject(pError, pObject)))
    return LuaFailFalse(L, "Pelgin::l_GetPlaceZFlattening", pError);
  const PlaceZResult r = GetPlaceZFlattening(pObject);
  if (!r.bTerrain)
    return LuaPushBool(L, false);
  if (r.bFound) {
    LuaPushInt(L, r.nHeight);
    // The 1 counts the height pushed just before, and LuaPushInt adds its own count.
    return r.bDiversion ? 1 + LuaPushInt(L, r.nDiversion) : 1;
  }
  LuaPushBool(L, false);
  LuaPushInt(L, r.nHeight);
  // The third value is pushed only when it is true, so scripts see nil in its place otherwise.
  return r.bNotOverOcean ? 2 + LuaPushBool(L, true) : 2;
}

int l_IsTerrainTypeUnder(lua_State* L)
{
  GameObject* pObject = nullptr;
  std::vector<int> types;
  const char* pError = LuaReadArgs<GameObject*, std::vector<int>>(L, &pObject, &types).pError;
  if ((pError = NeedObject(pError, pObject)))
    return LuaFailFalse(L, "Pelgin::l_IsTerrainTypeUnder", pError);
  return LuaPushBool(L, IsTerrainTypeUnder(pObject, types));
}

int l_HasWaterAround(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nDistance = 0, nStep = 0, nAngleStep = 0;
  const char* pError =
      LuaReadArgs<GameObject*, int32_t, int32_t, int32_t>(L, &pObject, &nDistance, &nStep, &nAngleStep).pError;
  // A step of 0 or below is refused before the search starts, and only if no earlier error stands.
  // The distance goes through as read.
  if (!(pError = NeedObject(pError, pObject)) && (nStep <= 0 || nAngleStep <= 0))
    pError = "step and angle step must be positive";
  if (pError)
    return LuaFailFalse(L, "Pelgin::l_HasWaterAround", pError);
  return LuaPushBool(L, HasWaterAround(pObject, nDistance, nStep, nAngleStep));
}

// Success and failure both return a list, so the result can be walked either way.
int l_GetWalkablePlaceObjects(lua_State* L)
{
  std::vector<GameObject*> objects;
  int32_t nGrow = 0;
  if (const char* pError = LuaReadArgs<std::vector<GameObject*>, int32_t>(L, &objects, &nGrow).pError)
    return PlacementLua::FailEmptyList(L, "Pelgin::l_GetWalkablePlaceObjects", pError);
  return PlacementLua::PushList(L, GetWalkablePlaceObjects(objects, nGrow));
}

int l_GetRelativeSurfacesPoly(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nMask = 0, nGrow = 0;
  const char* pError = LuaReadArgs<GameObject*, int32_t, int32_t>(L, &pObject, &nMask, &nGrow).pError;
  if ((pError = NeedObject(pError, pObject)))
    return LuaFailFalse(L, "Pelgin::l_GetRelativeSurfacesPoly", pError);
  Polygon poly;
  // Having no outline is an ordinary answer: false is returned without a script error and poly is
  // not used.
  if (!GetRelativeSurfacesPoly(pObject, nMask, nGrow, poly))
    return LuaPushBool(L, false);
  return LuaPushPointVector(L, poly);
}

// Scripts have to tell four results apart: nil for unreadable arguments, false for a reported
// failure, true for a blocked road, and otherwise a text or nothing.
int l_RoadSmoothTerrain(lua_State* L)
{
  constexpr const char* kName = "Pelgin::l_RoadSmoothTerrain";
  GameObject* pRoad = nullptr;
  const char* pMode = nullptr;
  if (const char* pError = ReadObjectMode(L, pRoad, pMode))
    return LuaFailNil(L, kName, pError);
  const char* pError = nullptr;
  int32_t nResult = rrDone;
  bool bBlocked = false;
  if (!RoadSmoothTerrain(pRoad, pMode, &pError, nResult, bBlocked))
    return LuaFailFalse(L, kName, pError);
  // Here true means blocked, not success. It is tested before the result text, so a blocked road
  // never returns a text.
  if (bBlocked)
    return LuaPushBool(L, true);
  // A result code without a text ends the call with no values.
  const char* pText = RoadResultText(nResult);
  if (!pText)
    return 0;
  lua_pushstring(L, pText);
  return 1;
}

int l_CrossroadSmoothTerrain(lua_State* L)
{
  constexpr const char* kName = "Pelgin::l_CrossroadSmoothTerrain";
  GameObject* pCrossroad = nullptr;
  const char* pMode = nullptr;
  if (const char* pError = ReadObjectMode(L, pCrossroad, pMode))
    return LuaFailNil(L, kName, pError);
  const char* pError = nullptr;
  // A false return is reported with its text, while success gives the script no value.
  if (!CrossroadSmoothTerrain(pCrossroad, pMode, &pError))
    return LuaFailFalse(L, kName, pError);
  return 0;
}

} // namespace Pelgin
