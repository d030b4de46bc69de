// Water levels: draining one body, filling a level up to its shores, and
// re-flooding after the ground changed.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "terTestTerrain.h"

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::Terrain;

// A 129-sample map (33 x 33 water samples) whose ground is given per water
// sample: every height sample takes the value of its nearest water sample.
class WaterTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(t.Init(129, 129));
    Ground([](int32_t, int32_t) { return 300; });
  }
  void Ground(std::function<int32_t(int32_t, int32_t)> fn)
  {
    Pelgin::Test::ShapeHeights(t, [&](int32_t x, int32_t y) { return fn((x + 600) / 1200, (y + 600) / 1200); });
  }
  uint16_t& Level(int32_t i, int32_t j) { return t.m_pWaterMap[j * t.m_nWaterMapWidth + i]; }
  static Point At(int32_t i, int32_t j) { return Point(1200 * i, 1200 * j); }
  static int32_t Dist2(int32_t i, int32_t j) { return (i - 16) * (i - 16) + (j - 16) * (j - 16); }

  Terrain t;
};

struct Lower : Pelgin::TTerrainOperation
{
  std::function<void()> fn;
  void Apply() override { fn(); }
};

} // namespace

TEST_F(WaterTest, BasinFillStopsAtTheRim)
{
  // Basin floor 200 within 4 samples of (16, 16), rim 600 out to 6, low land beyond.
  Ground([](int32_t i, int32_t j) { return Dist2(i, j) <= 16 ? 200 : Dist2(i, j) <= 36 ? 600 : 100; });
  Box out;
  int32_t nCount = t.FillWater(At(16, 16), out, 10000, 500);
  int32_t nBasin = 0, nShore = 0;
  for (int32_t j = 0; j < 33; ++j) {
    for (int32_t i = 0; i < 33; ++i) {
      int32_t d2 = Dist2(i, j);
      uint16_t uExpected = d2 <= 16 ? 500 : d2 > 36 ? 0 : Level(i, j) ? 500 : 0;
      EXPECT_EQ(Level(i, j), uExpected) << i << "," << j;
      nBasin += d2 <= 16;
      nShore += d2 > 16 && d2 <= 36 && Level(i, j);
    }
  }
  EXPECT_EQ(nCount, nBasin + nShore);
  // Diagonal shores count too: the rim is closed all round.
  EXPECT_EQ(Level(19, 19), 500);
  EXPECT_EQ(Level(20, 20), 0);
  EXPECT_EQ(out, Box(Point(11 * 1200, 11 * 1200, InvalidZ), Point(22 * 1200, 22 * 1200, InvalidZ)));
  Box dirty;
  t.TakeDirtyWater(dirty);
  EXPECT_EQ(dirty, out);
}

TEST_F(WaterTest, FillRefusedAboveTheLevelAndCappedByItsMaximum)
{
  Ground([](int32_t i, int32_t j) { return i == 10 && j == 10 ? 501 : 300; });
  Box out;
  EXPECT_EQ(t.FillWater(At(10, 10), out, 100, 500), 0);
  EXPECT_EQ(out, Box(Point(12000, 12000, InvalidZ), Point(13200, 13200, InvalidZ)));
  EXPECT_EQ(Level(10, 10), 0);

  // Maximum 1: the seed and its shore neighbours, no lower neighbour.
  Ground([](int32_t i, int32_t j) { return (i == 11 || j == 9) && !(i == 10 && j == 10) ? 600 : 300; });
  EXPECT_EQ(t.FillWater(At(10, 10), out, 1, 500), 1 + 5);
  for (int32_t j = 9; j <= 11; ++j)
    for (int32_t i = 9; i <= 11; ++i)
      EXPECT_EQ(Level(i, j), (i == 11 || j == 9 || (i == 10 && j == 10)) ? 500 : 0) << i << "," << j;
}

TEST_F(WaterTest, DrainTakesOneBodyOfOneLevel)
{
  for (int32_t j = 5; j < 10; ++j) {
    for (int32_t i = 2; i < 6; ++i)
      Level(i, j) = 500;
    for (int32_t i = 6; i < 10; ++i)
      Level(i, j) = 600;
  }
  Box out;
  EXPECT_EQ(t.DrainWater(At(3, 6), out, Box()), 20);
  EXPECT_EQ(out, Box(Point(2400, 6000, InvalidZ), Point(7200, 12000, InvalidZ)));
  EXPECT_EQ(Level(5, 7), 0);
  EXPECT_EQ(Level(6, 7), 600);
  // A dry seed drains nothing and reports its own sample.
  EXPECT_EQ(t.DrainWater(At(20, 20), out, Box()), 0);
  EXPECT_EQ(out, Box(Point(24000, 24000, InvalidZ), Point(25200, 25200, InvalidZ)));
  // The clip box bounds the body; a seed outside it drains nothing.
  Box clip(Point(6 * 1200, 0, InvalidZ), Point(8 * 1200, 8 * 1200, InvalidZ));
  EXPECT_EQ(t.DrainWater(At(7, 6), out, clip), 6);
  EXPECT_EQ(Level(7, 8), 600);
  EXPECT_EQ(t.DrainWater(At(9, 9), out, clip), 0);
  EXPECT_EQ(Level(9, 9), 600);
}

TEST_F(WaterTest, ReevaluationFloodsWhatTheChangeOpened)
{
  // A lake at 500 west of a dam at column 12, a dry hollow east of it.
  auto ground = [](bool bDam) {
    return [bDam](int32_t i, int32_t j) {
      if (j < 4 || j > 12 || i < 4 || i > 20)
        return 900;
      return i == 12 ? (bDam ? 800 : 200) : 200;
    };
  };
  Ground(ground(true));
  Box out;
  ASSERT_GT(t.FillWater(At(6, 8), out, 10000, 500), 0);
  ASSERT_EQ(Level(16, 8), 0);
  Lower dig;
  dig.fn = [&] { Ground(ground(false)); };
  Box box(Point(0, 0, InvalidZ), Point(38400, 38400, InvalidZ));
  t.ReevaluateWater(box, dig);
  EXPECT_EQ(Level(16, 8), 500);
  EXPECT_EQ(Level(12, 8), 500);
  EXPECT_FALSE(box.IsEmpty());
}
