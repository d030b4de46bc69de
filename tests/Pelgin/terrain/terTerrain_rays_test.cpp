// Normals, rays and segments against the height field, and area heights.
#include <cmath>

#include <gtest/gtest.h>

#include "terTestTerrain.h"

namespace {

using Corvel::Point;
using Corvel::Vec3F;
using Pelgin::Terrain;

class RayTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(t.Init(129, 129)); }
  void Water(uint16_t uLevel)
  {
    for (int32_t i = 0; i < t.m_nWaterMapWidth * t.m_nWaterMapHeight; ++i)
      t.m_pWaterMap[i] = uLevel;
  }
  bool Terrain(Vec3F o, Vec3F v) { return t.IntersectRayTerrain(hit, o, v, t.m_nMapWidth, t.m_nMapHeight); }
  bool Surface(Vec3F o, Vec3F v) { return t.IntersectRay(hit, o, v, t.m_nMapWidth, t.m_nMapHeight); }
  bool Walkable(Vec3F o, Vec3F v) { return t.IntersectRayWalkable(hit, o, v, t.m_nMapWidth, t.m_nMapHeight, true); }

  Pelgin::Terrain t;
  Vec3F hit;
};

void ExpectVec(const Vec3F& v, float x, float y, float z)
{
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

} // namespace

TEST_F(RayTest, NormalsOfGroundAndWater)
{
  Pelgin::Test::FlatHeights(t, 700);
  ExpectVec(t.GetNormal(Point(3000, 3000)), 0, 0, 1);
  const float r = 1.0f / std::sqrt(2.0f);
  Pelgin::Test::ShapeHeights(t, [](int32_t x, int32_t) { return x; });
  ExpectVec(t.GetNormal(Point(3000, 3000)), -r, 0, r);
  Pelgin::Test::ShapeHeights(t, [](int32_t, int32_t y) { return y / 100; });
  Water(800);
  ExpectVec(t.GetNormal(Point(3000, 3000)), 0, -0.01f / std::sqrt(1.0001f), 1 / std::sqrt(1.0001f));
  ExpectVec(t.GetSurfaceNormal(Point(3000, 3000)), 0, 0, 1);
}

TEST_F(RayTest, VerticalRaysAndSegmentEnds)
{
  Pelgin::Test::FlatHeights(t, 1000);
  ASSERT_TRUE(Terrain({6000, 6000, 5000}, {0, 0, -10000}));
  ExpectVec(hit, 6000, 6000, 1000);
  // A segment that ends just above the ground misses; one that ends under it hits.
  EXPECT_FALSE(Terrain({3000, 6000, 2500}, {0, 0, -1499}));
  ASSERT_TRUE(Terrain({3000, 6000, 2500}, {0, 0, -1600}));
  EXPECT_EQ(hit.z, 1000.0f);
  EXPECT_FALSE(Terrain({3000, 6000, 2500}, {0, 0, -0.05f}));
  // Slanted: the last coarse step is refined by bisection.
  ASSERT_TRUE(Terrain({3000, 6000, 2500}, {3000, 0, -3000}));
  EXPECT_NEAR(hit.x, 4500, 0.5f);
  EXPECT_EQ(hit.z, 1000.0f);
}

TEST_F(RayTest, RaysEmergeBeforeTheyHit)
{
  // Two ridges of 2000 (x in 3000..6000 and 9000..12000) over ground at 500.
  Pelgin::Test::ShapeHeights(t, [](int32_t x, int32_t) {
    return (x >= 3000 && x <= 6000) || (x >= 9000 && x <= 12000) ? 2000 : 500;
  });
  ASSERT_TRUE(Terrain({4000, 6000, 1000}, {10000, 0, -10}));
  // The far ridge's flank rises 5 units per unit from 8700: about 1000 at 8800.
  EXPECT_NEAR(hit.x, 8799, 1.5f);
  EXPECT_NEAR(hit.z, 995, 6);
  EXPECT_FALSE(Terrain({3500, 6000, 1000}, {2000, 0, 0}));
}

TEST_F(RayTest, SurfaceWaterAndWalkableRays)
{
  Pelgin::Test::FlatHeights(t, 500);
  Water(800);
  ASSERT_TRUE(Surface({6000, 6000, 5000}, {0, 0, -10000}));
  EXPECT_EQ(hit.z, 800.0f);
  ASSERT_TRUE(Terrain({6000, 6000, 5000}, {0, 0, -10000}));
  EXPECT_EQ(hit.z, 500.0f);
  // A walkable ray goes on past the segment's end.
  EXPECT_FALSE(Terrain({1000, 6000, 2000}, {100, 0, -100}));
  ASSERT_TRUE(Walkable({1000, 6000, 2000}, {100, 0, -100}));
  EXPECT_NEAR(hit.x, 2500, 0.5f);
  EXPECT_EQ(hit.z, 500.0f);
}

TEST_F(RayTest, AreaHeightsOverASquare)
{
  Pelgin::Test::ShapeHeights(t, [](int32_t x, int32_t) { return x / 10; });
  int32_t nMin, nMax, nAverage;
  // Half size 150 samples 2 x 2 points: x at 2850 (285) and 3000 (300).
  t.GetAreaHeightStats(Point(3000, 3000), 150, false, &nMin, &nMax, &nAverage);
  EXPECT_EQ(nMin, 285);
  EXPECT_EQ(nMax, 300);
  EXPECT_EQ(nAverage, 292);
  EXPECT_EQ(t.GetAreaHeight(Point(3000, 3000), 150), 292);
  t.GetAreaHeightRange(Point(3000, 3000), 150, nMin, nMax);
  EXPECT_EQ(nMax - nMin, 15);
  Water(1000);
  EXPECT_EQ(t.GetAreaHeightMax(Point(3000, 3000), 150, true), 1000);
  EXPECT_EQ(t.GetAreaHeightMax(Point(3000, 3000), 150, false), 300);
  EXPECT_EQ(t.GetAreaHeightMin(Point(3000, 3000), 150), 285);
  t.GetAreaHeightStats(Point(3000, 3000), 0, true, &nMin, &nMax, &nAverage);
  EXPECT_EQ(nMin, 100000000);
  EXPECT_EQ(nMax, 0);
}
