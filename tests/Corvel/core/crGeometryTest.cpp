// Polygon routines and geometric tests.
#include <gtest/gtest.h>

#include <cmath>

#include "Corvel/core/crGeometry.h"

using namespace Corvel;

// Checks geometry on integer points and on float vectors with small shapes whose answers can be
// worked out by hand. The 2D routines largely ignore z and often return InvalidZ in it, while 3D
// ones use it. Lengths come back as whole units, and polygon bounding boxes have an exclusive
// upper corner. Several cases use coordinates so large that 32-bit or 64-bit products would
// overflow.
TEST(Polygon, ConvexHull)
{
  const Point pts[5] = {Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10), Point(5, 5)};
  std::vector<Point> hull;
  ConvexHull2D(pts, 5, hull);
  ASSERT_EQ(hull.size(), 4u);
  EXPECT_EQ(hull[0], Point(0, 10));
  for (const Point& corner : {pts[0], pts[1], pts[2]})
    EXPECT_NE(std::find(hull.begin(), hull.end(), corner), hull.end());
  // These differ only in z, so the 2D hull treats them as one. The vector still holds four points
  // from before, so the routine has to replace its content.
  const Point two[2] = {Point(1, 1), Point(1, 1, 5)};
  ConvexHull2D(two, 2, hull);
  EXPECT_EQ(hull.size(), 1u);
  const Point same[3] = {Point(1, 1), Point(1, 1), Point(1, 1)};
  ConvexHull2D(same, 3, hull);
  EXPECT_EQ(hull.size(), 1u);
}

TEST(Polygon, InsideEitherWinding)
{
  const Point ccw[4] = {Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)};
  const Point cw[4] = {Point(0, 10), Point(10, 10), Point(10, 0), Point(0, 0)};
  EXPECT_TRUE(IsPointInsidePoly2D(Point(5, 5), ccw, 4));
  EXPECT_TRUE(IsPointInsidePoly2D(Point(5, 5), cw, 4));
  EXPECT_FALSE(IsPointInsidePoly2D(Point(11, 5), ccw, 4));
  EXPECT_FALSE(IsPointInsidePoly2D(Point(11, 5), cw, 4));
  // Fewer than three points enclose nothing, even where the tested point is a corner.
  EXPECT_FALSE(IsPointInsidePoly2D(Point(0, 0), ccw, 2));
}

TEST(Polygon, CentresAndBounds)
{
  Point poly[3] = {Point(0, 0, 9), Point(10, 0), Point(2, 6, 3)};
  // The largest coordinates are 10 and 6, and the exclusive corner adds 1 to both.
  EXPECT_EQ(Poly2DBoundingBox(poly, 3), Box(Point(0, 0, InvalidZ), Point(11, 7, InvalidZ)));
  EXPECT_EQ(Poly2DGetCenter(poly, 3), Point(4, 2, InvalidZ));
  EXPECT_EQ(Poly2DGetCenter(poly, 0), Point(0, 0, InvalidZ));
  // The point without a z adds 0 but still counts: (9 + 0 + 3) / 3 = 4.
  EXPECT_EQ(PolyCenter3D(poly, 3), Point(4, 2, 4));
  Point c;
  EXPECT_EQ(Poly2DBoundingCircle(poly, 3, c), 6);
  // Returns the centre and also moves the polygon in place so that the centre becomes the origin:
  // (10, 0) - (4, 2) = (6, -2). The z values stay as they were.
  EXPECT_EQ(Poly2DCenter(poly, 3), Point(4, 2, InvalidZ));
  EXPECT_EQ(poly[1], Point(6, -2, InvalidZ));
  EXPECT_EQ(poly[0], Point(-4, -2, 9));
  Point sq[1] = {Point(10, 0)};
  const float s[2] = {-1.0f, 0.0f}, co[2] = {0.0f, 1.0f};  // a quarter turn
  Poly2DTransform(sq, 1, Point(100, 200), s, co);
  // Rotation comes before the move: (10, 0) turns to (0, 10), and adding (100, 200) gives (100,
  // 210).
  EXPECT_EQ(sq[0], Point(100, 210));
}

