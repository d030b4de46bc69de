// The blocked-vertex grid: rebuilt per terrain serial from the buildings
// that keep their terrain and from roads and crossroads, which road
// smoothing also sets and clears through BlockRoad and BlockCrossroad.
#include "Pelgin/place/plBlockedGrid.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crSpline.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/place/plRoads.h"
#include "Pelgin/place/plSpanRaster.h"
#include "Pelgin/surfaces/srfSurfacesGrids.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::Point;

// Installed on the script thread; the render thread reads it too (see plRoads.h).
std::atomic<IRoadSystem*> s_pRoads{nullptr};

struct BlockedState
{
  std::unique_ptr<BlockedGrid> pGrid;
  Terrain* pTerrain = nullptr;
  int32_t nSerial = -1;
  SpanRaster area{Terrain::kHeightTile};
  SpanRaster triangle{Terrain::kHeightTile};
};

BlockedState& State()
{
  static BlockedState s_State;
  return s_State;
}

int32_t RoundUp32(int32_t n) { return (n + 31) & ~31; }

constexpr int32_t kDefaultRoadWidth = 1200;

void AddTriangleCorners(SpanRaster& raster, const Point* pTriangles, int32_t nCount)
{
  for (int32_t i = 0; i < nCount; ++i) {
    const Point* t = pTriangles + 3 * i;
    raster.AddEdgeCorners(t[0], t[1]);
    raster.AddEdgeCorners(t[0], t[2]);
    raster.AddEdgeCorners(t[1], t[2]);
  }
}

// The build surfaces of a building whose "change_terrain_height" is true.
void BlockBuilding(GameObject* pBuilding)
{
  if (!pBuilding->GetLuaBool("change_terrain_height"))
    return;
  GatheredSurfaces surfaces;
  GatherObjectSurfaces(pBuilding, surfaces, 1u << stBuild, false);
  if (surfaces.counts[stBuild] == 0)
    return;
  SpanRaster& area = State().area;
  area.Clear();
  AddTriangleCorners(area, surfaces.vertices[stBuild].data(), surfaces.counts[stBuild]);
  TerrainFlattening::SetBlockedSpans(area, true);
  area.Clear();
}

void BlockCollected(const std::vector<GameObject*>& objects)
{
  IRoadSystem* pRoads = s_pRoads.load();
  for (GameObject* pObject : objects) {
    if (!pObject)
      continue;
    if (pObject->GetEnumFlags() & efBuilding)
      BlockBuilding(pObject);
    else if (pRoads && pRoads->IsCrossroad(pObject))
      TerrainFlattening::BlockCrossroad(pObject, true);
    else if (pRoads)
      TerrainFlattening::BlockRoad(pObject, true);
  }
}

} // namespace

IRoadSystem* GetRoadSystem() { return s_pRoads.load(); }
void SetRoadSystem(IRoadSystem* pRoads) { s_pRoads.store(pRoads); }

int32_t GetRoadWidth(GameObject* pRoad)
{
  Entity* pEntity = pRoad->GetEntity();
  if (!pEntity)
    return kDefaultRoadWidth;
  int32_t nWidth = 0, nDepth = 0;
  pEntity->GetStateSize(pRoad->m_state, nWidth, nDepth);
  return nWidth;
}

bool GetRoadControlPoints(GameObject* pRoad, Point (&points)[4], bool bHeights)
{
  IRoadSystem* pRoads = s_pRoads.load();
  if (!pRoads || !pRoads->GetControlPoints(pRoad, points))
    return false;
  for (Point& p : points)
    if (!bHeights)
      p.z = Corvel::InvalidZ;
  return true;
}

int32_t BuildingsRoadsEnumer::Visit(GameObject* pObject)
{
  if (!(pObject->GetGameFlags() & gofWaitingGC))
    m_Objects.push_back(pObject);
  return kContinue;
}

uint32_t BuildingsRoadsEnumer::GetAnyFlags() { return efBuilding | efRoad; }

