// The placement height: the origin height at which a building's ground
// surfaces cut into and fill under the terrain in balance, within the
// bounds its blocked vertices, its neighbours, its water spots and the map's
// water level allow, refused beyond the class's maximum height diversion.
// It only computes: neither the terrain nor the object changes.
//
// Rules: script thread, under the global game lock; uses the rasters and
// the blocked-vertex grid of plBlockedGrid.h. Heights are world units;
// 0x7fffffff and 0x80000000 stand for unbounded.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "Corvel/core/crPoint.h"

namespace Pelgin {

class GameObject;
class SpanRaster;
class Terrain;

constexpr int32_t kNoHeight = 0x7fffffff;
constexpr int32_t kLowest = int32_t(0x80000000);

// Height-grid vertices (column, row).
using VertexSet = std::set<std::pair<int32_t, int32_t>>;

// What the placement height answers.
struct PlaceZResult
{
  bool bTerrain = false;   // false: there is no terrain, nothing else holds
  bool bFound = false;     // nHeight is the chosen height, else the first answer is false
  int32_t nHeight = 0;     // the chosen height, or what comes after false
  int32_t nDiversion = 0;  // the larger of cut and fill (with bFound, or 0 on open ground)
  bool bDiversion = false; // nDiversion is an answer
  bool bNotOverOcean = false; // a water spot missed ocean water: a third answer, true
};

namespace TerrainFlattening {

// The water test of spot points. Mode 0: how many points lie under water
// (walkable height below the water); low becomes 0x80000000 for none,
// 0x7fffffff for more than half. Mode 1: every point must be over ocean
// water; low and high range the water depth above the points. False,
// writing nothing, for no points. Every out pointer may be null.
bool TestSpotHeights(const std::vector<Corvel::Point>& points, int32_t nMode, int32_t* pHeight, bool* pFlag,
                     int32_t* pLow, int32_t* pHigh);
// Empties the raster and draws the triangles' edges with end heights.
void RasterizeTrianglesWithHeights(SpanRaster& raster, const Corvel::Point* pTriangles, int32_t nCount);
// True when the tile starting at vertex (i, j) holds a pass cell (of its
// 4 x 4) forced impassable without also being forced passable.
bool IsTileForcedImpassable(const Terrain& terrain, int32_t i, int32_t j);
// 4 when a pass cell of a footprint tile is forced impassable, else 0.
int32_t IsFootprintForcedImpassable();
// Bounds [low, high] by the blocked vertices of the footprint: each may move
// down by the blocked tolerance (the entrance tolerance at doors), never up.
void BoundByBlockedVertices(int32_t& nLow, int32_t& nHigh, const VertexSet& doors);
// The mean editing height of the blocked vertices within n of the
// footprint but outside it; 0x7fffffff for none.
int32_t AverageBlockedNeighbourHeight(int32_t n);
// With a second raster: a the most the terrain stands over the second
// surfaces, b the most the first surfaces stand over the terrain, both
// moved by the offset. Without (null or empty): the largest cut a and fill b.
void MeasureCutAndFill(const SpanRaster* pSecond, int32_t nOffset, int32_t& a, int32_t& b);
// The offset search between two surfaces: halves the cut-fill difference
// into the offset, held in [low, high] - baseZ, for at most five steps.
// Returns the offset; a and b as last measured.
int32_t SearchOffset(int32_t nBaseZ, int32_t nLow, int32_t nHigh,
                     const std::function<void(int32_t nOffset, int32_t& a, int32_t& b)>& measure, int32_t& a,
                     int32_t& b);

} // namespace TerrainFlattening

PlaceZResult GetPlaceZFlattening(GameObject* pObject);

} // namespace Pelgin
