// Line of sight and open space on the pass grids: the cell walks on a
// terrain of 128 x 128 pass cells, then the script forms of HasLOS,
// CalculateLOS and FindPassableSpace over a loaded world.
#include "Pelgin/ge/gePassSight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pelgin/terrain/terTerrain.h"
#include "geObjectLuaTest.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::Terrain;

// Each test gets its own terrain of 128 x 128 pass cells, 75 world units to a cell: cell 10 spans
// 750 to 824 and its centre is 787.
class PassSight : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(t.Init(33, 33));
    t.m_pLandPassMap->Fill(true);
  }

  void Block(int32_t x, int32_t y) { t.m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), false); }

  // The centre of cell (x, y) in world units.
  static Point At(int32_t x, int32_t y) { return Pelgin::PassCellCentre(x, y); }

  Terrain t;
};

TEST_F(PassSight, LineOfSightSkipsTheStartCellAndNamesTheFirstBlockedOne)
{
  Block(10, 10);
  Block(14, 10);
  // Between cells 10 and 20 the walk east meets 14 first and the walk west meets 16 first, so the
  // reported cell tells which end the walk began from.
  Block(16, 10);
  Point blocked;
  // The start (757, 792) and the end (787, 787) both lie in cell (10, 10), which is blocked.
  EXPECT_TRUE(Pelgin::HasPassLineOfSight(t, At(10, 10) + Point(-30, 5), At(10, 10), 1, &blocked))
      << "one cell: true even when it is blocked";
  EXPECT_TRUE(Pelgin::HasPassLineOfSight(t, At(10, 10), At(13, 10), 1, &blocked)) << "the start cell is not tested";
  EXPECT_FALSE(Pelgin::HasPassLineOfSight(t, At(10, 10), At(20, 10), 1, &blocked));
  EXPECT_EQ(blocked, Point(14 * 75 + 37, 10 * 75 + 37, InvalidZ));
  EXPECT_FALSE(Pelgin::HasPassLineOfSight(t, At(20, 10), At(10, 10), 1, &blocked));
  EXPECT_EQ(blocked, At(16, 10)) << "the first blocked cell seen from the start's side";
  t.m_pWaterPassMap->Fill(false);
  EXPECT_FALSE(Pelgin::HasPassLineOfSight(t, At(10, 10), At(20, 10), 2, &blocked)) << "no water anywhere";
}

TEST_F(PassSight, TheRayStopsOnTheCentreLineOfTheLastGoodCell)
{
  for (int32_t y = 0; y < 128; ++y)
    Block(20, y);
  Point start(10 * 75 + 10, 10 * 75 + 10, InvalidZ), end(30 * 75, 14 * 75, InvalidZ);
  Point p = Pelgin::PassSightRay(t, start, end, 1);
  // Mostly along x: the last good cell before column 20 is column 19.
  EXPECT_EQ(p.x, 19 * 75 + 37);
  // The y is taken from the line at the snapped x, in integer division: 760 + 702 * 290 / 1490 =
  // 760 + 136 = 896.
  EXPECT_EQ(p.y, start.y + (p.x - start.x) * (end.y - start.y) / (end.x - start.x));
  EXPECT_EQ(Pelgin::PassSightRay(t, start, start + Point(20, 20), 1), start + Point(20, 20)) << "one cell: the end";
  EXPECT_EQ(Pelgin::PassSightRay(t, At(5, 5), At(5, 40), 1), At(5, 40));
  // The ray runs along y towards -800, so y is what gets snapped: the last cell on the map is row
  // 0, whose centre is 37.
  Point off = Pelgin::PassSightRay(t, At(5, 5), Point(5 * 75 + 37, -800, InvalidZ), 1);
  EXPECT_EQ(off.y, 37) << "a cell off the map blocks";
}

TEST_F(PassSight, AStandingPointPrefersToKeepItsDistanceFromTheTarget)
{
  // One blocked cell between the target and the object next to it: the
  // straight ray stops within 300 units of the target, nearer to the
  // object than any turned ray, yet a turned ray wins.
  Block(52, 60);
  // The object stands 225 units from the target. The straight ray from the target ends in cell 51,
  // 75 units from the target and 150 from the object, so the two distance checks below rule it
  // out.
  Point target = At(50, 60), from = At(53, 60), out;
  ASSERT_TRUE(Pelgin::FindLineOfSightPoint(t, from, target, 1500, 1, out));
  EXPECT_GE(target.Dist2D(out), 300);
  EXPECT_GT(from.Dist2D(out), 150);
  EXPECT_EQ(out.z, InvalidZ);
  ASSERT_TRUE(Pelgin::FindLineOfSightPoint(t, from, target, 10, 1, out));
  EXPECT_EQ(target.Dist2D(out), 10) << "a range inside the target's cell returns the ray's end";
}

