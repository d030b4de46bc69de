// One road piece of a realm: a Bezier road between two ends or a crossroad
// of up to four roads, with its links, trim parameters and the tangents the
// last mesh build used at its ends; plus the small geometry the road code
// shares (end tangents, crossroad corners, walk surfaces).
//
// Rules: records live in the road system's table and are changed under the
// road lock; the helpers here take no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Pelgin/entity/entEntity.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

class RoadRenderObj;

// Flag bits of a road segment.
enum RoadSegmentFlag : uint32_t
{
  kRoadCrossroad = 1,   // a crossroad, not a spline road
  kRoadLinksDirty = 2,  // its links must be found again
  kRoadShapeDirty = 4,  // a neighbour changed: relink
  kRoadMeshDirty = 8,   // the render object rebuilds its mesh
};

// The point of no value, unlike a point without height.
constexpr Corvel::Point kRoadUnsetPoint{INT32_MIN, INT32_MIN, INT32_MIN};
constexpr int32_t kRoadDefaultSize = 1200; // width and tile length of a road without entity
constexpr int32_t kRoadParamEnd = 4096;

struct RoadLink
{
  int32_t nSegment = -1; // -1: none
  int32_t t = 0;         // spline parameter, 1/4096
};

struct RoadSegment
{
  Pelgin::GameObject* pObject = nullptr; // null: a free record
  RoadRenderObj* pRenderObj = nullptr;
  Corvel::Point endTangents[2] = {{0, 0, Corvel::InvalidZ}, {0, 0, Corvel::InvalidZ}};
  Corvel::Point endPoints[2] = {kRoadUnsetPoint, kRoadUnsetPoint};
  Corvel::Point points[4] = {{0, 0, Corvel::InvalidZ}, {0, 0, Corvel::InvalidZ}, {0, 0, Corvel::InvalidZ},
                             {0, 0, Corvel::InvalidZ}};
  uint32_t renderData[4] = {};
  int32_t nLength = 0; // arc length, world units
  // Spline: 0 the start (t0), 1 the end (t1). Crossroad: the first nLinkCount.
  RoadLink links[4];
  int32_t nLinkCount = 0;
  uint32_t uFlags = kRoadLinksDirty;

  // Back to the state of a fresh record (control points kept).
  void Init();
  bool IsCrossroad() const { return (uFlags & kRoadCrossroad) != 0; }
  int32_t T0() const { return links[0].t; }
  int32_t T1() const { return links[1].t; }
};

bool IsRoadUnsetPoint(const Corvel::Point& p);

// The inward tangent at the end of p: point 1 - point 0 when p lies on
// point 0 in x and y, else point 2 - point 3.
Corvel::Point RoadEndTangent(const RoadSegment& seg, const Corvel::Point& p);
// The same for the end nearer to p (point 3 on a tie).
Corvel::Point RoadNearestEndTangent(const Corvel::Point (&points)[4], const Corvel::Point& p);
// Spline: 0 or 1 when that end links the segment; crossroad: the used slot; else -1.
int32_t RoadLinkSlot(const RoadSegment& seg, int32_t nSegment);

// Width and tile length of the object's current state (world units): 1200
// each without an entity, 0 each when the entity lacks the state.
void GetRoadSize(Pelgin::GameObject* pObject, int32_t& nWidth, int32_t& nTile);

// The two corners of a crossroad a road leaving in direction d meets,
// the first left of d; false (outputs untouched) when fewer than two
// corners lie within reach.
bool RoadCornerPair(const RoadSegment& cross, const Corvel::Point& d, Corvel::Point& first, Corvel::Point& second);

// Terrain height at a point, world units; InvalidZ without a terrain.
using RoadHeightFn = int32_t (*)(int32_t x, int32_t y);
int32_t RoadGroundHeight(int32_t x, int32_t y);

// The walk strips of the piece, appended: 8 triangles for a crossroad,
// 32 for a spline road.
void BuildRoadWalkSurfaces(const RoadSegment& seg, std::vector<Pelgin::Entity::Surface>& out,
                           RoadHeightFn pfnHeight = RoadGroundHeight);

} // namespace Vistra