TEST(Polygon, OffsetGrowsEitherWinding)
{
  const Point ccw[4] = {Point(0, 0), Point(100, 0), Point(100, 100), Point(0, 100)};
  const Point cw[4] = {Point(0, 100), Point(100, 100), Point(100, 0), Point(0, 0)};
  for (const Point* poly : {ccw, cw}) {
    std::vector<Point> out;
    OffsetConvexPoly2D(poly, 4, 10, out);
    ASSERT_FALSE(out.empty());
    Box b = Poly2DBoundingBox(out.data(), int32_t(out.size()));
    // Growing by 10 puts the far edge at 110, and the exclusive corner makes it 111.
    EXPECT_EQ(b, Box(Point(-10, -10, InvalidZ), Point(111, 111, InvalidZ)));
    // The vector still holds the grown polygon. The smaller box below is only right if the call
    // replaces it.
    OffsetConvexPoly2D(poly, 4, -10, out);
    b = Poly2DBoundingBox(out.data(), int32_t(out.size()));
    EXPECT_EQ(b, Box(Point(10, 10, InvalidZ), Point(91, 91, InvalidZ)));
  }
  std::vector<Point> out;
  // Shrinking by 200 goes far beyond the 50 units from edge to centre, so nothing is left.
  OffsetConvexPoly2D(ccw, 4, -200, out);
  EXPECT_TRUE(out.empty());
}

TEST(Segments, CrossingBySigns)
{
  EXPECT_TRUE(SegmentsCross2D(Point(0, 0), Point(10, 10), Point(0, 10), Point(10, 0)));
  EXPECT_FALSE(SegmentsCross2D(Point(0, 0), Point(10, 10), Point(20, 0), Point(30, -10)));
  // Far apart segments whose side products overflow 64 bits must not cross.
  const int32_t M = 2000000000;
  // Both ends of the short segment lie on one side of the diagonal. The differences reach
  // 4000000000, so a side product is 1.6e19, above the signed 64-bit limit of about 9.2e18.
  EXPECT_FALSE(SegmentsCross2D(Point(-M, -M), Point(M, M), Point(-M, M), Point(-M + 1, M)));
  EXPECT_FALSE(SegmentsCross2D(Point(-M, 0), Point(-M + 1, 0), Point(M, -M), Point(M, M)));
  // These do cross, so the overflow handling must not simply reject large coordinates.
  EXPECT_TRUE(SegmentsCross2D(Point(-M, 0), Point(M, 0), Point(0, -M), Point(0, M)));
}

TEST(Segments, PolygonsIntersect)
{
  const Point a[4] = {Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)};
  const Point inner[3] = {Point(2, 2), Point(5, 2), Point(3, 5)};
  const Point far[3] = {Point(20, 20), Point(25, 20), Point(22, 25)};
  const Point over[3] = {Point(5, 5), Point(15, 5), Point(10, 15)};
  // No edges cross here: containment counts as intersection, whichever polygon comes first.
  EXPECT_TRUE(IntersectPolyWithPoly2D(a, 4, inner, 3));
  EXPECT_TRUE(IntersectPolyWithPoly2D(inner, 3, a, 4));
  EXPECT_TRUE(IntersectPolyWithPoly2D(a, 4, over, 3));
  EXPECT_FALSE(IntersectPolyWithPoly2D(a, 4, far, 3));
  // A null polygon gives false even with a count of 3.
  EXPECT_FALSE(IntersectPolyWithPoly2D(a, 4, nullptr, 3));
}

TEST(Segments, LinesAndDistances)
{
  Point p;
  EXPECT_TRUE(IntersectLineWithLine2D(Point(0, 0), Point(10, 10), Point(0, 10), Point(10, 0), p));
  EXPECT_EQ(p, Point(5, 5, InvalidZ));
  EXPECT_FALSE(IntersectLineWithLine2D(Point(0, 0), Point(10, 0), Point(0, 1), Point(10, 1), p));
  // The lines would meet at (5, 5), but the first segment stops at (4, 4).
  EXPECT_FALSE(IntersectSegmentWithSegment2D(Point(0, 0), Point(4, 4), Point(0, 10), Point(10, 0), p));
  float t;
  EXPECT_TRUE(IntersectSegments2DParam(Point(0, 0), Point(20, 4), Point(5, -10), Point(5, 10), p, t));
  // The crossing at x = 5 is a quarter of the way from 0 to 20.
  EXPECT_FLOAT_EQ(t, 0.25f);
  // A segment of zero length has no direction and is refused.
  EXPECT_FALSE(IntersectSegments2DParam(Point(3, 3), Point(3, 3), Point(0, 0), Point(9, 9), p, t));
  EXPECT_EQ(ClosestPointOnLine2D(Point(5, 7), Point(0, 0), Point(10, 0)), Point(5, 0, InvalidZ));
  Point n;
  // The foot of the perpendicular would be at x = -3, before the start, so the start is nearest:
  // the root of 3² + 4² is 5.
  EXPECT_EQ(DistSegmentToPt2D(Point(0, 0), Point(10, 0), Point(-3, 4), &n), 5);
  EXPECT_EQ(n, Point(0, 0));
  EXPECT_EQ(DistSegmentToPt2D(Point(0, 0), Point(10, 0), Point(5, -7)), 7);
  EXPECT_EQ(DistSegmentToPt(Point(0, 0, 0), Point(10, 0, 0), Point(5, 3, 4)), 5);
  // One end has no z, so the distance is measured in 2D and the height of 4 drops out.
  EXPECT_EQ(DistSegmentToPt(Point(0, 0, 0), Point(10, 0), Point(5, 3, 4)), 3);
  // The closest pair is (10, 0) and (10, 3).
  EXPECT_EQ(DistSegmentToSegment2D(Point(0, 0), Point(10, 0), Point(0, 5), Point(10, 3)), 3);
  EXPECT_EQ(DistSegmentToSegment2D(Point(0, 0), Point(10, 10), Point(0, 10), Point(10, 0)), 0);
}

