// Searches and edits on the realm's pass grids and terrain that the general
// script table offers: a summon point on free land, the blocked outline
// around a region, lowering the whole terrain with what stands on it, and
// turning an object toward a point or into its walk state.
//
// Rules: script thread only, under the game lock. The terrain is the
// caller's; none of these keeps it.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"

namespace Corvel {
class IRandomGenerator;
}

namespace Pelgin {

class GameObject;
class Realm;
class Terrain;

// An object to keep clear of: where it is seen and how far to keep away.
struct SummonObstacle
{
  Corvel::Point pos;
  int32_t nClearance = 0;
};

// The obstacle of an object with the margin added to its clearance radius.
SummonObstacle MakeSummonObstacle(const GameObject& object, int32_t nMargin);

// A random point within the radius on the +x, +y quarter of the centre that
// stands on land-passable ground (cells off the map are not) and keeps clear
// of every obstacle; draws from rnd. False after nAttempts rejections, and
// at once for a radius or attempts of 0 or less.
bool FindSummonPoint(const Terrain& terrain, Corvel::IRandomGenerator& rnd, const std::vector<SummonObstacle>& obstacles,
                     const Corvel::Point& centre, int32_t nRadius, int32_t nAttempts, Corvel::Point& out);

// The convex hull of the polygon and of the first blocked (or off-map)
// neighbour of every passing sample inside the box, sampled every nStep
// units (nStep above 0).
void PassabilityConvexHull(const Terrain& terrain, const Corvel::Box& box, const std::vector<Corvel::Point>& polygon,
                           int32_t nStep, uint32_t uMask, std::vector<Corvel::Point>& out);

// Both height maps lowered by the amount (held within 0..65535), ground
// objects' heights marked stale, every other object moved down with them,
// and the whole height map marked dirty.
void LowerTerrain(Realm& realm, int32_t nAmount);

// Turns the object toward the point at 4 ms per degree of the short way;
// nothing within 10 units of where it is seen.
void TurnTowards(GameObject& object, const Corvel::Point& target, int32_t nGameTime);

// Into the walk state unless already there, then no longer resting.
void EnterWalkState(GameObject& object);

} // namespace Pelgin
