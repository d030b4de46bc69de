// The scripts' object collision functions: unit moves against obstacles
// with slides (Collide, CollideUnits), moves over the land pass grid
// (CollidePF), teleport points, sphere and spheroid contacts, segment
// queries, the closest point on a surface, how far a point lies from an
// object's box, and float holders for a unit's fractional position.
//
// Rules: script thread, under the game lock. A bad argument is reported as
// a script error naming the function and answered with false, nil or the
// point (0, 0, 0) as each function says; a query that finds nothing
// returns no values.
#pragma once

struct lua_State;

namespace Pelgin {

// Registers the twenty global functions.
void RegisterObjectCollisionLua(lua_State* L);

} // namespace Pelgin