TEST(Segments, SquaredDistanceBeyond463Metres)
{
  // 50000 units: the square no longer fits in 32 bits.
  EXPECT_EQ(DistSegmentToPt2D2(Point(0, 0), Point(10, 0), Point(5, 50000)), 2500000000LL);
  // The square, 2500000000, is above the signed limit of 2147483647, so the root must be taken
  // from the wide value.
  EXPECT_EQ(DistSegmentToPt2D(Point(0, 0), Point(10, 0), Point(5, 50000)), 50000);
}

TEST(Circles, CrossingsAndContainment)
{
  Point pts[2];
  // Crossings are stored in order along the line from its first point.
  ASSERT_EQ(IntersectLineWithCircle2D(Point(-20, 0), Point(20, 0), Point(0, 0), 10, pts), 2);
  EXPECT_EQ(pts[0], Point(-10, 0, InvalidZ));
  EXPECT_EQ(pts[1], Point(10, 0, InvalidZ));
  EXPECT_EQ(IntersectLineWithCircle2D(Point(-20, 11), Point(20, 11), Point(0, 0), 10, pts), 0);
  // The segment starts at the centre, so it only leaves the circle.
  ASSERT_EQ(IntersectSegmentWithCircle2D(Point(0, 0), Point(20, 0), Point(0, 0), 10, pts), 1);
  EXPECT_EQ(pts[0], Point(10, 0, InvalidZ));
  const Point sq[4] = {Point(-20, -5), Point(20, -5), Point(20, 5), Point(-20, 5)};
  std::vector<Point> out;
  EXPECT_TRUE(IntersectPolyWithCircle2D(sq, 4, Point(0, 0), 10, out));
  // The edges at y = -5 and y = 5 cross the circle twice each, near x = ±8.66, while the sides at
  // x = ±20 miss it.
  EXPECT_EQ(out.size(), 4u);
  // A point on the rim counts as inside. 46341 is the first whole number whose square passes the
  // signed 32-bit limit.
  EXPECT_TRUE(IsPointInCircle(Point(46341, 0), Point(0, 0), 46341));
  EXPECT_FALSE(IsPointInCircle(Point(46341, 1), Point(0, 0), 46341));
  EXPECT_FALSE(IsPointInCircle(Point(50000, -50000), Point(0, 0), 100));
  // The result is 1 for a box wholly inside the circle, 2 for a partial overlap and 0 for none.
  EXPECT_EQ(CircleIntersectsBox(Point(0, 0), 100, Box(Point(-10, -10), Point(10, 10))), 1);
  EXPECT_EQ(CircleIntersectsBox(Point(0, 0), 10, Box(Point(5, -50), Point(50, 50))), 2);
  // The circle's bounding square overlaps this box, but the nearest corner is about 11.3 away,
  // beyond the radius of 10.
  EXPECT_EQ(CircleIntersectsBox(Point(0, 0), 10, Box(Point(8, 8), Point(50, 50))), 0);
  EXPECT_EQ(CircleIntersectsBox(Point(0, 0), 10, Box(Point(20, 20), Point(50, 50))), 0);
}

TEST(Circles, Cylinder)
{
  float t0, t1;
  Point p0, p1;
  ASSERT_TRUE(IntersectSegmentCylinder(Point(-20, 0, 5), Point(20, 0, 5), Point(0, 0, 0), 10, 10, t0, t1, p0, p1));
  // Entry is at x = -10, after 10 of 40 units, and exit at x = 10, after 30.
  EXPECT_FLOAT_EQ(t0, 0.25f);
  EXPECT_FLOAT_EQ(t1, 0.75f);
  EXPECT_EQ(p0, Point(-10, 0, 5));
  // Height 15 is above the cylinder's top at 10.
  EXPECT_FALSE(IntersectSegmentCylinder(Point(-20, 0, 15), Point(20, 0, 15), Point(0, 0, 0), 10, 10, t0, t1, p0, p1));
}

