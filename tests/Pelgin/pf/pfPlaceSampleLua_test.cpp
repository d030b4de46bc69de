// Formation placement from scripts: the layout chosen among orientations
// and centres, slots pulled onto reachable ground, the speed percentages,
// and the argument errors.
#include "Pelgin/pf/pfPlaceSampleLua.h"

#include <gtest/gtest.h>

#include <string>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/pf/pfLua.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testLuaRun.h"
#include "common/testObjectWorld.h"

namespace {

const char kSamplePathfind[] = R"(pathfind = {
  basedefs = {hor = 10, diag = 14, pqInitSize = 4000},
  stat0 = {depth = 8000, road0 = 1, road1 = 1, terrain = 2, max_radius = 100},
  pfGeometric = {}})";

class PlaceSampleLuaTest : public ObjectWorldTest<GameWorldTest>
{
protected:
  void SetUp() override
  {
    ObjectWorldTest<GameWorldTest>::SetUp();
    Run(kSamplePathfind);
    OpenWorld();
    Pelgin::Test::ObjectPools::Class("Walker");
    RegisterObjectScripts("class('Walker', {'CObject'}, {}) FinishObjectClasses()");
    Pelgin::RegisterPathLua(L);
    Pelgin::Terrain& t = *m_pRealm->GetTerrain();
    std::fill_n(t.m_pHeightMap, size_t(t.m_nHeightMapWidth) * size_t(t.m_nHeightMapHeight), uint16_t(1000));
    t.ResetPassGrids();
  }

  void TearDown() override
  {
    CloseWorld();
    ObjectWorldTest<GameWorldTest>::TearDown();
  }

  std::string Eval(const std::string& chunk) { return Pelgin::Test::LuaRunText(L, chunk.c_str(), ", "); }

  // Units u1.. at the points, walking at the speed with the animation rate,
  // listed in "units".
  void Units(const std::vector<std::pair<int32_t, int32_t>>& at, int32_t nSpeed = 100, int32_t nRate = 1000)
  {
    std::string chunk = "units = objlist:new({}) ";
    for (size_t i = 0; i < at.size(); ++i) {
      std::string name = "u" + std::to_string(i + 1);
      chunk += name + " = Walker:new() " + name + ":SetPos(point(" + std::to_string(at[i].first) + ", " +
               std::to_string(at[i].second) + ")) units[" + std::to_string(i + 1) + "] = " + name + " ";
    }
    Run(chunk.c_str());
    for (size_t i = 0; i < at.size(); ++i)
      SetSpeed(i + 1, nSpeed, nRate);
  }

  void SetSpeed(size_t nUnit, int32_t nSpeed, int32_t nRate)
  {
    Pelgin::GameObject* pUnit = Obj("u" + std::to_string(nUnit));
    ASSERT_TRUE(pUnit && pUnit->GetEx());
    auto& movement = const_cast<Pelgin::GameObjectEx&>(pUnit->Ex()).m_movement;
    movement[Pelgin::mvSpeed] = nSpeed;
    movement[Pelgin::mvAnimSpeed] = nRate;
  }

  // "positions | percentages" of a call with the units.
  std::string Sample(const std::string& call)
  {
    return Eval("local p, s = " + call +
                " local a, b = {}, {} "
                "for i = 1, #p do a[i] = tostring(p[i]) end for i = 1, #s do b[i] = tostring(s[i]) end "
                "return table.concat(a, ' ') .. ' | ' .. table.concat(b, ' ')");
  }
};

TEST_F(PlaceSampleLuaTest, NoUnitsGiveTwoEmptyTables)
{
  EXPECT_EQ(Eval("local p, s = pf.PlaceSample(objlist:new({}), 0, {}, point(0, 0), point(100, 100), 0) "
                 "return type(p), #p, type(s), #s"),
            "table, 0, table, 0");
}

TEST_F(PlaceSampleLuaTest, ArgumentsAreCheckedAndReported)
{
  Units({{1000, 1000}});
  const char* cases[] = {
      "pf.PlaceSample(units, 0, {point(0, 0)}, point(0, 0), point(1000, 1000))",   // five arguments
      "pf.PlaceSample({}, 0, {point(0, 0)}, point(0, 0), point(1000, 1000), 0)",   // not an object list
      "pf.PlaceSample2(units, 'NoSuchState', {}, point(0, 0), point(1000, 1000), 0)",
      "pf.PlaceSample3(units, 0, {5}, point(0, 0), point(1000, 1000), 0)",
      "pf.PlaceSample(units, 0, {}, 5, point(1000, 1000), 0)",
      "pf.PlaceSample(units, 0, {}, point(0, 0), point(1000, 1000), 'x')",
  };
  for (const char* pCall : cases) {
    Console();
    EXPECT_EQ(Eval(std::string("return ") + pCall), "nil") << pCall;
    bool bReported = false;
    for (const auto& line : Console())
      bReported |= line.text.find("Pelgin::l_PlaceSample: ") != std::string::npos;
    EXPECT_TRUE(bReported) << pCall;
  }
}

