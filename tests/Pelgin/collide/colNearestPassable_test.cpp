// The nearest passable point on a terrain of 128 x 128 pass cells (heights
// 0: no walkable surfaces are set up).
#include "Pelgin/collide/colNearestPassable.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terTerrain.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::kNoPassablePoint;

class NearestPassable : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Pelgin::WalkableSurfaces::Release(); // heights 0
    ASSERT_TRUE(t.Init(33, 33));
    t.m_pLandPassMap->Fill(false);
  }

  void Open(int32_t x, int32_t y) { t.m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), true); }

  Pelgin::Terrain t;
};

TEST_F(NearestPassable, APassablePointOfTheInnerBoxIsItsOwnAnswer)
{
  Open(50, 50);
  Open(0, 40);
  EXPECT_EQ(Pelgin::FindNearestPassable(t, Point(3760, 3790, 1234), -1), Point(3760, 3790, 1234));
  EXPECT_EQ(Pelgin::FindNearestPassable(t, Point(3760, 3790), 100), Point(3760, 3790, InvalidZ));
  // The outermost ring never qualifies: the next cell inward answers.
  Open(1, 40);
  EXPECT_EQ(Pelgin::FindNearestPassable(t, Point(30, 3010, 7), -1), Point(75, 3010, 0));
}

TEST_F(NearestPassable, TiesGoToTheCellVisitedFirst)
{
  // From the middle of cell (50, 50) every candidate below is 113 away.
  struct Case
  {
    std::vector<std::pair<int32_t, int32_t>> open;
    Point answer;
  } cases[] = {
      {{{50, 52}, {50, 48}}, Point(3787, 3674, 0)}, // bottom row before top row
      {{{52, 50}, {48, 50}}, Point(3674, 3787, 0)}, // left column before right
      {{{48, 50}, {50, 52}}, Point(3787, 3900, 0)}, // rows before columns
  };
  for (const Case& c : cases) {
    t.m_pLandPassMap->Fill(false);
    for (auto [x, y] : c.open)
      Open(x, y);
    EXPECT_EQ(Pelgin::FindNearestPassable(t, Point(3787, 3787), -1), c.answer);
  }
}

TEST_F(NearestPassable, TheNearestPointWinsOverANearerRing)
{
  // From the right edge of cell (50, 50): the corner of (49, 51) one ring
  // out lies 84 away, the cell two columns right only 76.
  Open(49, 51);
  Open(52, 50);
  EXPECT_EQ(Pelgin::FindNearestPassable(t, Point(3824, 3787), -1), Point(3900, 3787, 0));
}

TEST_F(NearestPassable, RingsAreLimitedByTheDistanceAndClippedToTheInnerBox)
{
  Open(52, 50);
  EXPECT_EQ(Pelgin::FindNearestPassable(t, Point(3787, 3787), 100), Point(3900, 3787, 0)) << "two rings";
  t.m_pLandPassMap->Fill(false);
  Open(53, 50);
  EXPECT_EQ(Pelgin::FindNearestPassable(t, Point(3787, 3787), 100), kNoPassablePoint) << "the third ring";
  EXPECT_EQ(Pelgin::FindNearestPassable(t, Point(3787, 3787), 0), Point(3975, 3787, 0)) << "the whole map";
  // From the bottom ring of the map the side cells of rows above are found.
  t.m_pLandPassMap->Fill(false);
  Open(52, 1);
  EXPECT_EQ(Pelgin::FindNearestPassable(t, Point(3787, 37), -1), Point(3900, 75, 0));
  EXPECT_EQ(Pelgin::FindNearestPassable(t, Point(-4000, 37), -1), Point(3900, 75, 0)) << "from off the map";
}

TEST_F(NearestPassable, NothingPassableInsideTheInnerBox)
{
  for (int32_t i = 0; i < 128; ++i) {
    Open(i, 0);
    Open(0, i);
    Open(i, 127);
    Open(127, i);
  }
  EXPECT_EQ(Pelgin::FindNearestPassable(t, Point(4000, 4000), -1), kNoPassablePoint);
  EXPECT_EQ(Pelgin::FindNearestPassable(t, Point(37, 37), -1), kNoPassablePoint);
}

} // namespace
