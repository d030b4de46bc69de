// Pass cells along a segment and the profiles' pass masks.
#include "Pelgin/terrain/terPassLine.h"

#include <gtest/gtest.h>

#include <string>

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
