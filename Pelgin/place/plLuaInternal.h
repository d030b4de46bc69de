// What the files of the placement script functions share.
#pragma once

#include <vector>

#include "lua.hpp"

namespace Pelgin {

class GameObject;

int l_IsIntersect(lua_State* L);
int l_GetIntersections(lua_State* L);
int l_GetBuildingSurfacesDist(lua_State* L);
int l_GetCompositeIntersections(lua_State* L);
int l_IntersectObjectWithSpline(lua_State* L);
int l_IntersectObjectWithPoly(lua_State* L);
int l_SetGridValueForBuildSurface(lua_State* L);
int l_GetWalkablePlaceObjects(lua_State* L);
int l_GetBorderBuildPoints(lua_State* L);
int l_GetBuildBox(lua_State* L);
int l_GetBuildCenter(lua_State* L);
int l_GetBuildBoxClass(lua_State* L);
int l_IsPointInsideObject(lua_State* L);
int l_TerrainFlatten(lua_State* L);
int l_TerrainFlattenPolygon(lua_State* L);
int l_GetPlaceZFlattening(lua_State* L);
int l_IsTerrainTypeUnder(lua_State* L);
int l_HasWaterAround(lua_State* L);
int l_RoadSmoothTerrain(lua_State* L);
int l_CrossroadSmoothTerrain(lua_State* L);
int l_GetRelativeSurfacesPoly(lua_State* L);
int l_DetectRenderSettings(lua_State* L);
int l_RoadSpline_CutSpline(lua_State* L);

namespace PlacementLua {

// The text of an object argument given as false.
extern const char kNoObject[];

// Reports and pushes a new empty object list.
int FailEmptyList(lua_State* L, const char* pFunction, const char* pError);
int PushList(lua_State* L, const std::vector<GameObject*>& objects);

} // namespace PlacementLua

} // namespace Pelgin
