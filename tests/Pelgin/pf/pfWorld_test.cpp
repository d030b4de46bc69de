// Paths in a loaded world: the realm's settings and pathfinders, the `pf`
// script functions and the destination-lock tests.
#include <gtest/gtest.h>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/pf/pfAStar.h"
#include "Pelgin/pf/pfDestlock.h"
#include "Pelgin/pf/pfLua.h"
#include "Pelgin/pf/pfStraightLine.h"
#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testLuaRun.h"
#include "common/testObjectWorld.h"
#include "common/testPathWorld.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// Runs path searches, script calls and destination locks against one small world holding a wall
// and an island that cannot be reached by walking. The fixture opens the world, registers the
// script functions and shapes the terrain; the tests then go either through Eval, which returns
// script results as text, or straight to the realm's pathfinders. Both ways work on the same
// realm, so a path set on an object from C++ can be read back by a script. Several tests take the
// current realm away to see what the functions fall back to.
class PathWorldTest : public ObjectWorldTest<GameWorldTest>
{
protected:
  void SetUp() override
  {
    ObjectWorldTest<GameWorldTest>::SetUp();
    // The settings table has to be in Lua before OpenWorld, so that the realm made there can read
    // it.
    Run(Pelgin::Test::kPathfindTable);
    OpenWorld();
    RegisterObjectScripts("class('Walker', {'CObject'}, {}) FinishObjectClasses()");
    Pelgin::RegisterPathLua(L);
    // Shaping the terrain comes last because the realm, and with it the terrain, exists only once
    // the world is open.
    Pelgin::Test::BuildWallAndIsland(*m_pRealm->GetTerrain());
  }

  void TearDown() override
  {
    // The world closes before the base class takes down what it was built on, the reverse of
    // SetUp.
    CloseWorld();
    ObjectWorldTest<GameWorldTest>::TearDown();
  }

  // Joins the returned values with a comma and a space. A chunk that returns nothing gives an
  // empty string, which is not the same as the text "nil"; the message of a raised error comes
  // back as text too.
  std::string Eval(const char* pChunk) { return Pelgin::Test::LuaRunText(L, pChunk, ", "); }

  // Makes an object that holds a destination lock: the radius goes into the class and into the
  // object's own record, then the resting flag is set. Returns null when the object or its extra
  // record could not be made, so callers assert on the result first.
  Pelgin::GameObject* Rest(const Point& p, int32_t nRadius)
  {
    Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class("Rester");
    pClass->m_nRadius = nRadius;
    Pelgin::GameObject* pObject = Pelgin::CreateObject(Corvel::StrID("Rester"), p);
    if (!pObject || !pObject->GetEx())
      return nullptr;
    // The destination-lock radius of its own record counts.
    const_cast<Pelgin::GameObjectEx&>(pObject->Ex()).m_movement[Pelgin::mvDestlockRadius] = nRadius;
    pObject->SetEnumFlags(Pelgin::efResting);
    return pObject;
  }
};

TEST_F(PathWorldTest, RealmReadsItsSettingsAndMakesItsPathfinders)
{
  Pelgin::PathfindSettings* pSettings = m_pRealm->GetPathfindSettings();
  EXPECT_EQ(pSettings->nPqInitSize, 4000);
  EXPECT_EQ(pSettings->pTerrain, m_pRealm->GetTerrain());
  EXPECT_NE(dynamic_cast<Pelgin::StraightLinePF*>(m_pRealm->GetPathfinder(Pelgin::Realm::kStraightLinePF)), nullptr);
  EXPECT_NE(m_pRealm->GetAStarPathfinder(), nullptr);
  EXPECT_NE(dynamic_cast<Pelgin::DestlockPF*>(m_pRealm->GetPathfinder(Pelgin::Realm::kDestlockPF)), nullptr);
  EXPECT_EQ(Pelgin::GetProfilePassMask(0), 9);
  EXPECT_EQ(Pelgin::GetProfilePassMask(1), 2);
  EXPECT_EQ(Pelgin::GetProfilePassMask(2), 0);
  // Without a current realm the pass mask comes from the built-in defaults instead of the realm's
  // table.
  Pelgin::SetCurrentRealm(nullptr);
  EXPECT_EQ(Pelgin::GetProfilePassMask(0), Pelgin::GetDefaultProfilePassMask(0));
}

