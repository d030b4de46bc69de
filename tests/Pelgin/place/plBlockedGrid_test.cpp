// The blocked-vertex grid: its size, one rebuild per terrain serial, and
// the roads, crossroads and done objects a rebuild finds (the road system
// is a fake that answers control points).
#include "Pelgin/place/plBlockedGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "Pelgin/place/plSpanRaster.h"

#include "Pelgin/place/plTestWorld.h"

namespace {

using Corvel::Point;
namespace TF = Pelgin::TerrainFlattening;

// Stands in for the road system, so that a rebuild of the blocked-vertex grid finds the roads a
// test lays down. A rebuild visits the placed road objects and asks here for their four control
// points and whether they are crossroads, then blocks the vertices they cover. Grid and raster are
// global and remember the terrain serial they were built for, so roads have to be in place before
// the first update.
class FakeRoads : public Pelgin::IRoadSystem
{
public:
  bool IsCrossroad(Pelgin::GameObject* pRoad) override { return m_Crossroads.count(pRoad) != 0; }
  bool GetControlPoints(Pelgin::GameObject* pRoad, Point (&out)[4]) override
  {
    auto it = m_Points.find(pRoad);
    if (it == m_Points.end() || pRoad->m_renderKind != Pelgin::rkRoad)
      return false;
    std::copy(it->second.begin(), it->second.end(), out);
    return true;
  }

  std::map<Pelgin::GameObject*, std::array<Point, 4>> m_Points;
  std::set<Pelgin::GameObject*> m_Crossroads;
};

TEST(BlockedGrid, GridsCoverTheHeightGridInWholeBlocks)
{
  Pelgin::Terrain terrain;
  ASSERT_TRUE(terrain.Init(513, 513));
  TF::UpdateBlockedGrid(terrain);
  ASSERT_NE(nullptr, TF::GetBlockedGrid());
  // Rows are rounded up to whole blocks of 32 bits: 513 vertices need 17 blocks, and 17 * 32 =
  // 544. The area raster keeps the exact 513 rows.
  EXPECT_EQ(544u, TF::GetBlockedGrid()->GetWidth());
  EXPECT_EQ(544u, TF::GetBlockedGrid()->GetHeight());
  EXPECT_EQ(17u, TF::GetBlockedGrid()->GetBlocksPerRow());
  EXPECT_EQ(513, TF::GetAreaRaster().GetRowCount());
  // The grid outlives the local terrain, so it is dropped here.
  TF::ResetBlockedGrid();
}

class BlockedGridWorld : public PlaceWorldTest
{
protected:
  void SetUp() override
  {
    PlaceWorldTest::SetUp();
    Pelgin::SetRoadSystem(&m_Roads);
    // A road is as wide as this box, so it blocks 300 to each side of its centre line.
    m_Entity.m_States[0].m_nBoxWidth = 600;
  }
  // Places the object on its first point and enters it in the fake; without the road render kind
  // the fake would refuse its control points.
  Pelgin::GameObject* Road(const std::array<Point, 4>& points, bool bCrossroad)
  {
    Pelgin::GameObject* pRoad = Place(points[0], Pelgin::efRoad);
    pRoad->m_renderKind = Pelgin::rkRoad;
    m_Roads.m_Points[pRoad] = points;
    if (bCrossroad)
      m_Roads.m_Crossroads.insert(pRoad);
    return pRoad;
  }

  FakeRoads m_Roads;
};

TEST_F(BlockedGridWorld, OneTerrainIsBuiltForOnce)
{
  TF::UpdateBlockedGrid(Terrain());
  Pelgin::BlockedGrid* pGrid = TF::GetBlockedGrid();
  // A bit set by hand serves as the marker: it survives an update that does nothing and is lost in
  // a rebuild.
  pGrid->SetBit(3, 3, true);
  TF::UpdateBlockedGrid(Terrain());
  EXPECT_EQ(pGrid, TF::GetBlockedGrid());
  EXPECT_TRUE(TF::IsVertexBlocked(3, 3));
  Terrain().m_nSerial += 1000; // as a new world's terrain
  TF::UpdateBlockedGrid(Terrain());
  EXPECT_FALSE(TF::IsVertexBlocked(3, 3));
}

TEST_F(BlockedGridWorld, RoadsAndCrossroadsBlockTheirGroundDoneOnesNothing)
{
  Road({Point(1500, 3000), Point(3000, 3000), Point(4500, 3000), Point(6000, 3000)}, false);
  Road({Point(1500, 6000), Point(3600, 6000), Point(3600, 7800), Point(1500, 7800)}, true);
  Pelgin::GameObject* pDone = Road({Point(7500, 600), Point(7800, 600), Point(8100, 600), Point(8400, 600)}, false);
  // An object waiting for collection counts as done; vertex (26, 2), at (7800, 600) on its line,
  // must stay free.
  pDone->m_gameFlags |= Pelgin::gofWaitingGC;
  // Three corners in their hull: no quadrilateral.
  Road({Point(600, 8400), Point(1200, 8400), Point(900, 9000), Point(900, 8700)}, true);
  TF::UpdateBlockedGrid(Terrain());
  // Vertices are 300 apart, so (12, 10) is (3600, 3000). Row 9 at 2700 lies just within the half
  // width, while row 12 at 3600 is clear of it.
  EXPECT_TRUE(TF::IsVertexBlocked(12, 10)) << "on the road";
  EXPECT_TRUE(TF::IsVertexBlocked(12, 9)) << "its half width";
  EXPECT_FALSE(TF::IsVertexBlocked(12, 12));
  EXPECT_TRUE(TF::IsVertexBlocked(8, 23)) << "inside the crossroad";
  // The crossroad's own corner (3600, 7800) is blocked as well; column 13 is the first one
  // outside.
  EXPECT_TRUE(TF::IsVertexBlocked(12, 26));
  EXPECT_FALSE(TF::IsVertexBlocked(13, 23));
  EXPECT_FALSE(TF::IsVertexBlocked(26, 2)) << "a done road";
  EXPECT_FALSE(TF::IsVertexBlocked(3, 29)) << "a crossroad of three corners";
}

TEST_F(BlockedGridWorld, RoadsCanBeClearedAgain)
{
  Pelgin::GameObject* pRoad = Road({Point(1500, 3000), Point(3000, 3000), Point(4500, 3000), Point(6000, 3000)}, false);
  TF::UpdateBlockedGrid(Terrain());
  ASSERT_TRUE(TF::IsVertexBlocked(12, 10));
  TF::BlockRoad(pRoad, false);
  // This road was the only thing on the map, so a single vertex left blocked would show an
  // incomplete clearing.
  for (int32_t j = 0; j < 33; ++j)
    for (int32_t i = 0; i < 33; ++i)
      ASSERT_FALSE(TF::IsVertexBlocked(i, j)) << i << ", " << j;
}

} // namespace
