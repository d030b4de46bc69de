// The general script functions over the pass grids: the sliced exit search
// "BestDirToRectEdges" with its worker type, the summon point, the
// passability hull, terrain lowering, one pass cell's rebuild and turning
// an object. Registered with the second engine list.
#pragma once

struct lua_State;

namespace Pelgin {

// The registry name of the worker type's metatable.
extern const char g_BestDirTypeName[];

int l_BestDirToRectEdges(lua_State* L);
int l_GetMetaOfDirToRectEdges(lua_State* L);
// The worker's methods "Process" and "__gc".
int l_BestDirProcess(lua_State* L);
int l_BestDirGc(lua_State* L);
int l_GetSummonPt(lua_State* L);
int l_DebugSetBlockPassPos(lua_State* L);
int l_LowerTerrain(lua_State* L);
int l_PassabilityConvexHull(lua_State* L);
int l_CheckSetWalkState(lua_State* L);
int l_SetOrientaionTo(lua_State* L);

} // namespace Pelgin
