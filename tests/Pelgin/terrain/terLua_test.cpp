// The `terrain` script table over a small terrain: its names, the defaults
// without a world, queries, edits, grid files, the passability image and hash.
#include "Pelgin/terrain/terLua.h"

#include <algorithm>
#include <set>
#include <string>

#include "Corvel/fs/fsPageBlock.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/terrain/terGridFiles.h"
#include "Pelgin/terrain/terTerrain.h"
#include "../luaLib/luaIoTestState.h"
#include "terTestTerrain.h"

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::Terrain;

// The services the table called, as the tests' fakes saw them.
struct Calls
{
  Box box;
  uint32_t uMask = 0;
  std::string newMap;
  int32_t nTexturesChanged = 0;
  int32_t nCuller = -1;
};
// The services are plain function pointers whose lambdas capture nothing, so what they see has to
// land in a global; SetUp clears it for each test.
Calls s_calls;

// A 17 x 17 terrain (4800 units, 64 x 64 pass cells) at height 100 installed
// as the world of the table.
class TerrainTable : public IoLibTest
{
protected:
  void SetUp() override
  {
    IoLibTest::SetUp();
    Corvel::RegisterPageDecoders();
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterBoxType(L);
    Pelgin::RegisterTerrainTable(L);
    lua_settop(L, 0);
    ASSERT_TRUE(t.Init(17, 17));
    Pelgin::Test::FlatHeights(t, 100);
    Pelgin::SetScriptTerrain(&t);
    s_calls = Calls();
  }
  // The table keeps a pointer to the fixture's terrain, and the services and the baked texture
  // flag are global. They are taken back here so that the next test starts from defaults and no
  // pointer outlives t.
  void TearDown() override
  {
    Pelgin::SetScriptTerrain(nullptr, false);
    Pelgin::GetTerrainTableServices() = Pelgin::TerrainTableServices();
    Pelgin::g_bSaveBakedTexture = false;
    IoLibTest::TearDown();
  }
  // Takes an expression list rather than a statement, since it puts return in front; the values
  // come back as text joined by |.
  std::string R(const std::string& chunk) { return Results(("return " + chunk).c_str()); }
  // Grids are stored by rows, each with its own width: sample 3,4 of the heights is index 4 * 17 +
  // 3 = 71, while type cell 2,1 is 1 * 16 + 2 = 18.
  uint16_t& Visible(int32_t i, int32_t j) { return t.m_pVisHeightMap[j * t.m_nHeightMapWidth + i]; }
  uint16_t& Height(int32_t i, int32_t j) { return t.m_pHeightMap[j * t.m_nHeightMapWidth + i]; }
  uint8_t& Type(int32_t i, int32_t j) { return t.m_pTypeMap[j * t.m_nTypeMapWidth + i]; }
  void FillWater(uint16_t uLevel) { std::fill_n(t.m_pWaterMap, t.m_nWaterMapWidth * t.m_nWaterMapHeight, uLevel); }

  Terrain t;
};

struct Case
{
  const char* pChunk;
  const char* pExpected;
};

} // namespace

