// The realm's pathfinding globals: suspending pass edits around a batch,
// the map's name and box, walking distances, destination locks and the
// nearest passable or lockable points.
#include "Pelgin/app/appRealmPassLua.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geRealmLua.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/pf/pfAStar.h"
#include "Pelgin/pf/pfDestlock.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testLuaRun.h"
#include "common/testObjectWorld.h"
#include "common/testPathWorld.h"

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;

// The recompute hook captures nothing, so it reaches the running test's list through this pointer.
// It is valid only from SetUp to TearDown, and the hook dereferences it without a check.
std::vector<Box>* s_pRecomputed = nullptr;

// Runs script chunks against a real realm with a wall and an island, while the recompute hook only
// records the boxes it is handed. Tests can therefore compare which areas would be re-evaluated,
// and how often, without looking at the pass grid.
class RealmPassLuaTest : public ObjectWorldTest<GameWorldTest>
{
protected:
  // The list pointer is set before the hook goes in, so a recompute asked for from then on has
  // somewhere to record its box.
  void SetUp() override
  {
    ObjectWorldTest<GameWorldTest>::SetUp();
    Run(Pelgin::Test::kPathfindTable);
    OpenWorld();
    // Walkers are 50 units wide.
    Pelgin::Test::ObjectPools::Class("Walker")->m_nRadius = 50;
    RegisterObjectScripts("class('Walker', {'CObject'}, {}) FinishObjectClasses()");
    Pelgin::RegisterBoxType(L);
    Pelgin::RegisterPassEditFunctions(L);
    Pelgin::RegisterRealmPassFunctions(L);
    s_pRecomputed = &m_Recomputed;
    Pelgin::GetRealmLinks().pfnRecomputePassRect = [](Pelgin::Terrain&, const Box& box) {
      s_pRecomputed->push_back(box);
    };
    Pelgin::Test::BuildWallAndIsland(*m_pRealm->GetTerrain());
  }

  // The setting is global and outlives the fixture, so it goes back to 0 here whatever the test
  // did with it.
  void TearDown() override
  {
    Pelgin::Var::config::NoPassability.Set(0);
    s_pRecomputed = nullptr;
    CloseWorld();
    ObjectWorldTest<GameWorldTest>::TearDown();
  }

  // Several results come back joined by a comma and a space, so "nil, true" means two results in
  // that order.
  std::string Eval(const char* pChunk) { return Pelgin::Test::LuaRunText(L, pChunk, ", "); }

  // Whether the console holds the text since the last look.
  bool Reported(const char* pText)
  {
    bool bFound = false;
    // Looking takes the lines away. The bare Console() calls in the tests rely on this to drop
    // older messages, so that a later match belongs to the call just made.
    for (const auto& line : Console())
      bFound |= line.text.find(pText) != std::string::npos;
    return bFound;
  }

  // A resting unit of the script class Walker, locking its place.
  void Rest(const char* pName, const Point& p, int32_t nRadius)
  {
    // The walker becomes a script global called pName, which lets later chunks use it and lets Obj
    // find it below; the name must therefore be a valid Lua identifier.
    Run((std::string(pName) + " = Walker:new() " + pName + ":SetPos(point(" + std::to_string(p.x) + ", " +
         std::to_string(p.y) + "))")
            .c_str());
    Pelgin::GameObject* pObject = Obj(pName);
    // This returns from the helper only; the calling test goes on after a failure here.
    ASSERT_NE(pObject, nullptr);
    const_cast<Pelgin::GameObjectEx&>(pObject->Ex()).m_movement[Pelgin::mvDestlockRadius] = nRadius;
    pObject->SetEnumFlags(Pelgin::efResting);
  }

  // The route's 2-D length, start first.
  int64_t RouteLength(const Point& from, const Point& to)
  {
    // Asks the pathfinder directly and adds up the segments here, so the expected length doesn't
    // come from the script function under test.
    std::unique_ptr<Pelgin::IPath> pPath(
        m_pRealm->GetAStarPathfinder()->FindPath(from, to, 120, 0, 0, 0, Pelgin::kDefaultHeightTolerance));
    EXPECT_NE(pPath, nullptr);
    int64_t nLength = 0;
    // EXPECT_NE doesn't stop the helper, so the loop tests the pointer itself; without a path the
    // length stays 0.
    for (int32_t k = 1; pPath && k < pPath->GetPointCount(); ++k)
      nLength += pPath->GetPoint(k - 1).Dist2D(pPath->GetPoint(k));
    return nLength;
  }

  std::vector<Box> m_Recomputed;
};

