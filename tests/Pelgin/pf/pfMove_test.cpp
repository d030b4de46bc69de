// Walking units through the `pf` movement functions over a loaded world and
// a running game clock: the parameters and the rules that tie speed, step
// length and animation rate, the step's argument forms and answers, walks
// to their end, sleeping out a segment, turning, straight-line steps and the
// sidestep around other walkers.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

#include "Corvel/core/crGeometry.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMapVisitors.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/pf/pfLua.h"
#include "Pelgin/pf/pfMove.h"
#include "Pelgin/pf/pfPath.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testObjectWorld.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::StrID;
using Pelgin::GameObject;

// Stored in both mvAvoidX and mvAvoidY when a step finds nobody in the way. A fresh record holds
// -1 there instead, so -1 must not be read as "no sidestep".
constexpr int32_t kNoAvoid = std::numeric_limits<int32_t>::min();

const char kPathfind[] = R"(pathfind = {
  basedefs = {hor = 10, diag = 14, pqInitSize = 4000},
  stat0 = {depth = 8000, road0 = 1, road1 = 1, terrain = 2, max_radius = 100},
  pfGeometric = {}})";

// walk loops for 1000 ms and steps 100 along y.
constexpr char kWalker[] = R"(<?xml version="1.0"?>
<entity path="ents">
  <state id="idle"><mesh file="w.gr2"/><anim file="idle.gr2" duration="1000" looping="1"/></state>
  <state id="walk">
    <mesh file="w.gr2"/><anim file="walk.gr2" duration="1000" looping="1"/>
    <step length="100" vector="0,100,0"/>
  </state>
</entity>)";

// xy drops the height and returns two values. As the last expression of an Eval it expands to
// both, giving "1530|420".
constexpr char kScripts[] = R"(
class("Walker", {"CObject"}, {})
FinishObjectClasses()
function xy(p) return p:x(), p:y() end
)";

