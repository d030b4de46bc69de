// The minimap's developer script function: SaveMinimapLayer (file name)
// writes the object layer once a redraw of the whole map has been drawn.
#pragma once

struct lua_State;

namespace Vistra {

void RegisterMinimapFunctions(lua_State* L);

} // namespace Vistra
