// The path functions of the script table "pf" and the path states of
// "const": routes asked of the current realm's A* pathfinder, the path a
// game object walks, and reachability of points.
//
// Rules: script thread under the game lock. A failing argument is reported
// and the function returns its failure value; without a current realm the
// route functions report "pRealm != 0".
#pragma once

#include <span>

struct lua_State;
struct luaL_Reg;

namespace Pelgin {

// Adds the functions to the global table "pf", making it when absent.
void AddPathFunctions(lua_State* L, std::span<const luaL_Reg> functions);

// Adds the functions to "pf" (made when absent) and the states to "const".
void RegisterPathLua(lua_State* L);

} // namespace Pelgin