// The box the hook should receive for a change: grown by the realm's margin in x and y, with z
// left alone.
Box MapChange(const Box& box)
{
  Box grown = box;
  grown.Inflate(Point(Pelgin::Realm::kChangeMargin, Pelgin::Realm::kChangeMargin, 0));
  return grown;
}

// Two small edits in different places must give no box while suspended and one box on resuming.
// That box is the whole map rather than the union of the edits, because the suspend was called
// with true.
TEST_F(RealmPassLuaTest, AFullSuspendReEvaluatesTheWholeMapOnce)
{
  EXPECT_EQ(Eval("SuspendPassEdits(true) return IsPassEditSuspended()"), "true");
  m_pRealm->OnBoxChanged(Box(Point(1000, 1000, 0), Point(1100, 1100, 0)), Pelgin::esCollision);
  m_pRealm->OnBoxChanged(Box(Point(5000, 200, 0), Point(5100, 300, 0)), Pelgin::esCollision);
  EXPECT_TRUE(m_Recomputed.empty());
  EXPECT_EQ(Eval("ResumePassEdits() return IsPassEditSuspended()"), "false");
  EXPECT_EQ(m_Recomputed, std::vector<Box>{MapChange(m_pRealm->GetTerrain()->GetMapBox())});
  // The request was used up: the next resume re-evaluates only what changed.
  m_Recomputed.clear();
  Run("SuspendPassEdits() ResumePassEdits()");
  EXPECT_TRUE(m_Recomputed.empty());
}

TEST_F(RealmPassLuaTest, ResumingWithABoxJoinsItToTheSuspendedEdits)
{
  Run("SuspendPassEdits()");
  Box edit(Point(1000, 1000, 0), Point(1100, 1100, 0));
  m_pRealm->OnBoxChanged(edit, Pelgin::esCollision);
  Run("ResumePassEdits(box(3000, 3000, 3200, 3100))");
  Box both = edit;
  // The script's four-number box names no z, so its counterpart here has InvalidZ corners; the
  // boxes are later compared for equality.
  both.Add(Box(Point(3000, 3000, InvalidZ), Point(3200, 3100, InvalidZ)));
  // Has to stop the test on failure, since element 0 is read next.
  ASSERT_EQ(m_Recomputed.size(), 1u);
  // The two edits are joined into one box, (1000, 1000)-(3200, 3100) before the margin, so a point
  // from the middle of each must lie inside it.
  EXPECT_TRUE(m_Recomputed[0].Point2DInside(Point(1050, 1050)) && m_Recomputed[0].Point2DInside(Point(3150, 3050)));
  EXPECT_EQ(m_Recomputed[0], MapChange(both));

  // A wrong argument is reported and leaves the edits suspended.
  Console();
  // Lua evaluates the two expressions from left to right, so the second result is the state after
  // the refused resume.
  EXPECT_EQ(Eval("SuspendPassEdits() return ResumePassEdits(5), IsPassEditSuspended()"), "nil, true");
  EXPECT_TRUE(Reported("Pelgin::l_ResumePassEdits: "));
  Run("ResumePassEdits()");
  EXPECT_EQ(Eval("return IsPassEditSuspended()"), "false");
}

// With NoPassability on, a resume neither ends the suspension nor uses up the request for the
// whole map. Once the setting is off, a plain ResumePassEdits() delivers that request as a single
// box.
TEST_F(RealmPassLuaTest, NoPassabilityKeepsTheEditsSuspended)
{
  Pelgin::Var::config::NoPassability.Set(1);
  EXPECT_EQ(Eval("SuspendPassEdits(true) ResumePassEdits() return IsPassEditSuspended()"), "true");
  EXPECT_TRUE(m_Recomputed.empty());
  Pelgin::Var::config::NoPassability.Set(0);
  Run("ResumePassEdits()");
  EXPECT_EQ(m_Recomputed.size(), 1u) << "the whole map was kept pending";
}

// The arguments in the table are valid, so the missing realm is the only reason to fail. The
// failure values differ by function: -1 for a distance, false for a yes-or-no question, nil for
// the rest.
TEST_F(RealmPassLuaTest, WithoutARealmEachFunctionReportsAndFails)
{
  Pelgin::SetCurrentRealm(nullptr);
  const struct
  {
    const char* pCall;
    const char* pResult;
  } cases[] = {
      {"GetMapBox()", "nil"},
      {"SuspendPassEdits()", "nil"},
      {"ResumePassEdits()", "nil"},
      {"IsPassEditSuspended()", "nil"},
      {"GetPathDistance(point(1, 1), point(2, 2))", "-1"},
      {"CanDestlock(point(1, 1), 5)", "false"},
      {"GetPassablePointNearby(point(1, 1))", "nil"},
      {"GetDestlockablePointNearby(point(1, 1), 5, true)", "nil"},
  };
  for (const auto& c : cases) {
    // Drops what the previous row reported, or its message would satisfy this row's check too.
    Console();
    EXPECT_EQ(Eval((std::string("return ") + c.pCall).c_str()), c.pResult) << c.pCall;
    EXPECT_TRUE(Reported("pRealm != 0")) << c.pCall;
  }
  EXPECT_EQ(Eval("return GetMap()"), "nil") << "no game state";
}

