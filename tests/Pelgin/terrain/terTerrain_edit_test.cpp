// Editing the terrain: triangle spans, type painting, planes, the circle
// brush, remaps, scaling, the prediction filter and the seabed at the edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Pelgin/terrain/terTerrain.h"
#include "Pelgin/terrain/terTriangleSpans.h"

#include "terTestTerrain.h"

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::Terrain;
using Pelgin::TriangleSpans;

// A 17 x 17 terrain (4800 units a side) at one height, no water, type 0.
class TerrainEdit : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // 17 samples make 16 tiles of 300 units a side. If this assertion fails, the test body is not
    // run.
    ASSERT_TRUE(t.Init(17, 17));
    Pelgin::Test::FlatHeights(t, 100);
  }
  // Grids are stored row by row, so sample (i, j) is at j * width + i. Height and Visible address
  // separate grids, which lets a test tell which of the two an edit wrote.
  uint16_t& Height(int32_t i, int32_t j) { return t.m_pHeightMap[j * t.m_nHeightMapWidth + i]; }
  uint16_t& Visible(int32_t i, int32_t j) { return t.m_pVisHeightMap[j * t.m_nHeightMapWidth + i]; }
  // Types belong to tiles, not samples, so these grids are 16 wide and i and j run from 0 to 15.
  uint8_t& Type(int32_t i, int32_t j) { return t.m_pTypeMap[j * t.m_nTypeMapWidth + i]; }
  uint8_t& VisType(int32_t i, int32_t j) { return t.m_pVisTypeMap[j * t.m_nTypeMapWidth + i]; }
  int32_t CountVisible(uint16_t h)
  {
    return int32_t(std::count(t.m_pVisHeightMap, t.m_pVisHeightMap + 17 * 17, h));
  }
  int32_t CountTypes(uint8_t uType, const uint8_t* pGrid) { return int32_t(std::count(pGrid, pGrid + 16 * 16, uType)); }

  Terrain t;
};

} // namespace

TEST(TriangleSpans, EdgesCarryTheirValueAcrossRowBoundaries)
{
  TriangleSpans& spans = Pelgin::GetTriangleSpans();
  // The table is process-wide: earlier tests may have left rows behind.
  for (int32_t r = 0; r < TriangleSpans::kRows; ++r)
    spans.ClearRow(r);
  const Point triangle[3] = {Point(0, 0, 10), Point(750, 0, 20), Point(0, 750, 30)};
  int32_t nFirst = 0, nLast = 0;
  // With rows 75 units high, y = 750 falls on the start of row 10, and that row is counted as
  // touched.
  spans.DrawTriangle(triangle, 75, nFirst, nLast);
  EXPECT_EQ(nFirst, 0);
  EXPECT_EQ(nLast, 10);
  EXPECT_EQ(spans.GetRow(0).nMin, 0);
  EXPECT_EQ(spans.GetRow(0).nMax, 10);
  // Row 5 lies between y = 375 and 450; the long edge meets y = 375 at x = 375.
  EXPECT_EQ(spans.GetRow(5).nMin, 0);
  // The edge point x = 375 divided by 75 gives column 5.
  EXPECT_EQ(spans.GetRow(5).nMax, 5);
  // That point is halfway along the edge from value 20 to value 30, hence 25.
  EXPECT_EQ(spans.GetRow(5).nValueMax, 25);
  EXPECT_FALSE(spans.HasSpan(11));

  // Rows beyond the table on either side are dropped, not written.
  const Point tall[3] = {Point(10, -2000000, 0), Point(200, 400000, 0), Point(10, 400000, 0)};
  // At 75 units a row, y runs from about row -26667 to row 5333, and the returned first and last
  // rows are held to the table.
  spans.DrawTriangle(tall, 75, nFirst, nLast);
  EXPECT_EQ(nFirst, 0);
  EXPECT_EQ(nLast, TriangleSpans::kRows - 1);
  EXPECT_TRUE(spans.HasSpan(0));
  EXPECT_TRUE(spans.HasSpan(TriangleSpans::kRows - 1));
  // These two calls use the rows just outside the table and have no result to check; they only
  // have to return without touching memory beyond it.
  spans.ClearRow(-1);
  spans.AddPoint(TriangleSpans::kRows, 5, 5);
}