// Fixture with a flat world and one unit class whose walk animation covers 100 units in 1000 ms,
// so at the normal rate of 1000 promille a unit walks 100 units per second. Units live in Lua
// globals; the tests drive them with script text through Run and Eval and look into the C++ object
// through Obj and Word.
class MoveTest : public ObjectWorldTest<GameAppTest>
{
protected:
  // The steps build on each other: the world is opened before its terrain is written, the entity
  // is loaded and resolved before the class record points to it, and the classes are ready before
  // the scripts are registered.
  void SetUp() override
  {
    GameAppTest::SetUp();
    Run(kPathfind);
    OpenWorld();
    WriteDisk("ents/Walker.ent.xml", kWalker);
    Pelgin::RegisterDefaultStates();
    bool bFailed = false;
    Pelgin::Entity::LoadEntity(StrID("Walker"), "t/ents/Walker.ent.xml", &bFailed);
    ASSERT_FALSE(bFailed);
    Pelgin::Entity::ResolveAll();
    Pelgin::PublishEntityTables(L);
    for (const char* pName : {"CObject", "Walker"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible | Pelgin::efPathExecObstacle)->m_uClassFlags =
          Pelgin::cfLuaObject;
    Pelgin::ClassRecord* pWalker = Pelgin::Test::ObjectPools::Class("Walker");
    pWalker->m_pEntity = Pelgin::Entity::Find(StrID("Walker"));
    // This is the 40 that a unit without its own movement record answers for its collision and
    // destination-lock radius.
    pWalker->m_nRadius = 40;
    Pelgin::InstallEntityLinks();
    RegisterObjectScripts(kScripts);
    Pelgin::RegisterPathLua(L);
    Pelgin::RegisterMoveLua(L);
    // Heights are written straight into the map, so the pass grids are reset afterwards. On level
    // ground the distances and times in the tests follow from x and y alone.
    Pelgin::Terrain& t = *m_pRealm->GetTerrain();
    std::fill_n(t.m_pHeightMap, size_t(t.m_nHeightMapWidth) * size_t(t.m_nHeightMapHeight), uint16_t(1000));
    t.ResetPassGrids();
  }

  void TearDown() override
  {
    CloseWorld();
    GameAppTest::TearDown();
  }

  // A walker at the point that walks 200 units per second.
  void MakeWalker(const char* pName, const char* pPos)
  {
    // The name becomes a Lua global, so a second call with the same name makes a new unit and
    // rebinds it. The walk animation is set first because it brings the step length of 100;
    // SetSpeed(200) then derives a rate of 2000 promille from it.
    Run((std::string(pName) + " = Walker:new() " + pName + ":SetPos(" + pPos + ") pf.SetWalkAnim(" + pName +
         ", 'walk') pf.SetSpeed(" + pName + ", 200)")
            .c_str());
  }

  // Steps until the walk ends or the count runs out, sleeping each wait;
  // returns the status that ended it ("" when it did not end).
  std::string WalkToEnd(const std::string& step, int nMaxSteps)
  {
    // Each answer is either "false|status", which ends the walk, or a number of milliseconds to
    // sleep before stepping again. Comparing at position 0 tests for the prefix.
    for (int i = 0; i < nMaxSteps; ++i) {
      std::string r = Eval(step);
      if (r.rfind("false", 0) == 0)
        return r;
      Wait(std::stoi(r));
    }
    return "";
  }

  // Game time nMs further, in steps the session accepts whole.
  void Wait(int32_t nMs)
  {
    // A wait of 833 becomes eight steps of 100 and one of 33. Zero or a negative time advances
    // nothing.
    for (; nMs > 0; nMs -= 100)
      Advance(uint32_t(std::min(nMs, 100)));
  }

  // Ex() can also be read while the unit owns no record. Tests that write a word go through m_pEx,
  // which they use once a setter has given the unit a record of its own.
  int32_t Word(const char* pObject, Pelgin::MovementWord word) { return Obj(pObject)->Ex().m_movement[word]; }
  bool Reported(const char* pText) { return ConsoleText().find(pText) != std::string::npos; }
};

// Getters answer for a unit without creating a record for it, and the first setter creates one.
// The radii show the difference: 40 from the object before, 0 from the record after.
TEST_F(MoveTest, NewUnitAnswersTheDefaults)
{
  Run("u = Walker:new() u:SetPos(point(1000, 1000))");
  EXPECT_EQ(Eval("pf.GetRotationTime(u), pf.GetRotationSpeed(u), pf.GetZTolerance(u), pf.GetMaxSleepTime(u), "
                 "pf.GetAnimSpeed(u), pf.GetAnimSpeedPromille(u), pf.GetSpeed(u), pf.GetDestlockMode(u), "
                 "pf.GetUseCollisionAvoidance(u), pf.GetUseVisualPos(u)"),
            "300|false|50|1000|100|1000|0|0|false|false");
  EXPECT_EQ(Eval("pf.GetCollisionRadius(u), pf.GetDestlockRadius(u)"), "40|40") << "the object radius";
  EXPECT_FALSE(Obj("u")->OwnsEx());
  // Any setter that does not touch the radii would do here; the point is that it makes the record.
  Run("pf.SetZTolerance(u, 60)");
  EXPECT_EQ(Eval("pf.GetCollisionRadius(u), pf.GetDestlockRadius(u), pf.GetZTolerance(u)"), "0|0|60")
      << "an own record starts at 0";
  Run("pf.SetCollisionRadius(u, 70) pf.SetDestlockRadius(u, 80)");
  EXPECT_EQ(Eval("pf.GetCollisionRadius(u), pf.GetDestlockRadius(u)"), "70|80");
  EXPECT_EQ(Eval("const.pfmDestlock, const.pfmDestlockSmart"), "1|2");
}

// Speed is step length times rate over 1000 for this one-second animation, and setting one value
// recomputes another: 100 * 1500 / 1000 = 150, a speed of 200 needs 2000 promille, a step of 50 at
// 2000 gives 100, and at 500 gives 25. Negative input ends as speed and rate 0, while 0 itself is
// refused.
TEST_F(MoveTest, SpeedStepLengthAndAnimationRateFollowEachOther)
{
  Run("u = Walker:new() u:SetPos(point(1000, 1000))");
  EXPECT_EQ(Eval("pf.SetWalkAnim(u, 'walk'), pf.GetStepLen(u), pf.GetSpeed(u)"), "100|100|100");
  Run("pf.SetWaitAnim(u, 'walk')");
  EXPECT_GT(Word("u", Pelgin::mvWaitAnim), 0);
  EXPECT_EQ(Eval("pf.GetWaitAnim(u) == pf.GetWalkAnim(u)"), "true");
  Run("pf.SetAnimSpeed(u, 150)");
  EXPECT_EQ(Eval("pf.GetSpeed(u), pf.GetAnimSpeedPromille(u), pf.GetAnimSpeed(u)"), "150|1500|150");
  Run("pf.SetSpeed(u, 200)");
  EXPECT_EQ(Eval("pf.GetAnimSpeedPromille(u), pf.GetSpeed(u)"), "2000|200");
  // The setters above may have left flags behind; with the word at 0, anything the next call
  // raises becomes visible.
  Obj("u")->m_pEx->m_movement[Pelgin::mvFlags] = 0;
  Run("pf.SetSpeed(u, 200)");
  EXPECT_EQ(Word("u", Pelgin::mvFlags), 0) << "the same speed changes nothing";
  Run("pf.SetStepLen(u, 50)");
  EXPECT_EQ(Eval("pf.GetSpeed(u), pf.GetAnimSpeedPromille(u)"), "100|2000") << "the rate stays";
  Run("pf.SetAnimSpeedPromille(u, 500)");
  EXPECT_EQ(Eval("pf.GetSpeed(u)"), "25");
  Run("pf.SetSpeed(u, -5)");
  EXPECT_EQ(Eval("pf.GetSpeed(u), pf.GetAnimSpeedPromille(u)"), "0|0");
  Run("pf.SetAnimSpeed(u, -5)");
  EXPECT_EQ(Eval("pf.GetSpeed(u), pf.GetAnimSpeedPromille(u)"), "0|0");
  // The arguments are evaluated from left to right, so the step length is read after the animation
  // is gone and is still the 50 set above.
  EXPECT_EQ(Eval("pf.SetWalkAnim(u, 0), pf.GetStepLen(u), pf.GetWalkAnim(u)"), "0|50|0") << "keeps the step";

  // A broken rule is reported as the function name and the failed condition. For missing arguments
  // the table holds just the function name, so the rest of the text may vary.
  struct Case
  {
    const char* pCall;
    const char* pMessage;
  } errors[] = {{"pf.SetSpeed(u, 0)", "Pelgin::l_SetSpeed: n != 0"},
                {"pf.SetAnimSpeed(u, 0)", "Pelgin::l_SetAnimSpeed: n != 0"},
                {"pf.SetAnimSpeedPromille(u, 0)", "Pelgin::l_SetAnimSpeedPromille: n != 0"},
                {"pf.SetRotationTime(u, -1)", "Pelgin::l_SetRotationTime: n >= 0"},
                {"pf.SetRotationSpeed(u, -1)", "Pelgin::l_SetRotationSpeed: n >= 0"},
                {"pf.SetSpeed(u)", "Pelgin::l_SetSpeed: "},
                {"pf.GetSpeed()", "Pelgin::l_GetSpeed: "}};
  // Gives the unit a speed that none of the failing calls could produce. In the final check the
  // first 300 is this speed and the second is the default rotation time.
  Run("pf.SetSpeed(u, 300)");
  for (const Case& c : errors) {
    Console();
    EXPECT_EQ(Eval(c.pCall), "false") << c.pCall;
    EXPECT_TRUE(Reported(c.pMessage)) << c.pCall;
  }
  EXPECT_EQ(Eval("pf.GetSpeed(u), pf.GetRotationTime(u)"), "300|300") << "errors change nothing";
}

// Rotation is kept either as a time or as a speed, and the getter of the form not in use answers
// false. The flags word is compared as a whole, so a stray bit raised by a setter fails the test.
TEST_F(MoveTest, RotationSleepAndModeSettersStoreTheirRules)
{
  Run("u = Walker:new() u:SetPos(point(1000, 1000))");
  // Speed 0 is stored as the largest int32 time, a turn that never gets done, and so reads back as
  // a time rather than a speed.
  Run("pf.SetRotationSpeed(u, 0)");
  EXPECT_EQ(Eval("pf.GetRotationTime(u), pf.GetRotationSpeed(u)"), "2147483647|false");
  Run("pf.SetRotationSpeed(u, 5400)");
  EXPECT_EQ(Eval("pf.GetRotationTime(u), pf.GetRotationSpeed(u)"), "false|5400");
  Run("pf.SetRotationTime(u, 0)");
  EXPECT_EQ(Eval("pf.GetRotationTime(u), pf.GetRotationSpeed(u)"), "0|false");
  // Values below 1 are raised to 1 and others are kept.
  for (auto [pValue, pStored] : {std::pair{"0", "1"}, {"-5", "1"}, {"1", "1"}, {"250", "250"}}) {
    Run((std::string("pf.SetMaxSleepTime(u, ") + pValue + ")").c_str());
    EXPECT_EQ(Eval("pf.GetMaxSleepTime(u)"), pStored) << pValue;
  }
  Obj("u")->m_pEx->m_movement[Pelgin::mvFlags] = 0;
  // 5 is binary 101; masking with the two mode bits leaves 1, and bit 4 must not reach the word.
  Run("pf.SetDestlockMode(u, 5)");
  EXPECT_EQ(Eval("pf.GetDestlockMode(u)"), "1");
  EXPECT_EQ(Word("u", Pelgin::mvFlags), 1) << "only the two mode bits";
  // 0x42 is mode 2 plus 0x40, one of the two bits that the flag setters below raise. A mode call
  // must not switch such a flag on.
  Run("pf.SetDestlockMode(u, 0x42)");
  EXPECT_EQ(Eval("pf.GetDestlockMode(u), pf.GetUseCollisionAvoidance(u)"), "2|false");
  Run("pf.SetUseCollisionAvoidance(u, true) pf.SetUseVisualPos(u, true)");
  EXPECT_EQ(Eval("pf.GetUseCollisionAvoidance(u), pf.GetUseVisualPos(u), pf.GetDestlockMode(u)"), "true|true|2");
  EXPECT_EQ(Word("u", Pelgin::mvFlags), 0x2 | 0x8 | 0x40) << "the flag setters leave 'changed' alone";
  Run("pf.SetUseCollisionAvoidance(u, false) pf.SetUseVisualPos(u, false)");
  EXPECT_EQ(Word("u", Pelgin::mvFlags), 0x2);
  Run("pf.Stop(u)");
  EXPECT_EQ(Word("u", Pelgin::mvFlags), 0x2 | Pelgin::kMovementChanged) << "Stop without a path";
}

// Step takes a unit and a target, optionally followed by a largest and a smallest range, in that
// order. The first half checks that bad arguments leave the unit without a path, the second that
// good ones plan, and the end that a failed search removes the path already there.
TEST_F(MoveTest, StepArgumentFormsAndTheirErrors)
{
  MakeWalker("u", "point(400, 400)");
  Console();
  // The largest range 0 lies below the smallest 300. This error answers the bare status 4, unlike
  // the argument errors below, which answer false.
  EXPECT_EQ(Eval("pf.Step(u, point(1000, 400), 0, 300)"), "4");
  EXPECT_TRUE(Reported("Pelgin::l_Step: nMaxRange >= nMinRange"));
  // The ranges come as a pair, so a third argument without a fourth is refused.
  EXPECT_EQ(Eval("pf.Step(u, point(1000, 400), 300)"), "false");
  EXPECT_TRUE(Reported("2 expected, got 3"));
  Console();
  EXPECT_EQ(Eval("pf.Step(u, {})"), "false");
  EXPECT_TRUE(Reported("Pelgin::l_Step: s_vecTargets.size() > 0"));
  EXPECT_EQ(Eval("pf.StepSL(u)"), "false");
  EXPECT_TRUE(Reported("Pelgin::l_StepSL: "));
  EXPECT_EQ(Obj("u")->Ex().m_pPath, nullptr) << "errors plan nothing";
  // Equal ranges, a target object and a list are all accepted.
  EXPECT_EQ(Eval("type(pf.Step(u, point(1000, 400), 300, 300))"), "number");
  Run("v = Walker:new() v:SetPos(point(1600, 400))");
  EXPECT_EQ(Eval("type(pf.Step(u, v, 200, 0))"), "number");
  EXPECT_EQ(Eval("type(pf.Step(u, {point(1000, 1000), point(1200, 400)}))"), "number");
  // A step that plans nothing clears the path and answers false, 4.
  Pelgin::Terrain& t = *m_pRealm->GetTerrain();
  // With no passable land cell left the search finds nothing. The unit still has the path of the
  // steps above, so the null pointer below shows that it was taken away.
  for (int32_t y = 0; y < t.m_nPassMapHeight; ++y)
    for (int32_t x = 0; x < t.m_nPassMapWidth; ++x)
      t.m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), false);
  EXPECT_EQ(Eval("pf.Step(u, point(2000, 2000))"), "false|4");
  EXPECT_EQ(Obj("u")->Ex().m_pPath, nullptr);
}

