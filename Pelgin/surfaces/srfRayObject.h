// Where a segment first meets one game object: its box, then its entity
// state's collision spheres, collision boxes and collision surfaces (or its
// walk surfaces), all in the object's own frame; a terrain-like state is
// met where the terrain is. The terrain in front of the object hides it.
//
// Rules: script thread, under the game lock. Nothing is reported: a
// missing entity, state or list simply gives no hit.
#pragma once

#include "Corvel/core/crPoint.h"

namespace Pelgin {

class GameObject;

// True when the segment start-end meets the object. hit is written once the
// segment passes the box test. With bWalk only walk surfaces count. When
// pTerrainHit is given it (and bTerrainHit) stand for the terrain's answer.
bool IntersectRayObject(GameObject* pObject, const Corvel::Point& start, const Corvel::Point& end, Corvel::Point& hit,
                        bool bWalk, const Corvel::Point* pTerrainHit = nullptr, bool bTerrainHit = false);

} // namespace Pelgin
