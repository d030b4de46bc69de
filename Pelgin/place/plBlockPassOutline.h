// Outlines of 3D block-pass structures: the plan hull of the parts of an
// object's block-pass surfaces that stand on or above the ground (terrain
// or water), kept in one process-wide store so each object's outline is
// computed once per world. The build shape of a cf3DBlockPass class uses the
// outline as its build polygon.
//
// Rules: script thread. The store holds at most kMaxOutlinePoints points;
// an outline that does not fit entirely is not kept. A terrain with another
// serial empties the store and clears the outline reference of every object
// that had one. An object's outline is not renewed when it moves.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"

namespace Pelgin {

class GameObject;
class SpanRaster;
class Terrain;

constexpr int32_t kMaxOutlinePoints = 20000;

// The points kept for one object's outline while it is computed.
struct OutlineCollector
{
  GameObject* pObject = nullptr;
  std::vector<Corvel::Point> points;
};

// The object's outline points [pFirst, pEnd) in the store; false when it
// has none (no block-pass surfaces, nothing above the ground, a full store).
bool GetBlockPassOutline(Terrain& terrain, GameObject* pObject, const Corvel::Point*& pFirst,
                         const Corvel::Point*& pEnd);
bool ComputeBlockPassOutline(Terrain& terrain, GameObject* pObject, const Corvel::Point*& pFirst,
                             const Corvel::Point*& pEnd);
// The 75-unit raster, sized to rows and columns of pass-cell vertices.
SpanRaster& GetPassCellRaster();
void ResetPassCellRaster(int32_t nRows, int32_t nColumns);
void RasterizeBlockPassTriangles(const Corvel::Point* pTriangles, int32_t nCount, OutlineCollector& collector);
// Keeps the raster's border vertices whose plane height is at or above the
// ground; a triangle wholly at or below the ground keeps nothing.
bool SampleBlockPassTriangle(const Corvel::Point* pTriangle, OutlineCollector& collector);
void StoreBlockPassOutline(OutlineCollector& collector);

// The store (tests read and pad it).
std::vector<Corvel::Point>& GetBlockPassOutlineStore();
// Empties the store and clears the references of the objects it served;
// the next use starts afresh as on a new terrain.
void ResetBlockPassOutlines();

} // namespace Pelgin