TEST_F(MoveTest, WalkEndsRestingAtTheTarget)
{
  MakeWalker("u", "point(400, 400)");
  // Starting from idle makes the change to the walk animation below the work of the step.
  Run("u:SetState('idle')");
  EXPECT_EQ(Eval("type(pf.Step(u, point(1530, 420)))"), "number");
  GameObject* pUnit = Obj("u");
  EXPECT_NE(pUnit->Ex().m_pPath, nullptr);
  EXPECT_EQ(pUnit->m_state, Pelgin::Entity::Find(StrID("Walker")) ? pUnit->Ex().m_movement[Pelgin::mvWalkAnim] : 0)
      << "walks in its walk animation";
  EXPECT_EQ(pUnit->Ex().m_animSpeedModifier, 200) << "at 2000 promille";
  EXPECT_EQ(Eval("xy(u:destination())"), "1530|420") << "the object's methods ask the path";
  EXPECT_EQ(Eval("u:destination():z()"), "nil") << "a path's destination leaves its height open";
  EXPECT_EQ(Eval("u:GetDestlock()"), "nil");
  // About 1130 units at 200 per second take under six seconds, so 200 steps are ample. Status 2 is
  // arrival.
  EXPECT_EQ(WalkToEnd("pf.Step(u, point(1530, 420))", 200), "false|2");
  EXPECT_EQ(pUnit->Ex().m_pPath, nullptr);
  EXPECT_NE(pUnit->GetEnumFlags() & Pelgin::efResting, 0u);
  EXPECT_LE(pUnit->m_pos.Dist2D(Point(1530, 420, InvalidZ)), 1);
  EXPECT_EQ(Eval("xy(u:destination()) == xy(u:GetVisualPos())"), "true") << "without a path: where it is";
  // The next walking step clears the rest.
  EXPECT_EQ(Eval("type(pf.Step(u, point(400, 400)))"), "number");
  EXPECT_EQ(pUnit->GetEnumFlags() & Pelgin::efResting, 0u);
}

