// What picking asks of the world: walkable heights and ray walks, the map's
// size, candidate objects near the ray and their flags, ray tests against
// them, and object handles. The engine's answer is the current realm; tests
// put a small world of their own in its place.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crVector.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

class IPickWorld
{
public:
  virtual ~IPickWorld() = default;
  // Where the ray (world units) first meets a walkable surface or the ground.
  virtual bool WalkRay(const Corvel::Vec3F& origin, const Corvel::Vec3F& vec, Corvel::Vec3F& hit) = 0;
  virtual int32_t WalkableZ(int32_t x, int32_t y) = 0;
  // The map's width and height in world units (0 x 0 without a world).
  virtual Corvel::Point MapSize() = 0;
  virtual bool HasTerrainRenderer() = 0;
  // The largest bounding radius of the loaded entities, world units.
  virtual int32_t MaxEntityRadius() = 0;
  // The map's objects in the box, then those of its separate list.
  virtual void Candidates(const Corvel::Box& box, uint32_t uRequiredEnumFlags, std::vector<Pelgin::GameObject*>& out) = 0;
  // The terrain's own answer to the ray (the hit flag handed to object tests).
  virtual bool TerrainRay(const Corvel::Point& start, const Corvel::Point& vec) = 0;
  virtual bool RayObject(Pelgin::GameObject* p, const Corvel::Point& start, const Corvel::Point& vec, int32_t nTestMode,
                         bool bTerrainHit, Corvel::Point& hit) = 0;
  virtual uint32_t EnumFlags(Pelgin::GameObject* p) = 0;
  virtual uint32_t GameFlags(Pelgin::GameObject* p) = 0;
  virtual uint32_t ClassFlags(Pelgin::GameObject* p) = 0;
  virtual Pelgin::GameObject* Parent(Pelgin::GameObject* p) = 0;
  virtual uint32_t HandleOf(Pelgin::GameObject* p) = 0;
  // Null for a stale handle.
  virtual Pelgin::GameObject* Resolve(uint32_t uHandle) = 0;
};

IPickWorld& PickWorld();
// Null goes back to the current realm.
void SetPickWorld(IPickWorld* pWorld);

} // namespace Vistra
