// The general script functions over the pass grids, called as scripts call
// them in a loaded world with a running game: the sliced exit search and its
// worker values, summon points, the passability hull, terrain lowering, one
// pass cell's rebuild and turning objects.
#include "Pelgin/app/appPassSearchLua.h"

#include <gtest/gtest.h>

#include <string>

#include "Corvel/core/crPersist.h"
#include "Corvel/core/crRandom.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testObjectWorld.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;

// Helpers that make results easy to compare: xyz spreads a point into three values, "none" is an
// empty list tagged as an object list, and all() joins points as "x,y x,y".
constexpr char kScripts[] = R"(
class("Worker", {"CObject"}, {})
class("Rock", {"CObject"}, {})
FinishObjectClasses()
function xyz(p) return p:x(), p:y(), p:z() end
none = { userdatatype__ = "objlist" }
function all(t) local s = {} for i, p in ipairs(t) do s[i] = p:x() .. "," .. p:y() end return table.concat(s, " ") end
)";

class PassSearchTest : public ObjectWorldTest<GameAppTest>
{
protected:
  void SetUp() override
  {
    GameAppTest::SetUp();
    OpenWorld();
    for (const char* pName : {"CObject", "Worker", "Rock"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject;
    // The classes named in the scripts are set up in the loop above, before the scripts run.
    RegisterObjectScripts(kScripts);
    Pelgin::RegisterBoxType(L);
    // Clears whatever the registrations left on the stack.
    lua_settop(L, 0);
    Pelgin::Terrain& t = *m_pRealm->GetTerrain();
    // Each cell starts open on land and water with none forced impassable, so a test's results
    // depend on the walls it adds.
    t.m_pLandPassMap->Fill(true);
    t.m_pWaterPassMap->Fill(true);
    t.m_pForceImpassMap->Fill(false);
  }

  void TearDown() override
  {
    // The reverse of SetUp: the world goes before the game around it.
    CloseWorld();
    GameAppTest::TearDown();
  }

  Pelgin::Terrain& T() { return *m_pRealm->GetTerrain(); }

  // Blocks the land and water cells of a column range in every row.
  void Wall(int32_t x0, int32_t x1, int32_t y0 = 0, int32_t y1 = 127)
  {
    // Both ends of each range are included. The default rows 0 to 127 span the whole map, 9600
    // units at 75 to a cell.
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        // Land and water are blocked together, so water can't offer a way around a wall.
        T().m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), false);
        T().m_pWaterPassMap->SetBit(uint32_t(x), uint32_t(y), false);
      }
  }
};

TEST_F(PassSearchTest, TheExitSearchIsClampedInsideTheMapAndScoresEveryTarget)
{
  // Start in cell (64, 64); the box reaches past the border on every side.
  Run("w = BestDirToRectEdges(point(64 * 75 + 10, 64 * 75 + 10), box(-1000, -1000, 20000, 20000), "
      "{ point(9000, 64 * 75 + 10), point(64 * 75 + 10, 64 * 75 + 10), point(64 * 75 + 10, 0) }, 0, 1000)");
  EXPECT_EQ(Eval("type(w), getmetatable(w) == GetMetaOfDirToRectEdges()"), "userdata|true");
  EXPECT_EQ(Eval("all(select(2, w:Process()))"), "0,0 0,0 0,0") << "nothing reaches the edge in the first slice";
  // Each Process call carries on where the last one stopped, so the search is driven to its end
  // here; "pts" keeps the final points.
  Run("repeat done, pts = w:Process() until done");
  // Due east and due north hit the clamped edges 126 and 1; the target on
  // the start itself has no direction and is never scored.
  EXPECT_EQ(Eval("all(pts)"), std::to_string(126 * 75) + ",4800 0,0 4800,75");
  EXPECT_EQ(Eval("all(select(2, w:Process())), (w:Process())"), Eval("all(pts), true")) << "finished stays finished";

  Run("z = BestDirToRectEdges(point(4810, 4810), box(0, 0, 9600, 9600), { point(9000, 4810) }, 0, 0)");
  // The extra parentheses keep just the first result, the done flag.
  EXPECT_EQ(Eval("(z:Process())"), "false") << "a slice of no cells examines nothing";
}

