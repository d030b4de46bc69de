// The blocked-vertex grid: one bit per height-grid vertex whose height may
// not change any more, because a building was flattened there, a building
// keeps the ground it stands on, or a road or crossroad runs over it. It is rebuilt from the objects of
// the world whenever a terrain with a new serial is met, and in between only
// accumulates what flattening and road smoothing set and clear. The area and
// triangle rasters of the placement code live here too, sized with the grid.
//
// Rules: script thread, under the global game lock; the grid, its terrain
// and the rasters are unguarded process-wide state. There is no grid before
// the first UpdateBlockedGrid.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crHierarchicalBitGrid.h"
#include "Pelgin/ge/geMapArea.h"

namespace Pelgin {

class GameObject;
class SpanRaster;
class Terrain;

using BlockedGrid = Corvel::HierarchicalBitGrid<32>;

// Collects every building and road of the map that is not done, in visiting order.
class BuildingsRoadsEnumer : public IMapEnum
{
public:
  int32_t Visit(GameObject* pObject) override;
  uint32_t GetAnyFlags() override;

  std::vector<GameObject*> m_Objects;
};

namespace TerrainFlattening {

// Null before the first rebuild.
BlockedGrid* GetBlockedGrid();
// The terrain the grid was built for (the flattening reads its heights).
Terrain* GetBlockedTerrain();
// The two 300-unit rasters: the area of one operation and one triangle.
SpanRaster& GetAreaRaster();
SpanRaster& GetTriangleRaster();

// Rebuilds the grid when the terrain's serial is not the one it was built
// for: the rasters sized to the height grid, then buildings that change the
// terrain height (their build surfaces), roads and crossroads blocked.
void UpdateBlockedGrid(Terrain& terrain);
// Sets or clears the bits under the road's strip (its width along its spline).
void BlockRoad(GameObject* pRoad, bool bValue);
// Sets or clears the bits of the crossroad's quadrilateral; nothing when its
// control points' hull has fewer than four corners.
void BlockCrossroad(GameObject* pCrossroad, bool bValue);
void CompactBlockedGrid();
// Sets or clears the bits of every row span in the raster's range.
void SetBlockedSpans(const SpanRaster& raster, bool bValue);
// The vertex's bit; vertices off the grid read as not blocked.
bool IsVertexBlocked(int32_t i, int32_t j);
// Frees the grid and forgets its terrain (world teardown, tests).
void ResetBlockedGrid();

} // namespace TerrainFlattening

} // namespace Pelgin