namespace TerrainFlattening {

BlockedGrid* GetBlockedGrid() { return State().pGrid.get(); }
Terrain* GetBlockedTerrain() { return State().pTerrain; }
SpanRaster& GetAreaRaster() { return State().area; }
SpanRaster& GetTriangleRaster() { return State().triangle; }

void UpdateBlockedGrid(Terrain& terrain)
{
  BlockedState& s = State();
  if (s.pTerrain == &terrain && s.nSerial == terrain.m_nSerial && s.pGrid)
    return;
  s.pTerrain = &terrain;
  s.nSerial = terrain.m_nSerial;
  s.area.Resize(terrain.m_nHeightMapHeight, terrain.m_nHeightMapWidth);
  s.triangle.Resize(terrain.m_nHeightMapHeight, terrain.m_nHeightMapWidth);
  s.pGrid = std::make_unique<BlockedGrid>(uint32_t(RoundUp32(terrain.m_nHeightMapWidth)),
                                          uint32_t(RoundUp32(terrain.m_nHeightMapHeight)), false, "blocked vertices");
  if (s.pGrid->IsEmpty()) {
    s.pGrid.reset();
    return;
  }
  Realm* pRealm = GetRealm();
  if (pRealm && pRealm->GetMap() && pRealm->GetTerrain() == &terrain) {
    BuildingsRoadsEnumer collect;
    collect.m_Objects.reserve(10);
    pRealm->GetMap()->EnumAllObjects(collect);
    BlockCollected(collect.m_Objects);
  }
  CompactBlockedGrid();
}

void BlockRoad(GameObject* pRoad, bool bValue)
{
  Point points[4];
  if (!GetBlockedGrid() || pRoad->m_renderKind != rkRoad || !GetRoadControlPoints(pRoad, points, false))
    return;
  Corvel::Spline spline{{points[0], points[1], points[2], points[3]}};
  SpanRaster& area = State().area;
  RasterizeSplineStrip(area, spline, GetRoadWidth(pRoad), [&](int32_t, int32_t) {
    SetBlockedSpans(area, bValue);
    return true;
  });
}

void BlockCrossroad(GameObject* pCrossroad, bool bValue)
{
  Point points[4];
  if (!GetBlockedGrid() || !GetRoadControlPoints(pCrossroad, points, false))
    return;
  std::vector<Point> hull;
  Corvel::ConvexHull2D(points, 4, hull);
  if (hull.size() < 4)
    return;
  const Point triangles[6] = {hull[0], hull[1], hull[2], hull[0], hull[2], hull[3]};
  SpanRaster& area = State().area;
  area.Clear();
  AddTriangleCorners(area, triangles, 2);
  SetBlockedSpans(area, bValue);
}

void CompactBlockedGrid()
{
  if (BlockedGrid* pGrid = GetBlockedGrid())
    pGrid->Compact();
}

void SetBlockedSpans(const SpanRaster& raster, bool bValue)
{
  BlockedGrid* pGrid = GetBlockedGrid();
  if (!pGrid)
    return;
  raster.ForEachRow([&](const SpanRaster::Row& row) {
    if (uint32_t(row.j) < pGrid->GetHeight())
      pGrid->SetRowSpan(bValue, uint32_t(row.nMin), std::min(uint32_t(row.nMax), pGrid->GetWidth() - 1),
                        uint32_t(row.j));
  });
}

bool IsVertexBlocked(int32_t i, int32_t j)
{
  const BlockedGrid* pGrid = GetBlockedGrid();
  return pGrid && i >= 0 && j >= 0 && uint32_t(i) < pGrid->GetWidth() && uint32_t(j) < pGrid->GetHeight() &&
         pGrid->GetBit(uint32_t(i), uint32_t(j));
}

void ResetBlockedGrid()
{
  BlockedState& s = State();
  s.pGrid.reset();
  s.pTerrain = nullptr;
  s.nSerial = -1;
}

} // namespace TerrainFlattening

} // namespace Pelgin