TEST_F(PassSight, OpenSpaceCountsItsDirectionsAndPicksTheMiddleOfTheLongestRun)
{
  std::vector<Pelgin::PassRun> runs;
  // The number of directions is 360 divided by the step, rounded up: 360 / 7 = 51.4 gives 52. A
  // step of a full turn or more still leaves one direction.
  for (auto [nStep, nCount] : {std::pair{10, 36u}, {7, 52u}, {360, 1u}, {400, 1u}}) {
    Pelgin::MeasurePassRuns(t, Point(64, 64, InvalidZ), 10, nStep, 1, runs);
    EXPECT_EQ(runs.size(), nCount) << nStep;
  }

  // A corridor east of a walled cell.
  t.m_pLandPassMap->Fill(false);
  for (int32_t x = 65; x <= 75; ++x)
    t.m_pLandPassMap->SetBit(uint32_t(x), 64, true);
  // The run starts at 65, as the walled start cell does not count, and ends at the blocked cell
  // 76: (65 + 76) / 2 = 70 in whole cells.
  Point pos = At(64, 64);
  EXPECT_EQ(Pelgin::FindPassableSpace(t, pos, 20 * 75, 10, 10, 1), At(70, 64))
      << "measured from the first passing cell to the blocking one, the middle returned";
  EXPECT_EQ(Pelgin::FindPassableSpace(t, pos, 20 * 75, 10, 30, 1), At(70, 64));
  // Finding no space is reported as the centre of cell (-1, -1): -75 + 37 = -38.
  EXPECT_EQ(Pelgin::FindPassableSpace(t, pos, 20 * 75, 10, 5, 1), Point(-38, -38, InvalidZ)) << "a window below the step";
  t.m_pLandPassMap->Fill(false);
  EXPECT_EQ(Pelgin::FindPassableSpace(t, pos, 20 * 75, 10, 10, 1), Point(-38, -38, InvalidZ));
  t.m_pLandPassMap->Fill(true);
  Point far = Pelgin::FindPassableSpace(t, At(3, 3), 1000000, 1, 100000, 1);
  EXPECT_GE(far.x, 0) << "a huge radius and window stay on the grid";
}

// The script forms over the loaded world (128 x 128 pass cells).
class SightLuaTest : public ObjectLuaTest
{
protected:
  void SetUp() override
  {
    ObjectLuaTest::SetUp();
    Run("function xyz(p) return p:x(), p:y(), p:z() end");
    m_pRealm->GetTerrain()->m_pLandPassMap->Fill(true);
  }

  std::string Eval(const std::string& expressions) { return Results(("return " + expressions).c_str()); }
};

TEST_F(SightLuaTest, HasLOSTakesItsThreeFormsAndRefusesWhatItCannotAnswer)
{
  m_pRealm->GetTerrain()->m_pLandPassMap->SetBit(20, 10, false);
  Run("a = House:new() a:SetPos(point(10 * 75 + 37, 10 * 75 + 37)) b = House:new() b:SetPos(point(30 * 75, 10 * 75))");
  // Blocked sight returns false and the centre of the blocked cell, 20 * 75 + 37 = 1537. The
  // parentheses cut the first call to one value; select(2, ...) passes on the point.
  EXPECT_EQ(Eval("(a:HasLOS(b)), xyz(select(2, a:HasLOS(b)))"), "false|1537|787|nil");
  // The second HasLOS stands last in the list, so Lua keeps whatever it returns: a clear line
  // gives the single value true.
  EXPECT_EQ(Eval("select('#', a:HasLOS(b)), HasLOS(a, point(15 * 75, 10 * 75))"), "2|true");
  EXPECT_EQ(Eval("(HasLOS(point(10, 10), point(4000, 10), 0)), (HasLOS(point(10, 10), point(4000, 10), 1))"),
            "true|false") << "profile 1 walks on water, and there is none";
  EXPECT_EQ(ConsoleText(), "");

  Run("u = House:new()");
  EXPECT_EQ(Eval("HasLOS(u, a)"), "false");
  EXPECT_EQ(ConsoleText(), "") << "an unplaced object is no error";
  EXPECT_EQ(Eval("HasLOS(point(-5, 10), point(40, 10), 0)"), "false");
  EXPECT_NE(ConsoleText().find("pTerrain->IsInBounds(pos1) && pTerrain->IsInBounds(pos2)"), std::string::npos);
  EXPECT_EQ(Eval("HasLOS(point(5, 10), point(40, 10), 77)"), "false");
  EXPECT_NE(ConsoleText().find("Pelgin::l_HasLOS: "), std::string::npos);
  EXPECT_EQ(Eval("HasLOS(5)"), "false");
}

TEST_F(SightLuaTest, CalculateLOSAndFindPassableSpaceAsMethods)
{
  Run("a = House:new() a:SetPos(point(4000, 4000)) t = House:new() t:SetPos(point(2000, 4000)) u = House:new()");
  // The result lies at the given range from t, on the straight line towards a: 2000 + 1000 = 3000.
  EXPECT_EQ(Eval("xyz(a:CalculateLOS(t, 1000))"), "3000|4000|nil");
  EXPECT_EQ(Eval("u:CalculateLOS(t, 1000)"), "false");
  EXPECT_EQ(Eval("a:CalculateLOS(t)"), "false");

  EXPECT_EQ(Eval("select(3, xyz(a:FindPassableSpace(1500, 10, 30, 0)))"), "nil");
  // In turn a zero step, a zero window, an unknown profile and a missing profile.
  for (const char* pCall : {"a:FindPassableSpace(1500, 0, 30, 0)", "a:FindPassableSpace(1500, 10, 0, 0)",
                            "a:FindPassableSpace(1500, 10, 30, 9)", "a:FindPassableSpace(1500, 10, 30)"})
    EXPECT_EQ(Eval(pCall), "false") << pCall;
  EXPECT_NE(ConsoleText().find("Pelgin::l_FindPassableSpace: "), std::string::npos);
}

} // namespace