TEST_F(PlaceSampleLuaTest, EachFunctionTriesItsOwnOrientations)
{
  // The depth is 0, so every centre is the target and only the
  // orientation decides; the unit stands where one orientation puts it.
  const struct
  {
    const char* pFunction;
    const char* pSlot;
    std::pair<int32_t, int32_t> unit;
    const char* pResult;
  } cases[] = {
      {"PlaceSample", "point(300, 0)", {2700, 3000}, "(2700, 3000) | 100"},    // turned by 10800
      {"PlaceSample", "point(300, 0)", {3000, 3300}, "(3300, 3000) | 100"},    // not by 5400
      {"PlaceSample2", "point(300, 0)", {3000, 3300}, "(3000, 3300) | 100"},   // turned by 5400
      {"PlaceSample3", "point(0, 300)", {3000, 2700}, "(3000, 2700) | 100"},   // mirrored
      {"PlaceSample3", "point(300, 0)", {2700, 3000}, "(3300, 3000) | 100"},   // mirroring keeps x
  };
  for (const auto& c : cases) {
    Units({c.unit});
    EXPECT_EQ(Sample(std::string("pf.") + c.pFunction + "(units, 0, {" + c.pSlot +
                     "}, point(600, 0), point(3000, 3000), 0)"),
              c.pResult)
        << c.pFunction << " " << c.pSlot;
  }
  // The angle turns the template first: 90 degrees puts (300, 0) north.
  Units({{3000, 3300}});
  EXPECT_EQ(Sample("pf.PlaceSample(units, 0, {point(300, 0)}, point(600, 0), point(3000, 3000), 5400)"),
            "(3000, 3300) | 100");
}

TEST_F(PlaceSampleLuaTest, TheCentreWithTheLowestWeightedWalkWins)
{
  // Depth 600 along y: centres at 0, +150, +300, -150, -300 from the target.
  const struct
  {
    int32_t nUnitY;
    const char* pResult;
  } cases[] = {
      {3000, "(3000, 3000) | 100"},  // on the target: centre 0
      {3150, "(3000, 3150) | 100"},  // on centre 1 (weight 90 times the mean of 1)
      {3300, "(3000, 3300) | 100"},
      {2850, "(3000, 2850) | 100"},
      {3060, "(3000, 3000) | 100"},  // 80 x 60 beats 90 x 90
      {3080, "(3000, 3150) | 100"},  // 90 x 70 beats 80 x 80
  };
  for (const auto& c : cases) {
    Units({{3000, c.nUnitY}});
    EXPECT_EQ(Sample("pf.PlaceSample(units, 1, {point(0, 0)}, point(0, 600), point(3000, 3000), 0)"), c.pResult)
        << c.nUnitY;
  }
}

TEST_F(PlaceSampleLuaTest, SlotsOffReachableGroundArePulledBackTowardTheTarget)
{
  // A wall of closed cells at x = 45 (3375..3449) cuts the slot east of it off.
  Pelgin::Terrain& t = *m_pRealm->GetTerrain();
  for (uint32_t y = 0; y < 128; ++y)
    t.m_pLandPassMap->SetBit(45, y, false);
  const char* pCall = "pf.PlaceSample(units, 0, {point(600, 0)}, point(1200, 0), point(3000, 3000), 0)";
  Units({{3300, 3000}});
  EXPECT_EQ(Sample(pCall), "(3337, 3037) | 100") << "pulled back to the last cell before the wall";
  // Moved slots score twice: the slot west, 600 away but as placed, wins
  // over the pulled one 339 away.
  Units({{3000, 3000}});
  EXPECT_EQ(Sample(pCall), "(2400, 3000) | 100");
  // A target the profile can't stand on reaches nothing: units stay put.
  Units({{1000, 1000}, {1200, 1000}});
  EXPECT_EQ(Eval("local p, s = pf.PlaceSample(units, 0, {point(0, 0), point(75, 0)}, point(600, 0), "
                 "point(3400, 3000), 0) return #p, p[1]:x(), p[1]:y(), p[2]:x(), p[2]:y(), #s"),
            "2, 1000, 1000, 1200, 1000, 2");
}

TEST_F(PlaceSampleLuaTest, SpeedsBringTheGroupInTogether)
{
  // Every slot at the target: the walks are the units' distances to it.
  const struct
  {
    std::vector<std::pair<int32_t, int32_t>> at;
    const char* pPercentages;
  } cases[] = {
      {{{3000, 3000}, {3300, 3000}, {3600, 3000}}, "100 100 150"},   // mean 300: none, mean, twice
      {{{3030, 3000}, {3600, 3000}, {3000, 3600}}, "50 146 146"},    // mean 410: a tenth gets 50
      {{{3000, 2100}, {3000, 3300}, {3300, 3000}}, "150 60 60"},     // mean 500: 180 % clamped, 60 %
  };
  for (const auto& c : cases) {
    Units(c.at);
    std::string result =
        Sample("pf.PlaceSample(units, 0, {point(0, 0), point(0, 0), point(0, 0)}, point(0, 0), point(3000, 3000), 0)");
    EXPECT_EQ(result.substr(result.find('|') + 2), c.pPercentages) << result;
  }
  // Twice the group's speed at the mean distance: half its own; a rate of 0
  // counts as the normal rate.
  Units({{3300, 3000}, {3000, 3300}, {2700, 3000}});
  SetSpeed(1, 400, 0);
  std::string result = Sample("pf.PlaceSample(units, 0, {point(0, 0), point(0, 0), point(0, 0)}, point(0, 0), "
                              "point(3000, 3000), 0)");
  EXPECT_EQ(result.substr(result.find('|') + 2), "50 200 200");
}

} // namespace
