// What game objects need of the world around them: the current realm's
// object map and its ground, and the render, surface and sound
// services that other subsystems provide. Each owner fills its entry when it
// exists; an empty entry gives the fallback named beside it. Without a realm
// there is no map and every ground height is unknown (InvalidZ).
// Filled and read on the script thread under the global game lock; the
// render thread reads the map entry without it (see GetRealmMap).
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crShared.h"

namespace Pelgin {

class GameObject;
class IMap;

struct WorldLinks
{
  // The current realm's object map; null while there is no realm.
  Corvel::Shared<IMap*> pMap{nullptr};
  // Terrain, water and walkable-surface heights under a point. Empty: InvalidZ.
  int32_t (*pfnTerrainHeight)(const Corvel::Point& p) = nullptr;
  int32_t (*pfnWaterHeight)(const Corvel::Point& p) = nullptr;
  int32_t (*pfnWalkableHeight)(const Corvel::Point& p) = nullptr;
  // Drops the object's entry from the object-surfaces cache. Empty: nothing.
  void (*pfnForgetSurfaces)(GameObject* pObject) = nullptr;
  // The render side forgets the object. Empty: nothing.
  void (*pfnForgetRender)(GameObject* pObject) = nullptr;
  // The object left the world (itself and each attached object); the
  // renderer lets go of what it kept about it. Empty: nothing.
  void (*pfnObjectRemoved)(GameObject* pObject) = nullptr;
  // A light object is being made: the renderer gives its light a slot at
  // once. Empty: the light registers when a frame first meets it.
  void (*pfnLightMade)(GameObject* pObject) = nullptr;
  // Marks the scene-culler cell of the object dirty. Empty: nothing.
  void (*pfnMarkCullerCell)(GameObject* pObject) = nullptr;
  // Releases the object's sound emitters. Empty: nothing.
  void (*pfnReleaseSounds)(GameObject* pObject) = nullptr;
  // The first hit of a ray with the object's surfaces: the segment from a
  // to b, or (bSegment clear) the ray from a along b. Empty: no hit.
  bool (*pfnIntersectRayObject)(GameObject* pObject, const Corvel::Point& a, const Corvel::Point& b, bool bSegment,
                                Corvel::Point& hit) = nullptr;
};

WorldLinks& GetWorldLinks();

// The current realm's object map, or null. Any thread may test it; the map is
// used only under the game lock, which its owner holds while it deletes it.
inline IMap* GetRealmMap() { return GetWorldLinks().pMap; }

} // namespace Pelgin
