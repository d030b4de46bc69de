// Integer points, boxes and line walks.
#include <gtest/gtest.h>

#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crPointWalk.h"

using namespace Corvel;

TEST(Point, InvalidZRules)
{
  // The binary operators lose the height if either operand has none, while += ignores a missing
  // height on the right and keeps its own, so p stays at z = 7 below.
  EXPECT_EQ(Point(1, 2, InvalidZ) + Point(3, 4, 5), Point(4, 6, InvalidZ));
  EXPECT_EQ(Point(1, 2, 7) - Point(3, 4, InvalidZ), Point(-2, -2, InvalidZ));
  Point p(1, 2, 7);
  p += Point(3, 4, InvalidZ);
  EXPECT_EQ(p, Point(4, 6, 7));
  p -= Point(1, 1, 2);
  EXPECT_EQ(p, Point(3, 5, 5));
  EXPECT_EQ(-Point(1, -2, InvalidZ), Point(-1, 2, InvalidZ));
  EXPECT_EQ(Point(1, 2, InvalidZ) * 3, Point(3, 6, InvalidZ));
  EXPECT_EQ(Point(7, -7, 7) / 2, Point(3, -3, 3));
  EXPECT_EQ(Point(7, -7, 7) / 0, Point(0, 0, InvalidZ));
  // InvalidZ is INT32_MAX, so a plain minimum would pick 3 here; a missing height has to be
  // handled apart.
  EXPECT_EQ(Point::Min(Point(1, 5, 3), Point(2, 4, InvalidZ)), Point(1, 4, InvalidZ));
  EXPECT_EQ(Point::Max(Point(1, 5, 3), Point(2, 4, 9)), Point(2, 5, 9));
  EXPECT_TRUE(Point(1, 2, 3).Equal2D(Point(1, 2, 4)));
}

TEST(Point, ArithmeticWrapsInsteadOfTrapping)
{
  EXPECT_EQ((Point(INT32_MAX, 0, 0) + Point(1, 0, 0)).x, INT32_MIN);
  // The quotient 2^31 does not fit in int32_t; a plain signed division would be undefined and
  // traps on x86.
  EXPECT_EQ((Point(INT32_MIN, 0, 0) / -1).x, INT32_MIN);
}

TEST(Point, LengthsAndDistances)
{
  EXPECT_EQ(Point(3, 4, InvalidZ).Len(), 5);
  EXPECT_EQ(Point(2, 3, 6).Len(), 7);
  EXPECT_EQ(Point(2, 3, 6).Len2D(), 3);
  EXPECT_EQ(Point(0, 0, 0).Dist2(Point(3, 4, 12)), 169u);
  EXPECT_EQ(Point(0, 0, InvalidZ).Dist2(Point(3, 4, 12)), 25u);
  EXPECT_EQ(Point(100000, 0).Dist2D2(Point(-100000, 0)), 40000000000ULL);
  EXPECT_EQ(Point(1, 1).Dist2D(Point(4, 5)), 5);
}

// Squares of 2^31 summed three times exceed a signed 64-bit value: the sums
// are unsigned, and the sanitizer build would trap a signed overflow here.
// (INT32_MAX as z is InvalidZ, so the largest height is one less.)
TEST(Point, LengthsAtTheExtremes)
{
  constexpr uint64_t k31 = uint64_t(1) << 31;
  constexpr uint64_t kMax2 = uint64_t(INT32_MAX) * INT32_MAX;
  constexpr uint64_t kHigh2 = uint64_t(INT32_MAX - 1) * (INT32_MAX - 1);
  const struct
  {
    Point a, b;
    // In the third row the distance is 2 because coordinate differences wrap at 32 bits: INT32_MIN
    // - INT32_MAX becomes 1, the reverse becomes -1, and each squares to 1.
    uint64_t uLen2, uLen2D2, uDist2, uDist2D2;
  } cases[] = {
      {Point(INT32_MIN, INT32_MIN, INT32_MIN), Point(0, 0, 0), 3 * k31 * k31, 2 * k31 * k31, 3 * k31 * k31,
       2 * k31 * k31},
      {Point(INT32_MAX, INT32_MAX, INT32_MAX - 1), Point(-1, -1, -2), 2 * kMax2 + kHigh2, 2 * kMax2, 3 * k31 * k31,
       2 * k31 * k31},
      {Point(INT32_MIN, INT32_MAX, InvalidZ), Point(INT32_MAX, INT32_MIN, 5), k31 * k31 + kMax2, k31 * k31 + kMax2, 2,
       2},
      {Point(-3, 4, -12), Point(0, 0, 0), 169, 25, 169, 25},
  };
  // The root of 3 * 2^62 is about 3.72 billion, above INT32_MAX, so the narrowed length turns
  // negative. The expected values go through the same narrowing to match Len().
  auto root = [](uint64_t u) { return int32_t(uint32_t(Corvel::ISqrt64(u))); };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.x << ", " << c.a.y << ", " << c.a.z);
    EXPECT_EQ(c.a.Len2(), c.uLen2);
    EXPECT_EQ(c.a.Dist2(c.b), c.uDist2);
    EXPECT_EQ(c.b.Dist2(c.a), c.uDist2);
    EXPECT_EQ(c.a.Dist2D2(c.b), c.uDist2D2);
    EXPECT_EQ(c.a.Len(), root(c.uLen2));
    EXPECT_EQ(c.a.Len2D(), root(c.uLen2D2));
    EXPECT_EQ(c.a.Dist2D(c.b), root(c.uDist2D2));
  }
  Point p(INT32_MIN, INT32_MIN, INT32_MIN);
  p.SetLen(1000);
  // 1000 / sqrt(3) is 577.35, cut to 577. SetLen has to divide by the true length, since the
  // negative value Len() gives here would flip the signs.
  EXPECT_EQ(p, Point(-577, -577, -577));
  p = Point(INT32_MAX, 0, InvalidZ);
  p.SetLen(-10);
  EXPECT_EQ(p, Point(-10, 0, InvalidZ));
}

