// Pass lines traced on a terrain of 128 x 128 pass cells: the lines of
// blocked patterns around a query cell in cell units, the tent of a point
// deep inside a wall, and the border of a map without passable cells.
#include "Pelgin/collide/colPassLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terTerrain.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

constexpr int32_t kQ = 10; // the query cell is (10, 10)

class PassLines : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Pelgin::WalkableSurfaces::Release(); // walkable heights 0
    ASSERT_TRUE(t.Init(33, 33));
    t.m_pLandPassMap->Fill(true);
  }

  void Block(int32_t x, int32_t y) { t.m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), false); }

  // The list as "(x0,y0)->(x1,y1)" lines in cell units relative to the query cell.
  static std::vector<std::string> Local(const Pelgin::PassLineList& lines)
  {
    std::vector<std::string> out;
    auto c = [](int32_t v) { return std::to_string(v / 75 - kQ); };
    for (int32_t i = 0; i + 1 < lines.nCount; i += 2) {
      const Point &a = lines.points[i], &b = lines.points[i + 1];
      EXPECT_EQ(a.x % 75 + a.y % 75 + b.x % 75 + b.y % 75, 0) << "lines lie on cell corners";
      EXPECT_EQ(a.z, InvalidZ);
      out.push_back("(" + c(a.x) + "," + c(a.y) + ")->(" + c(b.x) + "," + c(b.y) + ")");
    }
    return out;
  }

  Pelgin::Terrain t;
};

struct TraceCase
{
  const char* pName;
  std::vector<std::pair<int32_t, int32_t>> blocked; // relative to the query cell
  std::vector<std::string> lines;
};

TEST_F(PassLines, TracedPatternsAroundTheQueryCell)
{
  std::vector<std::pair<int32_t, int32_t>> row, pocket;
  for (int32_t x = -5; x <= 5; ++x)
    row.push_back({x, 1});
  // A pocket three cells wide: the face ahead is concave at both ends.
  pocket = row;
  pocket.push_back({2, 0});
  pocket.push_back({-2, 0});
  const TraceCase cases[] = {
      {"one blocked cell ahead", {{0, 1}}, {"(1,2)->(1,1)", "(0,1)->(0,2)", "(1,1)->(0,1)"}},
      {"a concave corner is chamfered", {{0, 1}, {1, 0}, {1, 1}}, {"(2,0)->(1,0)", "(1,0)->(0,1)", "(0,1)->(0,2)"}},
      {"a wall row gives three overlapping lines", row, {"(1,1)->(-2,1)", "(3,1)->(0,1)", "(2,1)->(-1,1)"}},
      {"open country", {{3, 3}, {-3, 0}}, {}},
  };
  for (const TraceCase& c : cases) {
    t.m_pLandPassMap->Fill(true);
    for (auto [x, y] : c.blocked)
      Block(kQ + x, kQ + y);
    Pelgin::PassLineList lines;
    Point q(kQ * 75 + 30, kQ * 75 + 40, 123);
    EXPECT_EQ(Pelgin::TracePassLines(t, q, lines), int32_t(c.lines.size()) * 2) << c.pName;
    EXPECT_EQ(Local(lines), c.lines) << c.pName;
  }
  // The pocket's back wall: both chamfers and the face between them.
  t.m_pLandPassMap->Fill(true);
  for (auto [x, y] : pocket)
    Block(kQ + x, kQ + y);
  Pelgin::PassLineList lines;
  Pelgin::TracePassLines(t, Point(kQ * 75 + 37, kQ * 75 + 37), lines);
  std::vector<std::string> got = Local(lines);
  for (const char* pLine : {"(2,0)->(1,1)", "(1,1)->(0,1)", "(0,1)->(-1,0)"})
    EXPECT_NE(std::find(got.begin(), got.end(), pLine), got.end()) << pLine;
}

TEST_F(PassLines, APointDeepInsideAWallGetsOnlyTheTent)
{
  for (int32_t x = 20; x < 128; ++x)
    for (int32_t y = 0; y < 128; ++y)
      Block(x, y);
  const Point p(30 * 75 + 37, 60 * 75 + 37, 500);
  Pelgin::PassLineList lines;
  ASSERT_EQ(Pelgin::GetPassLines(t, p, lines), 4);
  const Point flat(p.x, p.y, InvalidZ);
  EXPECT_EQ(lines.points[0], Point(1500, 4350, InvalidZ));
  EXPECT_EQ(lines.points[1], flat);
  EXPECT_EQ(lines.points[2], flat);
  EXPECT_EQ(lines.points[3], Point(1500, 4725, InvalidZ));
  EXPECT_EQ(lines.points[4], Point(0, 0, InvalidZ)) << "the rest of the room stays filled";
  // Moving back to the passable side crosses nothing; moving on along the
  // wall's outside does.
  EXPECT_FALSE(Pelgin::CrossesPassLines(p, Point(1400, p.y), lines));
  EXPECT_TRUE(Pelgin::CrossesPassLines(p, Point(p.x, 4000), lines));
}

TEST_F(PassLines, AMapWithoutPassableCellsGivesItsBorderNearTheEdge)
{
  t.m_pLandPassMap->Fill(false);
  Pelgin::PassLineList lines;
  ASSERT_EQ(Pelgin::GetPassLines(t, Point(100, 3000), lines), 2);
  EXPECT_EQ(lines.points[0], Point(75, 3150, InvalidZ));
  EXPECT_EQ(lines.points[1], Point(75, 2850, InvalidZ));
  ASSERT_EQ(Pelgin::GetPassLines(t, Point(120, 9500), lines), 4) << "a corner: both borders";
  EXPECT_EQ(lines.points[2], Point(225, 9525, InvalidZ));
  EXPECT_EQ(lines.points[3], Point(75, 9525, InvalidZ));
  EXPECT_EQ(Pelgin::GetPassLines(t, Point(4800, 4800), lines), 0) << "nothing in the middle of the map";
}

TEST_F(PassLines, OpenCountryHasNoLines)
{
  Pelgin::PassLineList lines;
  EXPECT_EQ(Pelgin::GetPassLines(t, Point(4800, 4800, 10), lines), 0);
  EXPECT_FALSE(Pelgin::CrossesPassLines(Point(4800, 4800), Point(5800, 4800), lines));
}

} // namespace
