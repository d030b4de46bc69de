// Plane geometry, circle sweeps and the terrain obstacles of a unit's step.
#include "Pelgin/collide/colSweep.h"

#include <gtest/gtest.h>

#include "common/testCollideWorld.h"

using Corvel::Point;
using Pelgin::ObstacleCircle;
using Pelgin::ObstacleTriangle;
using Pelgin::Vec2F;

namespace {

// Tests flat collision geometry from simple parts upwards: line and circle intersections, then
// sweeps that shorten a move at an obstacle, then obstacle triangles gathered from a terrain. A
// sweep takes the end point by reference and overwrites it with the place where the mover stops,
// so the tests set it again before the next sweep. The index outputs name the blocker, with -1 for
// a kind that did not stop the move. Triangles hold their corners as six floats in x, y pairs.
ObstacleTriangle Tri(float ax, float ay, float bx, float by, float cx, float cy)
{
  ObstacleTriangle t;
  const float c[6] = {ax, ay, bx, by, cx, cy};
  std::copy(c, c + 6, t.fCorners);
  return t;
}

} // namespace

TEST(CollideSweep, LinesCrossUnlessExactlyParallel)
{
  Vec2F p;
  float t = 0.0f, s = 0.0f;
  ASSERT_TRUE(Pelgin::IntersectLines2D(p, t, s, {0, 0}, {10, 0}, {5, -5}, {5, 5}));
  EXPECT_FLOAT_EQ(p.x, 5.0f);
  EXPECT_FLOAT_EQ(p.y, 0.0f);
  // t and s are fractions along the first and the second line; here both are crossed halfway.
  EXPECT_FLOAT_EQ(t, 0.5f);
  EXPECT_FLOAT_EQ(s, 0.5f);
  EXPECT_FALSE(Pelgin::IntersectLines2D(p, t, s, {0, 0}, {10, 0}, {0, 1}, {10, 1}));
  // Nearly parallel: huge parameters, still a crossing.
  ASSERT_TRUE(Pelgin::IntersectLines2D(p, t, s, {0, 0}, {10, 0}, {0, 1}, {10, 1.0001f}));
  // The second line reaches y = 0 only about 10000 of its own lengths away, so t is not limited to
  // 0 to 1. The loose bound leaves room for the rounding of 1.0001f.
  EXPECT_GT(std::abs(t), 1000.0f);
}

TEST(CollideSweep, LineCircleAndPointSegmentDistances)
{
  Vec2F a, b;
  ASSERT_TRUE(Pelgin::IntersectLineCircle2D(5.0f, -10, 0, 10, 0, 0, 0, a, b));
  // Only the size and opposite signs are checked, which leaves the order of the two crossings
  // open.
  EXPECT_FLOAT_EQ(std::abs(a.x), 5.0f);
  EXPECT_FLOAT_EQ(a.x, -b.x);
  EXPECT_FALSE(Pelgin::IntersectLineCircle2D(5.0f, -10, 5, 10, 5, 0, 0, a, b)) << "a tangent line";
  // Past either end the distance runs to the end point (3, 4, 5); only the middle case drops
  // straight onto the line.
  EXPECT_FLOAT_EQ(Pelgin::DistancePointSegment2D({-3, 4}, {0, 0}, {10, 0}), 5.0f);
  EXPECT_FLOAT_EQ(Pelgin::DistancePointSegment2D({5, 4}, {0, 0}, {10, 0}), 4.0f);
  EXPECT_FLOAT_EQ(Pelgin::DistancePointSegment2D({13, 4}, {0, 0}, {10, 0}), 5.0f);
}

TEST(CollideSweep, ACircleOverlappingTheStartShrinksAndDoesNotBlock)
{
  std::vector<ObstacleCircle> circles = {{-120.0f, 0.0f, 50.0f, nullptr}, {1000.0f, 0.0f, 50.0f, nullptr}};
  Pelgin::ShrinkOverlappingCircles(circles, {0, 0}, 100.0f);
  // The centre is 120 away and the mover takes up 100 of that, so the radius is cut to the
  // remaining 20.
  EXPECT_NEAR(circles[0].fRadius, 20.0f, 0.01f);
  EXPECT_FLOAT_EQ(circles[1].fRadius, 50.0f);
  // Moving away from the overlapped one, towards the far one; a move
  // passing through a circle is stopped too.
  Vec2F b{2000, 0}, tangent;
  int32_t nCircle = -1;
  ASSERT_TRUE(Pelgin::SweepCircleAgainstCircles({0, 0}, 100.0f, b, tangent, nCircle, circles));
  EXPECT_EQ(nCircle, 1) << "the shrunk circle lies behind the start";
  // They touch with the centres 100 + 50 apart, which is at 1000 - 150 = 850.
  EXPECT_NEAR(b.x, 850.0f, 0.01f);
  // The end point at 2000 is itself clear of the circle at 1000, so a test of the end alone would
  // miss the hit.
  b = {2000, 0};
  circles[0] = {-5000.0f, 0.0f, 50.0f, nullptr};
  ASSERT_TRUE(Pelgin::SweepCircleAgainstCircles({0, 0}, 100.0f, b, tangent, nCircle, circles));
  EXPECT_EQ(nCircle, 1);
}

