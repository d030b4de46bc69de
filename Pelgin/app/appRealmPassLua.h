// The realm-wide pathfinding globals of the scripts: the loaded map's name
// and box, the walking distance between two points, destination-lock tests
// and the searches for the nearest passable or lockable point.
//
// Rules: script thread under the game lock, on the current realm. A failing
// argument is reported as "Pelgin::l_<name>: <text>" and the function
// returns its failure value; without a realm the functions report
// "pRealm != 0" (GetMap answers nil instead).
#pragma once

struct lua_State;

namespace Pelgin {

// GetMap, GetMapBox, GetPathDistance, CanDestlock, GetPassablePointNearby,
// GetDestlockablePointNearby and GetDestlockablePointCone, as globals.
void RegisterRealmPassFunctions(lua_State* L);

} // namespace Pelgin
