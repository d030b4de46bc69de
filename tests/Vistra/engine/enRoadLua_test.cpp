// Road functions over a fake road system (and without one), the path search
// over road neighbours, the road collector's options and the cylinder test.
#include "Vistra/engine/enRoadLua.h"
#include "Vistra/engine/enRendererLua.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Pelgin/ge/geGameObject.h"
#include "common/testLuaRun.h"
#include "common/testObjectWorld.h"

namespace Vistra {
namespace {

// Roads r1..rn in a chain given by the test, each a straight piece along x.
struct FakeRoads final : IRoadScriptSystem
{
  // Neighbours in the order they were added; GetRoadNeighbours depends on that order. Chain enters
  // each link in both directions.
  std::map<Pelgin::GameObject*, std::vector<Pelgin::GameObject*>> links;
  // A road's place in this list, counted from 1, is its segment index and, times 1000, its y.
  std::vector<Pelgin::GameObject*> all;
  int nUpdates = 0, nLocks = 0, nNeighbourCalls = 0;
  void MarkForUpdate(Pelgin::GameObject*) override {}
  void UpdateShape(Pelgin::GameObject*) override {}
  void Update() override { ++nUpdates; }
  void Lock(bool bLock) override { nLocks += bLock ? 1 : -1; }
  void GetNeighbours(Pelgin::GameObject* p, std::vector<Pelgin::GameObject*>& out) override
  {
    ++nNeighbourCalls;
    // operator[] gives an empty list for a road without links, so whatever the caller had in the
    // vector is replaced in that case too.
    out = links[p];
  }
  void GetRoadNeighbours(Pelgin::GameObject* p, Pelgin::GameObject*& a, Pelgin::GameObject*& b) override
  {
    const auto& l = links[p];
    a = l.size() > 0 ? l[0] : nullptr;
    b = l.size() > 1 ? l[1] : nullptr;
  }
  int32_t GetLength(Pelgin::GameObject*) override { return 1000; }
  bool GetControlPoints(Pelgin::GameObject*, Corvel::Point (&)[4]) override { return false; }
  // Each road lies at y = 1000 * its index along x.
  Corvel::Point GetClosestPoint(Pelgin::GameObject* p, const Corvel::Point& c, int32_t, int32_t& t) override
  {
    t = 2048;
    // The point keeps the x of the query, so the distance to a road is purely the difference in y.
    return Corvel::Point(c.x, 1000 * Index(p), 0);
  }
  int32_t GetSegIndex(Pelgin::GameObject* p) override { return Index(p); }
  // Every road counts as near; nearest mode keeps the last of the closest, as the map's visit does.
  void GetRoadHits(const Corvel::Point& c, int32_t, int32_t nMaxDist, bool bCollectAll, bool,
                   std::vector<RoadHit>& out) override
  {
    out.clear();
    for (Pelgin::GameObject* p : all) {
      int32_t t = 0;
      Corvel::Point cp = GetClosestPoint(p, c, 5, t);
      int32_t d = c.Dist2D(cp);
      if (d > nMaxDist)
        continue;
      // In nearest mode the limit shrinks to the best distance so far. From (0, 2100) r1 is taken
      // at 1100, r2 replaces it at 100, and r3 at 900 then fails the test above. An equal distance
      // still passes, so the later road wins.
      if (!bCollectAll)
        out.clear(), nMaxDist = d;
      out.push_back(RoadHit{p, cp, d});
    }
  }
  int32_t Index(Pelgin::GameObject* p) const
  {
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == p)
        return int32_t(i + 1);
    // Roads that a test never put into the list get 0, which no listed road has.
    return 0;
  }
};

// Opens an object world with a Road class in it and registers the road functions. The fake is not
// installed here: a test that wants it calls SetRoadScriptSystem, so that one test can run with no
// system at all.
class RoadLuaTest : public ObjectWorldTest<GameWorldTest>
{
protected:
  FakeRoads roads;

  void SetUp() override
  {
    ObjectWorldTest<GameWorldTest>::SetUp();
    OpenWorld();
    Pelgin::Test::ObjectPools::Class("Road");
    RegisterObjectScripts("class('Road', {'CObject'}, {}) FinishObjectClasses()");
    RegisterRoadFunctions(L);
  }
  void TearDown() override
  {
    // The installed system is a member of this fixture, so the global pointer to it is taken back
    // before the world closes and the fixture goes.
    SetRoadScriptSystem(nullptr);
    CloseWorld();
    ObjectWorldTest<GameWorldTest>::TearDown();
  }
  std::string Eval(const std::string& chunk) { return Pelgin::Test::LuaRunText(L, chunk.c_str(), ", "); }