// An object flagged gofWaitingGC no longer accepts a change of path: Stop cannot remove the old
// one, and Step still answers a wait although its new plan is not attached.
TEST_F(MoveTest, ADoneUnitKeepsItsPath)
{
  MakeWalker("u", "point(400, 400)");
  Eval("pf.StepSL(u, point(1400, 400))");
  GameObject* pUnit = Obj("u");
  const Pelgin::IObjectPath* pPath = pUnit->Ex().m_pPath;
  pUnit->SetFlags(Pelgin::gofWaitingGC);
  Run("pf.Stop(u)");
  EXPECT_EQ(pUnit->Ex().m_pPath, pPath);
  EXPECT_EQ(Eval("type(pf.Step(u, point(2000, 2000)))"), "number");
  EXPECT_EQ(pUnit->Ex().m_pPath, pPath) << "a path planned for it is dropped";
  pUnit->ClearFlags(Pelgin::gofWaitingGC);
}

// Which pathfinder planned: the realm's own A* or the destination-lock one.
TEST_F(MoveTest, DestlockModesChooseThePathfinder)
{
  // Mode 0 uses the main search and mode 1 the lock search even 3000 units away. Mode 2 decides by
  // distance: 600 units take the lock search, 3000 do not, and in a list one near target (700
  // units) is enough. Mode 3, both bits set, acts like mode 2 for the far target.
  struct Case
  {
    int32_t nMode;
    const char* pTarget;
    bool bDestlock;
  } cases[] = {{0, "point(1000, 400)", false},  {1, "point(3400, 400)", true},
               {2, "point(3400, 400)", false},  {2, "point(1000, 400)", true},
               {3, "point(3400, 400)", false}, {2, "{point(3400, 400), point(1100, 400)}", true}};
  for (const Case& c : cases) {
    MakeWalker("u", "point(400, 400)");
    Run(("pf.SetDestlockMode(u, " + std::to_string(c.nMode) + ")").c_str());
    EXPECT_EQ(Eval(std::string("type(pf.Step(u, ") + c.pTarget + "))"), "number");
    // A destination-lock path wraps its inner route and is not itself a CPath, so the cast gives
    // null and the path counts as not coming from the main search.
    auto* pPath = dynamic_cast<Pelgin::CPath*>(Obj("u")->Ex().m_pPath);
    bool bMain = pPath && pPath->GetPathfinder() == m_pRealm->GetPathfinder(Pelgin::Realm::kAStarPF);
    EXPECT_EQ(!bMain, c.bDestlock) << c.nMode << " " << c.pTarget;
    Run("pf.Stop(u)");
  }
}

