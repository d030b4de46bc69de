// Cell lines: the cells they walk, the passability walk and the counted walk.
#include "Pelgin/terrain/terCellLine.h"

#include <gtest/gtest.h>

#include <string>

#include "Pelgin/terrain/terTerrain.h"

namespace {

using Pelgin::PassCell;

std::string Cells(const PassCell& a, const PassCell& b)
{
  Pelgin::CellLineWalk walk(a, b);
  std::string text;
  // Next fills c and answers true once for each cell, the start included; the empty text marks the
  // first cell, so no separator leads the result.
  for (PassCell c; walk.Next(c);)
    text += (text.empty() ? "" : " ") + std::to_string(c.x) + "," + std::to_string(c.y);
  return text;
}

} // namespace

// At a tie the walk steps both axes: from 0,0 to 4,2 the exact y at x 1 is 0.5 and the cell is
// 1,1. The way back from 4,2 meets its tie at x 3, y 1.5, and steps to 3,1, so the two directions
// share their ends but not their cells.
TEST(CellLine, WalksFromStartToEndWithTiesSteppingBothAxes)
{
  struct Case
  {
    PassCell a, b;
    const char* pCells;
  } cases[] = {
    {{0, 0}, {4, 2}, "0,0 1,1 2,1 3,2 4,2"},
    {{0, 0}, {2, 1}, "0,0 1,1 2,1"},
    {{0, 0}, {3, 3}, "0,0 1,1 2,2 3,3"},          // equal differences: diagonal, y major
    {{0, 0}, {1, 2}, "0,0 1,1 1,2"},              // y major
    {{4, 2}, {0, 0}, "4,2 3,1 2,1 1,0 0,0"},      // backwards takes its own cells
    {{5, 5}, {5, 5}, "5,5"},
    {{-2, 0}, {2, 0}, "-2,0 -1,0 0,0 1,0 2,0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Cells(c.a, c.b), c.pCells) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
}

// Covers the 225 offsets from -7 to 7 on both axes, the zero line too. The start counts as a cell,
// so an offset of -7,3 takes 7 steps and gives 8 cells.
TEST(CellLine, EveryLineEndsOnItsEndCellAfterChebyshevSteps)
{
  for (int32_t x = -7; x <= 7; ++x)
    for (int32_t y = -7; y <= 7; ++y) {
      PassCell a{3, -2}, b{3 + x, -2 + y}, last{};
      Pelgin::CellLineWalk walk(a, b);
      int64_t nCount = 0;
      for (PassCell c; walk.Next(c); ++nCount)
        last = c;
      EXPECT_EQ(last, b) << x << "," << y;
      EXPECT_EQ(nCount, Pelgin::ChebyshevCells(a, b) + 1) << x << "," << y;
    }
}

// The limit counts steps from the start: 0,0 to 5,2 begins 0,0 1,0 2,1, so limit 2 gives 2,1 and
// limit 0 the start itself. A line of three cells has no step 3; the call then answers false and
// leaves the output alone.
TEST(CellLine, CountedWalkReportsTheCellAtTheLimit)
{
  PassCell out{-9, -9};
  EXPECT_TRUE(Pelgin::StepAlongCellLine({0, 0}, {5, 2}, 2, out));
  EXPECT_EQ(out, (PassCell{2, 1}));
  EXPECT_TRUE(Pelgin::StepAlongCellLine({3, 4}, {9, 9}, 0, out));
  EXPECT_EQ(out, (PassCell{3, 4}));
  out = PassCell{-9, -9};
  EXPECT_FALSE(Pelgin::StepAlongCellLine({0, 0}, {2, 1}, 3, out));
  EXPECT_EQ(out, (PassCell{-9, -9}));
}

class CellLineTerrain : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_Terrain.Init(17, 17));
    m_Terrain.ResetPassGrids();
  }
  void Block(int32_t x, int32_t y) { m_Terrain.m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), false); }
  void Road(int32_t x, int32_t y) { m_Terrain.m_pRoadMap->SetBit(uint32_t(x), uint32_t(y), true); }

  Pelgin::Terrain m_Terrain;
};

TEST_F(CellLineTerrain, PassabilityWalkStopsAtTheFirstFailingCell)
{
  Block(3, 1);
  Block(0, 20);
  Pelgin::PassLineWalk walk;
  walk.pTerrain = &m_Terrain;
  walk.uPassMask = 1;
  walk.stop = PassCell{-5, -5};
  EXPECT_TRUE(Pelgin::WalkPassLine({0, 5}, {6, 5}, walk));
  EXPECT_EQ(walk.stop, (PassCell{-5, -5}));  // untouched when all pass
  EXPECT_FALSE(Pelgin::WalkPassLine({0, 0}, {6, 2}, walk));
  EXPECT_EQ(walk.stop, (PassCell{3, 1}));
  EXPECT_FALSE(Pelgin::WalkPassLine({0, 20}, {0, 25}, walk));  // the start is tested too
  EXPECT_EQ(walk.stop, (PassCell{0, 20}));
  // The grid has 64 columns, 0 to 63, so 62 and 63 pass and 64 is the first cell outside.
  EXPECT_FALSE(Pelgin::WalkPassLine({62, 3}, {66, 3}, walk));  // off the grid fails
  EXPECT_EQ(walk.stop, (PassCell{64, 3}));
}

TEST_F(CellLineTerrain, ClearLineKeepsTheRoadClassOnlyWhenBothEndsShareIt)
{
  for (int32_t x = 0; x <= 4; ++x)
    Road(x, 8);
  PassCell blocked{};
  EXPECT_TRUE(Pelgin::IsPassLineClear(m_Terrain, 1, {0, 8}, {4, 8}, &blocked));
  Road(10, 8);
  // Both ends are road now, so the cells between must be road as well; 5 to 9 are not, and the
  // first of them is reported.
  EXPECT_FALSE(Pelgin::IsPassLineClear(m_Terrain, 1, {0, 8}, {10, 8}, &blocked));
  EXPECT_EQ(blocked, (PassCell{5, 8}));
  EXPECT_TRUE(Pelgin::IsPassLineClear(m_Terrain, 1, {0, 8}, {9, 8}, nullptr));  // ends differ: no road rule
  Block(9, 8);
  EXPECT_TRUE(Pelgin::IsPassLineClear(m_Terrain, 1, {0, 8}, {9, 8}, nullptr));  // failing only at the end
}
