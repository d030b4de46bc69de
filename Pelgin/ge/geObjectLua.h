// The scripts' interface to game objects: the global functions, the method
// table "g_CObjectFuncs" (methods and the functions shared with the globals),
// the collection table "g_CollectionFuncs", the table "EntitySurfaces" and
// the flag constants in "const". Each function reads its arguments with the
// typed readers; a failure is reported as "<qualified name>: <reason>" and
// the function returns its error result, and the script goes on. A method
// given no object reports the same way. Script thread, under the global game lock.
#pragma once

#include <cstdint>
#include <string>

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

// The collection the editor keeps locked; 0 = none. The editor installs
// hooks that keep it in its own state; without them one value serves the run.
int32_t GetLockedCollection();
void SetLockedCollection(int32_t nIndex);
struct CollectionLockHooks
{
  int32_t (*pfnGet)() = nullptr;
  void (*pfnSet)(int32_t nIndex) = nullptr;
};
void SetCollectionLockHooks(const CollectionLockHooks& hooks);

// The seven object-query globals (GetObjects, FilterObjects, CountObjects,
// FindMinObject, ForEach, FindNearest, GetObjectsFromDragRect).
void RegisterObjectQueryFunctions(lua_State* L);

// The map text of every permanent engine object of the current map: one
// PlaceAndInit3 line per object with its follow-up setters; running the
// text places them again. The header alone without a map.
std::string DumpObjPropsForSave();

} // namespace Pelgin
