// What scripts may ask an entity about its surfaces: whether it carries some
// types, the surfaces radius of a state, the rectangle around the surfaces
// of one type and those surfaces as box halves. The entity argument is an
// entity name or a game object (its entity), so the same functions serve as
// object methods. Also what scripts do with a placed object's surfaces and
// the water passability tests. Script thread, under g_GameLock.
#pragma once

struct lua_State;
struct luaL_Reg;

namespace Pelgin {

int l_HasSurfaces(lua_State* L);
int l_GetSurfacesRadius(lua_State* L);
int l_GetSurfacesConvexBounds(lua_State* L);
int l_GetSurfacesAsBoxes(lua_State* L);

// A placed object's surfaces: into the pass grids, announced as changed to
// the realm (optionally grown by a margin point), painting a terrain type,
// restoring the base type under its terrain surfaces. Methods only.
int l_ApplySurfaces(lua_State* L);
int l_InvalidateSurfaces(lua_State* L);
int l_SetSurfacesTerrainType(lua_State* L);
int l_RestoreTerrainTexture(lua_State* L);
// Water passability of a point's pass cell and along a line of pass cells
// (the forced-passable cells pass too); false, after a report, without a world.
int l_IsPassableOnWater(lua_State* L);
int l_LinePassableOnWater(lua_State* L);

// The shared functions (the entity questions and the water tests) as
// (script name, function) pairs ending in two nulls, for the globals and
// for the game objects' method table.
const luaL_Reg* GetEntitySurfaceFunctions();
// The object surface functions of the method table only.
const luaL_Reg* GetObjectSurfaceMethods();
// Registers the shared functions as globals.
void RegisterEntitySurfaceFunctions(lua_State* L);

} // namespace Pelgin