TEST(Point, SetLen)
{
  Point p(0, 0, 0);
  p.SetLen(100);
  // A zero vector has no direction to keep, so it is laid along +y.
  EXPECT_EQ(p, Point(0, 100, 0));
  p = Point(3, 4, InvalidZ);
  p.SetLen(10);
  EXPECT_EQ(p, Point(6, 8, InvalidZ));
  p = Point(3000, 4000, 0);
  p.SetLen(50);
  EXPECT_EQ(p, Point(30, 40, 0));
  p = Point(3, 4, 12);
  p.SetLength2D(10);
  // The scale comes from the 2D length 5, not the full length 13, and the height is dropped.
  EXPECT_EQ(p, Point(6, 8, InvalidZ));
}

TEST(Point, Rotate2D)
{
  Point out;
  // Angles are in minutes of arc: 5400 is a quarter turn and 60 is one degree. For one degree the
  // cosine gives 999.85 and the sine 17.45, so the expected 1000 and 17 are rounded to nearest,
  // not cut.
  Point::Rotate2D(out, Point(1000, 0, 5), 5400);
  EXPECT_EQ(out, Point(0, 1000, 5));
  Point::Rotate2D(out, Point(1000, 0, 5), 60);
  EXPECT_EQ(out, Point(1000, 17, 5));
  Point::Rotate2D(out, Point(-1000, 0, 5), 60);
  EXPECT_EQ(out, Point(-1000, -17, 5));
}

TEST(Box, Construction)
{
  EXPECT_EQ(Box(), Box(Point(0, 0, InvalidZ), Point(0, 0, InvalidZ)));
  EXPECT_TRUE(Box().IsEmpty());
  EXPECT_EQ(Box(Point(5, 5, InvalidZ)), Box(Point(5, 5, InvalidZ), Point(6, 6, InvalidZ)));
  EXPECT_EQ(Box::FromPoint(Point(5, 5, 9)), Box(Point(5, 5, 9), Point(6, 6, InvalidZ)));
}

TEST(Box, Queries)
{
  Box b(Point(0, 0, 0), Point(10, 10, 10));
  EXPECT_TRUE(b.IsValid());
  EXPECT_FALSE(Box(Point(1, 0, 0), Point(0, 1, 1)).IsValid());
  EXPECT_TRUE(Box(Point(0, 0, 5), Point(1, 1, InvalidZ)).IsValid());
  EXPECT_TRUE(b.Point2DInside(Point(0, 9)));
  EXPECT_FALSE(b.Point2DInside(Point(10, 0)));
  EXPECT_TRUE(b.Point3DInside(Point(1, 1, 1)));
  EXPECT_FALSE(Box(Point(0, 0, InvalidZ), Point(5, 5, InvalidZ)).Point3DInside(Point(1, 1, 1)));
  EXPECT_EQ(Box(Point(-3, -3, InvalidZ), Point(0, 0, InvalidZ)).Center(), Point(-1, -1, InvalidZ));
  EXPECT_EQ(b.Size(), Point(10, 10, 10));
  EXPECT_EQ(Box(Point(5, 7, 9), Point(1, 8, 2)).Size(), Point(0, 1, 0)) << "an inverted box has no negative size";
  EXPECT_EQ(Box(Point(0, 0, 3), Point(4, 4, InvalidZ)).Size(), Point(4, 4, InvalidZ));
}

