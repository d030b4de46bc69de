// Making and ending game objects: every object is born here (or read from a
// save) and ends through GameObject::Done. Script thread, under the global
// game lock; the realm's batch gathers the box changes of each operation.
#pragma once

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/ge/geHandleManager.h"

namespace Pelgin {

class GameObject;
struct ClassRecord;

// An object of a known class at the position; null when the pool is empty
// or the class is unknown.
GameObject* CreateObject(Corvel::StrID className, const Corvel::Point& pos);
// Where and how an object made by CreateObjectPlaced stands and looks.
struct ObjectPlacement
{
  Corvel::Point pos;              // on the map; z InvalidZ = on the ground
  Corvel::Point axis{0, 0, 4096}; // tilt axis as SetAxis takes it
  int32_t nAngle = 0;             // arc-minutes, as SetAngle takes it
  uint32_t uColor = 0x646464;     // colour bytes of the colour modifier
  uint32_t uGameFlags = 0;        // set last, as SetFlags sets them
};
// An object of the class made at the placement's spot and then, on its own
// clock, SetPos, SetAxisAndAngle, SetColorModifier and SetFlags as the
// placement says, except that it enters its cell with all its enumeration
// flags (the minimap and billboards hear of it as of a move there). Where
// the class, its entity and the map need none of the setters' side work,
// the record is written while it is made; otherwise through those calls.
// Null when the pool is empty or the class is null.
GameObject* CreateObjectPlaced(ClassRecord* pClass, const ObjectPlacement& placement);
// As CreateObject, or, for a class that names a template class, an object
// of that class which the template's script "SetTemplateOf" then shapes.
GameObject* CreateObjectWithTemplate(Corvel::StrID className, const Corvel::Point& pos);
// A particle object of the class (null: "ParSystem") playing the system.
GameObject* CreateParticleObject(const char* pClass, Corvel::StrID particles);
// Done for a live handle; nothing for a stale or null one.
void DoneObjectByHandle(Handle h);

class Entity;

// After a change of the parent's entity the children still hold spot
// indices of the old one: each is matched by its spot's name to the new
// entity (the state's first spot when the name is not there), then the
// children are fitted as after a change of state.
void RefitAttachesAfterEntityChange(GameObject& parent, Entity* pOld);

// Around a reload of every entity: objects with an entity of their own
// keep its name while the entities are replaced (their pointers are
// dropped), then take the entity of that name anew.
void DetachObjectEntities();
void ReattachObjectEntities();

} // namespace Pelgin