TEST_F(TerrainEdit, TypesArePaintedWhereNoNeighbourIsTooSteep)
{
  // The shifted triangle covers type cells (5, 5), (6, 5) and (5, 6).
  const Point triangle[3] = {Point(1400, 1400, 0), Point(1700, 1400, 0), Point(1400, 1700, 0)};
  const uint8_t types[1] = {7};
  // A rise of 91 over 300 units is 30.3 %, while the 93 used further down is 31 %, so the limit
  // lies between the two.
  Visible(6, 5) = 100 + 91;  // 30 % over one tile: gentle enough
  Pelgin::RasterizeTriangles(t, triangle, 1, types, false);
  EXPECT_EQ(VisType(5, 5), 7);
  EXPECT_EQ(VisType(6, 5), 7);
  EXPECT_EQ(VisType(5, 6), 7);
  EXPECT_EQ(CountTypes(7, t.m_pVisTypeMap), 3);
  EXPECT_EQ(CountTypes(7, t.m_pTypeMap), 0) << "painting writes the visible types only";

  // The leading true asks for a restore: the visible types under the triangle are taken from the
  // stored type grid.
  Pelgin::RasterizeTriangle(true, triangle, 0, t);
  EXPECT_EQ(CountTypes(7, t.m_pVisTypeMap), 0) << "restore copies the types back";
  Visible(6, 5) = 100 + 93;  // 31 %
  // The single raised sample keeps all three cells from being painted, not just one of them.
  Pelgin::RasterizeTriangle(false, triangle, 7, t);
  EXPECT_EQ(CountTypes(7, t.m_pVisTypeMap), 0);
  Box dirty;
  t.TakeDirtyTypes(dirty);
  // The box reaches 300 units below the triangle's least corner at 1400 and 600 beyond its
  // greatest at 1700.
  EXPECT_EQ(dirty, Box(Point(1100, 1100, InvalidZ), Point(2300, 2300, InvalidZ)));

  // Update boxes are widened by 900 units, so this one ends at 1000, still short of the triangle
  // at 1400. The slope is levelled again on the next line, leaving the box as the only thing that
  // can stop the paint.
  t.SetUpdateBox(Box(Point(0, 0, InvalidZ), Point(100, 100, InvalidZ)));
  Visible(6, 5) = 100;
  Pelgin::RasterizeTriangle(false, triangle, 7, t);
  EXPECT_EQ(CountTypes(7, t.m_pVisTypeMap), 0) << "only the update box is painted";
}

TEST_F(TerrainEdit, PlanesSetTheHeightsInsideTheirTriangle)
{
  // A marker outside the triangle: sample (12, 12) is at (3600, 3600), well past the long edge x +
  // y = 3000.
  Height(12, 12) = Visible(12, 12) = 7;
  const Point flat[3] = {Point(0, 0, 1000), Point(3000, 0, 1000), Point(0, 3000, 1000)};
  // The last argument is a bit mask: 1 writes the stored heights, 2 the visible ones, and 3 both.
  t.ApplyPlaneToHeights(flat, 3);
  // Samples on the border count as inside: (10, 0) and (0, 10) are corners, and (5, 5) at (1500,
  // 1500) lies exactly on the long edge.
  for (auto [i, j] : {std::pair{0, 0}, {10, 0}, {0, 10}, {3, 3}, {5, 5}})
    EXPECT_EQ(Visible(i, j), 1000) << i << ", " << j;
  EXPECT_EQ(Height(3, 3), 1000);
  EXPECT_EQ(Visible(12, 12), 7);
  EXPECT_EQ(Visible(8, 8), 100);

  const Point below[3] = {Point(0, 0, -500), Point(3000, 0, -500), Point(0, 3000, -500)};
  t.ApplyPlaneToHeights(below, 2);
  // The plane is at -500 here, and heights below the range are held at 0.
  EXPECT_EQ(Visible(3, 3), 0);
  EXPECT_EQ(Height(3, 3), 1000) << "mask 2 writes the visible grid only";

  const Point ramp[3] = {Point(0, 0, 0), Point(3000, 0, 3000), Point(0, 3000, 0)};
  t.ApplyPlaneToHeights(ramp, 1);
  // The plane rises one unit per unit of x, so column 4 at x = 1200 gets 1200, give or take
  // rounding.
  EXPECT_NEAR(Height(4, 1), 1200, 1);
  const Point wall[3] = {Point(0, 0, 0), Point(300, 0, 500000), Point(0, 3000, 0)};
  t.ApplyPlaneToHeights(wall, 1);
  EXPECT_EQ(Height(1, 0), 65535) << "heights above the range are held at its top";
  Box dirty;
  t.TakeDirtyHeights(dirty);
  // The box joins the four calls: 3000 plus one tile of 300 at the far side, clipped to 0 at the
  // near side.
  EXPECT_EQ(dirty, Box(Point(0, 0, InvalidZ), Point(3300, 3300, InvalidZ)));
}