TEST_F(RealmPassLuaTest, TheMapHasItsNameAndBox)
{
  Pelgin::GameState state;
  Pelgin::g_pGameState = &state;
  ASSERT_EQ(state.SetRealmName("Maps/Small/"), nullptr);
  EXPECT_EQ(Eval("return GetMap()"), "Maps/Small/");
  Pelgin::g_pGameState = nullptr;
  EXPECT_EQ(Eval("return tostring(GetMapBox()), GetMapBox():IsValidZ()"), "(0, 0)-(9600, 9600), false");
}

TEST_F(RealmPassLuaTest, PathDistanceWalksAroundTheWall)
{
  const Point from(400, 400, InvalidZ), to(1530, 420, InvalidZ);
  int64_t nAround = RouteLength(from, to);
  // Guards the comparison below: if the wall didn't force a detour, the route would be about as
  // long as the straight line, some 1130, and the test would show nothing.
  EXPECT_GT(nAround, from.Dist2D(to));
  EXPECT_EQ(Eval("return GetPathDistance(point(400, 400), point(1530, 420))"), std::to_string(nAround));
  // One pass cell: the straight distance; already far enough: 0.
  EXPECT_EQ(Eval("return GetPathDistance(point(400, 400), point(410, 400))"), "10");
  // The points are about 1130 apart, which already exceeds the minimum of 500, so the answer is 0
  // and not a length.
  EXPECT_EQ(Eval("return GetPathDistance(point(400, 400), point(1530, 420), 500)"), "0");
  // The island can't be reached, whether or not partial routes are chained.
  EXPECT_EQ(Eval("return GetPathDistance(point(400, 400), point(3150, 3150))"), "false");
  // The third argument is either the chaining flag, a boolean, or the minimum distance, a number;
  // after a minimum the flag moves to fourth place.
  EXPECT_EQ(Eval("return GetPathDistance(point(400, 400), point(3150, 3150), true)"), "false");
  // The points are about 3889 apart (2750 in x and in y). A minimum of 4000 isn't met at the
  // start, so a route is needed and none exists; the minimum of 100 in the next call is met before
  // reachability matters.
  EXPECT_EQ(Eval("return GetPathDistance(point(400, 400), point(3150, 3150), 4000, true)"), "false");
  EXPECT_EQ(Eval("return GetPathDistance(point(400, 400), point(3150, 3150), 100)"), "0") << "far enough at the start";
  Console();
  // A wrong call gives -1, which keeps it apart from false for "no route" and 0 for "far enough".
  EXPECT_EQ(Eval("return GetPathDistance(point(400, 400))"), "-1");
  EXPECT_TRUE(Reported("Pelgin::l_GetPathDistance: "));
}

TEST_F(RealmPassLuaTest, AContinuedWalkChainsPartialRoutes)
{
  // A search this shallow crosses the map in several partial routes.
  m_pRealm->GetPathfindSettings()->profiles[0].nDepth = 40;
  // The call is left without its closing bracket so that each use below can add its own arguments.
  const char* pCall = "GetPathDistance(point(400, 5000), point(9000, 5030)";
  EXPECT_EQ(Eval((std::string("return ") + pCall + ")").c_str()), "false");
  std::string chained = Eval((std::string("return ") + pCall + ", true)").c_str());
  // Stops the test before std::stoll, which would throw on "false".
  ASSERT_NE(chained, "false");
  // The straight distance is just over 8600 (8600 in x, 30 in y), so the chained walk may be at
  // most about 100 longer than a straight one.
  EXPECT_GE(std::stoll(chained), 8600);
  EXPECT_LE(std::stoll(chained), 8700);
  EXPECT_EQ(Eval((std::string("return ") + pCall + ", 0, true)").c_str()), chained) << "a minimum of 0 changes nothing";
  // Stuck against the wall, the next search finds nothing better: false.
  EXPECT_EQ(Eval("return GetPathDistance(point(400, 400), point(1530, 420), true)"), "false");
}