TEST(Boxes, LineArea)
{
  Box b(Point(0, 0), Point(10, 10));
  // Here 1 means the line area is wholly inside the box, 2 that it crosses the border and 0 that
  // they don't touch.
  EXPECT_EQ(LineAreaIntersectsBox(Point(1, 1), Point(5, 5), 0, b), 1);
  EXPECT_EQ(LineAreaIntersectsBox(Point(1, 1), Point(50, 5), 0, b), 2);
  // Neither end is inside, yet the line passes through the box between (5, 0) and (10, 10).
  EXPECT_EQ(LineAreaIntersectsBox(Point(-5, -20), Point(20, 30), 0, b), 2);
  EXPECT_EQ(LineAreaIntersectsBox(Point(-5, 20), Point(20, 30), 0, b), 0);
  // The width of 3 applies to either side: the line at y = 12 reaches down to 9, inside the box.
  EXPECT_EQ(LineAreaIntersectsBox(Point(-5, 12), Point(20, 12), 3, b), 2);
  EXPECT_EQ(LineAreaIntersectsBox(Point(-5, -1), Point(-1, 30), 0, b), 0);
}

TEST(FloatVolumes, RayBoxAndSphere)
{
  Vec3F hit;
  // The return value is 0 for a hit and -1 for a miss, so it can't be used as a truth value.
  EXPECT_EQ(IntersectRayAABB({-5, 0.5f, 0.5f}, {1, 0, 0}, {0, 0, 0}, {1, 1, 1}, hit), 0);
  EXPECT_FLOAT_EQ(hit.x, 0.0f);
  EXPECT_EQ(IntersectRayAABB({0.5f, 0.5f, 0.5f}, {1, 0, 0}, {0, 0, 0}, {1, 1, 1}, hit), 0);
  // From inside the box, the hit point is where the ray leaves it.
  EXPECT_FLOAT_EQ(hit.x, 1.0f);
  EXPECT_EQ(IntersectRayAABB({-5, 2, 0.5f}, {1, 0, 0}, {0, 0, 0}, {1, 1, 1}, hit), -1);
  EXPECT_EQ(IntersectRayAABB({5, 0.5f, 0.5f}, {1, 0, 0}, {0, 0, 0}, {1, 1, 1}, hit), -1);
  float t;
  EXPECT_TRUE(IntersectRaySphere({-10, 0, 0}, {1, 0, 0}, {0, 0, 0}, 2, false, t, hit));
  EXPECT_FLOAT_EQ(t, 8.0f);
  // The flag limits the ray to the length of its direction: this one ends at x = -9, short of the
  // sphere at -2. The next, 20 long, reaches it.
  EXPECT_FALSE(IntersectRaySphere({-10, 0, 0}, {1, 0, 0}, {0, 0, 0}, 2, true, t, hit));
  EXPECT_TRUE(IntersectRaySphere({-10, 0, 0}, {20, 0, 0}, {0, 0, 0}, 2, true, t, hit));
  EXPECT_FLOAT_EQ(hit.x, -2.0f);
}

TEST(FloatVolumes, Triangles)
{
  Vec3F a{0, 0, 0}, b{10, 0, 0}, c{0, 10, 0};
  Vec3F q = ClosestPointOnTriangle({20, -5, 3}, a, b, c);
  // The point lies beyond two edges, so the answer is clamped to corner b.
  EXPECT_FLOAT_EQ(q.x, 10.0f);
  EXPECT_FLOAT_EQ(q.y, 0.0f);
  q = ClosestPointOnTriangle({2, 2, 7}, a, b, c);
  EXPECT_FLOAT_EQ(q.z, 0.0f);
  EXPECT_FLOAT_EQ(q.x, 2.0f);
  EXPECT_TRUE(IsInsideTriangle({2, 2, 0}, a, b, c));
  // The slanted edge is x + y = 10, and 8 + 8 = 16 lies past it.
  EXPECT_FALSE(IsInsideTriangle({8, 8, 0}, a, b, c));
  Vec3F hit;
  EXPECT_TRUE(IntersectSegmentTriangle({2, 2, 5}, {2, 2, -5}, a, b, c, hit));
  EXPECT_FLOAT_EQ(hit.z, 0.0f);
  EXPECT_FALSE(IntersectSegmentTriangle({8, 8, 5}, {8, 8, -5}, a, b, c, hit));
  // The segment ends at z = 1, before it reaches the triangle's plane.
  EXPECT_FALSE(IntersectSegmentTriangle({2, 2, 5}, {2, 2, 1}, a, b, c, hit));
}