TEST_F(MoveTest, SmartModeSwitchesToADestinationLockWithinFourSeconds)
{
  MakeWalker("u", "point(400, 400)");
  Run("pf.SetDestlockMode(u, const.pfmDestlockSmart)");
  auto FromMainSearch = [&] {
    auto* pPath = dynamic_cast<Pelgin::CPath*>(Obj("u")->Ex().m_pPath);
    return pPath && pPath->GetPathfinder() == m_pRealm->GetPathfinder(Pelgin::Realm::kAStarPF);
  };
  // Measured from where the unit is seen now, because m_pos already holds the end of the move
  // under way.
  auto Left = [&] {
    GameObject* pUnit = Obj("u");
    return pUnit->GetVisualTransform(pUnit->GetTime(), false).Dist2D(Point(3400, 400, InvalidZ));
  };
  // 3000 units at 200 per second: 15 s away.
  for (int i = 0; i < 200 && Left() >= 750; ++i) {
    std::string r = Eval("pf.Step(u, point(3400, 400))");
    ASSERT_NE(r.rfind("false", 0), 0u) << r;
    // The search changes when Step is called, not while the unit glides, so distances between 750
    // and 850 are left unchecked around the limit of 800, which is four seconds at this speed.
    if (Left() > 850) {
      EXPECT_TRUE(FromMainSearch()) << "far: the main search";
    }
    // At most 100 ms, or 20 units, pass between steps, so the walk cannot jump over the checked
    // range. Covering 2250 units takes about 113 rounds, within the 200 allowed.
    Wait(std::min(std::stoi(r), 100));
  }
  Eval("pf.Step(u, point(3400, 400))");
  EXPECT_FALSE(FromMainSearch()) << "under 800 units: the destination-lock search";
}

// The expected waits fit left / (left / 1000 + 1) in whole numbers, with 1000 the default longest
// sleep: 5000 / 6 = 833, 3000 / 4 = 750, 2500 / 3 = 833 and 1500 / 2 = 750. Each wait therefore
// stays under the limit and the last one ends with the segment.
TEST_F(MoveTest, WaitsCutTheSegmentAndSleepingDoesNotAdvance)
{
  MakeWalker("u", "point(400, 400)");
  // 1000 units at 200 per second: one segment of 5000 ms in six waits.
  EXPECT_EQ(Eval("pf.StepSL(u, point(1400, 400))"), "833");
  int32_t nEnd = Word("u", Pelgin::mvMoveEnd);
  Wait(2000);
  EXPECT_EQ(Eval("pf.StepSL(u, point(1400, 400))"), "750") << "3000 ms left";
  EXPECT_EQ(Word("u", Pelgin::mvMoveEnd), nEnd) << "no new segment";
  Wait(3000);
  EXPECT_EQ(Eval("pf.StepSL(u, point(1400, 400))"), "false|2");
  EXPECT_EQ(Eval("xy(u:GetPos())"), "1400|400");

  // A searched route of 500 units: 2500 ms in three waits.
  EXPECT_EQ(Eval("pf.Step(u, point(1900, 400))"), "833");
  nEnd = Word("u", Pelgin::mvMoveEnd);
  Wait(1000);
  // The value equals the default, so the length of the waits does not change; the call matters
  // because it marks the movement as changed.
  Run("pf.SetMaxSleepTime(u, 1000)");
  EXPECT_EQ(Eval("pf.Step(u, point(1900, 400))"), "750") << "a changed parameter runs the full step";
  EXPECT_EQ(Word("u", Pelgin::mvFlags) & Pelgin::kMovementChanged, 0) << "the full step ran";
  EXPECT_EQ(Word("u", Pelgin::mvMoveEnd), nEnd) << "from where it is seen, ending as planned";
}

// A new unit has speed 0: it gets a path but stays put, and is asked back after 999 ms, just under
// the longest sleep. Speed -1 puts it on the target within one step, which answers 1, and the
// following step reports the arrival.
TEST_F(MoveTest, SpeedZeroWaitsAndSpeedMinusOneJumps)
{
  Run("u = Walker:new() u:SetPos(point(400, 400))");
  EXPECT_EQ(Eval("pf.Step(u, point(1000, 400))"), "999");
  EXPECT_NE(Obj("u")->Ex().m_pPath, nullptr) << "planned, not moving";
  Wait(999);
  EXPECT_EQ(Eval("pf.Step(u, point(1000, 400)), xy(u:GetVisualPos())"), "999|400|400");
  Run("pf.SetWalkAnim(u, 'walk') pf.SetSpeed(u, -1)");
  EXPECT_EQ(Eval("pf.Step(u, point(1000, 400)), xy(u:GetPos())"), "1|1000|400");
  EXPECT_EQ(Eval("pf.Step(u, point(1000, 400))"), "false|2");
}