TEST_F(PassSearchTest, AWalledStartNeverReachesTheEdgeAndWorkerValuesAreChecked)
{
  // The four walls close a ring through cells 60 and 68 around the start in cell 64. The search
  // runs out of its 7 x 7 open cells within one slice and finishes with the target still at 0,0.
  Wall(60, 60, 60, 68);
  Wall(68, 68, 60, 68);
  Wall(60, 68, 60, 60);
  Wall(60, 68, 68, 68);
  Run("w = BestDirToRectEdges(point(64 * 75, 64 * 75), box(0, 0, 9600, 9600), { point(0, 0) }, 50, 100000)");
  Wall(0, 127) ; // later edits do not reach the worker's own grid
  EXPECT_EQ(Eval("all(select(2, w:Process())), (w:Process())"), "0,0|true");

  const std::string kExpected = "'best dir' worker expected";
  // A plain table is refused by an ordinary Lua error, which pcall turns into false and a message.
  EXPECT_NE(Eval("pcall(w.Process, {})").find("false|bad argument #1"), std::string::npos);
  EXPECT_NE(Eval("select(2, pcall(w.Process, {}))").find(kExpected), std::string::npos);
  // The second call must find nothing left to free. The value keeps its metatable afterwards, so
  // Process has to notice for itself that the worker is gone.
  Run("getmetatable(w).__gc(w) getmetatable(w).__gc(w)");
  EXPECT_NE(Eval("select(2, pcall(w.Process, w))").find(kExpected), std::string::npos) << "a freed worker";
  EXPECT_NE(Eval("select(2, pcall(getmetatable(w).__gc, 5))").find(kExpected), std::string::npos);
  // One argument short: the call returns nil and reports to the console instead of raising an
  // error.
  EXPECT_EQ(Eval("BestDirToRectEdges(point(0, 0), box(0, 0, 1, 1), {}, 1)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_BestDirToRectEdges: "), std::string::npos);
}