TEST_F(TerrainEdit, CircleBrushSetsTheInnerDiscAndBlendsToTheOuterRing)
{
  t.SetHeightCircle(Point(2400, 2400), 600, 600, 500);
  // 600 units are two tiles, and 13 samples have dx * dx + dy * dy of at most 4. (8, 6) is exactly
  // 600 away and counts; (9, 6) is about 671 away and does not.
  EXPECT_EQ(CountVisible(500), 13) << "the nodes within 600 units and no others";
  EXPECT_EQ(Height(8, 6), 500);
  EXPECT_EQ(Height(9, 6), 100);

  Pelgin::Test::FlatHeights(t, 100);
  // With no inner disc the height falls evenly from 1000 at the centre to the old 100 at 900
  // units. One tile out gives 1000 - 900 * 300 / 900 = 700, two give 400, and the diagonal at 424
  // units gives 576.
  t.SetHeightCircle(Point(2400, 2400), 0, 900, 1000);
  EXPECT_EQ(Visible(8, 8), 1000);
  EXPECT_NEAR(Visible(9, 8), 700, 1);
  EXPECT_NEAR(Visible(8, 10), 400, 1);
  EXPECT_NEAR(Visible(9, 9), 576, 1);
  EXPECT_EQ(Visible(11, 8), 100);
  EXPECT_EQ(Height(7, 8), Visible(7, 8));

  Pelgin::Test::FlatHeights(t, 100);
  t.SetHeightCircle(Point(4800, 4800), 1000, 1000, 900);
  EXPECT_EQ(Visible(15, 15), 900);
  EXPECT_EQ(Visible(16, 16), 100) << "the last row and column are never written";
  EXPECT_EQ(Visible(16, 15), 100);
}

TEST_F(TerrainEdit, TypeDiscsPaintBothGridsByDistanceOrSlope)
{
  // (1350, 1350) is the middle of cell (5, 5). The middles of its four side neighbours are exactly
  // 300 away and count; the diagonal ones are about 424 away and do not.
  t.SetTypeCircle(Point(1350, 1350), 300, 5);
  EXPECT_EQ(CountTypes(5, t.m_pTypeMap), 5);
  EXPECT_EQ(CountTypes(5, t.m_pVisTypeMap), 5);
  EXPECT_EQ(Type(5, 5), 5);
  EXPECT_EQ(Type(6, 6), 0);

  Pelgin::Test::ShapeHeights(t, [](int32_t x, int32_t) { return x < 2400 ? 0 : 3 * (x - 2400); });
  // The first type goes to gentle ground and the second to steep. Cells (4, 8) and (12, 8) start
  // at x = 1200 and 3600, both 1200 from the centre, while (13, 8) starts 1500 away.
  t.SetTypeCircleBySlope(Point(2400, 2400), 1200, 1, 2);
  EXPECT_EQ(Type(4, 8), 1);
  EXPECT_EQ(VisType(4, 8), 1);
  EXPECT_EQ(Type(12, 8), 2);
  EXPECT_EQ(Type(13, 8), 0) << "beyond the radius";
}

TEST_F(TerrainEdit, RemapsScalesAndFiltersCoverTheWholeMap)
{
  // Each grid gets its 3 in a different cell, so a remap that skips one grid is noticed.
  Type(3, 3) = VisType(4, 4) = 3;
  t.m_nBaseLayer = 3;
  Box dirty;
  // Empties the dirty box, so that the next one taken shows only what the remap marked.
  t.TakeDirtyTypes(dirty);
  t.RemapType({});
  t.TakeDirtyTypes(dirty);
  EXPECT_EQ(dirty, t.GetMapBox()) << "an empty remap still marks every type";
  t.RemapType({{3, 9}, {0, 1}});
  EXPECT_EQ(Type(3, 3), 9);
  EXPECT_EQ(VisType(4, 4), 9);
  EXPECT_EQ(Type(0, 0), 1);
  EXPECT_EQ(t.m_nBaseLayer, 9);

  Height(1, 1) = 101;
  Visible(2, 2) = 40000;
  t.m_pWaterMap[3] = 7;
  // The factor is a fraction, numerator first. Results are cut, not rounded: 101 / 2 gives 50 and
  // 7 / 2 gives 3.
  EXPECT_TRUE(t.ScaleHeight(1, 2));
  EXPECT_EQ(Height(1, 1), 50);
  EXPECT_EQ(Visible(2, 2), 20000);
  EXPECT_EQ(t.m_pWaterMap[3], 3);
  EXPECT_TRUE(t.ScaleHeight(4, 1));
  // 20000 * 4 = 80000 does not fit in 16 bits and is held at 65535 instead of wrapping round.
  EXPECT_EQ(Visible(2, 2), 65535);
  EXPECT_TRUE(t.ScaleHeight(-1, 1));
  EXPECT_EQ(Height(1, 1), 0) << "heights stay within the 16-bit range";
  Height(1, 1) = 5;
  // A zero divisor is refused before any height is changed.
  EXPECT_FALSE(t.ScaleHeight(1, 0));
  EXPECT_EQ(Height(1, 1), 5);
}

