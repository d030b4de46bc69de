// Row span rasters: segments and tile corners, rows and columns reaching
// off the grid, end heights, triangles over stale rows, and road strips.
#include "Pelgin/place/plSpanRaster.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "Corvel/core/crSpline.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::SpanRaster;

using Cells = std::set<std::pair<int32_t, int32_t>>; // (column, row)

// A row is one inclusive span, so every column from nMin to nMax goes into the set. Reading
// through ForEachRow means the tests compare what a caller sees, after clipping to the grid and to
// any range that was set.
Cells CellsOf(const SpanRaster& raster)
{
  Cells cells;
  raster.ForEachRow([&](const SpanRaster::Row& row) {
    for (int32_t i = row.nMin; i <= row.nMax; ++i)
      cells.insert({i, row.j});
  });
  return cells;
}

// At a cell size of 300, the default 20 x 20 grid covers world coordinates 0 to 5999 on both axes.
SpanRaster Raster(int32_t nCell, int32_t nRows = 20, int32_t nColumns = 20)
{
  SpanRaster raster(nCell);
  raster.Resize(nRows, nColumns);
  return raster;
}

// A coordinate between two lines takes the vertices on both sides, while one exactly on a line
// takes that line alone. So 450 gives 1 and 2, 600 gives only 2, and the point (450, 450) has four
// corners.
TEST(SpanRaster, TileCornersOfPointsInsideOnLinesAndOnVertices)
{
  struct Case
  {
    Point p;
    Cells cells;
  } cases[] = {
      // On the column line x = 600: the two vertices of that line.
      {Point(600, 450), {{2, 1}, {2, 2}}},
      {Point(600, 600), {{2, 2}}},
      {Point(450, 450), {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
      {Point(450, 600), {{1, 2}, {2, 2}}},
  };
  for (const Case& c : cases) {
    // A fresh raster for each case, as added cells accumulate.
    SpanRaster raster = Raster(300);
    raster.AddTileCorners(c.p);
    EXPECT_EQ(c.cells, CellsOf(raster)) << c.p.x << ", " << c.p.y;
  }
}

TEST(SpanRaster, SegmentsVisitEveryRowTheyCrossAndAlwaysTheirEnd)
{
  SpanRaster raster = Raster(300);
  raster.AddEdge(Point(700, 700), Point(700, 700));
  EXPECT_TRUE(CellsOf(raster).empty()) << "a segment of one point adds nothing";

  // Steep: sampled every 75 units in y, the end 1910 is past the last sample.
  raster.AddEdge(Point(100, 100), Point(400, 1910));
  Cells cells = CellsOf(raster);
  // x passes 300 two thirds of the way up, at about y = 1306 in row 4, so either column is
  // accepted for each row.
  for (int32_t r = 0; r <= 6; ++r)
    EXPECT_TRUE(cells.count({0, r}) || cells.count({1, r})) << "row " << r;
  EXPECT_TRUE(cells.count({1, 6}));
  // Bounds are in cells, not world units: the end (400, 1910) lies in column 400 / 300 = 1 and row
  // 1910 / 300 = 6.
  EXPECT_EQ(raster.Bounds(), Corvel::Box(Point(0, 0, InvalidZ), Point(1, 6, InvalidZ)));

  raster.Clear();
  // Empty bounds are inverted, the minimum above the maximum, so they can't be mistaken for the
  // single cell (0, 0).
  EXPECT_EQ(raster.Bounds(), Corvel::Box(Point(INT32_MAX, INT32_MAX, InvalidZ), Point(INT32_MIN, INT32_MIN, InvalidZ)));
}

TEST(SpanRaster, ShapesOffTheGridReadAsTheirPartOnIt)
{
  SpanRaster raster = Raster(300, 4, 4);
  raster.AddEdge(Point(-3000, 300), Point(3000, 300)); // row 1 across the whole grid and beyond
  // Columns -3 to -2: the span has to vanish, not be clamped onto column 0.
  raster.AddEdge(Point(-900, 600), Point(-400, 600));  // row 2 wholly left of the grid
  // C++ division truncates toward zero, so -200 / 300 is 0. A row found that way would land on the
  // grid, yet the expected set has no cell in row 0.
  raster.AddEdge(Point(300, -200), Point(300, -100));  // above the grid
  raster.AddEdge(Point(300, 5000), Point(600, 6000));  // below it
  EXPECT_EQ((Cells{{0, 1}, {1, 1}, {2, 1}, {3, 1}}), CellsOf(raster));
}

TEST(SpanRaster, EndHeightsFollowTheEndsAndGoWithTheRows)
{
  SpanRaster raster = Raster(300);
  // Height climbs 1000 over 3000 units, or 25 per sample of 75. Column 0 holds the samples at x =
  // 0, 75, 150 and 225, whose last height is 175.
  raster.AddEdgeZ(Point(0, 300, 100), Point(3000, 300, 1100));
  SpanRaster::Row row;
  ASSERT_TRUE(raster.GetRow(1, row));
  EXPECT_EQ(0, row.nMin);
  EXPECT_EQ(10, row.nMax);
  EXPECT_EQ(175, row.zMin) << "the last sample in the first column set the end";
  EXPECT_EQ(1100, row.zMax);
  raster.AddPoint(12, 1); // a plain point moves the end, not its height
  ASSERT_TRUE(raster.GetRow(1, row));
  EXPECT_EQ(12, row.nMax);
  EXPECT_EQ(1100, row.zMax);
  raster.Clear();
  // The row last held 175 and 1100. A plain point brings no height of its own, so anything but 0
  // here would be left over from before Clear.
  raster.AddPoint(5, 1);
  ASSERT_TRUE(raster.GetRow(1, row));
  EXPECT_EQ(0, row.zMin) << "emptied rows forget their heights";
  EXPECT_EQ(0, row.zMax);
}

TEST(SpanRaster, ATriangleEmptiesAllItsRowsFirst)
{
  SpanRaster raster = Raster(300);
  raster.AddEdge(Point(0, 900), Point(5000, 900)); // stale content in row 3
  int32_t nFirst = 0, nLast = 0;
  const Point triangle[3] = {Point(300, 300), Point(900, 300), Point(300, 900)};
  // The rows come from the corners' y, 300 / 300 = 1 to 900 / 300 = 3. Without emptying, row 3
  // would still reach column 16 from the stale edge.
  raster.DrawTriangle(triangle, nFirst, nLast);
  EXPECT_EQ(1, nFirst);
  EXPECT_EQ(3, nLast);
  SpanRaster::Row row;
  ASSERT_TRUE(raster.GetRow(3, row));
  EXPECT_EQ(1, row.nMin);
  EXPECT_EQ(1, row.nMax) << "the triangle's last row holds only its corner";
  // Limits the walk to row 2, where the slanted side crosses y = 600 at x = 600, giving columns 1
  // to 2.
  raster.SetRange(2, 2);
  EXPECT_EQ((Cells{{1, 2}, {2, 2}}), CellsOf(raster));
}

TEST(SpanRaster, RoadStripsCoverTheirWidthChunkByChunk)
{
  SpanRaster raster = Raster(300, 32, 32);
  // A straight road along y = 3000 from x = 1500 to 6000, 600 wide.
  Corvel::Spline spline{{Point(1500, 3000), Point(3000, 3000), Point(4500, 3000), Point(6000, 3000)}};
  std::vector<std::pair<int32_t, int32_t>> chunks;
  Cells covered;
  // The cells are gathered inside the visitor, while the raster holds the chunk just drawn. The
  // two numbers are the chunk's range of the spline parameter, 512 wide, so 0 to 4096 takes eight
  // calls.
  Pelgin::TerrainFlattening::RasterizeSplineStrip(raster, spline, 600, [&](int32_t nFrom, int32_t nTo) {
    chunks.push_back({nFrom, nTo});
    Cells cells = CellsOf(raster);
    covered.insert(cells.begin(), cells.end());
    return true;
  });
  ASSERT_EQ(8u, chunks.size());
  EXPECT_EQ(std::make_pair(0, 512), chunks.front());
  EXPECT_EQ(std::make_pair(3584, 4096), chunks.back());
  // Half the width on each side gives y from 2700 to 3300, which is rows 9 to 11. Columns 5 and
  // 20, at the road's two ends, are left out of the check.
  for (int32_t i = 6; i <= 19; ++i)
    for (int32_t j = 9; j <= 11; ++j)
      EXPECT_TRUE(covered.count({i, j})) << i << ", " << j;
  EXPECT_FALSE(covered.count({10, 8}));
  EXPECT_FALSE(covered.count({10, 12}));
  int32_t nVisits = 0;
  // The first call answers 1 < 2, true, and the second 2 < 2, false, so a third call would show
  // that the answer was ignored.
  Pelgin::TerrainFlattening::RasterizeSplineStrip(raster, spline, 600, [&](int32_t, int32_t) { return ++nVisits < 2; });
  EXPECT_EQ(2, nVisits) << "a visitor answering false stops the strip";
}

} // namespace
