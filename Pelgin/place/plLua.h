// The placement functions of the scripts: footprints, intersections,
// surface and terrain queries, flattening, placement height, road smoothing
// and spline cutting, registered as globals by the product's application.
//
// Rules: script thread, under the global game lock. A function that cannot
// read its arguments reports "Pelgin::l_<name>: <reader's text>" as a script
// error (the script goes on) and returns its neutral result; nothing in the
// world changes then.
#pragma once

struct lua_State;
struct luaL_Reg;

namespace Pelgin {

// The 23 functions in registration order, ended by a null entry.
const luaL_Reg* GetPlacementFunctions();
// Sets every function of the table as a global of its name.
void RegisterPlacementFunctions(lua_State* L);

} // namespace Pelgin