TEST_F(TerrainEdit, PredictionFilterInvertsExactly)
{
  std::mt19937 random(7);
  std::vector<uint16_t> grids[3];
  uint16_t* targets[3] = {t.m_pHeightMap, t.m_pVisHeightMap, t.m_pWaterMap};
  int32_t counts[3] = {17 * 17, 17 * 17, t.m_nWaterMapWidth * t.m_nWaterMapHeight};
  for (int k = 0; k < 3; ++k) {
    // The values span the full 16-bit range, so neighbour differences overflow and the inverse has
    // to undo that too.
    for (int32_t i = 0; i < counts[k]; ++i)
      targets[k][i] = uint16_t(random());
    grids[k].assign(targets[k], targets[k] + counts[k]);
  }
  t.PredictionFilterProcess(false);
  // Without this check a filter that did nothing would pass the round trip.
  EXPECT_NE(std::vector<uint16_t>(t.m_pHeightMap, t.m_pHeightMap + counts[0]), grids[0]);
  t.PredictionFilterProcess(true);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(std::vector<uint16_t>(targets[k], targets[k] + counts[k]), grids[k]) << k;

  Pelgin::Test::FlatHeights(t, 5);
  t.PredictionFilterProcess(false);
  EXPECT_EQ(CountVisible(0), 17 * 17 - 1);
  // On flat ground each prediction is right and leaves 0, except at the last sample, which keeps
  // its plain value 5 for the inverse to start from.
  EXPECT_EQ(Visible(16, 16), 5);
}

TEST_F(TerrainEdit, SeabedEdgesFollowTheWaterAndStopAtTheMiddle)
{
  std::fill_n(t.m_pWaterMap, t.m_nWaterMapWidth * t.m_nWaterMapHeight, uint16_t(500));
  // The first argument is the depth below the water, 500 - 10 = 490, and the second the number of
  // rings counted inwards from the edge.
  t.RaiseUnderwaterEdges(10, 1);
  EXPECT_EQ(Height(0, 5), 490);
  EXPECT_EQ(Visible(16, 16), 490);
  EXPECT_EQ(Height(5, 16), 490);
  EXPECT_EQ(Height(1, 1), 100);
  // Asking for far too many rings is harmless: they stop at ring 7, one short of the middle sample
  // (8, 8).
  t.RaiseUnderwaterEdges(10, 1000);
  EXPECT_EQ(Height(7, 7), 490);
  EXPECT_EQ(Height(8, 8), 100) << "the centre lies beyond the last ring";

  Pelgin::Test::FlatHeights(t, 495);
  std::fill_n(t.m_pWaterMap, t.m_nWaterMapWidth * t.m_nWaterMapHeight, uint16_t(500));
  // One ring leaves no room to go from depth 10 to depth 30, so the call returns false and changes
  // nothing.
  EXPECT_FALSE(t.DeepenUnderwaterEdges(1, 10, 30));
  EXPECT_EQ(Height(0, 0), 495);
  // With two rings the edge is put at 500 - 10 = 490 and the next ring at 500 - 30 = 470; the
  // third keeps 495.
  EXPECT_TRUE(t.DeepenUnderwaterEdges(2, 10, 30));
  EXPECT_EQ(Height(0, 8), 490);
  EXPECT_EQ(Visible(16, 3), 490);
  EXPECT_EQ(Height(1, 8), 470);
  EXPECT_EQ(Height(2, 8), 495);
}