TEST_F(PathWorldTest, ScriptsAskForRoutes)
{
  // More than two points shows that the route bends round the wall; the false says that it is not
  // partial.
  EXPECT_EQ(Eval("local t, p = pf.GetPath(point(400, 400), 0, point(1530, 420)) return #t > 2, p, t[1], t[#t]"),
            "true, false, (400, 400), (1530, 420)");
  EXPECT_EQ(Eval("return pf.HasPath(point(400, 400), 0, point(3150, 3150))").substr(0, 5), "false");
  EXPECT_EQ(Eval("local ok, p = pf.HasPath(point(400, 400), 0, point(3150, 3150)) return p ~= nil"), "true");
  // The start is 200 from the target and so already within 500: length 0, ending where it began.
  // Without a range the next call walks the full 10.
  EXPECT_EQ(Eval("return pf.PathLen(point(400, 400), 0, point(600, 400), 500)"), "true, 0, (400, 400)");
  EXPECT_EQ(Eval("return pf.PathLen(point(400, 400), 0, point(410, 400))"), "true, 10, (410, 400)");
  EXPECT_EQ(Eval("return pf.GetPath(point(400, 400), 0, {})"), "nil");
  EXPECT_NE(Eval("return pf.GetPath(point(400, 400), 0, {5})").find("'point' expected"), std::string::npos);
  // With a range only the first destination counts: the island's, out of reach.
  EXPECT_EQ(Eval("local t, p = pf.GetPath(point(400, 400), 0, {point(3150, 3150), point(400, 400)}, 300, 100) "
                 "return p"),
            "true");
  EXPECT_EQ(Eval("return const.pfNotStarted, const.pfFailed"), "0, 4");
  // Only the first five characters are compared, since the rest of a printed table is its address.
  EXPECT_EQ(Eval("return pf.GetPath(point(400, 400), 1, point(1530, 420))").substr(0, 5), "table");
}

TEST_F(PathWorldTest, FilterReachableDropsTheIsland)
{
  EXPECT_EQ(Eval("local t = pf.FilterReachable(point(400, 400), {point(2000, 400), point(3150, 3150), "
                 "point(400, 2000)}, 0) return #t, t[1], t[2]"),
            "2, (2000, 400), (400, 2000)");
  // Asked from the island itself, the answer turns round: the island's point stays and the
  // mainland's goes.
  EXPECT_EQ(Eval("return #pf.FilterReachable(point(3150, 3150), {point(3100, 3100), point(400, 400)}, 0)"), "1");
}

TEST_F(PathWorldTest, WithoutARealmTheRouteFunctionsReport)
{
  Pelgin::SetCurrentRealm(nullptr);
  // Throws away what was printed so far, so that the loop below looks for the report of this one
  // call.
  Console();
  EXPECT_EQ(Eval("return pf.HasPath(point(400, 400), 0, point(1530, 420))"), "nil");
  bool bReported = false;
  for (const auto& line : Console())
    bReported |= line.text.find("pRealm != 0") != std::string::npos;
  EXPECT_TRUE(bReported);
}

TEST_F(PathWorldTest, DestinationLocksKeepOthersAway)
{
  Pelgin::GameObject* pRester = Rest(Point(2000, 2000, InvalidZ), 50);
  ASSERT_NE(pRester, nullptr);
  // Profile 0 reaches 100 + extra; the rester adds its radius 50.
  EXPECT_FALSE(Pelgin::CheckDestlockAt(Point(2150, 2000, InvalidZ), 0, 0));  // the bound is inclusive
  EXPECT_TRUE(Pelgin::CheckDestlockAt(Point(2151, 2000, InvalidZ), 0, 0));
  // The extra 10 widens the reach to 100 + 10 + 50 = 160, and at exactly 160 the point is still
  // locked.
  EXPECT_FALSE(Pelgin::CheckDestlockAt(Point(2160, 2000, InvalidZ), 0, 10));
  // The double negation expects true: the rester may take a free point far from its own place.
  EXPECT_FALSE(Pelgin::CheckDestlockForObject(pRester, Point(1000, 1000, InvalidZ)) == false);
  EXPECT_TRUE(Pelgin::CheckDestlockForObject(pRester, Point(2000, 2000, InvalidZ)));  // its own lock
  EXPECT_FALSE(Pelgin::CheckDestlockForObject(nullptr, Point(1000, 1000, InvalidZ)));
  Point free = Pelgin::FindDestlockablePointNearby(Point(2000, 2000, InvalidZ), 0, true, 0);
  // Any point at 150 or nearer would still be inside the rester's lock.
  EXPECT_GT(free.Dist2D(Point(2000, 2000, InvalidZ)), 150);
  EXPECT_TRUE(Pelgin::CheckDestlockAt(free, 0, 0));
}