TEST_F(TerrainTable, HoldsExactlyItsFunctions)
{
  const std::set<std::string> expected = {
      "UpdateTerrainDebugDraw", "IsPointInBounds", "IsPointUnderWater", "IsOceanWater", "IsWaterInRange",
      "IsVerticalTerrain", "GetHeight", "GetWaterHeight", "GetSurfaceHeight", "GetHeightmapSize", "GetWatermapSize",
      "GetHeightmapHeight", "SetHeightmapHeight", "GetWatermapHeight", "SetWatermapHeight", "InvalidateHeight",
      "GetSurfaceNormal", "GetTerrainNormal", "GetTerrainType", "GetAllTerrainTypes", "GetIntersection",
      "GetAreaHeight", "GetAreaHeightRange", "GetAreaHeightMin", "GetAreaHeightMax", "GetAreaSurfaceMax",
      "GetMapWidth", "GetMapHeight", "GetMapSize", "SetHeightCircle", "SetWaterCircle", "SetWaterLevel",
      "SmoothHeightCircle", "ChangeHeightCircle", "LinePassable", "IsPassable", "IsRoad", "IsForcedImpassable",
      "SetTerrainType", "SetTypeCircle", "ClearType", "RemapType", "InvalidateType", "SetHeightAndTypeInLine",
      "SaveHeightMap", "LoadHeightMap", "ImportHeightMap", "SaveWaterHeightMap", "LoadWaterHeightMap",
      "SaveTypeMap", "LoadTypeMap", "SaveDeepWaterMap", "LoadDeepWaterMap", "SaveForcedImpassableMap",
      "LoadForcedImpassableMap", "SaveForcedPassableMap", "LoadForcedPassableMap", "SetNewMapTerrain",
      "GameUnitsInMeter", "RoadTileSize", "HeightTileSize", "WaterTileSize", "TypeTileSize", "PassTileSize",
      "RemapTerrain", "ResetTerrains", "ScaleHeight", "PredictionFilterProcess", "SaveBakedTexture",
      "SaveSplatTextures", "LoadSplatTextures", "SaveTerrainVb", "LoadTerrainVb", "GetLowestWaterLevel",
      "InvalidateBakedTerrain", "RecreateLOD", "RebuildPassability", "RaiseUnderwaterEdges", "CalcDeepWaterPass",
      "CalcWaterPass", "ComputeUnderwaterTerrainEdgesHeight", "HashPassability", "CreateImpassableGuardingArea",
      "DumpMemoryUsed", "EnableSceneCullerInvalidation", "SavePassabilityToTga"};
  std::set<std::string> names;
  lua_getglobal(L, "terrain");
  // lua_next needs the key left on the stack, so each round pops only the value. The keys must be
  // strings: lua_tostring would turn a number key into a string in place and upset the traversal.
  for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1))
    names.insert(lua_tostring(L, -2));
  lua_pop(L, 1);
  EXPECT_EQ(names, expected);
  // These sizes fix the grids of a 17-sample map: 16 * 300 = 4800 units give 16 type cells a side,
  // 4800 / 1200 + 1 = 5 water samples and 4800 / 75 = 64 pass cells.
  EXPECT_EQ(R("terrain.GameUnitsInMeter(), terrain.HeightTileSize(), terrain.TypeTileSize(), "
              "terrain.WaterTileSize(), terrain.PassTileSize(), terrain.RoadTileSize()"),
            "100|300|300|1200|75|75");
}