TEST_F(PassSearchTest, SummonPointsStayInTheQuarterAndFollowTheSessionRandom)
{
  Corvel::IRandomGenerator* pRandom = Pelgin::g_pGameSession->GetRandom();
  pRandom->Seed(11);
  // A second generator with the same seed replays the draws, so the expected point can be worked
  // out here.
  Corvel::RandomGenMercenneTwister copy;
  copy.Seed(11);
  int32_t dx, dy;
  // Pairs outside the circle are drawn again: 400 and 400 give 320000, which is above 250000. The
  // order, dx before dy, must match that of the function or the two sequences part.
  do {
    dx = copy.Range(0, 500);
    dy = copy.Range(0, 500);
  } while (int64_t(dx) * dx + int64_t(dy) * dy >= 500 * 500);
  EXPECT_EQ(Eval("xyz(GetSummonPt(none, point(3000, 4000), 500, 'x', 0, 5))"),
            std::to_string(3000 + dx) + "|" + std::to_string(4000 + dy) + "|nil")
      << "with no objects the first candidate on land is taken";

  // The rock stands inside the quarter circle, 200 units along both axes from its corner, so
  // candidates can really collide with it.
  Run("r = Rock:new() r:SetPos(point(3200, 4200)) rocks = { r, userdatatype__ = 'objlist' }");
  Pelgin::Test::ObjectPools::Class("Rock")->m_nRadius = 100;
  // The points are random, so the rule is checked over many draws: no point left or below the
  // corner, and none nearer to the rock than its radius 100 plus the margin 50.
  for (int i = 0; i < 20; ++i) {
    std::string p = Eval("xyz(GetSummonPt(rocks, point(3000, 4000), 500, 'x', 50, 50))");
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(p.c_str(), "%d|%d", &x, &y), 2) << p;
    EXPECT_GE(x, 3000);
    EXPECT_GE(y, 4000);
    EXPECT_GE(int64_t(x - 3200) * (x - 3200) + int64_t(y - 4200) * (y - 4200), 150 * 150) << p;
  }

  // The generator's state as a saved game holds it, read back twice.
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 64);
  Corvel::RCPtr<Corvel::IPersistStream> writer;
  Corvel::CreatePersistWriter(writer, block);
  ASSERT_EQ(pRandom->Persist(writer.Get()), nullptr);
  writer = nullptr;
  std::string runs[2];
  // Each round restores the same stored state before asking for the same two points, so a draw
  // from another source could make the rounds differ.
  for (std::string& run : runs) {
    Corvel::RCPtr<Corvel::IPersistStream> reader;
    Corvel::CreatePersistReader(reader, block);
    ASSERT_EQ(pRandom->Persist(reader.Get()), nullptr);
    run = Eval("all({ GetSummonPt(rocks, point(3000, 4000), 800, 'x', 0, 9), "
               "GetSummonPt(rocks, point(5000, 5000), 300, 'x', 0, 9) })");
  }
  EXPECT_EQ(runs[0], runs[1]);

  // Counting the results tells "returned nothing" apart from "returned nil".
  EXPECT_EQ(Eval("select('#', GetSummonPt(none, point(3000, 4000), 0, 'x', 0, 5))"), "0") << "radius 0 ends";
  EXPECT_EQ(Eval("select('#', GetSummonPt(none, point(9700, 9700), 500, 'x', 0, 5))"), "0")
      << "cells off the map are no land";
  Wall(0, 127);
  EXPECT_EQ(Eval("select('#', GetSummonPt(none, point(3000, 4000), 500, 'x', 0, 5))"), "0");
}

TEST_F(PassSearchTest, TheHullOutlinesTheBlockedNeighboursAndRefusesBadSteps)
{
  // Column 40 begins at x = 40 * 75 = 3000, the x expected of both hull points.
  Wall(40, 40);
  // Samples at x = 2850 and 2925 (cells 38 and 39), y = 1575 and 1650: the
  // samples in cell 39 contribute their right neighbours in cell 40.
  Run("h = PassabilityConvexHull(box(2775, 1500, 3075, 1800), {}, 75, 0)");
  // Two blocked neighbours leave a hull of two points. The y values are compared as a sum, 1575 +
  // 1650 = 3225, so their order doesn't matter.
  EXPECT_EQ(Eval("#h, h[1]:x(), h[2]:x(), h[1]:y() + h[2]:y()"), "2|3000|3000|3225");
  EXPECT_EQ(Eval("#PassabilityConvexHull(box(0, 0, 100, 100), { point(5, 5), point(50, 5), point(5, 50) }, 75, 0)"),
            "3") << "a box narrower than two steps: the polygon's hull alone";
  // A step of 0 and a last argument of 99 are both refused with an empty table and a console
  // report.
  for (const char* pCall : {"#PassabilityConvexHull(box(0, 0, 900, 900), {}, 0, 0)",
                            "#PassabilityConvexHull(box(0, 0, 900, 900), {}, 75, 99)"})
    EXPECT_EQ(Eval(pCall), "0") << pCall;
  EXPECT_NE(ConsoleText().find("Pelgin::l_PassabilityConvexHull: "), std::string::npos);
}

