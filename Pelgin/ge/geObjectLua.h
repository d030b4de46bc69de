// The scripts' interface to game objects: the global functions, the method
// table "g_CObjectFuncs" (methods and the functions shared with the globals),
// the collection table "g_CollectionFuncs", the table "EntitySurfaces" and
// the flag constants in "const". Each function reads its arguments with the
// typed readers; a failure is reported as "<qualified name>: <reason>" and
// the function returns its error result, and the script goes on. A method
// given no object reports the same way. Script thread, under the global game lock.
#pragma once

#include "Pelgin/ge/geHandleManager.h"

struct lua_State;

namespace Pelgin {

class GameObject;

// Registers every table and constant on the state; run once per state.
void RegisterGameObjectFunctions(lua_State* L);

// The object made by the latest PlaceAndInit3 of a known class, while it
// lives; the map text's follow-up lines act on it.
GameObject* GetLastPlacedObject();
// Forgets the last placed object and class (a new world).
void ResetPlacementState();

} // namespace Pelgin