TEST_F(RealmPassLuaTest, DestinationLocksAnswerForPointsAndObjects)
{
  // The checks below turn on this lock. With radius 0 the limit is 100 + 50 = 150: a point 150
  // away is still refused and 151 is allowed. A radius of 10 moves the limit to 160, so exactly
  // 160 is refused.
  Rest("r", Point(2000, 2000, InvalidZ), 50);
  Run("w = Walker:new() w:SetPos(point(500, 500))");
  // Profile 0 keeps 100 plus the radius given away from the rester's 50.
  EXPECT_EQ(Eval("return CanDestlock(point(2150, 2000), 0), CanDestlock(point(2151, 2000), 0), "
                 "CanDestlock(point(2160, 2000), 10)"),
            "false, true, false");
  // The rester's place is refused to another walker but not to the rester itself: an object's own
  // lock doesn't stand in its way.
  EXPECT_EQ(Eval("return CanDestlock(w, point(2000, 2000)), CanDestlock(r, point(2000, 2000)), "
                 "CanDestlock(w, point(1000, 1000))"),
            "false, true, true");
  Console();
  EXPECT_EQ(Eval("return CanDestlock(5, 5)"), "false");
  EXPECT_TRUE(Reported("Pelgin::l_CanDestlock: "));

  // The expected points come from the C++ searches the script call should match, so this checks
  // how arguments and results are passed, not where the search ends up.
  const Point lockFree = Pelgin::FindDestlockablePointNearby(Point(2000, 2000, InvalidZ), 0, true, 0);
  const Point objectFree = Pelgin::FindDestlockablePointNearObject(Obj("w"), Point(2000, 2000, InvalidZ), true, 0);
  EXPECT_EQ(Eval("return GetDestlockablePointNearby(point(2000, 2000), 0, true)"),
            Eval(("return point(" + std::to_string(lockFree.x) + ", " + std::to_string(lockFree.y) + ")").c_str()));
  EXPECT_EQ(Eval("return GetDestlockablePointNearby(w, point(2000, 2000), true)"),
            Eval(("return point(" + std::to_string(objectFree.x) + ", " + std::to_string(objectFree.y) + ")")
                     .c_str()));
  // No lock is near, yet the answer isn't the point asked for: it is a cell centre, as in
  // PassablePointsAreCellCentres.
  EXPECT_EQ(Eval("return GetDestlockablePointNearby(point(5000, 5000), 0, false)"), "(4987, 4987)");
}

TEST_F(RealmPassLuaTest, PassablePointsAreCellCentres)
{
  // The expected coordinates all have the form 25 k + 12, for example 16 x 25 + 12 = 412 and 28 x
  // 25 + 12 = 712. The last row only asks that the answer isn't nil.
  const struct
  {
    const char* pCall;
    const char* pResult;
  } cases[] = {
      {"GetPassablePointNearby(point(400, 410))", "(412, 412)"},          // its own cell's centre
      {"GetPassablePointNearby(point(760, 100))", "(712, 37)"},           // off the wall: the first ring cell
      {"GetPassablePointNearby(point(3150, 3150), 0)", "(3187, 3187)"},   // the island is passable
      {"GetPassablePointNearby(point(400, 400), 2) == nil", "false"},      // a profile on no grid
  };
  for (const auto& c : cases)
    EXPECT_EQ(Eval((std::string("return ") + c.pCall).c_str()), c.pResult) << c.pCall;
}

// The second result lists the points tried, starting with the origin. The rester holds the origin,
// so a real step must move on to further points, and the point found must also pass CanDestlock.
// With a zero step the list holds the origin once, even with a last argument of 100000000.
TEST_F(RealmPassLuaTest, TheConeAnswersAPointAndWhatItTried)
{
  Rest("r", Point(2000, 2000, InvalidZ), 50);
  Run("w = Walker:new() w:SetPos(point(500, 500))");
  EXPECT_EQ(Eval("local p, tried = GetDestlockablePointCone(w, point(2000, 2000), point(100, 0), 30, 5) "
                 "return p ~= false, tried[1], #tried > 1, CanDestlock(w, p)"),
            "true, (2000, 2000), true, true");
  // No step: every ring is the origin, which the rester holds.
  EXPECT_EQ(Eval("local p, tried = GetDestlockablePointCone(w, point(2000, 2000), point(0, 0), 30, 100000000) "
                 "return p, #tried"),
            "false, 1");
  Console();
  EXPECT_EQ(Eval("return GetDestlockablePointCone(w, point(2000, 2000))"), "false");
  EXPECT_TRUE(Reported("Pelgin::l_GetDestlockablePointCone: "));
}

} // namespace
