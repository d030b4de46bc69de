// Script globals that ask the current realm about getting around: which
// map is loaded and how big it is, how far a walk from one point to another
// is, whether a unit may lock a point as its stop, and where the closest
// open or lockable point lies.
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