// Angles count 21600 to the full circle, with 0 along +x and 5400 along +y. The four walks trace a
// square of 600 units, so each new side asks for a new heading and shows one rotation setting.
TEST_F(MoveTest, TurningFollowsTheRotationWord)
{
  MakeWalker("u", "point(1000, 1000)");
  // Each walk of 600 units ends before the next starts.
  auto Walk = [&](const char* pTarget) {
    std::string step = std::string("pf.StepSL(u, ") + pTarget + ")";
    Eval(step);
    // Read right after the step, before any time passes, so it is the full length of the turn.
    int32_t nTurn = Obj("u")->GetTimeToAngleInterpolationEnd();
    std::string angles = Eval("u:GetAngle(), u:GetVisualAngle()");
    Wait(3000);
    EXPECT_EQ(Eval(step), "false|2") << pTarget;
    return std::pair(nTurn, angles);
  };
  Run("u:SetAngle(0) pf.SetRotationSpeed(u, 0)");
  EXPECT_EQ(Walk("point(1000, 1600)"), std::pair(0, std::string("0|0"))) << "never turns";
  Run("pf.SetRotationTime(u, 0)");
  EXPECT_EQ(Walk("point(400, 1600)"), std::pair(0, std::string("10800|10800"))) << "turns at once";
  Run("pf.SetRotationSpeed(u, 5400)");
  // The heading goes from 10800 (-x) to 16200 (-y), which is 5400 and takes 1000 ms at this speed.
  EXPECT_EQ(Walk("point(400, 1000)").first, 1000) << "a quarter turn at 5400 per second";
  EXPECT_EQ(Eval("u:GetAngle()"), "16200");
  Run("pf.SetRotationTime(u, 300)");
  EXPECT_EQ(Walk("point(1000, 1000)").first, 300) << "a fixed time per turn";
}

// StepSL and Step mark their paths with mfStraightLine set or clear. Repeating a request keeps the
// path, while the other kind of step or another target replaces it.
TEST_F(MoveTest, StepReplacesAStraightLinePath)
{
  MakeWalker("u", "point(400, 400)");
  Eval("pf.StepSL(u, point(2000, 400))");
  const Pelgin::IObjectPath* pStraight = Obj("u")->Ex().m_pPath;
  EXPECT_NE(Word("u", Pelgin::mvFlags) & Pelgin::mfStraightLine, 0);
  Eval("pf.StepSL(u, point(2000, 400))");
  EXPECT_EQ(Obj("u")->Ex().m_pPath, pStraight) << "kept";
  Eval("pf.Step(u, point(2000, 400))");
  EXPECT_EQ(Word("u", Pelgin::mvFlags) & Pelgin::mfStraightLine, 0);
  const Pelgin::IObjectPath* pSearched = Obj("u")->Ex().m_pPath;
  EXPECT_NE(pSearched, nullptr);
  // A new path may take the block of the one it replaced: count the paths.
  const uint64_t uMade = Pelgin::CPath::GetMadeCount();
  Wait(100);
  Eval("pf.Step(u, point(2000, 400))");
  EXPECT_EQ(Obj("u")->Ex().m_pPath, pSearched) << "the same request keeps its path";
  EXPECT_EQ(Pelgin::CPath::GetMadeCount(), uMade) << "the same request keeps its path";
  Eval("pf.Step(u, point(2000, 2000))");
  EXPECT_GT(Pelgin::CPath::GetMadeCount(), uMade) << "another target plans anew";
}

// Walker b comes straight at a, whose way to x = 2400 leads through it, so a must leave the line y
// = 1000. Walker c has the same walk 1000 units to the side and finds nobody.
TEST_F(MoveTest, WalkersStepAsideForEachOther)
{
  MakeWalker("a", "point(1000, 1000)");
  MakeWalker("b", "point(1600, 1000)");
  Run("pf.SetUseCollisionAvoidance(a, true) pf.SetCollisionRadius(a, 50) pf.SetCollisionRadius(b, 50)");
  Eval("pf.StepSL(b, point(1000, 1000))");
  EXPECT_EQ(Word("a", Pelgin::mvAvoidX), -1) << "a new record";
  EXPECT_EQ(Eval("pf.PathEndsBlocked(a)"), "false") << "no path";
  Eval("pf.Step(a, point(2400, 1000))");
  int32_t nAvoidX = Word("a", Pelgin::mvAvoidX), nAvoidY = Word("a", Pelgin::mvAvoidY);
  EXPECT_NE(nAvoidY, kNoAvoid);
  EXPECT_NE(nAvoidY, 1000) << "the sidestep leaves the line";
  EXPECT_EQ(Obj("a")->m_pos, Point(nAvoidX, nAvoidY, InvalidZ)) << "the move goes to the sidestep";

  MakeWalker("c", "point(1000, 2000)");
  Run("pf.SetUseCollisionAvoidance(c, true)");
  Eval("pf.Step(c, point(2400, 2000))");
  EXPECT_EQ(Word("c", Pelgin::mvAvoidX), kNoAvoid) << "nobody in the way";
  EXPECT_EQ(Word("c", Pelgin::mvAvoidY), kNoAvoid);
}

// The answer is true when the unit is near the end of its path and its last step was not marked as
// free. Having no path answers false, as the test before shows.
TEST_F(MoveTest, PathEndsBlockedNearTheEndAfterASidestep)
{
  MakeWalker("u", "point(1000, 1000)");
  Eval("pf.StepSL(u, point(1300, 1000))");
  // The straight path has two points; (-1, -1) is not "nobody in the way".
  EXPECT_EQ(Eval("pf.PathEndsBlocked(u)"), "true");
  Obj("u")->m_pEx->m_movement[Pelgin::mvAvoidX] = kNoAvoid;
  Obj("u")->m_pEx->m_movement[Pelgin::mvAvoidY] = kNoAvoid;
  EXPECT_EQ(Eval("pf.PathEndsBlocked(u)"), "false");
  // mvAvoidY still holds kNoAvoid, so one differing word is enough; both must hold it for the way
  // to count as free.
  Obj("u")->m_pEx->m_movement[Pelgin::mvAvoidX] = 5;
  EXPECT_EQ(Eval("pf.PathEndsBlocked(u)"), "true");
  // Moves the unit 650 units from the path's end at x = 1300, with the avoid words untouched, so
  // distance alone turns the answer.
  Obj("u")->SetPosNow(Point(1950, 1000, InvalidZ));
  EXPECT_EQ(Eval("pf.PathEndsBlocked(u)"), "false") << "the end is too far";
}

