// The BS3_ script functions over cubic splines of four control points.
// Script thread, under the game lock.
#pragma once

struct lua_State;

namespace Vistra {

void RegisterSplineFunctions(lua_State* L);

} // namespace Vistra
