// Collision tests of simple shapes with object volumes and the ground: a
// spheroid against an object's oriented collision box, a point's distance
// to that box, a spheroid against the objects around it with its push-out
// normal, and segments against the terrain and object surfaces.
//
// Rules: none of them changes objects. They run on the script thread, and
// the segment query also for the camera (its map walk takes a per-thread
// scratch list). A spheroid is a centre with a horizontal radius r and a
// vertical radius h; its bounding radius is max(r, h).
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"

namespace Pelgin {

class GameObject;

// The object's collision box in its own frame: its surfaces box (the
// entity state's box when that is a single point), y mirrored for a
// mirrored object, scaled, then grown by the growth point when given.
Corvel::Box GetObjectCollisionBox(GameObject* pObject, const Corvel::Point* pGrowth);

// Whether the spheroid (moving by the motion, when given) touches the
// object's box with the object at its predicted position (when given) or
// where it is seen now.
bool SpheroidTouchesObjectBox(GameObject* pObject, const Corvel::Point* pPredicted, const Corvel::Point& centre,
                              int32_t r, int32_t h, const Corvel::Point* pMotion);
// How far the calls of this thread got: all of them, and those that
// reached the per-face triangle test.
struct SpheroidBoxStats
{
  uint64_t uCalls = 0, uExact = 0;
};
SpheroidBoxStats& GetSpheroidBoxStats();

// The distance from the point to the box; 0 inside, 0x7fffffff when there
// is none (unplaced object, gap beyond 32 bits).
int32_t DistanceToObjectBox(GameObject* pObject, const Corvel::Point& point, const Corvel::Point* pPredicted,
                            const Corvel::Point* pGrowth);
// Appends the objects the spheroid touches (walkable ones too with the
// flag) and sets normal to the push-out direction, a 2D unit vector times
// 4096 with z InvalidZ ((0, 0, InvalidZ) without contacts).
void CollideSphereWithObjects(const Corvel::Point& centre, int32_t r, int32_t h, const Corvel::Point& direction,
                              std::vector<GameObject*>& objects, Corvel::Point& normal, bool bIncludeWalkable);
// Segments in pairs of points against the terrain, then the objects'
// collision and walk surfaces, in the mode (CollideSegmentsMode); results
// get one slot for mode Any, one per segment otherwise (kNoHit where none).
// count is the number of object hits. Needs at least two points.
bool CollideSegments(const std::vector<Corvel::Point>& points, int32_t nMode, int32_t& nCount,
                     std::vector<Corvel::Point>& results);

} // namespace Pelgin