TEST(Box, AddAndIntersect)
{
  Box b;
  // An empty box takes on the extent of the point instead of stretching from the origin that its
  // corners hold. The max corner is exclusive, hence one more on each axis.
  b.AddPoint(Point(2, 3, 4));
  EXPECT_EQ(b, Box(Point(2, 3, 4), Point(3, 4, 5)));
  b = Box(Point(0, 0, 0), Point(5, 5, 5));
  b.AddPoint(Point(10, 0, 3));
  EXPECT_EQ(b, Box(Point(0, 0, 0), Point(11, 5, 5)));
  b.AddPoint(Point(1, 1, InvalidZ));
  EXPECT_EQ(b.min.z, InvalidZ);
  EXPECT_EQ(b.max.z, InvalidZ);

  Box a(Point(0, 0, 0), Point(5, 5, 5));
  a.Add(Box());
  EXPECT_EQ(a, Box(Point(0, 0, 0), Point(5, 5, 5)));
  a.Add(Box(Point(-1, 2, 1), Point(3, 8, 9)));
  EXPECT_EQ(a, Box(Point(-1, 0, 0), Point(5, 8, 9)));
  Box e;
  e.Add(a);
  EXPECT_EQ(e, a);

  Box i = Box(Point(0, 0, 0), Point(5, 5, 5)).Intersection(Box(Point(3, -2, InvalidZ), Point(9, 2, InvalidZ)));
  EXPECT_EQ(i, Box(Point(3, 0, InvalidZ), Point(5, 2, InvalidZ)));
}

TEST(Box, IntersectsClassifies)
{
  Box a(Point(0, 0), Point(10, 10));
  // 1 means the other box lies inside, a shared max edge included; 2 is a partial overlap and 0
  // none. Boxes that only touch at x = 10 do not overlap, since max is exclusive.
  EXPECT_EQ(a.Intersects(Box(Point(2, 2), Point(10, 10))), 1);
  EXPECT_EQ(a.Intersects(Box(Point(5, 5), Point(11, 9))), 2);
  EXPECT_EQ(a.Intersects(Box(Point(10, 0), Point(12, 5))), 0);
  EXPECT_EQ(a.Intersects(Box()), 0);
}

TEST(Box, ScaleDivideInflateAlign)
{
  Box b(Point(1, -2, InvalidZ), Point(3, 4, InvalidZ));
  EXPECT_EQ(b.Scale(3), Box(Point(3, -6, InvalidZ), Point(9, 12, InvalidZ)));
  EXPECT_EQ(b.Divide(2), Box(Point(0, -1, InvalidZ), Point(1, 2, InvalidZ)));
  EXPECT_EQ(b.Divide(0), Box());
  Box c(Point(0, 0, 0), Point(1, 1, 1));
  c.InflateBy(2);
  EXPECT_EQ(c, Box(Point(-2, -2, -2), Point(3, 3, 3)));
  Box d(Point(301, -1, InvalidZ), Point(601, 299, InvalidZ));
  // Min goes down and max goes up to a multiple of 300: 301 to 300, 601 to 900. The division
  // truncates toward zero, so a min of -1 becomes 0, not -300.
  d.AlignTo300();
  EXPECT_EQ(d, Box(Point(300, 0, InvalidZ), Point(900, 300, InvalidZ)));
}

namespace {

std::vector<Point> Walk(const Point& from, const Point& to, bool& bEndedFalse)
{
  LineIterator it(from, to);
  std::vector<Point> pts;
  Point p;
  // The cap keeps a walk that never ends from hanging the test; fewer than 100 points means that
  // Next returned false.
  for (int i = 0; i < 100 && it.Next(p); ++i)
    pts.push_back(p);
  bEndedFalse = pts.size() < 100;
  return pts;
}

} // namespace

TEST(LineIterator, LaggingMinorAxis)
{
  bool bEnded;
  std::vector<Point> a = Walk(Point(0, 0, 7), Point(3, 1, 0), bEnded);
  EXPECT_TRUE(bEnded);
  // The start is not reported, and z stays that of the start. Only the longer axis is sure to
  // reach its end: y is still 0 at the last point of a walk to (3, 1).
  EXPECT_EQ(a, (std::vector<Point>{Point(1, 0, 7), Point(2, 0, 7), Point(3, 0, 7)}));
  std::vector<Point> b = Walk(Point(0, 0, 0), Point(3, 3, 0), bEnded);
  EXPECT_EQ(b, (std::vector<Point>{Point(0, 1, 0), Point(1, 2, 0), Point(2, 3, 0)}));
  std::vector<Point> c = Walk(Point(0, 0, 0), Point(-2, 4, 0), bEnded);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c.back().y, 4);
}

TEST(GridSegmentIterator, SetUp)
{
  GridSegmentIterator it(Point(10, 80, 0), Point(160, 230, InvalidZ));
  // With 75 units to a cell, 160 / 75 is 2 and 230 / 75 is 3. The start (10, 80) falls in cell (0,
  // 1), whose last y is 149.
  EXPECT_EQ(it.m_endCell, Point(2, 3, InvalidZ));
  EXPECT_EQ(it.m_nCellX, 0);
  EXPECT_EQ(it.m_nCellY, 1);
  EXPECT_EQ(it.m_nEdgeY, 74);
  // The segment meets y = 149 at x = 10 + 150 * 69 / 150.
  EXPECT_EQ(it.m_nRowEdgeX, 79);
  GridSegmentIterator flat(Point(100, 0), Point(0, 0));
  // A level segment has no y span to divide by, so CoordAt returns this marker instead of a
  // crossing.
  EXPECT_EQ(flat.CoordAt(10), -0x7FFFFFFF);
}