// A lower score is better. It is the deviation from the wanted step, scaled so that one whole step
// length costs 32768, plus a penalty if the closest walker would be overlapped. The agent table is
// shared by all callers, so the test empties it before and after.
TEST_F(MoveTest, CandidateScoresWeighDeviationAndOverlap)
{
  Pelgin::NearbyAgentTable& table = Pelgin::GetNearbyAgents();
  table.nCount = 0;
  Pelgin::NearbyAgent self;
  self.pos = Point(0, 0, InvalidZ);
  self.pathStep = Point(400, 0, InvalidZ);
  self.nRadius = 50;
  EXPECT_EQ(Pelgin::ScoreAvoidCandidate(self, Point(400, 0, InvalidZ)), 0);
  EXPECT_EQ(Pelgin::ScoreAvoidCandidate(self, Point(0, 0, InvalidZ)), 32768) << "a whole desired length";
  Pelgin::NearbyAgent& a = table.agents[table.nCount++];
  a.pos = Point(400, 0, InvalidZ);
  a.interpStep = Point(0, 0, InvalidZ);
  a.nRadius = 50;
  // Running into it: clearance -100, overlap 100 * 4096 / 101 = 4055.
  EXPECT_EQ(Pelgin::ScoreAvoidCandidate(self, Point(400, 0, InvalidZ)), 8 * (16777216 / (4096 - 4055)));
  // The step passes the walker at about 358 units, far more than the two radii of 50, so just the
  // deviation counts: 447 * 32768 / 400 = 36618.
  EXPECT_EQ(Pelgin::ScoreAvoidCandidate(self, Point(200, 400, InvalidZ)), (Point(200, -400, InvalidZ).Len2D()) *
                                                                               int64_t(32768) / 400)
      << "clear of it";
  table.nCount = 0;
}

// Every walker measured, first closest kept: the scoring with its box
// shortcut must give exactly this, also for walkers far away or at the
// edge of the coordinate range.
int64_t ReferenceScore(const Pelgin::NearbyAgent& self, const Point& step)
{
  const Pelgin::NearbyAgentTable& table = Pelgin::GetNearbyAgents();
  int64_t nClosest = std::numeric_limits<int64_t>::max(), nOverlap = 0;
  for (int32_t i = 0; i < table.nCount; ++i) {
    const Pelgin::NearbyAgent& a = table.agents[i];
    // Subtracting the other walker's step turns two moves into one segment against a standing
    // point. The clearance is 64 bits wide, so large distances and radii do not overflow.
    int64_t c = int64_t(Corvel::DistSegmentToPt2D(self.pos, self.pos + step - a.interpStep, a.pos)) - a.nRadius -
                self.nRadius;
    // The strict comparison keeps the first of equally close walkers, whose radius then sets the
    // overlap.
    if (c < nClosest) {
      nClosest = c;
      nOverlap = c * -4096 / (int64_t(a.nRadius) + self.nRadius + 1);
    }
  }
  int64_t nDesired = self.pathStep.Len2D();
  // A unit with no wanted step has no deviation, which also avoids dividing by zero.
  int64_t r = nDesired > 0 ? (self.pathStep - step).Len2D() * 32768 / nDesired : 0;
  // The penalty climbs steeply: an overlap of 1 costs 8 * (16777216 / 4095) = 32776, about one
  // whole step length, and 4055 costs 3273600. Negative radii can push the overlap past 4096, so
  // the divisor is held at 1 or more.
  return nOverlap <= 0 ? r : r + 8 * (16777216 / std::max<int64_t>(1, 4096 - nOverlap));
}

