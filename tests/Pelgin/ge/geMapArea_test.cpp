// Map areas: point tests on their borders and the classification of cells.
#include <gtest/gtest.h>

#include "Pelgin/ge/geMapArea.h"

using namespace Pelgin;
using Corvel::Box;
using Corvel::Point;

namespace {

Box Cell(int32_t nCol, int32_t nRow)
{
  return Box(Point(nCol * 4800, nRow * 4800), Point((nCol + 1) * 4800, (nRow + 1) * 4800));
}

} // namespace

TEST(MapArea, PointTestsOnTheBorders)
{
  CMapAreaBox box(Point(0, 0), Point(100, 100));
  CMapAreaCircle circle(Point(1000, 1000, 5), 300);
  CMapAreaLine line(Point(0, 0), Point(1000, 0), 50);
  const struct
  {
    const IMapArea& area;
    Point p;
    bool bInside;
  } cases[] = {
      {box, Point(0, 0), true},          {box, Point(99, 99), true},        {box, Point(100, 50), false},
      {box, Point(50, 100), false},      {circle, Point(1300, 1000), true}, {circle, Point(1301, 1000), false},
      {circle, Point(1000, 700, -9), true}, {line, Point(500, 50), true},   {line, Point(500, 51), false},
      {line, Point(1035, 35), true},     {line, Point(-40, -40), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.area.Contains(c.p), c.bInside) << c.p.x << "," << c.p.y;
  EXPECT_EQ(circle.GetBBox(), Box(Point(700, 700), Point(1300, 1300)));
}

TEST(MapArea, CellsAreClassifiedWholeOrPartial)
{
  CMapAreaCircle big(Point(2400, 2400), 3500);
  CMapAreaCircle small(Point(2400, 2400), 100);
  CMapAreaLine line(Point(100, 100), Point(200, 200), 10);
  CMapAreaLine longLine(Point(-10000, 2400), Point(20000, 2400), 20000);
  CMapAreaBox box(Point(0, 0), Point(9600, 4800));
  EXPECT_EQ(big.ClassifyBox(Cell(0, 0)), IMapArea::kInside);
  EXPECT_EQ(small.ClassifyBox(Cell(0, 0)), IMapArea::kPartial);
  EXPECT_EQ(small.ClassifyBox(Cell(1, 0)), IMapArea::kApart);
  EXPECT_EQ(line.ClassifyBox(Cell(0, 0)), IMapArea::kPartial);
  EXPECT_EQ(longLine.ClassifyBox(Cell(0, 0)), IMapArea::kPartial) << "a capsule never reports a whole cell";
  EXPECT_EQ(line.ClassifyBox(Cell(3, 3)), IMapArea::kApart);
  EXPECT_EQ(box.ClassifyBox(Cell(1, 0)), IMapArea::kInside);
  EXPECT_EQ(box.ClassifyBox(Cell(2, 0)), IMapArea::kApart);
}
