// The passability collision script functions over the loaded world of
// 128 x 128 pass cells, and the phase slices of paired steps.
#include "Pelgin/collide/colPassLua.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pelgin/collide/colPairedSteps.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/terrain/terTerrain.h"
#include "../ge/geObjectLuaTest.h"

namespace {

// Checks two layers of step collision: the slicer that cuts a step's duration into timed pieces,
// then script functions run as Lua text in a realm whose cells start out passable. The script
// tests go through Eval, which returns the results joined by bars, so one string compare covers
// both the values and their number. Tests block or clear cells directly in the pass map between
// calls, so an expectation depends on the map edits above it.
TEST(PairedSteps, PhasesAreSlicedIntoStepsOf200)
{
  struct
  {
    // A limit of -1 counts as not given and falls back to thirds of the duration: 500 splits at
    // 166 and 333. In the 450 row the start of 0 leaves phase 0 empty and the missing end becomes
    // 300, so phase 1 is cut into 200 and 100 and phase 2 keeps 150.
    int32_t nDuration, nStart, nEnd;
    std::vector<int32_t> slices, phases;
  } cases[] = {
      {500, -1, -1, {166, 167, 167}, {0, 1, 2}},
      {900, 300, 600, {200, 100, 200, 100, 200, 100}, {0, 0, 1, 1, 2, 2}},
      {450, 0, -1, {200, 100, 150}, {1, 1, 2}},
      {0, -1, -1, {}, {}},
  };
  for (const auto& c : cases) {
    Pelgin::PhaseSlices slices(c.nDuration, c.nStart, c.nEnd);
    std::vector<int32_t> got, phases;
    int32_t t = 0, dt = 0, nPhase = 0, nNext = 0;
    // A duration of 0 must make the very first call return false, which leaves both lists empty.
    while (slices.Next(t, dt, nPhase)) {
      EXPECT_EQ(t, nNext) << "the time runs on without restarting";
      nNext = t + dt;
      got.push_back(dt);
      phases.push_back(nPhase);
    }
    EXPECT_EQ(got, c.slices) << c.nDuration;
    EXPECT_EQ(phases, c.phases) << c.nDuration;
  }
}

class PassLuaTest : public ObjectLuaTest
{
protected:
  void SetUp() override
  {
    ObjectLuaTest::SetUp();
    Pelgin::RegisterPassabilityCollisionLua(L);
    // c gives the middle of a 75-unit pass cell, so c(10, 10) is (787, 787). xyz spreads a point
    // into three results, and a point without height then shows nil as the third.
    Run("function xyz(p) return p:x(), p:y(), p:z() end "
        "function c(x, y) return point(x * 75 + 37, y * 75 + 37) end");
    Terrain().m_pLandPassMap->Fill(true);
  }

  Pelgin::Terrain& Terrain() { return *m_pRealm->GetTerrain(); }
  void Block(int32_t x, int32_t y) { Terrain().m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), false); }
  std::string Eval(const std::string& expressions) { return Results(("return " + expressions).c_str()); }
};

TEST_F(PassLuaTest, MoveChecksOverPointsAndCircles)
{
  EXPECT_EQ(Eval("const.CheckPreAction, const.CheckAction, const.CheckPostAction"), "1|2|4");
  // Cell 16 lies between cells 14 and 18, so only the second move of the three-point list meets
  // it, and the 2 returned matches that move.
  Block(16, 10);
  EXPECT_EQ(Eval("CollideCheckPoints({c(10, 10)})"), "true|-1");
  EXPECT_EQ(Eval("CollideCheckPoints({c(10, 10), c(14, 10)})"), "true|-1");
  EXPECT_EQ(Eval("CollideCheckPoints({c(10, 10), c(14, 10), c(18, 10)})"), "false|2");
  EXPECT_EQ(Eval("CollideCheckPoints({c(10, 10), c(14, 10)}, {c(14, 10)}, {200})"), "false|1")
      << "deeper into a circle";
  // A move of no length still tests the cell it stands in.
  EXPECT_EQ(Eval("CollideCheckPassability(c(16, 10), c(16, 10)), CollideCheckPassability(c(15, 10), c(15, 10))"),
            "false|true");
  EXPECT_EQ(Eval("CollideCheckPassability(c(10, 10), c(14, 10), {c(20, 20)}, {100})"), "true");
  EXPECT_EQ(ConsoleText(), "");
  // Same move and circle as in the passing call above, so this false comes from the empty radius
  // list and not from a collision.
  EXPECT_EQ(Eval("CollideCheckPassability(c(10, 10), c(14, 10), {c(20, 20)}, {})"), "false");
  EXPECT_NE(ConsoleText().find("Pelgin::l_CollideCheckPassability: the radius list is shorter"), std::string::npos);
  EXPECT_EQ(Eval("CollideCheckPoints(c(10, 10), 5)"), "false");
  EXPECT_NE(ConsoleText().find("Pelgin::l_CollideCheckPoints: "), std::string::npos);
}

