// The placement table and the shared result helpers; the small functions
// that need nothing of the world: spline cutting and DetectRenderSettings.
#include "Pelgin/place/plLua.h"

#include "Corvel/core/crSpline.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/place/plLuaInternal.h"

namespace Pelgin {

namespace PlacementLua {

// Callers compare nothing against this text; it is only reported. The extern declaration in
// plLuaInternal.h gives the const array external linkage, without which the other placement files
// could not link to it.
const char kNoObject[] = "game object expected, got false";

// A failed call still returns one list, the same shape as a successful one, so a script can walk
// the result without testing for nil.
int FailEmptyList(lua_State* L, const char* pFunction, const char* pError)
{
  LuaReportFuncError(L, pFunction, pError);
  return PushList(L, {});
}

// The 1 is the Lua result count, so a script function can return this call directly.
int PushList(lua_State* L, const std::vector<GameObject*>& objects)
{
  LuaPushObjList(L, objects);
  return 1;
}

} // namespace PlacementLua

namespace {

constexpr const char* kCutSpline = "Pelgin::l_RoadSpline_CutSpline";

// luaL_register walks the rows until it meets a null name, so new rows go above the last one. The
// string is the global name that scripts call, and the function needs a declaration in
// plLuaInternal.h.
const luaL_Reg s_Functions[] = {
    {"IsIntersect", &l_IsIntersect},
    {"GetIntersections", &l_GetIntersections},
    {"GetBuildingSurfacesDist", &l_GetBuildingSurfacesDist},
    {"GetCompositeIntersections", &l_GetCompositeIntersections},
    {"IntersectObjectWithSpline", &l_IntersectObjectWithSpline},
    {"IntersectObjectWithPoly", &l_IntersectObjectWithPoly},
    {"SetGridValueForBuildSurface", &l_SetGridValueForBuildSurface},
    {"GetWalkablePlaceObjects", &l_GetWalkablePlaceObjects},
    {"GetBorderBuildPoints", &l_GetBorderBuildPoints},
    {"GetBuildBox", &l_GetBuildBox},
    {"GetBuildCenter", &l_GetBuildCenter},
    {"GetBuildBoxClass", &l_GetBuildBoxClass},
    {"IsPointInsideObject", &l_IsPointInsideObject},
    {"TerrainFlatten", &l_TerrainFlatten},
    {"TerrainFlattenPolygon", &l_TerrainFlattenPolygon},
    {"GetPlaceZFlattening", &l_GetPlaceZFlattening},
    {"IsTerrainTypeUnder", &l_IsTerrainTypeUnder},
    {"HasWaterAround", &l_HasWaterAround},
    {"RoadSmoothTerrain", &l_RoadSmoothTerrain},
    {"CrossroadSmoothTerrain", &l_CrossroadSmoothTerrain},
    {"GetRelativeSurfacesPoly", &l_GetRelativeSurfacesPoly},
    {"DetectRenderSettings", &l_DetectRenderSettings},
    {"RoadSpline_CutSpline", &l_RoadSpline_CutSpline},
    {nullptr, nullptr},
};

// The four control points of the table at index 1; null or the failure's text.
const char* ReadControlPoints(lua_State* L, Corvel::Spline& s)
{
  // This test has to come first, because lua_rawgeti below requires a table at index 1.
  if (!lua_istable(L, 1))
    return "lua_istable(L, 1)";
  if (lua_objlen(L, 1) != 4)
    return "luaL_getn(L, 1) == 4";
  for (int i = 0; i < 4; ++i) {
    lua_rawgeti(L, 1, i + 1);
    const char* pError = LuaGetPoint(L, -1, &s.p[i]);
    // The element is popped before the error is looked at, so the early return leaves no stray
    // element on the stack.
    lua_pop(L, 1);
    if (pError)
      return "point";
  }
  return nullptr;
}

} // namespace

const luaL_Reg* GetPlacementFunctions() { return s_Functions; }

void RegisterPlacementFunctions(lua_State* L)
{
  // With a null library name luaL_register fills the table on top of the stack, so the globals
  // table is pushed for it and popped again afterwards.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  luaL_register(L, nullptr, s_Functions);
  lua_pop(L, 1);
}

int l_DetectRenderSettings(lua_State*) { return 0; }

// A missing height leaves every computed point of both halves without one.
int l_RoadSpline_CutSpline(lua_State* L)
{
  Corvel::Spline s;
  if (const char* pError = ReadControlPoints(L, s))
    return LuaFailFalse(L, kCutSpline, pError);
  // The cut position comes in 4096ths of the parameter range: 1024 gives 0.25. A missing or
  // non-numeric argument cuts at 0.5.
  const float t = lua_isnumber(L, 2) ? float(lua_tonumber(L, 2) / 4096.0) : 0.5f;
  Corvel::Spline first, second;
  Corvel::BS3_CutSpline(s, &first, &second, t);
  // The push order fixes the script's result order: the first half, then the second.
  LuaPushPointArray(L, first.p, 4);
  LuaPushPointArray(L, second.p, 4);
  return 2;
}

} // namespace Pelgin
