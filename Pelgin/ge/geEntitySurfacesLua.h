// What scripts may ask an entity about its surfaces: whether it carries some
// types, the surfaces radius of a state, the rectangle around the surfaces
// of one type and those surfaces as box halves. The entity argument is an
// entity name or a game object (its entity), so the same functions serve as
// object methods. Script thread, under g_GameLock.
#pragma once

struct lua_State;
struct luaL_Reg;

namespace Pelgin {

int l_HasSurfaces(lua_State* L);
int l_GetSurfacesRadius(lua_State* L);
int l_GetSurfacesConvexBounds(lua_State* L);
int l_GetSurfacesAsBoxes(lua_State* L);

// The functions above as (script name, function) pairs ending in two nulls,
// for the globals and for the game objects' method table.
const luaL_Reg* GetEntitySurfaceFunctions();
// Registers them as globals.
void RegisterEntitySurfaceFunctions(lua_State* L);

} // namespace Pelgin
