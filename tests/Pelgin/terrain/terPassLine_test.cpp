// Pass cells along a segment and the profiles' pass masks.
#include "Pelgin/terrain/terPassLine.h"

#include <gtest/gtest.h>

#include <string>

#include "Pelgin/terrain/terTerrain.h"

namespace {

using Corvel::Point;

std::string Walk(const Point& a, const Point& b)
{
  Pelgin::PassLineIterator walk(a, b);
  std::string cells;
  for (Point cell; walk.Next(cell);)
    cells += (cells.empty() ? "" : " ") + std::to_string(cell.x) + "," + std::to_string(cell.y);
  return cells;
}

} // namespace

TEST(PassLine, CellsShareAnEdgeFromStartToEnd)
{
  struct Case
  {
    Point a, b;
    const char* pCells;
  } cases[] = {
    {Point(10, 10), Point(60, 60), "0,0"},
    {Point(10, 10), Point(230, 10), "0,0 1,0 2,0 3,0"},
    {Point(230, 10), Point(10, 10), "3,0 2,0 1,0 0,0"},
    {Point(10, 10), Point(10, 160), "0,0 0,1 0,2"},
    {Point(10, 10), Point(160, 100), "0,0 1,0 1,1 2,1"},
    {Point(140, 140), Point(10, 10), "1,1 0,1 0,0"},
    // Through the corner (75, 75): the step in x comes first.
    {Point(0, 0), Point(150, 150), "0,0 1,0 1,1 2,1 2,2"},
    // Along a cell edge walking back in x: the cell count ends the walk.
    {Point(150, 10), Point(150, 200), "2,0 1,0 1,1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Walk(c.a, c.b), c.pCells) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
}

TEST(PassLine, ProfilesWalkOnLandButOne)
{
  EXPECT_EQ(Pelgin::GetProfilePassMask(0), 1);
  EXPECT_EQ(Pelgin::GetProfilePassMask(1), 2);
  EXPECT_EQ(Pelgin::GetProfilePassMask(6), 1);
  EXPECT_EQ(Pelgin::GetProfilePassMask(7), 0);
  EXPECT_EQ(Pelgin::GetProfilePassMask(-1), 0);
}

// The quick answer from uniform blocks against the walk itself, over random
// segments (many along cell edges, some leaving the grid) on a 256-cell grid
// with set, clear, mixed and real-but-full blocks.
TEST(PassLine, SegmentClearMatchesTheWalkOverEveryKindOfBlock)
{
  Pelgin::Terrain t;
  ASSERT_TRUE(t.Init(65, 65));
  ASSERT_EQ(t.m_nPassMapWidth, 256);
  t.ResetPassGrids();
  t.m_pWaterPassMap->Fill(true);
  uint32_t uSeed = 11;
  auto rnd = [&](int32_t n) {
    uSeed = uSeed * 1103515245u + 12345u;
    return int32_t((uSeed >> 8) % uint32_t(n));
  };
  for (int32_t i = 0; i < 40; ++i) {
    t.m_pLandPassMap->SetBit(uint32_t(64 + rnd(64)), uint32_t(64 + rnd(64)), false);
    t.m_pWaterPassMap->SetBit(uint32_t(rnd(256)), uint32_t(rnd(256)), false);
  }
  for (uint32_t y = 128; y < 192; ++y)
    t.m_pLandPassMap->SetRowSpan(false, 128, 191, y);
  t.m_pLandPassMap->Compact();
  t.m_pLandPassMap->SetBit(200, 10, false);
  t.m_pLandPassMap->SetBit(200, 10, true);
  auto coord = [&]() {
    int32_t v = rnd(256 * 75 + 400) - 200;
    return rnd(3) == 0 ? v / 75 * 75 : v;
  };
  // Down the edge beside the clear block's last column: the walk steps into
  // the clear column next to its end cells.
  EXPECT_FALSE(Pelgin::IsPassSegmentClear(t, Point(14400, 9610), Point(14400, 14250), 1));
  for (int32_t i = 0; i < 20000; ++i) {
    Point a(coord(), coord(), Corvel::InvalidZ), b = a;
    int32_t nReach = rnd(4) == 0 ? 20000 : 1500;
    b.x += rnd(4) == 0 ? 0 : rnd(2 * nReach) - nReach;
    b.y += rnd(4) == 0 ? 0 : rnd(2 * nReach) - nReach;
    uint32_t uMask = uint32_t(rnd(4));
    bool bWalk = true;
    Pelgin::PassLineIterator walk(a, b);
    for (Point cell; bWalk && walk.Next(cell);)
      bWalk = t.IsPassableCell(cell.x, cell.y, uMask);
    ASSERT_EQ(Pelgin::IsPassSegmentClear(t, a, b, uMask), bWalk)
        << a.x << "," << a.y << " -> " << b.x << "," << b.y << " mask " << uMask;
  }
}
