// Move checks and slides on a terrain of 128 x 128 pass cells, all passable
// unless a test blocks cells, with obstacle circles.
#include "Pelgin/collide/colPassMove.h"

#include <gtest/gtest.h>

#include <vector>

#include "Pelgin/collide/colNearestPassable.h"
#include "Pelgin/terrain/terTerrain.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::ObstacleCircles;

class PassMove : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(t.Init(33, 33));
    t.m_pLandPassMap->Fill(true);
  }

  void Block(int32_t x, int32_t y) { t.m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), false); }

  ObstacleCircles Circles(bool bVectors = false) const
  {
    return {centres.data(), radii.data(), bVectors ? vectors.data() : nullptr, int32_t(centres.size())};
  }

  static Point Turned(const Point& p, int32_t nAngle)
  {
    Point out;
    Point::Rotate2D(out, p, nAngle);
    return out;
  }

  Pelgin::Terrain t;
  std::vector<Point> centres, vectors;
  std::vector<int32_t> radii;
};

TEST_F(PassMove, ClearanceCountsVectoredCirclesAt70Percent)
{
  EXPECT_EQ(Pelgin::CirclePenetration(Point(0, 0), Circles()), 100);
  centres = {Point(1000, 1000), Point(2000, 1000)};
  radii = {100, 100};
  vectors = {Point(0, 0, 5), Point(0, 30)};
  struct
  {
    Point p;
    int32_t nPlain, nVectored;
  } cases[] = {
      {Point(1060, 1000), 60, 60},  // a zero vector keeps the full radius
      {Point(2060, 1000), 60, 85},  // 60 of 70
      {Point(2080, 1000), 80, 100}, // outside the shrunk circle
      {Point(1000, 1000), 0, 0},
      {Point(1500, 1000), 100, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pelgin::CirclePenetration(c.p, Circles()), c.nPlain) << c.p.x;
    EXPECT_EQ(Pelgin::CirclePenetration(c.p, Circles(true)), c.nVectored) << c.p.x;
  }
}

TEST_F(PassMove, CheckMoveStopsAtTheStartOfTheBlockedStep)
{
  const Point from(10 * 75 + 37, 10 * 75 + 37, 300), to(14 * 75 + 37, 10 * 75 + 37, 999);
  Point out;
  EXPECT_EQ(Pelgin::CheckMove(t, from, to, Circles(), nullptr, 100, &out), 100);
  EXPECT_EQ(out, to);
  Block(12, 10); // two cells ahead: the second step crosses its wall
  EXPECT_EQ(Pelgin::CheckMove(t, from, to, Circles(), nullptr, 100, &out), -1);
  EXPECT_EQ(out, Point(861, 787, InvalidZ));
  // No move: the start clearance where `to` is passable, z kept.
  EXPECT_EQ(Pelgin::CheckMove(t, from, from, Circles(), nullptr, 42, &out), 42);
  EXPECT_EQ(out, from);
  EXPECT_EQ(Pelgin::CheckMove(t, Point(900, 760), Point(900, 760), Circles(), nullptr, 42, &out), -1);
}

TEST_F(PassMove, CheckMoveEndsWhereItGoesDeeperIntoACircle)
{
  centres = {Point(2000, 1037)};
  radii = {200};
  const Point from(1037, 1037), to(2300, 1037);
  Point out;
  // Step ends at 1086, 1161, ...: 1836 is the first inside (164 of 200).
  EXPECT_EQ(Pelgin::CheckMove(t, from, to, Circles(), nullptr, 100, &out), 82);
  EXPECT_EQ(out, Point(1761, 1037, InvalidZ));
  // From inside, deeper stops at once; out of it again is no deeper.
  EXPECT_EQ(Pelgin::CheckMove(t, Point(1900, 1037), to, Circles(), nullptr, 50, &out), 7);
  EXPECT_EQ(out, Point(1900, 1037));
}

TEST_F(PassMove, CheckMoveTowardANegativeCoordinateEndsAtTheCut)
{
  Point out;
  EXPECT_EQ(Pelgin::CheckMove(t, Point(100, 3000), Point(-500, 3100), Circles(), nullptr, 100, &out), 100);
  EXPECT_EQ(out, Point(-500, 3100));
  EXPECT_EQ(Pelgin::CheckMove(t, Point(-30, 3000), Point(-500, 2000), Circles(), nullptr, 100, &out), 100);
}

TEST_F(PassMove, SlideTriesTurnsBelowTheMaxAngleWithPlusFirst)
{
  const Point from(3000, 3000, 50), move(1000, 0, 7);
  centres = {Point(3500, 3000)};
  struct
  {
    int32_t nRadius, nMaxAngle;
    Point result;
  } cases[] = {
      // A 5-degree turn passes a circle of 40 at 500, a 25-degree one of 200.
      {40, 300, Point(3000, 3000, InvalidZ)},
      {40, 301, Point(3000, 3000) + Turned(Point(1000, 0), 300)},
      {200, 1500, Point(3000, 3000, InvalidZ)},
      {200, 1501, Point(3000, 3000) + Turned(Point(1000, 0), 1500)},
  };
  for (const auto& c : cases) {
    radii = {c.nRadius};
    EXPECT_EQ(Pelgin::Slide(t, from, move, c.nMaxAngle, Circles()), c.result) << c.nRadius << " " << c.nMaxAngle;
  }
  EXPECT_EQ(Pelgin::Slide(t, from, Point(0, 0, 1), 5400, Circles()), from) << "no move";
  EXPECT_EQ(Pelgin::Slide(t, from, move, 5400, ObstacleCircles{}), Point(4000, 3000, InvalidZ));
}

TEST_F(PassMove, SlideThreadsTheGapBetweenTwoCircles)
{
  // Two circles side by side ahead; the way between them runs straight up.
  centres = {Point(3300, 3500), Point(3700, 3500)};
  radii = {150, 150};
  const Point from(3500, 3000);
  Point r = Pelgin::Slide(t, from, Point(300, 800), 3000, Circles());
  EXPECT_EQ(r, Point(3500, 3000 + Point(300, 800).Len2D(), InvalidZ));
}

TEST_F(PassMove, SlideOnDestRadiusTurnsMinusFirst)
{
  const Point dest(3000, 3000), from(4000, 3000);
  centres = {Point(3500, 3000)}; // on the first candidate
  radii = {100};
  auto at = [&](int32_t a) { return dest + Turned(Point(500, 0), a); };
  EXPECT_EQ(Pelgin::SlideOnDestRadius(t, from, dest, 500, 900, Circles()), at(-900));
  EXPECT_EQ(Pelgin::SlideOnDestRadius(t, from, dest, 500, 600, Circles()), Pelgin::kNoPassablePoint);
  EXPECT_EQ(Pelgin::SlideOnDestRadius(t, from, dest, 500, 1, Circles()), Pelgin::kNoPassablePoint);
  EXPECT_EQ(Pelgin::SlideOnDestRadius(t, from, dest, 500, 900, ObstacleCircles{}), Point(3500, 3000, InvalidZ));
  const Point atRadius(3000, 3500, 77);
  EXPECT_EQ(Pelgin::SlideOnDestRadius(t, atRadius, dest, 500, 900, Circles()), atRadius) << "already there";
  // Huge turn limits end like a full turn.
  EXPECT_EQ(Pelgin::SlideOnDestRadius(t, from, dest, 500, 2000000000, Circles()), at(-900));
}

} // namespace