TEST_F(PathWorldTest, ConeSearchTriesRingsAndStopsAtTheEdge)
{
  Pelgin::GameObject* pRester = Rest(Point(2000, 2000, InvalidZ), 50);
  // The asker rests far from the origin, so that the lock which spoils ring 0 is the other
  // object's and not its own.
  Pelgin::GameObject* pAsker = Rest(Point(500, 500, InvalidZ), 50);
  ASSERT_NE(pRester, nullptr);
  ASSERT_NE(pAsker, nullptr);
  std::vector<Point> tried;
  Point found = Pelgin::FindDestlockablePointInCone(Point(2000, 2000, InvalidZ), Point(100, 0, InvalidZ), 30, 5, 0,
                                                    pAsker, &tried);
  ASSERT_GE(tried.size(), 1u);
  EXPECT_EQ(tried[0], Point(2000, 2000, InvalidZ));  // ring 0: the origin, once
  EXPECT_NE(found, Pelgin::ptInvalidPos);
  EXPECT_TRUE(Pelgin::CheckDestlockForObject(pAsker, found));
  // Emptied so that the size checked below counts the second search alone.
  tried.clear();
  const int32_t nW = m_pRealm->GetTerrain()->m_nMapWidth;
  // From the last column the search records the origin, finds no way on within the map and gives
  // the invalid point.
  Point edge = Pelgin::FindDestlockablePointInCone(Point(nW - 1, 100, InvalidZ), Point(100, 0, InvalidZ), 30, 3, 0,
                                                   pAsker, &tried);
  EXPECT_EQ(edge, Pelgin::ptInvalidPos);
  EXPECT_EQ(tried.size(), 1u);
}

TEST_F(PathWorldTest, ScriptsReadTheWalkersPath)
{
  Run("w = Walker:new() w:SetPos(point(400, 400))");
  Pelgin::GameObject* pWalker = Obj("w");
  ASSERT_NE(pWalker, nullptr);
  // A walker without a path has no point count at all, but its current path is an empty table and
  // not nil.
  EXPECT_EQ(Eval("return pf.GetPointCount(w)"), "");
  EXPECT_EQ(Eval("return #pf.GetCurrentPath(w)"), "0");
  EXPECT_EQ(Eval("return pf.IsPathLonger(w, 0)"), "false");
  const Point from(400, 400, InvalidZ), to(1530, 420, InvalidZ);
  // The raw path is handed to the walker, which becomes its owner; the test must not delete it.
  pWalker->SetPath(m_pRealm->GetAStarPathfinder()->FindPath(from, &to, &to + 1, 0, 0));
  const auto* pPath = dynamic_cast<const Pelgin::IPath*>(pWalker->Ex().m_pPath);
  ASSERT_NE(pPath, nullptr);
  EXPECT_EQ(pPath->GetOwner(), pWalker);
  const int32_t n = pPath->GetPointCount();
  int64_t nLength = 0;
  // Adds up the segments from C++, where points count from 0; scripts count from 1, so index n is
  // the destination and n + 1 gives nothing.
  for (int32_t i = 1; i < n; ++i)
    nLength += pPath->GetPoint(i - 1).Dist2D(pPath->GetPoint(i));
  EXPECT_EQ(Eval("return pf.GetPointCount(w)"), std::to_string(n));
  EXPECT_EQ(Eval("return pf.GetPoint(w, 1)"), "(400, 400)");
  EXPECT_EQ(Eval(("return pf.GetPoint(w, " + std::to_string(n) + ")").c_str()), "(1530, 420)");
  EXPECT_EQ(Eval(("return pf.GetPoint(w, " + std::to_string(n + 1) + ")").c_str()), "");
  EXPECT_EQ(Eval("local t, p = pf.GetCurrentPath(w) return #t, p, t[1]"), std::to_string(n) + ", false, (400, 400)");
  // The ends alone are 1130 apart, so the path must be longer than 10. Only the false answer also
  // carries the length, as the next check shows.
  EXPECT_EQ(Eval("return pf.IsPathLonger(w, 10)"), "true");
  EXPECT_EQ(Eval("return pf.IsPathLonger(w, 100000)"), "false, " + std::to_string(nLength));
  EXPECT_NE(Eval("return pf.GetPointCount(5)").find("<error"), 0u);  // reported, not raised
}

TEST_F(PathWorldTest, PassabilityChangesMarkLivePaths)
{
  Pelgin::AStarPathfinder* pAStar = m_pRealm->GetAStarPathfinder();
  const Point from(400, 400, InvalidZ), to(1530, 420, InvalidZ);
  std::unique_ptr<Pelgin::IPath> path(pAStar->FindPath(from, &to, &to + 1, 0, 0));
  ASSERT_NE(path, nullptr);
  // The box covers just the 20 units around the start. The path belongs to the test and to no
  // object, so it has to be the realm that passes the change on to paths still alive.
  m_pRealm->OnBoxChanged(Corvel::Box(Point(380, 380, InvalidZ), Point(420, 420, InvalidZ)), Pelgin::esWalk);
  EXPECT_TRUE(path->NeedsRepath());
}

} // namespace
