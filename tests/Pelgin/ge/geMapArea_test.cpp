// Map areas: point tests on their borders and the classification of cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "Corvel/core/crGeometry.h"

#include "Pelgin/ge/geMapArea.h"

using namespace Pelgin;
using Corvel::Box;
using Corvel::Point;

namespace {

// Cells are 4800 units wide, and neighbours share a border coordinate: Cell(1, 0) runs from (4800,
// 0) to (9600, 4800).
Box Cell(int32_t nCol, int32_t nRow)
{
  return Box(Point(nCol * 4800, nRow * 4800), Point((nCol + 1) * 4800, (nRow + 1) * 4800));
}

} // namespace

TEST(MapArea, PointTestsOnTheBorders)
{
  CMapAreaBox box(Point(0, 0), Point(100, 100));
  CMapAreaCircle circle(Point(1000, 1000, 5), 300);
  CMapAreaLine line(Point(0, 0), Point(1000, 0), 50);
  // A box excludes its far edges, so 99 is inside and 100 is not, while a circle includes a point
  // exactly at its radius. Heights are ignored. The line has round ends: (1035, 35) is 35 past the
  // end both ways, and 35² + 35² = 2450 is within 50² = 2500, but (-40, -40) gives 3200.
  const struct
  {
    const IMapArea& area;
    Point p;
    bool bInside;
  } cases[] = {
      {box, Point(0, 0), true},          {box, Point(99, 99), true},        {box, Point(100, 50), false},
      {box, Point(50, 100), false},      {circle, Point(1300, 1000), true}, {circle, Point(1301, 1000), false},
      {circle, Point(1000, 700, -9), true}, {line, Point(500, 50), true},   {line, Point(500, 51), false},
      {line, Point(1035, 35), true},     {line, Point(-40, -40), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.area.Contains(c.p), c.bInside) << c.p.x << "," << c.p.y;
  EXPECT_EQ(circle.GetBBox(), Box(Point(700, 700), Point(1300, 1300)));
}

TEST(MapArea, CellsAreClassifiedWholeOrPartial)
{
  // The centre of the cell is about 3394 units from its corners, so a radius of 3500 covers the
  // whole cell. The small circle stays 2300 units clear of the next cell.
  CMapAreaCircle big(Point(2400, 2400), 3500);
  CMapAreaCircle small(Point(2400, 2400), 100);
  CMapAreaLine line(Point(100, 100), Point(200, 200), 10);
  CMapAreaLine longLine(Point(-10000, 2400), Point(20000, 2400), 20000);
  CMapAreaBox box(Point(0, 0), Point(9600, 4800));
  EXPECT_EQ(big.ClassifyBox(Cell(0, 0)), IMapArea::kInside);
  EXPECT_EQ(small.ClassifyBox(Cell(0, 0)), IMapArea::kPartial);
  EXPECT_EQ(small.ClassifyBox(Cell(1, 0)), IMapArea::kApart);
  EXPECT_EQ(line.ClassifyBox(Cell(0, 0)), IMapArea::kPartial);
  EXPECT_EQ(longLine.ClassifyBox(Cell(0, 0)), IMapArea::kPartial) << "a capsule never reports a whole cell";
  EXPECT_EQ(line.ClassifyBox(Cell(3, 3)), IMapArea::kApart);
  EXPECT_EQ(box.ClassifyBox(Cell(1, 0)), IMapArea::kInside);
  // The box ends at x = 9600, exactly where this cell begins. Touching an excluded edge is not an
  // overlap.
  EXPECT_EQ(box.ClassifyBox(Cell(2, 0)), IMapArea::kApart);
}

TEST(MapArea, CapsuleAnswersEqualTheDistanceToTheSegment)
{
  // Random segments and points around them, with zero, negative and huge
  // radii and ends near the coordinate limits: the quick bounds test must
  // never turn an answer of the distance test.
  std::mt19937 random(7);
  const int32_t kLimit = std::numeric_limits<int32_t>::max();
  const int32_t radii[] = {0, 1, 37, 600, -600, 100000, kLimit};
  // The reference answer compares squares in 64 bits, so a radius of kLimit does not overflow and
  // -600 acts like 600. The result is an AssertionResult, so that a failure prints the random
  // input that caused it.
  auto AnswersAsMeasured = [](const Point& a, const Point& b, int32_t nRadius, const Point& p) {
    bool bExpected = Corvel::DistSegmentToPt2D2(Point(a.x, a.y, Corvel::InvalidZ), Point(b.x, b.y, Corvel::InvalidZ),
                                                p) <= int64_t(nRadius) * nRadius;
    if (CMapAreaLine(a, b, nRadius).Contains(p) == bExpected)
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << a.x << "," << a.y << " " << b.x << "," << b.y << " r " << nRadius << " p "
                                       << p.x << "," << p.y;
  };
  // The offset is spread over -nSpread to nSpread. The sum is made in 64 bits and clamped, because
  // near the limit (kLimit - 700 + 800) it would overflow 32 bits.
  auto Near = [&](int32_t c, int32_t nSpread) {
    int64_t v = int64_t(c) + int64_t(random() % uint32_t(2 * nSpread + 1)) - nSpread;
    return int32_t(std::clamp<int64_t>(v, -kLimit, kLimit));
  };
  for (int32_t nCentre : {0, 5000, kLimit - 700, -kLimit + 700}) {
    for (int32_t nRadius : radii) {
      for (int i = 0; i < 200; ++i) {
        Point a(Near(nCentre, 800), Near(nCentre, 800)), b(Near(nCentre, 800), Near(nCentre, 800));
        // Every tenth segment shrinks to a single point, which has no direction to project onto.
        if (i % 10 == 0)
          b = a;
        Point p(Near(a.x, 1500), Near(a.y, 1500));
        ASSERT_TRUE(AnswersAsMeasured(a, b, nRadius, p));
      }
    }
  }
  // Points a few units either side of the border along a slanted segment,
  // where the nearest point's rounding decides: each answer as measured.
  std::uniform_real_distribution<double> along(0.0, 1.0);
  for (int32_t nCentre : {0, 30000, (1 << 30) - 5000, -(1 << 30) + 5000}) {
    for (int32_t nRadius : {3, 40, 1000, -1000}) {
      for (int i = 0; i < 300; ++i) {
        Point a(Near(nCentre, 3000), Near(nCentre, 3000)), b(Near(nCentre, 3000), Near(nCentre, 3000));
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, len = std::hypot(dx, dy);
        // A segment without length has no normal, and the step below divides by len.
        if (len < 1)
          continue;
        // The random term runs from -4 to 4, so the distance differs from the radius by at most 3
        // units either way.
        const double t = along(random), r = std::abs(double(nRadius)) + double(int(random() % 9) - 4) * 0.75;
        // The point starts at fraction t of the segment and moves r along its unit normal (-dy /
        // len, dx / len). From (0, 0) to (100, 0) with t = 0.5 and r = 43 it lands on (50, 43).
        Point p(int32_t(std::lround(a.x + dx * t - dy / len * r)), int32_t(std::lround(a.y + dy * t + dx / len * r)));
        ASSERT_TRUE(AnswersAsMeasured(a, b, nRadius, p));
      }
    }
  }
}
