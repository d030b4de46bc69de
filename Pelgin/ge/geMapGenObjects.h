// Object placement for map generation on the current realm: the objects are
// ordinary game objects of the realm's map, made from the object pool and
// placed through the usual setters (so the realm's batch and surfaces hear
// of them). Script thread, under the global game lock.
#pragma once

#include "Pelgin/mapgen/mgWorld.h"

namespace Pelgin {

class RealmMapGenObjects : public IMapGenObjects
{
public:
  GameObject* PlacePrefabObject(const ClassRecord& cls, const Corvel::Point& axis, int32_t nAngle, int32_t nScale,
                                const Corvel::Point& pos) override;
  GameObject* PlaceOrientedObject(const ClassRecord& cls, const Corvel::Point& pos, const Corvel::Point& axis,
                                  int32_t nAngle) override;
  void GetSpotPositions(GameObject* pObject, const char* pSpotType, std::vector<Corvel::Point>& out) override;
  void SetPos(GameObject* pObject, const Corvel::Point& pos) override;
  void SetScale(GameObject* pObject, int32_t nScale) override;
  Corvel::Point GetVisualPos(GameObject* pObject) override;
};

// The one placement the realm lends map generation while it is current.
RealmMapGenObjects& GetRealmMapGenObjects();

// A point of the object's own frame (its entity's units) in the world, as
// the object is seen now: mirrored, scaled, turned by its axis and angle and
// moved to its visual position. A local z of InvalidZ counts as 0; an
// object seen on the ground (visual z InvalidZ) gives InvalidZ.
Corvel::Point ObjectPointToWorld(const GameObject& object, const Corvel::Point& local);

} // namespace Pelgin
