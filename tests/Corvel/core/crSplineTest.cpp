// Bezier splines.
#include <gtest/gtest.h>

#include "Corvel/core/crSpline.h"

using namespace Corvel;

namespace {

// Checks the spline helpers and polyline offsetting against two shared sets of control points. One
// is straight with evenly spaced points, so position is linear in the parameter and results can be
// worked out by hand; the other bends and climbs. The parameter is an integer that runs from 0 to
// 4096 over the whole curve, so 2048 is the middle.
const Spline kStraight{{Point(0, 0), Point(1900, 0), Point(3800, 0), Point(5700, 0)}};
const Spline kArc{{Point(0, 0, 0), Point(0, 3000, 0), Point(3000, 3000, 300), Point(3000, 0, 600)}};

} // namespace

TEST(Spline, StraightSpline)
{
  EXPECT_EQ(BS3_GetSplineLength(kStraight), 5700);
  SplineCoefs c;
  BS3_CalcCoefficients(kStraight, c);
  EXPECT_EQ(c.c[0].z, 0);
  EXPECT_EQ(BS3_Eval(c, 2048), Point(2850, 0, 0));
  EXPECT_EQ(BS3_Eval2D(c, 4096), Point(5700, 0, InvalidZ));
  EXPECT_EQ(BS3_GetSplinePos(kStraight, 1024), Point(1425, 0, InvalidZ));
  Point dirF = BS3_GetSplineDirF(kStraight, 100);  // within the reciprocal-root approximation
  EXPECT_NEAR(dirF.x, 4096, 2);
  EXPECT_EQ(dirF.y, 0);
  EXPECT_EQ(dirF.z, InvalidZ);
  // 2850 is half of 5700, so the flag makes no real difference here. Beyond the end it does: an
  // overlong distance stops at 4096 with true and at 0 with false.
  EXPECT_EQ(BS3_GetSplineCoefForLength(kStraight, 2850, true), 2048);
  EXPECT_NEAR(BS3_GetSplineCoefForLength(kStraight, 2850, false), 2048, 1);
  EXPECT_EQ(BS3_GetSplineCoefForLength(kStraight, 0, true), 0);
  EXPECT_EQ(BS3_GetSplineCoefForLength(kStraight, 99999, true), 4096);
  EXPECT_EQ(BS3_GetSplineCoefForLength(kStraight, 99999, false), 0);
  EXPECT_EQ(BS3_GetSplineCurvature(kStraight, 300), 0);
  Point a, b;
  Point d = BS3_GetSplineDir(kStraight, 2048, &a, &b);
  EXPECT_EQ(d, Point(b.x - a.x, 0, 0));
  EXPECT_NEAR(d.x, 100, 5);  // about 50 units on either side
}

TEST(Spline, DegenerateSpline)
{
  // All four points coincide, so there is no length to divide by and no direction to normalise;
  // the results must still be defined.
  Spline s{{Point(5, 5, 0), Point(5, 5, 0), Point(5, 5, 0), Point(5, 5, 0)}};
  EXPECT_EQ(BS3_GetSplineLength(s), 0);
  EXPECT_EQ(BS3_GetSplineCoefForLength(s, 10, true), 0);
  EXPECT_EQ(BS3_GetSplineDir(s, 100), Point(0, 0, InvalidZ));
  EXPECT_EQ(BS3_GetSplineDirF3D(s, 100), Point(0, 0, 0));
  EXPECT_EQ(BS3_GetSplineCurvature(s, 300), 0);
  Point out;
  BS3_GetSplineTurnAndSlope(s, out);
  EXPECT_EQ(out, Point(0, 0, InvalidZ));
  int32_t t;
  BS3_GetSplineClosestPoint(s, Point(100, 100), 0, 4096, 16, t, out);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(out, Point(5, 5, 0));
}

TEST(Spline, ClosestPointAndSampling)
{
  int32_t t;
  Point p;
  BS3_GetSplineClosestPoint(kStraight, Point(4000, 700), 0, 4096, 4, t, p);
  EXPECT_NEAR(p.x, 4000, 8);
  EXPECT_EQ(p.y, 0);
  BS3_GetSplineClosestPoint(kStraight, Point(4000, 700), 0, 4096, 0, t, p);  // must still end
  // An empty range leaves 1000 as the only possible answer.
  BS3_GetSplineClosestPoint(kStraight, Point(4000, 700), 1000, 1000, 4, t, p);
  EXPECT_EQ(t, 1000);
  std::vector<Point> pts{Point(1, 1)};
  BS3_SampleSpline(kStraight, 0, 4096, pts);
  ASSERT_EQ(pts.size(), 20u);
  EXPECT_EQ(pts.front().x, 0);
  // The step is a whole number: 4096 / 19 = 215, and 5700 * 215 / 4096 gives 299. Nineteen such
  // steps reach only 4085, so the last sample has to be put at 4096 for the end point to be exact.
  EXPECT_EQ(pts[1].x, 5700 * (4096 / 19) / 4096);
  EXPECT_EQ(pts.back().x, 5700);
  // This call appends where the previous one replaced the contents: 20 + 3 = 23, and index 21 is
  // the middle of the three new points.
  BS3_SampleSplineN(kStraight, 3, 0, 4096, pts);
  EXPECT_EQ(pts.size(), 23u);
  EXPECT_EQ(pts[21].x, 2850);
}

TEST(Spline, CutKeepsTheEndsAndTheCurve)
{
  Spline a, b;
  BS3_CutSpline(kArc, &a, &b, 0.5f);
  EXPECT_EQ(a.p[0], kArc.p[0]);
  EXPECT_EQ(b.p[3], kArc.p[3]);
  EXPECT_EQ(a.p[3], b.p[0]);
  EXPECT_EQ(a.p[3], BS3_GetSplinePos3D(kArc, 2048));
  Spline tail;
  BS3_CutSplineTail(kArc, 0.5f, tail);
  EXPECT_EQ(tail.p[1], b.p[1]);
  // The box encloses the control points, not just the curve, whose y peaks at 2250. Its upper
  // corner is exclusive, hence 3001 for 3000.
  EXPECT_EQ(BS3_BBox(kArc), Box(Point(0, 0, 0), Point(3001, 3001, 601)));
}

TEST(Spline, TurnsOfACurve)
{
  int32_t nTurn = BS3_GetSplineCurvature(kArc, 300);
  EXPECT_GT(nTurn, 0);
  EXPECT_LT(nTurn, 5400);
  EXPECT_GE(BS3_GetSplineCurvature(kArc, 1500), nTurn);
  Point out;
  BS3_GetSplineTurnAndSlope(kArc, out);
  EXPECT_EQ(out.x, out.y);
  EXPECT_GT(out.z, 0);
  EXPECT_LT(out.z, 1200);
  Point dir = BS3_GetSplineDirF(kArc, 0);
  EXPECT_EQ(dir.x, 0);
  EXPECT_NEAR(dir.y, 4096, 2);
}

TEST(Spline, OffsetPolyline)
{
  const Point line[3] = {Point(0, 0, 5), Point(100, 0, 5), Point(200, 0, 5)};
  std::vector<Point> left, right;
  OffsetPolyline(line, 3, 10, true, left);
  OffsetPolyline(line, 3, 10, false, right);
  // The line runs along +x, so left is +y; z is carried over unchanged.
  EXPECT_EQ(left, (std::vector<Point>{Point(0, 10, 5), Point(100, 10, 5), Point(200, 10, 5)}));
  EXPECT_EQ(right[1], Point(100, -10, 5));
}