// Without a terrain a query answers a default, while a file function prints the failed check and
// answers nil. select('#', ...) counts the values, which tells an empty answer from a nil.
TEST_F(TerrainTable, WithoutAWorldEveryFunctionAnswersItsDefault)
{
  Pelgin::SetScriptTerrain(nullptr, false);
  const Case cases[] = {
      {"terrain.GetHeight(point(10, 10))", "0"},
      {"terrain.IsPointInBounds(point(10, 10))", "false"},
      {"terrain.IsPassable(point(10, 10))", "false"},
      {"terrain.LinePassable(point(10, 10), point(900, 10), 0)", "false"},
      {"terrain.GetTerrainNormal(point(10, 10))", "(0, 0, 4096)"},
      {"terrain.GetAreaHeight(point(10, 10), 300)", "0"},
      {"terrain.GetIntersection(point(10, 10, 5), point(20, 20, 5))", "0"},
      {"select('#', terrain.GetMapSize())", "0"},
      {"terrain.GetHeightmapHeight(0, 0), terrain.SetHeightmapHeight(0, 0, 5)", "0|0"},
      {"select('#', terrain.HashPassability())", "0"},
      {"terrain.SetHeightCircle(point(10, 10), 0, 300, 5), terrain.ScaleHeight(1, 2)", "nil|nil"},
      {"terrain.SetWaterLevel(5), terrain.ComputeUnderwaterTerrainEdgesHeight(2, 10, 30)", "false|false"},
      {"terrain.LoadTypeMap('t/type.grid')", "nil"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(R(c.pChunk), c.pExpected) << c.pChunk;
  EXPECT_NE(ConsoleText().find("Pelgin::l_LoadTypeMap: pRealm != 0"), std::string::npos);
  // The second argument changes which check fails: with false the realm itself is missing, with
  // true the realm is there and only its terrain is not. The save must stop before it creates a
  // file.
  Pelgin::SetScriptTerrain(nullptr, true);
  EXPECT_EQ(R("terrain.SaveTypeMap('t/type.grid')"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_SaveTypeMap: pTerrain != 0"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "type.grid"));
}

// The map is half open: 4799 is the last unit inside and 4800 already answers the default,
// although height sample 16 lies exactly there.
TEST_F(TerrainTable, PointQueriesAnswerInsideTheMapOnly)
{
  // The two height grids differ at sample 16,0 to show which one a query reads: GetHeight blends
  // the visible grid, so at 4799 it gives 100 + 300 * 299 / 300 = 399, while GetHeightmapHeight
  // reads the plain 250.
  Visible(16, 0) = 400;
  Height(16, 0) = 250;
  Type(3, 2) = 6;
  t.m_pForceImpassMap->SetBit(40, 40, true);
  const Case cases[] = {
      {"terrain.GetMapSize()", "4800|4800"},
      {"terrain.GetHeightmapSize()", "17|17"},
      {"terrain.GetWatermapSize()", "5|5"},
      {"terrain.GetHeight(point(4800, 0))", "0"},
      {"terrain.GetHeight(point(4799, 0))", "399"},
      {"terrain.GetHeight(point(-1, 0))", "0"},
      {"terrain.GetHeightmapHeight(16, 0)", "250"},
      {"select('#', terrain.GetHeightmapHeight(17, 0))", "0"},
      {"select('#', terrain.GetWatermapHeight(0, 5))", "0"},
      {"terrain.GetTerrainNormal(point(2400, 2400))", "(0, 0, 100)"},
      {"terrain.GetTerrainNormal(point(4800, 2400))", "(0, 0, 4096)"},
      {"terrain.GetSurfaceNormal(point(2400, 2400))", "(0, 0, 100)"},
      {"terrain.GetTerrainType(point(950, 650))", "6"},
      {"terrain.GetTerrainType(point(950, 4800))", "0"},
      {"table.concat(terrain.GetAllTerrainTypes(), ',')", "0,6"},
      {"terrain.IsPointInBounds(point(4799, 4799)), terrain.IsPointInBounds(point(4799, 4800))", "true|false"},
      {"terrain.IsForcedImpassable(point(3000, 3000)), terrain.IsForcedImpassable(point(3075, 3000))",
       "true|false"},
      {"terrain.IsVerticalTerrain(point(100, 100))", "false"},
      {"terrain.GetAreaHeightRange(point(2400, 2400), 900)", "0"},
      {"terrain.GetAreaHeight(point(2400, 2400), 900)", "100|100|100"},
      {"terrain.GetLowestWaterLevel()", "-1"},
      {"terrain.GetIntersection(point(1000, 1000, 500), point(2000, 2000, 300))", "(2000, 2000, 100)"},
      {"terrain.GetIntersection(point(1000, 1000))", "0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(R(c.pChunk), c.pExpected) << c.pChunk;
  EXPECT_NE(ConsoleText().find("Pelgin::l_GetTerrainIntersection: "), std::string::npos);

  // A ray from the point above the ground to the one below it meets the ground.
  EXPECT_EQ(R("terrain.GetIntersection(point(1000, 1000, 500), point(3000, 1000, -300)):z()"), "100");
  // The ray falls 800 over 2000 units and has to lose 400 to reach height 100, so it lands
  // halfway, at x 2000, give or take the tolerance.
  int32_t x = std::stoi(R("terrain.GetIntersection(point(1000, 1000, 500), point(3000, 1000, -300)):x()"));
  EXPECT_NEAR(x, 2000, 5);

  FillWater(600);
  const Case lake[] = {
      {"terrain.IsPointUnderWater(point(100, 100))", "true"},
      {"terrain.GetWaterHeight(point(100, 100)), terrain.GetSurfaceHeight(point(100, 100))", "600|600"},
      {"terrain.GetAreaSurfaceMax(point(2400, 2400), 600), terrain.GetAreaHeightMax(point(2400, 2400), 600)",
       "600|100"},
      {"terrain.IsWaterInRange(point(2400, 2400), 100)", "true"},
      {"terrain.GetLowestWaterLevel()", "600"},
      {"terrain.IsOceanWater(point(100, 100))", "false"},
  };
  for (const Case& c : lake)
    EXPECT_EQ(R(c.pChunk), c.pExpected) << c.pChunk;
  t.m_pOceanWaterMap->SetBit(0, 0, true);
  EXPECT_EQ(R("terrain.IsOceanWater(point(100, 100))"), "true");
}

// Column 20 covers x 1500 to 1574 and is closed on the land grid only. Profile 0, whose answer is
// also given when none is named, stops there, while profile 1 goes past it until the map itself
// ends at cell 64. The cell answered is the first failing one, so both directions name 20,13, from
// 1000 / 75 = 13.
TEST_F(TerrainTable, PassabilityFollowsTheProfilesMask)
{
  for (uint32_t y = 0; y < 64; ++y)
    t.m_pLandPassMap->SetBit(20, y, false);
  t.m_pRoadMap->SetBit(2, 2, true);
  const Case cases[] = {
      {"terrain.LinePassable(point(100, 1000), point(3000, 1000), 0)", "false|(20, 13)"},
      {"terrain.LinePassable(point(3000, 1000), point(100, 1000), 0)", "false|(20, 13)"},
      {"terrain.LinePassable(point(100, 1000), point(1400, 3000), 0)", "true"},
      {"terrain.LinePassable(point(10, 10), point(60, 60), 0)", "true"},
      {"terrain.LinePassable(point(100, 1000), point(3000, 1000), 1)", "true"},
      {"terrain.LinePassable(point(100, 1000), point(6000, 1000), 1)", "false|(64, 13)"},
      {"terrain.IsPassable(point(1510, 10)), terrain.IsPassable(point(1510, 10), 0)", "false|false"},
      {"terrain.IsPassable(point(1510, 10), 1), terrain.IsPassable(point(1450, 10))", "true|true"},
      {"terrain.IsPassable(point(4800, 10))", "false"},
      {"terrain.IsRoad(point(160, 160)), terrain.IsRoad(point(160, 160), 5), terrain.IsRoad(point(10, 10))",
       "true|true|false"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(R(c.pChunk), c.pExpected) << c.pChunk;
  // Leaving the map or meeting a closed cell is an ordinary answer and prints nothing; a profile
  // number that does not exist, such as 7 or -1, is reported.
  EXPECT_EQ(ConsoleText(), "");
  EXPECT_EQ(R("terrain.IsPassable(point(10, 10), 7)"), "false");
  EXPECT_EQ(R("terrain.LinePassable(point(10, 10), point(60, 60), -1)"), "false");
  std::string console = ConsoleText();
  EXPECT_NE(console.find("Pelgin::l_IsPassable: invalid pathfinding profile 7"), std::string::npos) << console;
  EXPECT_NE(console.find("Pelgin::l_LinePassable: invalid pathfinding profile -1"), std::string::npos) << console;
}

TEST_F(TerrainTable, CellAndCircleEditsChangeWhatTheySay)
{
  // The values are cut to the width of their grid: 70000 - 65536 = 4464 for a 16-bit height and
  // 258 - 256 = 2 for an 8-bit type. Indices 17 and 5 are one past the last column, where a
  // row-major index would already name the next row.
  Run("terrain.SetHeightmapHeight(3, 4, 70000) terrain.SetHeightmapHeight(17, 0, 9) "
      "terrain.SetWatermapHeight(4, 4, 250) terrain.SetWatermapHeight(5, 0, 9) "
      "terrain.SetTerrainType(point(650, 350), 258) terrain.SetTerrainType(point(4800, 0), 9)");
  EXPECT_EQ(Height(3, 4), uint16_t(70000));
  EXPECT_EQ(Visible(3, 4), 100) << "cell writes leave the visible grid alone";
  EXPECT_EQ(t.m_pWaterMap[4 * 5 + 4], 250);
  EXPECT_EQ(Type(2, 1), 2);
  EXPECT_EQ(t.m_pVisTypeMap[1 * 16 + 2], 0);
  Box dirty;
  t.TakeDirtyHeights(dirty);
  EXPECT_TRUE(dirty.IsEmpty()) << "cell writes mark nothing";

  // A radius of 600 is two samples, and the rim counts: the centre 8,8, four samples at 300, four
  // at 424 and four at 600 make 13.
  Run("terrain.SetHeightCircle(point(2400, 2400), 600, 600, 555)");
  EXPECT_EQ(std::count(t.m_pVisHeightMap, t.m_pVisHeightMap + 17 * 17, 555), 13);
  EXPECT_EQ(Height(8, 8), 555);
  Run("terrain.ChangeHeightCircle(point(2400, 2400), 300, 300, 0)");
  EXPECT_EQ(Visible(8, 8), 555) << "the inner disc takes the area's average";
  EXPECT_EQ(R("terrain.SetHeightCircle(point(2400, 2400), 600, 600)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_SetTerrainHeightCircle: Invalid number of arguments - 4 expected, got 3"),
            std::string::npos);

  // Types belong to cells, so distance runs to cell centres: 1350 is the centre of cell 4, and its
  // four neighbours lie exactly 300 away, which makes five cells.
  Run("terrain.SetTypeCircle(point(1350, 1350), 300, 5)");
  EXPECT_EQ(std::count(t.m_pVisTypeMap, t.m_pVisTypeMap + 16 * 16, 5), 5);
  Run("terrain.SetTypeCircle(point(2400, 2400), 900, 1, 2)");
  EXPECT_EQ(Type(8, 8), 1) << "four arguments paint by slope";
  EXPECT_EQ(R("terrain.SetTypeCircle(point(2400, 2400), 900, 1, 2, 3)"), "nil");

  Run("terrain.SetWaterCircle(point(2400, 2400), 1200, 1200, 777)");
  EXPECT_EQ(t.m_pWaterMap[2 * 5 + 2], 777);
  EXPECT_EQ(t.m_pWaterMap[0], 0);
}

TEST_F(TerrainTable, WholeGridEditsAndTheirRefusals)
{
  Type(5, 5) = 3;
  Run("terrain.RemapType({[3] = 261})");
  EXPECT_EQ(Type(5, 5), 5);
  EXPECT_EQ(R("select('#', terrain.ClearType('x'))"), "0");
  EXPECT_EQ(Type(5, 5), 5) << "a type that is no integer writes nothing";
  Run("terrain.ClearType(4)");
  EXPECT_EQ(std::count(t.m_pTypeMap, t.m_pTypeMap + 16 * 16, 4), 16 * 16);
  EXPECT_EQ(std::count(t.m_pVisTypeMap, t.m_pVisTypeMap + 16 * 16, 4), 16 * 16);

  // The odd level shows the rounding: 301 * 1 / 2 gives 150, cut rather than rounded up.
  FillWater(301);
  EXPECT_EQ(R("terrain.ScaleHeight(1, 0)"), "nil");
  EXPECT_EQ(Height(0, 0), 100);
  EXPECT_NE(ConsoleText().find("Pelgin::l_ScaleHeight: "), std::string::npos);
  Run("terrain.ScaleHeight(1, 2)");
  EXPECT_EQ(Height(0, 0), 50);
  EXPECT_EQ(Visible(16, 16), 50);
  EXPECT_EQ(t.m_pWaterMap[7], 150);

  // The rim of the map is raised to 10 under the water level: 500 - 10 = 490 at column 0, while
  // column 1 keeps its scaled 50.
  Run("terrain.SetWaterLevel(500) terrain.RaiseUnderwaterEdges()");
  EXPECT_EQ(Height(0, 7), 490);
  EXPECT_EQ(Height(1, 7), 50);
  EXPECT_EQ(R("terrain.ComputeUnderwaterTerrainEdgesHeight(1, 10, 30)"), "false");
  EXPECT_EQ(Height(0, 7), 490);
  // The second argument is the depth left over the edge, 500 - 20 = 480. It applies to an edge
  // raised before too, since 490 comes down again; a first argument of 1, as above, is refused
  // without a write.
  Run("terrain.ComputeUnderwaterTerrainEdgesHeight(2, 20, 30)");
  EXPECT_EQ(Height(0, 7), 480);

  // An uneven sample proves the pair: the filter with false changes the visible grid in place and
  // with true must undo that exactly.
  Visible(3, 3) = 12345;
  Run("terrain.PredictionFilterProcess(false)");
  EXPECT_NE(Visible(3, 3), 12345);
  Run("terrain.PredictionFilterProcess(true)");
  EXPECT_EQ(Visible(3, 3), 12345);
}

TEST_F(TerrainTable, LinesOfStampsLandOnTheirEnds)
{
  // A line needs at least two stamps, one for each end; asked for one it writes nothing.
  Run("terrain.SetHeightAndTypeInLine(point(600, 600), point(3600, 600), 1, 300, 300, 900, 900, 7)");
  EXPECT_EQ(std::count(t.m_pVisHeightMap, t.m_pVisHeightMap + 17 * 17, 900), 0);
  // Two stamps of radius 300 stand at 600 and 3600, samples 2 and 12. Sample 7, at 2100, is 1500
  // away from either and keeps its height and type.
  Run("terrain.SetHeightAndTypeInLine(point(600, 600), point(3600, 600), 2, 300, 300, 900, 900, 7)");
  EXPECT_EQ(Visible(2, 2), 900);
  EXPECT_EQ(Visible(12, 2), 900);
  EXPECT_EQ(Visible(7, 2), 100);
  EXPECT_EQ(Type(2, 2), 7);
  EXPECT_EQ(Type(12, 2), 7);
  EXPECT_EQ(Type(7, 2), 0);
}

TEST_F(TerrainTable, ControlsReachTheirServices)
{
  Pelgin::TerrainTableServices& services = Pelgin::GetTerrainTableServices();
  services.pfnBoxChanged = [](const Box& box, uint32_t uMask) {
    s_calls.box = box;
    s_calls.uMask = uMask;
  };
  services.pfnNewMap = [](const char* pName, const Point& size, int32_t a, int32_t b) {
    s_calls.newMap = std::string(pName) + " " + std::to_string(size.x) + " " + std::to_string(a) + " " +
                     std::to_string(b);
  };
  services.pfnTexturesChanged = [] { ++s_calls.nTexturesChanged; };
  services.pfnEnableSceneCullerInvalidation = [](bool bOn) { s_calls.nCuller = bOn; };
  Run("terrain.RebuildPassability() terrain.RemapTerrain(0, 0) terrain.ResetTerrains() "
      "terrain.EnableSceneCullerInvalidation(true) terrain.SaveBakedTexture() terrain.RecreateLOD() "
      "terrain.InvalidateBakedTerrain()");
  EXPECT_EQ(s_calls.box, t.GetMapBox());
  EXPECT_EQ(s_calls.uMask, 0x43du);
  EXPECT_EQ(s_calls.nTexturesChanged, 2);
  EXPECT_EQ(s_calls.nCuller, 1);
  EXPECT_TRUE(Pelgin::g_bSaveBakedTexture);
  // The service receives the size as asked, 1500, while the script gets the samples chosen for it:
  // 513 for both 1500 and 1536, 49 for 100, and 17 for 17.
  EXPECT_EQ(R("terrain.SetNewMapTerrain(point(1500, 1536), 10, 2, 'Fresh')"), "513|513");
  EXPECT_EQ(s_calls.newMap, "Fresh 1500 10 2");
  EXPECT_EQ(R("terrain.SetNewMapTerrain(point(100, 17), 10, 2, 'Small')"), "49|17");

  Box dirty;
  // The first take empties what the edits above left behind, so that the next one shows the box of
  // InvalidateType and nothing else.
  t.TakeDirtyTypes(dirty);
  Run("terrain.InvalidateType(box(300, 300, 900, 600))");
  t.TakeDirtyTypes(dirty);
  EXPECT_EQ(dirty, Box(Point(300, 300, InvalidZ), Point(900, 600, InvalidZ)));
  Run("terrain.InvalidateType(5) terrain.InvalidateHeight()");
  t.TakeDirtyTypes(dirty);
  EXPECT_EQ(dirty, t.GetMapBox());
  t.TakeDirtyPass(dirty);
  EXPECT_EQ(dirty, t.GetMapBox());
}

// A grid that cannot be written answers false and the reason, so that a map
// save stops before it replaces the map saved before; a written one answers
// nothing.
TEST_F(TerrainTable, AGridThatCannotBeWrittenAnswersFalseAndWhy)
{
  const char* kSaves[] = {"SaveHeightMap('%s')",        "SaveHeightMap('%s', true)",   "SaveWaterHeightMap('%s')",
                          "SaveTypeMap('%s')",          "SaveDeepWaterMap('%s')",      "SaveForcedPassableMap('%s')",
                          "SaveForcedImpassableMap('%s')"};
  for (const char* pSave : kSaves) {
    char call[128];
    std::snprintf(call, sizeof call, pSave, "t/no-such-folder/x.grid");
    EXPECT_THAT(R(std::string("terrain.") + call), testing::StartsWith("false|")) << call;
    // Success answers no value at all, which select can tell from nil; the file is written over by
    // each function in turn.
    std::snprintf(call, sizeof call, pSave, "t/x.grid");
    EXPECT_EQ(R(std::string("select('#', terrain.") + call + ")"), "0") << call;
  }
  EXPECT_NE(ConsoleText().find("Pelgin::l_SaveTypeMap: "), std::string::npos);
}

TEST_F(TerrainTable, GridFilesLoadAndSaveOneGridEach)
{
  std::filesystem::create_directories(m_Dir / "m");
  // With XORed set the visible file holds the visible height XOR the plain one, so loading it
  // needs the height grid in place first.
  WriteDisk("m/mapdata.lua", "mapdata = { Width = 17, Height = 17, XORed = 1 }");
  Visible(4, 4) = 4321;
  Run("terrain.SaveHeightMap('t/m/height_visible.grid', true) terrain.SaveTypeMap('t/m/type.grid')");
  // The file holds 4321 ^ 100 = 4229 at 4,4 and 0 at 5,5, where both grids had 100. XOR with the
  // height grid as it is at loading gives 4321 again at 4,4, but the new 77 at 5,5.
  Visible(4, 4) = 1;
  Height(5, 5) = 77;
  EXPECT_EQ(R("select('#', terrain.LoadHeightMap('t/m/height_visible.grid', true))"), "0");
  EXPECT_EQ(Visible(4, 4), 4321) << "the XORed visible grid comes back over the height grid";
  EXPECT_EQ(Visible(5, 5), 77) << "the same difference over a changed height grid";

  EXPECT_EQ(R("terrain.LoadTypeMap()"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_LoadTypeMap: Invalid number of arguments - 1 expected, got 0"),
            std::string::npos);
  EXPECT_EQ(R("terrain.SaveWaterHeightMap('t/m/water.grid', 5)"), "nil");
  EXPECT_EQ(R("select('#', terrain.LoadSplatTextures('x')), select('#', terrain.SaveTerrainVb('x'))"), "0|0");
  EXPECT_EQ(R("terrain.LoadTerrainVb()"), "nil");

  WriteDisk("m/image.raw", std::string(100, 'x'));
  EXPECT_EQ(R("select('#', terrain.ImportHeightMap('t/m/image.raw', 0, 1000))"), "0");
  EXPECT_NE(ConsoleText().find("Invalid Format"), std::string::npos);
}

TEST_F(TerrainTable, PassabilityImageIsBottomUpWithRowZeroOnTop)
{
  // The two closed cells sit in different rows and columns, so a mirrored or turned image would
  // not pass.
  t.m_pLandPassMap->SetBit(0, 0, false);
  t.m_pLandPassMap->SetBit(63, 62, false);
  Run("terrain.SavePassabilityToTga('t/pass.tga')");
  std::string tga = ReadDisk("pass.tga");
  ASSERT_EQ(tga.size(), 18u + 64 * 64 * 4);
  // The length is given because the header is full of zero bytes, at which a plain literal would
  // end. Bytes 12 to 15 hold 64 x 64, low byte first, and byte 16 holds 32 bits a pixel.
  EXPECT_EQ(tga.substr(0, 18), std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x40\0\x40\0\x20\0", 18));
  // The rows are stored from the bottom up, so cell row y is file row 63 - y: cell 0,0 starts at
  // 18 + 63 * 64 * 4 = 16146. A closed cell is white, an open one is zero in all four bytes.
  auto pixel = [&tga](int32_t x, int32_t y) { return tga.substr(18 + size_t((63 - y) * 64 + x) * 4, 4); };
  EXPECT_EQ(pixel(0, 0), std::string(4, '\xff'));
  EXPECT_EQ(pixel(1, 0), std::string(4, '\0'));
  EXPECT_EQ(pixel(63, 62), std::string(4, '\xff'));
  EXPECT_EQ(pixel(63, 63), std::string(4, '\0'));

  for (const char* pChunk : {"terrain.SavePassabilityToTga()", "terrain.SavePassabilityToTga({})",
                             "terrain.SavePassabilityToTga('t/a.tga', 1)"})
    EXPECT_EQ(R(pChunk), "nil") << pChunk;
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "a.tga"));
}

TEST_F(TerrainTable, PassabilityImageOfALargeMapCountsItsCells)
{
  // 512 * 300 = 153600 units make 153600 / 75 = 2048 cells a side. The width is 0x0800, whose low
  // byte is zero, so both header bytes have to be right.
  ASSERT_TRUE(t.Init(513, 513));
  ASSERT_EQ(t.m_nMapWidth, 153600);
  Run("terrain.SavePassabilityToTga('t/large.tga')");
  std::string tga = ReadDisk("large.tga");
  ASSERT_EQ(tga.size(), 18u + 2048 * 2048 * 4);
  EXPECT_EQ(tga.substr(12, 4), std::string("\x00\x08\x00\x08", 4));
}

TEST_F(TerrainTable, PassabilityHashSurvivesASaveAndSeesOneBit)
{
  t.m_pLandPassMap->SetRowSpan(false, 3, 40, 9);
  uint32_t uHash = t.HashPassability();
  EXPECT_EQ(R("terrain.HashPassability()"), std::to_string(int32_t(uHash)));
  ASSERT_EQ(Terrain::SaveBitGridFile("t/land.grid", t.m_pLandPassMap), nullptr);
  t.m_pLandPassMap->Fill(true);
  ASSERT_EQ(t.LoadBitGridFile("t/land.grid", &t.m_pLandPassMap), nullptr);
  EXPECT_EQ(t.HashPassability(), uHash);
  t.m_pLandPassMap->SetBit(50, 50, false);
  EXPECT_NE(t.HashPassability(), uHash);
}

TEST_F(TerrainTable, RebuildingPassabilityAppliesTheForcedCells)
{
  // Sets up the ways a cell can be decided: 20,5 is forced both ways, 31,5 is closed by hand but
  // forced open, and 32,5 is closed by hand with no force.
  for (uint32_t y = 0; y < 64; ++y)
    t.m_pForceImpassMap->SetBit(20, y, true);
  t.m_pLandPassMap->SetRowSpan(false, 30, 40, 5);
  t.m_pForcePassMap->SetBit(31, 5, true);
  t.m_pForcePassMap->SetBit(20, 5, true);
  // The forced grids are not consulted by the walk itself; they take effect once a rebuild has
  // written them into the passability grids.
  EXPECT_EQ(R("terrain.LinePassable(point(100, 1000), point(3000, 1000), 0)"), "true");
  uint32_t uBefore = t.HashPassability();
  Run("terrain.RebuildPassability()");
  EXPECT_EQ(R("terrain.LinePassable(point(100, 1000), point(3000, 1000), 0)"), "false|(20, 13)");
  EXPECT_NE(t.HashPassability(), uBefore);
  EXPECT_FALSE(t.IsPassableCell(20, 5, 1)) << "forced impassability wins";
  EXPECT_TRUE(t.IsPassableCell(31, 5, 1)) << "a forced passable cell opens";
  EXPECT_TRUE(t.IsPassableCell(32, 5, 1)) << "a cell with neither takes what its flat ground gives";
  EXPECT_TRUE(t.IsPassableCell(63, 63, 1)) << "the last cell of the map is reached";
}
