// Road meshes. Each spline road is cut into 20 slices of 3 vertices laid
// on the ground, easing into the corner points where it meets a crossroad;
// each crossroad is a 3 x 3 vertex grid spanned by its corners. Vertices are 20 bytes,
// positions in centimetres relative to the road's origin.
//
// Rules: the builder reads and writes the road system's segment (end
// tangents and points, the mesh flag); callers hold the road lock or know
// that the system is not being edited.
#pragma once

#include <cstdint>

namespace Vistra {

class RoadSystem;

#pragma pack(push, 1)
struct RoadVertex
{
  int16_t pos[4];   // cm relative to the origin, w = 1
  int16_t uv[2];    // along (1000 a tile), across 0 / 500 / 1000
  uint32_t color0;  // packed along direction
  uint32_t color1;  // packed across direction (a crossroad: its second edge)
};
#pragma pack(pop)
static_assert(sizeof(RoadVertex) == 20, "road vertices are 20 bytes");

constexpr int kRoadSamples = 20;
constexpr int kRoadVertices = 60;
constexpr int kCrossVertices = 9;
constexpr int kRoadIndices = 228;
constexpr int kCrossIndices = 24;

struct RoadMesh
{
  RoadVertex vertices[kRoadVertices] = {};
  int nVertices = 0;
  float origin[3] = {};     // metres; z 0 for a crossroad (its heights are absolute)
  float box[6] = {};        // min, max relative to the origin (spline roads)
  float sphere[4] = {};     // centre (0, 0, 0) and radius
  bool bCrossroad = false;
};

// Each component (clamped to -1..1) as (c + 1) * 127.5 into red, green, blue.
uint32_t PackNormalRGB(const float (&v)[3]);

// Builds the segment's mesh and clears its mesh flag; false (flag kept) when
// the segment has no object or its object names another segment.
bool BuildRoadMesh(RoadSystem& roads, int32_t nSegment, RoadMesh& out);

// The shared index lists: 19 rows of a 3-wide grid for roads, 2 for crossroads.
void FillRoadIndices(uint16_t (&out)[kRoadIndices]);
void FillCrossIndices(uint16_t (&out)[kCrossIndices]);

} // namespace Vistra