TEST_F(PassSearchTest, LoweringTheTerrainClampsAtZeroAndMovesWhatStandsOnIt)
{
  // The first rock is placed without a height and so stands on the ground; the second has a height
  // of its own, 700.
  Run("g = Rock:new() g:SetPos(point(1000, 1000)) a = Rock:new() a:SetPos(point(2000, 2000, 700))");
  GameObject* pGround = Obj("g");
  // Cleared so that the flag seen later can come from LowerTerrain alone.
  pGround->ClearFlags(Pelgin::gofGroundStale);
  // 30 is less than the 100 taken off later and must end at 0, while the visible sample of 500 has
  // room and ends at 400.
  T().m_pHeightMap[0] = 30;
  T().m_pVisHeightMap[1] = 500;
  Corvel::Box dirty;
  // Takes what is already marked as changed, so the next take shows the effect of LowerTerrain by
  // itself.
  T().TakeDirtyHeights(dirty);
  Run("LowerTerrain(0)");
  EXPECT_TRUE(pGround->GetGameFlags() & Pelgin::gofGroundStale) << "amount 0 still invalidates ground objects";
  T().TakeDirtyHeights(dirty);
  EXPECT_EQ(dirty, T().GetMapBox());
  Run("LowerTerrain(100)");
  EXPECT_EQ(T().m_pHeightMap[0], 0) << "clamped, not wrapped";
  EXPECT_EQ(T().m_pVisHeightMap[1], 400);
  // An object with its own height sinks with the ground, from 700 to 600; one without keeps
  // InvalidZ.
  EXPECT_EQ(Obj("a")->m_pos, Point(2000, 2000, 600));
  EXPECT_EQ(pGround->m_pos.z, InvalidZ);
}

TEST_F(PassSearchTest, TurningTowardAPointTakesTheShortWay)
{
  Run("u = Worker:new() u:SetPos(point(1000, 1000))");
  GameObject* p = Obj("u");
  // The offset (6, 8) is exactly 10 long, which is still too near to turn.
  Run("SetOrientaionTo(u, point(1006, 1008))");
  EXPECT_EQ(p->m_angle, 0) << "10 units away: nothing";
  // At 11 units both calls count. The first points along x, angle 0, and the second along y, a
  // quarter turn: 5400 of the 21600 units in a full circle.
  Run("SetOrientaionTo(u, point(1011, 1000)) SetOrientaionTo(u, point(1000, 1011))");
  EXPECT_EQ(p->m_angle, 5400);
  EXPECT_EQ(p->Ex().m_timeAngleDelta, 360) << "90 degrees at 4 ms each";

  p->SetAngle(21000, 0, 0); // 350 degrees
  Run("SetOrientaionTo(u, point(2000, 1176))"); // about 10 degrees
  // From 350 degrees to 10 is 20 degrees across zero, hence 80 ms; the long way round, 340
  // degrees, would give 1360.
  EXPECT_EQ(p->Ex().m_timeAngleDelta, 4 * 20) << "across the seam the short way";
  Run("SetOrientaionTo(u)");
  EXPECT_NE(ConsoleText().find("Pelgin::l_SetOrientaionTo: "), std::string::npos);
}

TEST_F(PassSearchTest, WalkStateAndOnePassCellsRebuild)
{
  Run("u = Worker:new() u:SetPos(point(1000, 1000))");
  GameObject* p = Obj("u");
  // Set beforehand so that its removal by CheckSetWalkState can be seen.
  p->SetEnumFlags(Pelgin::efResting);
  int16_t nState = p->m_state;
  // Makes the current state the walk animation, so the check has no reason to change it.
  p->SetWalkAnim(nState);
  Run("CheckSetWalkState(u)");
  EXPECT_EQ(p->m_state, nState);
  EXPECT_FALSE(p->GetEnumFlags() & Pelgin::efResting);

  // The result tells whether a batch was open before; this call leaves one open for the script
  // function to end.
  bool bWasOpen = m_pRealm->OpenBatch();
  ASSERT_FALSE(bWasOpen);
  Run("DebugSetBlockPassPos(point(160, 80))");
  EXPECT_FALSE(m_pRealm->IsBatchOpen()) << "the open batch is ended first";
  // An argument that is no point gives 0, whereas a second argument, below, gives no result at
  // all.
  EXPECT_EQ(Eval("DebugSetBlockPassPos(7)"), "0");
  EXPECT_EQ(Eval("DebugSetBlockPassPos(point(1, 1), 2)"), "") << "any other count does nothing";
}

} // namespace
