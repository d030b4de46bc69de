// Setting an object down on the ground with its whole body: a footprint of
// the object (the positions of its spots of one type, or four corners round
// its position), optionally slid onto passable land, the orientation tilted
// to the walkable surface under the footprint, and the position lowered so
// that the object neither floats nor sinks in too deep.
//
// Rules: script thread, under the game lock; reads the object, its entity,
// the land pass grid and the walkable heights.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"

namespace Pelgin {

class GameObject;
class Terrain;

constexpr int32_t kMaxFootprintPoints = 10;

// Where the object goes and how it is turned: an axis of length 4096 and an
// angle in arc-minutes.
struct GroundPlacement
{
  Corvel::Point pos;
  Corvel::Point axis{0, 0, 4096};
  int32_t nAngle = 0;
};

// The object's placement on the ground for its spots of nSpotType; pTarget,
// when given, is where the footprint's centroid goes; bSlide moves the
// footprint onto passable land first. False for no object or one that is not
// placed.
bool FitToGround(const Terrain& terrain, const GameObject* pObject, int32_t nSpotType, const Corvel::Point* pTarget,
                 bool bSlide, GroundPlacement& out);

// The footprint of the object turned to the heading, its points in pPoints
// and its centroid; outPos is the object's visual position moved like the
// footprint. Returns the point count, 0 when the object cannot be placed.
int32_t GetGroundFootprint(const GameObject* pObject, int32_t nSpotType, const Corvel::Point* pTarget,
                           int32_t nHeading, Corvel::Point& outPos, Corvel::Point& outCentroid,
                           Corvel::Point (&points)[kMaxFootprintPoints]);

// True when every point moved by the offset stands on passable land for
// pathfinding profile 0; an empty list passes.
bool ArePointsPassable(const Terrain& terrain, const Corvel::Point* pPoints, int32_t nCount,
                       const Corvel::Point& offset);

// The offset that puts every point on passable land: none when they already
// are, else the first of eight directions on growing radii 20, 40, ... up to
// the first multiple of 20 above nMaxRadius. False when none does.
bool FindPassableOffset(const Terrain& terrain, Corvel::Point& outOffset, const Corvel::Point* pPoints,
                        int32_t nCount, int32_t nMaxRadius);

// Finds a passable offset for the footprint, pulling its points 20 units
// toward the centre at a time while none is found; the points are changed in
// place and outOffset is (0, 0, 0) when they end on the centre.
void ShrinkToPassable(const Terrain& terrain, Corvel::Point& outOffset, Corvel::Point* pPoints, int32_t nCount,
                      const Corvel::Point& centre);

} // namespace Pelgin
