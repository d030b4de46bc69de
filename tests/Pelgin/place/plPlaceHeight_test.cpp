// The placement height: cut and fill balanced over the terrain, the bounds
// of blocked vertices (tighter at doors), footprints whose bounds leave no
// height, the offset search that gives up, and the water test of points.
#include "Pelgin/place/plPlaceHeight.h"

#include <gtest/gtest.h>

#include "Pelgin/place/plSpanRaster.h"
#include "Pelgin/place/plTestWorld.h"

namespace {

using Corvel::Point;
using Pelgin::kLowest;
using Pelgin::kNoHeight;
namespace TF = Pelgin::TerrainFlattening;

class PlaceHeight : public PlaceWorldTest
{
protected:
  // A building whose flat build surface covers vertices 14..18 both ways.
  Pelgin::GameObject* Building()
  {
    // Vertices are 300 apart, so 4800 - 600 = 4200 is vertex 14 and 4800 + 600 = 5400 is vertex
    // 18.
    Surfaces(Pelgin::stBuild, Square(-600, -600, 600, 600, 0));
    return Place(Point(4800, 4800, 1000));
  }
};

// The height lies midway between the extremes, not at the mean of the vertices: three columns at
// 1200 and two at 1000 would average 1120, but 1100 is expected, with 100 to cut and 100 to fill.
// Steps of 1000 would need 500 each way and are refused.
TEST_F(PlaceHeight, CutAndFillBalanceOverTheTerrain)
{
  struct Case
  {
    const char* pName;
    uint16_t uRight; // editing height of the footprint's columns 16..18
    uint16_t uLeft;  // and of its columns 14..15
    bool bFound;
    int32_t nHeight, nDiversion;
  } cases[] = {
      {"flat", 1000, 1000, true, 1000, 0},
      {"raised", 1200, 1200, true, 1200, 0},
      {"half raised", 1200, 1000, true, 1100, 100},
      {"too steep", 2000, 1000, false, kNoHeight, 0},
  };
  Pelgin::GameObject* pObject = Building();
  for (const Case& c : cases) {
    for (int32_t j = 14; j <= 18; ++j)
      for (int32_t i = 14; i <= 18; ++i)
        H(i, j) = i >= 16 ? c.uRight : c.uLeft;
    const Pelgin::PlaceZResult r = Pelgin::GetPlaceZFlattening(pObject);
    ASSERT_TRUE(r.bTerrain);
    EXPECT_EQ(c.bFound, r.bFound) << c.pName;
    EXPECT_EQ(c.nHeight, r.nHeight) << c.pName;
    // The diversion is compared only where a height was found.
    if (c.bFound) {
      EXPECT_EQ(c.nDiversion, r.nDiversion) << c.pName;
    }
  }
}

TEST_F(PlaceHeight, BlockedVerticesBoundTheHeightMoreTightlyAtDoors)
{
  TF::UpdateBlockedGrid(Terrain());
  // The raster is shared, so it is emptied first; the single vertex added next is then the only
  // one that can set a bound.
  TF::GetAreaRaster().Clear();
  TF::GetAreaRaster().AddPoint(5, 5);
  TF::GetBlockedGrid()->SetBit(5, 5, true);
  H(5, 5) = 1000;
  int32_t nLow = kLowest, nHigh = kNoHeight;
  TF::BoundByBlockedVertices(nLow, nHigh, {});
  // A blocked vertex at 1000 allows heights from 250 below it up to its own. Listed as a door
  // cell, as in the second call, it allows only 100 below.
  EXPECT_EQ(750, nLow);
  EXPECT_EQ(1000, nHigh);
  // The bounds are opened again so that the first call's 750 cannot affect the second result.
  nLow = kLowest, nHigh = kNoHeight;
  TF::BoundByBlockedVertices(nLow, nHigh, {{5, 5}});
  EXPECT_EQ(900, nLow);
  EXPECT_EQ(1000, nHigh);
}

TEST_F(PlaceHeight, BlockedVerticesLeavingNoHeightGiveTheVisibleHeight)
{
  Pelgin::GameObject* pObject = Building();
  // 900 differs from every editing height in the test, so the result shows which map it was read
  // from.
  std::fill_n(Terrain().m_pVisHeightMap, Terrain().m_nHeightMapWidth * Terrain().m_nHeightMapHeight, uint16_t(900));
  TF::UpdateBlockedGrid(Terrain());
  TF::GetBlockedGrid()->SetBit(15, 16, true);
  TF::GetBlockedGrid()->SetBit(17, 16, true);
  // The first vertex allows 750..1000 and the second 1050..1300. The lower bound 1050 is above the
  // upper bound 1000, so no height is left.
  H(15, 16) = 1000;
  H(17, 16) = 1300;
  const Pelgin::PlaceZResult r = Pelgin::GetPlaceZFlattening(pObject);
  EXPECT_FALSE(r.bFound);
  EXPECT_EQ(900, r.nHeight);
}

TEST_F(PlaceHeight, OpenGroundWithoutSurfacesGivesTheVisibleHeight)
{
  Pelgin::GameObject* pObject = Place(Point(4800, 4800, 1000));
  const Pelgin::PlaceZResult r = Pelgin::GetPlaceZFlattening(pObject);
  EXPECT_TRUE(r.bFound);
  EXPECT_EQ(1000, r.nHeight);
  EXPECT_TRUE(r.bDiversion);
  EXPECT_EQ(0, r.nDiversion);
}

TEST(PlaceHeightSearch, TheOffsetSearchStopsAfterFiveStepsOrWhenSettled)
{
  int32_t nMeasures = 0, a = 0, b = 0;
  // The two measures never come closer, so each step moves by half their difference, 50, and five
  // steps end at 250.
  auto endless = [&](int32_t, int32_t& na, int32_t& nb) { ++nMeasures, na = 100, nb = 0; };
  EXPECT_EQ(250, TF::SearchOffset(1000, kLowest, kNoHeight, endless, a, b));
  EXPECT_EQ(5, nMeasures);
  nMeasures = 0;
  // At offset 0 the measures are 100 and 0, which moves the offset to 50. There both are 50, and
  // the second measure ends the search.
  auto settling = [&](int32_t nOffset, int32_t& na, int32_t& nb) { ++nMeasures, na = 100 - nOffset, nb = nOffset; };
  EXPECT_EQ(50, TF::SearchOffset(1000, kLowest, kNoHeight, settling, a, b));
  EXPECT_EQ(2, nMeasures);
  EXPECT_EQ(a, b);
  nMeasures = 0;
  // The bound 1020 leaves an offset of at most 20 from 1000, so the step of 50 is cut to 20. The
  // next measure cannot move it further and the search stops early.
  EXPECT_EQ(20, TF::SearchOffset(1000, 900, 1020, endless, a, b)) << "held at the upper bound";
  EXPECT_EQ(2, nMeasures);
}

TEST_F(PlaceHeight, SpotsUnderWaterCountByHalves)
{
  const std::vector<Point> points{{1500, 1500, 200}, {4500, 4500, 200}};
  int32_t nLow = 0;
  // Without points there is nothing to test, and the call itself answers false.
  EXPECT_FALSE(TF::TestSpotHeights({}, 0, nullptr, nullptr, &nLow, nullptr));
  ASSERT_TRUE(TF::TestSpotHeights(points, 0, nullptr, nullptr, &nLow, nullptr));
  EXPECT_EQ(kLowest, nLow) << "dry";
  std::fill_n(Terrain().m_pWaterMap, Terrain().m_nWaterMapWidth * Terrain().m_nWaterMapHeight, uint16_t(1500));
  ASSERT_TRUE(TF::TestSpotHeights(points, 0, nullptr, nullptr, &nLow, nullptr));
  EXPECT_EQ(kNoHeight, nLow) << "more than half under water";
  // Water over the first three tile columns only: two of four points under
  // it is not more than half, and the bound lifts the points above the water.
  Pelgin::Terrain& t = Terrain();
  // The water is confined to the low columns so that the points at x = 1500 are under it and those
  // at 9000 and 9300 are dry.
  for (int32_t y = 0; y < t.m_nWaterMapHeight; ++y)
    for (int32_t x = 0; x < t.m_nWaterMapWidth; ++x)
      t.m_pWaterMap[y * t.m_nWaterMapWidth + x] = x <= 2 ? 1500 : 0;
  ASSERT_TRUE(TF::TestSpotHeights({points[0], Point(1500, 2100, 200), Point(9000, 9000, 0), Point(9300, 9000, 0)}, 0,
                                  nullptr, nullptr, &nLow, nullptr));
  // The expected bound is the wet points' z of 200 plus the water height 1500 plus one, 1701.
  EXPECT_EQ(200 + 1500 + 1, nLow);
}

} // namespace