TEST_F(MoveTest, CandidateScoresEqualMeasuringEveryWalker)
{
  Pelgin::NearbyAgentTable& table = Pelgin::GetNearbyAgents();
  std::mt19937 random(62);
  // Spreads from a crowd to distances past what the shortcut settles (the
  // distance's square itself stays within 64 bits).
  const int32_t spreads[] = {300, 3000, 100000, 1 << 28, 1 << 29};
  // Gives a whole number from -nSpread to nSpread. The range is computed in 64 bits, so twice the
  // largest spread plus 1 still fits.
  auto Pick = [&](int32_t nSpread) {
    return int32_t(int64_t(random() % (2 * uint64_t(nSpread) + 1)) - nSpread);
  };
  // The periods 5, 9 and 4 used below share no factor, so every mix of spread, negative radius and
  // long step comes up within 180 cases.
  for (int nCase = 0; nCase < 3000; ++nCase) {
    const int32_t nSpread = spreads[nCase % 5];
    Pelgin::NearbyAgent self;
    self.pos = Point(Pick(nSpread), Pick(nSpread), InvalidZ);
    self.pathStep = Point(Pick(400), Pick(400), InvalidZ);
    self.nRadius = int32_t(random() % 120);
    table.nCount = int32_t(random() % (Pelgin::kMaxNearbyAgents + 1));
    for (int32_t i = 0; i < table.nCount; ++i) {
      Pelgin::NearbyAgent& a = table.agents[i];
      a.pos = Point(Corvel::WrapAdd(self.pos.x, Pick(nSpread)), Corvel::WrapAdd(self.pos.y, Pick(nSpread)), InvalidZ);
      a.interpStep = Point(Pick(nSpread / 4 + 1), Pick(nSpread / 4 + 1), InvalidZ);
      // Every seventh walker may get a huge radius, so a distant centre can still belong to the
      // closest walker.
      a.nRadius = i % 7 == 6 ? int32_t(random() % 200000) : int32_t(random() % 120);
    }
    // Now and then a script's negative radius: a clear walker then scores
    // an overlap too, so none may be set aside as clear.
    if (nCase % 9 == 8 && table.nCount > 0)
      table.agents[random() % uint32_t(table.nCount)].nRadius = -int32_t(random() % 300);
    // Long steps (a whole path segment ahead) among the short ones.
    const int32_t nStep = nCase % 4 == 3 ? 30000 : 600;
    const Point step(Pick(nStep), Pick(nStep), InvalidZ);
    ASSERT_EQ(Pelgin::ScoreAvoidCandidate(self, step), ReferenceScore(self, step)) << "case " << nCase;
  }
  // A second walker one unit closer, as close, or one unit farther than the
  // first, beside the segment, past its end and diagonally off its corner.
  Pelgin::NearbyAgent self;
  self.pos = Point(0, 0, InvalidZ);
  self.pathStep = Point(100, 0, InvalidZ);
  self.nRadius = 20;
  // The first walker is 10 from the segment (0,0)-(100,0). The first three are 9, 10 and 11 beside
  // it, the next three the same past its end, (106, 8) and (106, -8) are exactly 10 off the
  // corner, and (-6, 9) is nearly 11 behind the start.
  const Point seconds[] = {Point(50, 9), Point(50, 10), Point(50, 11), Point(109, 0), Point(110, 0),
                           Point(111, 0), Point(106, 8), Point(106, -8), Point(-6, 9)};
  for (const Point& second : seconds) {
    table.nCount = 2;
    table.agents[0].pos = Point(50, 10, InvalidZ);
    table.agents[1].pos = Point(second.x, second.y, InvalidZ);
    for (Pelgin::NearbyAgent& a : table.agents) {
      a.interpStep = Point(0, 0, InvalidZ);
      a.nRadius = 20;
    }
    // This equals the wanted step, so the deviation is 0 and the score is pure overlap: at
    // distance 10 the clearance is 10 - 40 = -30, and the overlap 30 * 4096 / 41 = 2997.
    const Point step(100, 0, InvalidZ);
    EXPECT_EQ(Pelgin::ScoreAvoidCandidate(self, step), ReferenceScore(self, step)) << second.x << "," << second.y;
  }
  table.nCount = 0;
}

// In a crowd, the sidestep taken is the best of the fourteen candidates
// (two lengths, seven turns) as measuring every collected walker scores
// them, the first of equals winning.
TEST_F(MoveTest, SidestepIsTheBestScoredCandidateAmongACrowd)
{
  MakeWalker("a", "point(1000, 1000)");
  Run("pf.SetUseCollisionAvoidance(a, true) pf.SetCollisionRadius(a, 50)");
  // All of them head for a's starting point, some from ahead, one from behind and one from the
  // side, so that several candidates collide with different walkers.
  const char* const crowd[][2] = {{"b", "point(1500, 1000)"}, {"c", "point(1400, 1090)"}, {"d", "point(1250, 880)"},
                                  {"e", "point(600, 1000)"},  {"f", "point(1000, 1500)"}, {"g", "point(2600, 1020)"},
                                  {"h", "point(1800, 700)"}};
  for (const auto& walker : crowd) {
    MakeWalker(walker[0], walker[1]);
    Run((std::string("pf.SetCollisionRadius(") + walker[0] + ", 50)").c_str());
    Eval((std::string("pf.StepSL(") + walker[0] + ", point(1000, 1000))").c_str());
  }
  Eval("pf.Step(a, point(3400, 1000))");
  ASSERT_NE(Word("a", Pelgin::mvAvoidX), kNoAvoid) << "someone is in the way";
  // The table still holds what a's step collected, and ReferenceScore below reads it. Another
  // unit's step in between could replace it.
  ASSERT_GE(Pelgin::GetNearbyAgents().nCount, 5);
  // The sidestep keeps the planned move's end time and its way along the
  // path, so the walker's record is what the choice saw.
  GameObject* pA = Obj("a");
  Pelgin::NearbyAgent self;
  Pelgin::FillNearbyAgent(pA, self, pA->GetTimeToPosInterpolationEnd());
  Point best;
  int64_t nBest = std::numeric_limits<int64_t>::max();
  // The order of both loops matters because the first of equal scores wins: the two-thirds length
  // comes before the full one, and turns run from -3 to 3.
  for (int32_t k = 2; k <= 3; ++k)
    for (int32_t j = -3; j <= 3; ++j) {
      Point step;
      // Multiplying before dividing keeps the thirds exact to the unit. The short step turns by
      // 1200 at a time up to 3600 (60 degrees), the full one by 900 up to 2700 (45 degrees).
      Point::Rotate2D(step, self.pathStep * k / 3, j * (k == 2 ? 3600 : 2700) / 3);
      const int64_t nScore = ReferenceScore(self, step);
      if (nScore < nBest) {
        nBest = nScore;
        best = step;
      }
    }
  EXPECT_EQ(pA->m_pos, Point(self.pos.x + best.x, self.pos.y + best.y, InvalidZ));
  Pelgin::GetNearbyAgents().nCount = 0;
}

} // namespace
