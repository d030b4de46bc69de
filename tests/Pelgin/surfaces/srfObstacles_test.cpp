// Obstacle triangles clipped to the band above flat ground at height 1000:
// the band's limits, the split of long triangles and its depth limit.
#include "Pelgin/surfaces/srfObstacles.h"

#include <gtest/gtest.h>

#include <vector>

#include "../terrain/terTestTerrain.h"

namespace {

using Corvel::Point;
using Pelgin::EnumCollectObstacles;
using Pelgin::ObstacleTriangle;

class ObstacleClip : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(t.Init(33, 33));
    Pelgin::Test::FlatHeights(t, 1000);
  }

  // The triangles one clip emits.
  std::vector<ObstacleTriangle> Clip(Point a, Point b, Point c)
  {
    std::vector<ObstacleTriangle> out;
    EnumCollectObstacles collect(t, out);
    const Point tri[3] = {a, b, c};
    collect.ClipTriangle(nullptr, tri, EnumCollectObstacles::kBandLow, EnumCollectObstacles::kBandHigh, 0);
    return out;
  }

  Pelgin::Terrain t;
};

TEST_F(ObstacleClip, TheBandLimitsAreInclusive)
{
  const Point a(1000, 1000, 0), b(1100, 1000, 0), c(1000, 1100, 0);
  auto At = [](Point p, int32_t z) { return Point(p.x, p.y, z); };
  std::vector<ObstacleTriangle> whole = Clip(At(a, 1200), At(b, 1200), At(c, 1200));
  ASSERT_EQ(whole.size(), 1u) << "exactly 200 above the ground";
  const float expected[6] = {10000, 10000, 11000, 10000, 10000, 11000};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(whole[0].fCorners[i], expected[i]) << i;
  EXPECT_TRUE(Clip(At(a, 1201), At(b, 1201), At(c, 1201)).empty());
  EXPECT_TRUE(Clip(At(a, 994), At(b, 994), At(c, 994)).empty());
  EXPECT_EQ(Clip(At(a, 995), At(b, 995), At(c, 995)).size(), 1u);

  // One corner below: a quadrilateral as a fan of two triangles, whose new
  // corners lie on the edges where they cross -5.
  std::vector<ObstacleTriangle> quad = Clip(At(a, 980), At(b, 1100), At(c, 1100));
  ASSERT_EQ(quad.size(), 2u);
  EXPECT_EQ(quad[0].fCorners[0], quad[1].fCorners[0]) << "one fan";
  EXPECT_EQ(quad[0].fCorners[0], 10000);
  EXPECT_EQ(quad[0].fCorners[1], 10120) << "on the edge toward c, 15/120 of the way, truncated";
}

TEST_F(ObstacleClip, LongTrianglesAreSplitAtMostSixLevelsDeep)
{
  EXPECT_EQ(Clip(Point(1000, 1000, 1050), Point(1150, 1000, 1050), Point(1075, 1050, 1050)).size(), 1u);
  EXPECT_EQ(Clip(Point(1000, 1000, 1050), Point(1151, 1000, 1050), Point(1075, 1050, 1050)).size(), 2u);
  EXPECT_EQ(Clip(Point(100, 100, 1050), Point(9000, 100, 1050), Point(100, 9000, 1050)).size(), 64u);
}

} // namespace