TEST_F(PassLuaTest, SlidesAndPassablePoints)
{
  EXPECT_EQ(Eval("xyz(SlidePassability(point(3000, 3000, 5), point(0, 0)))"), "3000|3000|5");
  // The circle beyond reach of the move is left out; the one on the way is not.
  EXPECT_EQ(Eval("xyz(SlidePassability(point(3000, 3000), point(500, 0), 300, {point(4000, 3000)}, {400}))"),
            "3500|3000|nil");
  // The circle covers x 3200 to 3400 on the way to 3500. Clearing it takes a turn of about 19
  // degrees, but the limit of 300 is only 5, so the slide gives back its start.
  EXPECT_EQ(Eval("xyz(SlidePassability(point(3000, 3000), point(500, 0), 300, {point(3300, 3000)}, {100}))"),
            "3000|3000|nil");
  EXPECT_EQ(Eval("SlidePassability(point(3000, 3000), point(500, 0), 300, {point(3300, 3000)})"), "nil");
  EXPECT_EQ(Eval("SlidePassability(point(3000, 3000), point(500, 0), 300, {point(3300, 3000)}, {100}, {})"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_SlidePassability: the vector list is shorter"), std::string::npos);

  EXPECT_EQ(Eval("xyz(FindPassable(point(1000, 1000, 55)))"), "1000|1000|55");
  Terrain().m_pLandPassMap->Fill(false);
  Terrain().m_pLandPassMap->SetBit(52, 50, true);
  // The only open cell begins at x 3900, which is 113 from the start at 3787, yet a limit of 100
  // finds it: the search goes by rings of cells, and this one is in the second.
  EXPECT_EQ(Eval("(select(2, xyz(FindPassable(c(50, 50), 100))))"), "3787");
  // A failed search returns no values at all, which select('#') can tell apart from a nil.
  EXPECT_EQ(Eval("select('#', FindPassable(c(49, 50), 100))"), "0") << "three rings away";
  // 3900 is the near edge of cell 52 (52 * 75), not its middle.
  EXPECT_EQ(Eval("(xyz(FindPassable(c(49, 50))))"), "3900");
  EXPECT_EQ(ConsoleText(), "");
  EXPECT_EQ(Eval("FindPassable(point(-5, 10))"), "false");
  EXPECT_NE(ConsoleText().find("Pelgin::l_FindPassable: terrain->IsInBounds(pt_start)"), std::string::npos);
  EXPECT_EQ(Eval("FindPassable(point(5, 10), 1, 2)"), "nil");

  Terrain().m_pLandPassMap->Fill(true);
  // The straight way meets the ring of 500 around x 3000 at 3500. The next call puts a circle on
  // that point and allows almost no turn, so no position is left.
  EXPECT_EQ(Eval("xyz(FindSlidePosAtDestRadius(point(4000, 3000), point(3000, 3000), 500, 900))"), "3500|3000|nil");
  EXPECT_EQ(Eval("select('#', FindSlidePosAtDestRadius(point(4000, 3000), point(3000, 3000), 500, 1, "
                 "{point(3500, 3000)}, {100}))"),
            "0");
}

TEST_F(PassLuaTest, PassLinesAsPointArrays)
{
  EXPECT_EQ(Eval("#CollideGetPassLines(c(10, 10)), #CollideGetPassLines(c(10, 10), 75)"), "0|0");
  Block(10, 11);
  // The blocked cell's flanks lie behind the point: only its near face stays.
  EXPECT_EQ(Eval("#CollideGetPassLines(c(10, 10))"), "2");
  // The face lies at y = 11 * 75 = 825 and runs from x 825 down to 750, so the order of the two
  // ends is checked as well.
  EXPECT_EQ(Eval("xyz(CollideGetPassLines(c(10, 10))[1])"), "825|825|nil");
  EXPECT_EQ(Eval("xyz(CollideGetPassLines(c(10, 10))[2])"), "750|825|nil");
  EXPECT_EQ(Eval("CollideGetPassLines(5)"), "nil");
}

TEST_F(PassLuaTest, PairedStepsAndGroundPlacement)
{
  Pelgin::Entity entity;
  entity.m_States.emplace_back();
  entity.m_States[0].m_nDuration = 900;
  // Starting in cell 10, the step goes from x 787 to 1687 and so crosses cell 20, which spans 1500
  // to 1575.
  entity.m_States[0].m_StepVector = Corvel::Point(900, 0, 0);
  entity.m_States[0].m_Moments = {{Corvel::StrID("Start"), 300}, {Corvel::StrID("End"), 600}};
  // The class keeps a plain pointer to this local entity, so it has to be cleared before the test
  // returns.
  Pelgin::Test::ObjectPools::Class("Tree")->m_pEntity = &entity;
  Run(("idle = " + std::to_string(Pelgin::g_nIdleState) + " a = Tree:new() b = Tree:new()").c_str());
  const std::string pair = "CollideCheckPointsPaired(a, idle, c(10, 10), 0, b, idle, c(10, 20), 0, ";
  EXPECT_EQ(Eval(pair + "0)"), "0");
  // 7 is the three check constants 1, 2 and 4 taken together.
  EXPECT_EQ(Eval(pair + "7)"), "0");
  Block(20, 20);
  EXPECT_EQ(Eval(pair + "0)"), "2147483647") << "the second object walks into a blocked cell";
  EXPECT_EQ(Eval("CollideCheckPointsPaired(a, idle, c(10, 10), 0, false, idle, c(10, 20), 0, 0)"), "false");
  EXPECT_NE(ConsoleText().find("Pelgin::l_CollideCheckPointsPaired: two objects expected"), std::string::npos);

  entity.m_States[0].m_StepVector = Corvel::Point(0, 0, 0);
  Run("a:SetPos(point(3000, 3000, 100))");
  EXPECT_EQ(Eval("select('#', FindGroundOrientedPos(a, 1, point(4000, 4000)))"), "3");
  EXPECT_EQ(Eval("(xyz(FindGroundOrientedPos(a, 1, point(4000, 4000))))"), "4000");
  EXPECT_EQ(Eval("(select(2, FindGroundOrientedPos(a, 1, point(4000, 4000))))"), "0");
  EXPECT_EQ(Eval("select('#', FindGroundOrientedPos(false, 1, point(4000, 4000)))"), "0");
  EXPECT_EQ(Eval("select('#', SlideToPassableGround(a, 1)), select('#', SlideToPassableGround(a, point(1, 1), 1))"),
            "3|3");
  // The message about the two objects is gone by now, so the empty text speaks for the placement
  // calls since then, including the one given false as its object.
  EXPECT_EQ(ConsoleText(), "");
  EXPECT_EQ(Eval("SlideToPassableGround(a)"), "false");
  EXPECT_EQ(Eval("select('#', GetSpotsWeightPos(a, 1))"), "0") << "no spot of the type";
  Pelgin::Test::ObjectPools::Class("Tree")->m_pEntity = nullptr;
}

} // namespace