  // Roads r1..rN placed at (1000 i, 1000 i); r1 - r2 - ... - rN in a chain
  // plus the extra links given as pairs of indices.
  void Chain(int n, std::vector<std::pair<int, int>> extra = {})
  {
    std::string chunk;
    for (int i = 1; i <= n; ++i)
      chunk += "r" + std::to_string(i) + " = Road:new() r" + std::to_string(i) + ":SetPos(point(" +
               std::to_string(1000 * i) + ", " + std::to_string(1000 * i) + ")) ";
    // The roads must exist as Lua globals before R can look them up below.
    Run(chunk.c_str());
    for (int i = 1; i <= n; ++i)
      roads.all.push_back(R(i));
    // The chain's links go in after the extra ones, so with {1, 5} the list of r1 is r5, r2.
    for (int i = 1; i < n; ++i)
      extra.push_back({i, i + 1});
    for (auto [a, b] : extra) {
      roads.links[R(a)].push_back(R(b));
      roads.links[R(b)].push_back(R(a));
    }
  }
  Pelgin::GameObject* R(int i) { return Obj("r" + std::to_string(i)); }
};

TEST_F(RoadLuaTest, WithoutARoadSystemNothingHappens)
{
  // This fills only the fake, which is not installed here, so the script functions see none of the
  // links.
  Chain(2);
  EXPECT_EQ(Eval("return r1:Road_GetLength()"), "0");
  EXPECT_EQ(Eval("return r1:Road_GetPoints()"), "");
  EXPECT_EQ(Eval("return r1:Road_GetNeighbours()"), "");
  EXPECT_EQ(Eval("UpdateRoadSystem() LockRoadSystem(true) return Road_GetRoads(point(0, 0), 100, 100, 'closest')"), "");
  // With false as the last argument the answer is a boolean, with true it is a table of the roads
  // on the way, both ends included. A road reaches itself even without a system, while r2 needs
  // neighbours that nobody can supply.
  EXPECT_EQ(Eval("return Road_FindPath(1, r1, r1, nil, objlist:new({}), false)"), "true");
  EXPECT_EQ(Eval("return Road_FindPath(1, r1, r2, nil, objlist:new({}), false)"), "false");
  EXPECT_EQ(Eval("local t = Road_FindPath(2, r1, r1, nil, objlist:new({}), true) return #t, t[1] == r1"), "1, true");
}

TEST_F(RoadLuaTest, FindPathWalksNeighboursAroundBlockers)
{
  SetRoadScriptSystem(&roads);
  // The chain r1 - r2 - r3 - r4 - r5 and a shortcut r1 - r5.
  Chain(5, {{1, 5}});
  // The shortcut r1 - r5 - r4 takes three roads, the chain r1 - r2 - r3 - r4 four, so the shorter
  // way is the answer.
  EXPECT_EQ(Eval("local t = Road_FindPath(10, r1, r4, nil, objlist:new({}), true) "
                 "local s = '' for i, o in ipairs(t) do s = s .. o:Road_GetSegIndex() end return s"),
            "154");
  // The fourth argument bars a single road. Without r5 only the long way remains, and with r2 in
  // the blocker list as well, both ways out of r1 are closed.
  EXPECT_EQ(Eval("local t = Road_FindPath(11, r1, r4, r5, objlist:new({}), true) "
                 "local s = '' for i, o in ipairs(t) do s = s .. o:Road_GetSegIndex() end return s"),
            "1234");
  EXPECT_EQ(Eval("return Road_FindPath(12, r1, r4, r5, objlist:new({r2}), false)"), "false");
  EXPECT_EQ(Eval("return Road_FindPath(13, r1, r2, nil, 5, false)"), "false") << "a bad blocker list";
  EXPECT_FALSE(Console().empty());
}

TEST_F(RoadLuaTest, LongChainsNeedMoreThanAFixedQueue)
{
  SetRoadScriptSystem(&roads);
  // A star of 400 roads around r1 keeps them all queued at once.
  Chain(2);
  std::string chunk = "star = {} for i = 1, 400 do star[i] = Road:new() end";
  Run(chunk.c_str());
  for (int i = 1; i <= 400; ++i) {
    Pelgin::GameObject* p = Obj("star[" + std::to_string(i) + "]");
    // These links go one way only, so each star road is a dead end that the search has to visit
    // without getting further.
    roads.links[R(1)].push_back(p);
  }
  roads.links[R(1)].push_back(R(2));
  EXPECT_EQ(Eval("return #Road_FindPath(20, r1, r2, nil, objlist:new({}), true)"), "2");
}

TEST_F(RoadLuaTest, RoadCollectorOptions)
{
  SetRoadScriptSystem(&roads);
  Chain(3);
  // Distances from (0, 2100): r1 1100, r2 100, r3 900; 1000 keeps r2 and r3.
  EXPECT_EQ(Eval("local d, o, p = Road_GetRoads(point(0, 2100), 5000, 1000, 'closest sort') "
                 "return d, o:Road_GetSegIndex(), p:y()"),
            "100, 2, 2000");
  // Without 'sort' the hits come ordered by distance: r2 at 100, r3 at 900, r1 at 1100.
  EXPECT_EQ(Eval("local t = Road_GetRoads(point(0, 2100), 5000, 5000, '') "
                 "return #t, t[1].dist, t[2].dist, t[3].obj == r1"),
            "3, 100, 900, true");
  // Here the order is the fake's own, r1, r2, r3, with distances 1100, 100, 900.
  EXPECT_EQ(Eval("local t = Road_GetRoads(point(0, 2100), 5000, 5000, 'sort') return t[1].dist, t[3].dist"),
            "1100, 900")
      << "with sort the collected order stays";
  // The nearest road is 100 away, beyond the limit of 10. That returns no value at all, whereas
  // the unusable arguments in the next call return false.
  EXPECT_EQ(Eval("return Road_GetRoads(point(0, 2100), 5000, 10, 'closest')"), "");
  EXPECT_EQ(Eval("return Road_GetRoads(1, 2, 3)"), "false");
}

TEST_F(RoadLuaTest, NeighboursSkipFlaggedRoads)
{
  SetRoadScriptSystem(&roads);
  Chain(3);
  // Adds the one bit and keeps the road's other flags.
  R(1)->m_gameFlags = R(1)->GetGameFlags() | 0x2000;
  // Counting with select shows that the flagged r1 is left out and not returned as nil, which
  // moves r3 into first place. Road_GetRoadNeighbours below does not filter and still returns r1.
  EXPECT_EQ(Eval("local a, b = r2:Road_GetNeighbours() return select('#', r2:Road_GetNeighbours()), a == r3"),
            "1, true");
  EXPECT_EQ(Eval("local a, b = r2:Road_GetRoadNeighbours() return a == r1, b == r3"), "true, true");
  EXPECT_EQ(Eval("local p, t = r3:Road_GetClosestPoint(point(5, 5)) return p:y(), t"), "3000, 2048");
  // The fake reports no control points, yet the script still gets a table of four points, the last
  // with x 0.
  EXPECT_EQ(Eval("return #r1:Road_GetPoints(), r1:Road_GetPoints()[4]:x()"), "4, 0");
}

// Objects whose textures stream at full size reach the engine's textures.
struct HiResRecorder final : IScriptMaterials
{
  std::vector<std::pair<const void*, bool>> calls;
  const MaterialRecord* Find(const char*) override { return nullptr; }
  std::string GetTextureName(int32_t) override { return ""; }
  void ForceHiResTextures(const void* pObject, bool bForce) override { calls.push_back({pObject, bForce}); }
};

TEST_F(RoadLuaTest, HiResTexturesPerObject)
{
  Chain(1);
  HiResRecorder recorder;
  RegisterMaterialFunctions(L);
  // The recorder is a local, so it has to be taken out again before the test ends; that step also
  // sets up the call without textures.
  SetScriptMaterials(&recorder);
  Run("ForceHiResTextures(r1, true) ForceHiResTextures(r1, false)");
  EXPECT_EQ(Eval("return ForceHiResTextures(5, true)"), "nil");
  SetScriptMaterials(nullptr);
  Run("ForceHiResTextures(r1, true)");
  ASSERT_EQ(recorder.calls.size(), 2u) << "the bad call and the one without textures reach nothing";
  EXPECT_EQ(recorder.calls[0], std::make_pair(static_cast<const void*>(R(1)), true));
  EXPECT_EQ(recorder.calls[1], std::make_pair(static_cast<const void*>(R(1)), false));
}

TEST_F(RoadLuaTest, CylinderStandsOnTheObjectAndTurnsWithIt)
{
  Chain(1);
  Run("r1:SetPos(point(1500, 1500, 1000)) r1.radius = 300");
  // The cases run in order on the same r1, so an empty setup keeps the last orientation. The
  // limits are half open: with radius 300, 299 from the axis is inside and 300 is not; with the
  // base at z 1000, 1000 is inside and 3000 is not. The point without a z counts as inside, which
  // it would not if its z were taken as 0.
  struct
  {
    const char* pSetup;
    const char* pPoint;
    const char* pInside;
  } cases[] = {
      {"", "point(1500, 1500, 2999)", "true"},
      {"", "point(1500, 1500, 3000)", "false"},
      {"", "point(1500, 1500, 999)", "false"},
      {"", "point(1799, 1500, 1500)", "true"},
      {"", "point(1800, 1500, 1500)", "false"},
      {"", "point(1600, 1600)", "true"},
      // Lying on its side (90 degrees about y): up is +x, so 19.99 m along x.
      {"r1:SetAxis(point(0, 4096, 0)) r1:SetAngle(90 * 60)", "point(3499, 1500, 1000)", "true"},
      {"", "point(3500, 1500, 1000)", "false"},
      {"", "point(1500, 1500, 2999)", "false"},
      // Without a radius every point of the height band is inside.
      {"r1:SetAxis(point(0, 0, 4096)) r1:SetAngle(0) r1.radius = nil", "point(9000, 1500, 1000)", "true"},
  };
  for (auto c : cases) {
    Run(c.pSetup);
    EXPECT_EQ(Eval(std::string("return r1:IsObjInsideCylinder(") + c.pPoint + ")"), c.pInside)
        << c.pSetup << " " << c.pPoint;
  }
  // None of the cases reports anything, not even the one whose radius is nil.
  EXPECT_TRUE(Console().empty());
}

} // namespace
} // namespace Vistra