TEST(CollideSweep, TrianglesSweepBeforeCirclesAndACloseCircleStopsAtOnce)
{
  const std::vector<ObstacleTriangle> triangles = {Tri(500, -100, 600, -100, 550, 100)};
  std::vector<ObstacleCircle> circles = {{800.0f, 0.0f, 20.0f, nullptr}};
  Vec2F b{1000, 0}, tangent;
  int32_t nTriangle = -1, nCircle = -1;
  EXPECT_TRUE(Pelgin::SweepCircleAgainstObstacles({0, 0}, 10.0f, b, tangent, nTriangle, nCircle, triangles, circles));
  // The triangle has already cut the move short of 515, so the circle at 800 is out of reach.
  EXPECT_EQ(nTriangle, 0);
  EXPECT_EQ(nCircle, -1);
  // The facing edge crosses y = 0 at 525; the circle stops about one step short of touching it.
  EXPECT_LT(b.x, 515.0f);
  EXPECT_GT(b.x, 495.0f);
  // A circle just past the triangle's reach names the circle.
  circles[0] = {300.0f, 0.0f, 20.0f, nullptr};
  b = {1000, 0};
  EXPECT_TRUE(Pelgin::SweepCircleAgainstObstacles({0, 0}, 10.0f, b, tangent, nTriangle, nCircle, triangles, circles));
  // The nearer circle shortens the move again after the triangle did, and only this last blocker
  // is reported.
  EXPECT_EQ(nTriangle, -1);
  EXPECT_EQ(nCircle, 0);
  // Contact is at 300 - 20 - 10 = 270, less the one unit.
  EXPECT_NEAR(b.x, 269.0f, 0.01f) << "pulled back one unit";
  // Contact within one unit of the start: the circle stays at the start.
  circles[0] = {30.5f, 0.0f, 20.0f, nullptr};
  b = {1000, 0};
  EXPECT_TRUE(Pelgin::SweepCircleAgainstObstacles({0, 0}, 10.0f, b, tangent, nTriangle, nCircle, {}, circles));
  // Contact is at 0.5, so pulling back a whole unit would put the mover behind its start.
  EXPECT_EQ(b.x, 0.0f);
  EXPECT_EQ(b.y, 0.0f);
  b = {1000, 0};
  EXPECT_FALSE(Pelgin::SweepCircleAgainstObstacles({0, 0}, 10.0f, b, tangent, nTriangle, nCircle, {}, {}));
  EXPECT_EQ(b.x, 1000.0f);
}

TEST(CollideSweep, ClearanceAgainstTriangles)
{
  const std::vector<ObstacleTriangle> triangles = {Tri(0, 0, 100, 0, 0, 100)};
  // The nearest side is 20 away, well beyond the radius of 1, so side distances alone would call
  // this point clear.
  EXPECT_FALSE(Pelgin::IsCircleClearOfTriangles({20, 20}, 1.0f, triangles)) << "inside";
  EXPECT_FALSE(Pelgin::IsCircleClearOfTriangles({50, -5}, 10.0f, triangles));
  EXPECT_TRUE(Pelgin::IsCircleClearOfTriangles({50, -15}, 10.0f, triangles));
}

namespace {

class CollideTerrain : public CollideWorldTest
{
protected:
  // uRise is the absolute height written to one node, not a difference: over ground at 1000, 1301
  // makes a rise of 301.
  size_t TerrainObstacles(uint16_t uRise)
  {
    Pelgin::Terrain& t = Terrain();
    t.m_pHeightMap[10 * t.m_nHeightMapWidth + 11] = uRise;
    std::vector<ObstacleTriangle> out;
    Pelgin::CMapAreaBox area(Point(3050, 3050), Point(3250, 3250));
    // The area lies inside a single tile, so at most its two triangles can come back.
    Pelgin::AddTerrainObstacles(area, out);
    m_Last = out;
    return out.size();
  }
  std::vector<ObstacleTriangle> m_Last;
};

} // namespace

TEST_F(CollideTerrain, ARiseOfMoreThan300OverATileSideIsAnObstacle)
{
  EXPECT_EQ(TerrainObstacles(1300), 0u);
  // The raised node is a corner of only one of the tile's two triangles; the other stays flat.
  ASSERT_EQ(TerrainObstacles(1301), 1u);
  // Corners come out at ten times the area's units: the tile from 3000 to 3300 gives 30000 and
  // 33000.
  const float expected[6] = {30000, 30000, 33000, 30000, 33000, 33000};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(m_Last[0].fCorners[i], expected[i]) << i;
  // Water deeper than 60 over the ground floods both triangles.
  Pelgin::Terrain& t = Terrain();
  std::fill_n(t.m_pWaterMap, t.m_nWaterMapWidth * t.m_nWaterMapHeight, uint16_t(1061));
  // Height 1000 levels the node again, so only the water, 61 deep here and 60 below, can make
  // obstacles.
  EXPECT_EQ(TerrainObstacles(1000), 2u);
  std::fill_n(t.m_pWaterMap, t.m_nWaterMapWidth * t.m_nWaterMapHeight, uint16_t(1060));
  EXPECT_EQ(TerrainObstacles(1000), 0u);
}

TEST_F(CollideTerrain, AClearPointIsSoughtBackTowardsTheOrigin)
{
  const std::vector<ObstacleTriangle> wall = {Tri(2900, 0, 3100, 0, 3000, 9000)};
  Vec2F p{3000, 1000};
  Pelgin::FindClearPointOnLine(p, {1000, 1000}, 50.0f, wall, {});
  // The search moves in steps of 500. The wall's side is at about x 2911 here, so the first step
  // already clears it, and a finer step would have stopped closer.
  EXPECT_FLOAT_EQ(p.x, 2500.0f);
  // From outside the map no step is accepted: the last one tried stays.
  p = {-1000, -200};
  Pelgin::FindClearPointOnLine(p, {-400, -200}, 50.0f, {}, {});
  EXPECT_FLOAT_EQ(p.x, -500.0f);
  // The point equals the origin, so there is no direction to step in and it must come back
  // unchanged.
  p = {500, 500};
  Pelgin::FindClearPointOnLine(p, {500, 500}, 50.0f, wall, {});
  EXPECT_FLOAT_EQ(p.x, 500.0f);
}
