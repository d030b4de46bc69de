// Points and cells, octile distances, ring points and the passable spiral.
#include "Pelgin/pf/pfCells.h"

#include <gtest/gtest.h>

#include <vector>

#include "Pelgin/terrain/terTerrain.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::PassCell;

TEST(PassCells, PointsAndCellsConvertWithTruncation)
{
  // Cells are 75 units wide and a cell's point is its centre, with 75 / 2 cut to 37: 2 * 75 + 37 =
  // 187 and 3 * 75 + 37 = 262.
  EXPECT_EQ(Pelgin::PassCellToPoint({2, 3}), Point(187, 262, InvalidZ));
  // Division cuts toward zero, so -1 still falls in cell 0 and only -75 reaches cell -1.
  EXPECT_EQ(Pelgin::PointToPassCell(Point(-1, -1, 0)), (PassCell{0, 0}));
  EXPECT_EQ(Pelgin::PointToPassCell(Point(-75, 0, 0)), (PassCell{-1, 0}));
  EXPECT_EQ(Pelgin::PointToPassCell(Pelgin::ptInvalidPos), Pelgin::InvalidCell);
  EXPECT_EQ(Pelgin::PassCellToPoint(Pelgin::InvalidCell), Pelgin::ptInvalidPos);
}

TEST(PassCells, OctileDistance)
{
  struct Case
  {
    PassCell a, b;
    // The distance is the longer axis plus about 0.41 of the shorter, cut to a whole number: 10 +
    // 4 * 0.41 = 11.6 gives 11.
    int32_t nExpected;
  } cases[] = {{{0, 0}, {10, 4}, 11}, {{0, 0}, {3, 3}, 4}, {{10, 4}, {0, 0}, 11}, {{5, 5}, {5, 5}, 0}, {{0, 0}, {0, 7}, 7}};
  for (const Case& c : cases)
    EXPECT_EQ(Pelgin::OctileDistance(c.a, c.b), c.nExpected);
}

TEST(PassCells, RingPointMovesOntoTheRingAlongTheRay)
{
  const Point goal(0, 0, InvalidZ);
  EXPECT_EQ(Pelgin::RingPoint(Point(800, 0, InvalidZ), 800, goal, 500, 300), Point(500, 0, InvalidZ));
  EXPECT_EQ(Pelgin::RingPoint(Point(100, 0, InvalidZ), 100, goal, 500, 300), Point(300, 0, InvalidZ));
  EXPECT_EQ(Pelgin::RingPoint(Point(400, 0, InvalidZ), 400, goal, 500, 300), Point(400, 0, InvalidZ));
  // A point on the goal has no direction to move in, so it stays put although it is inside the
  // minimum.
  EXPECT_EQ(Pelgin::RingPoint(Point(0, 0, InvalidZ), 0, goal, 500, 300), Point(0, 0, InvalidZ));
  // The length 1000 is cut to the maximum 500, which halves both coordinates.
  Point q = Pelgin::RingPoint(Point(600, 800, InvalidZ), 1000, goal, 500, 300);
  EXPECT_EQ(q, Point(300, 400, InvalidZ));
}

TEST(PassCells, FitRadiusLandsInsideTheBounds)
{
  Point w = Pelgin::FitRadius(Point(300, 400, InvalidZ), 250, 200, 300);
  EXPECT_EQ(w, Point(150, 200, InvalidZ));
  // Whole coordinates can't hit the length 100 exactly here, so only the bounds are checked.
  Point v = Pelgin::FitRadius(Point(7, 3, InvalidZ), 100, 90, 110);
  EXPECT_GE(v.Len2D(), 90);
  EXPECT_LE(v.Len2D(), 110);
}

class SpiralTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_Terrain.Init(17, 17));
    m_Terrain.ResetPassGrids();
  }
  Pelgin::Terrain m_Terrain;
};

TEST_F(SpiralTest, TestsTheStartThenRingsClockwiseFromTheTopLeft)
{
  std::vector<PassCell> tested;
  // Returning false rejects the cell and keeps the search going, so the list shows the full order.
  auto record = [&](const PassCell& c) {
    tested.push_back(c);
    return false;
  };
  EXPECT_EQ(Pelgin::SpiralSearchCells(m_Terrain, {5, 5}, 4, record), Pelgin::InvalidCell);
  const std::vector<PassCell> expected = {{5, 5}, {4, 4}, {5, 4}, {6, 4}, {6, 5}, {6, 6}, {5, 6}, {4, 6}, {4, 5}};
  EXPECT_EQ(tested, expected);
  tested.clear();
  Pelgin::SpiralSearchCells(m_Terrain, {0, 0}, 4, record);  // off-grid cells are skipped
  EXPECT_EQ(tested, (std::vector<PassCell>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
}

TEST_F(SpiralTest, PassableSearchFindsTheFirstOpenCell)
{
  for (int32_t x = 3; x <= 7; ++x)
    for (int32_t y = 3; y <= 7; ++y)
      m_Terrain.m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), false);
  EXPECT_EQ(Pelgin::FindPassableCellNear(m_Terrain, {9, 9}, -1, 1), (PassCell{9, 9}));
  // The blocked square fills rings 1 and 2 around the start, so the first open cell is the top
  // left corner of ring 3. The limit of 6 below ends before that ring, while -1 sets none.
  EXPECT_EQ(Pelgin::FindPassableCellNear(m_Terrain, {5, 5}, -1, 1), (PassCell{2, 2}));
  EXPECT_EQ(Pelgin::FindPassableCellNear(m_Terrain, {5, 5}, 6, 1), Pelgin::InvalidCell);
  EXPECT_EQ(Pelgin::FindPassableCellNear(m_Terrain, Pelgin::InvalidCell, -1, 1), Pelgin::InvalidCell);
}

} // namespace
