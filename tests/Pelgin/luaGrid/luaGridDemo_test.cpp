// The demo's map-generation module run on a terrain of the demo map's size:
// everything it calls today works, and its log says what it made.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Pelgin/luaGrid/luaGridTestState.h"
#include "common/testMapGenWorld.h"

namespace {

// The world of the running test, reached through a static because a plain C function called from
// Lua is handed nothing but the state. It points at a local of the test body and stays null in a
// test without a world.
Pelgin::Test::MapGenWorld* s_pWorld = nullptr;

// count_objects(class) over the recorded objects.
int CountObjects(lua_State* L)
{
  // s_pWorld must be set before a script calls this; GameObjectStats, by contrast, answers 0
  // without a world.
  std::string cls = luaL_checkstring(L, 1);
  int n = 0;
  for (const auto& placed : s_pWorld->objects.placed)
    n += placed.cls == cls;
  lua_pushinteger(L, n);
  return 1;
}

// The map statistics' object total: every recorded object.
int GameObjectStats(lua_State* L)
{
  std::string text = "\n\nGameObject: " + std::to_string(s_pWorld ? s_pWorld->objects.placed.size() : 0) + "\n";
  // lua_pushstring copies the text, so the local string may go away on return.
  lua_pushstring(L, text.c_str());
  return 1;
}

// Loads the demo module from the source tree and keeps the table it returns as the global mapgen.
// ConsolePrint is replaced by a function that collects into demo_log, so the module's log and the
// bindings' failure reports can be checked apart.
class MapGenDemo : public GridScriptTest
{
protected:
  void SetUp() override
  {
    GridScriptTest::SetUp();
    std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/pelgin/demo/mapgen.lua");
    std::stringstream source;
    source << in.rdbuf();
    // A file that did not open reads as empty text, which Lua would accept as a valid chunk, so
    // the test has to stop here.
    ASSERT_FALSE(source.str().empty());
    Run("demo_log = {} function ConsolePrint(text) demo_log[#demo_log + 1] = text end");
    ASSERT_EQ(luaL_loadbuffer(L, source.str().data(), source.str().size(), "mapgen.lua"), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    lua_setglobal(L, "mapgen");
  }
  void TearDown() override
  {
    // The test body has ended and its world with it, so the pointer is dropped before the base
    // class tears down.
    s_pWorld = nullptr;
    GridScriptTest::TearDown();
  }

  std::string DemoLog() { return Eval("table.concat(demo_log, '\\n')"); }
};

TEST_F(MapGenDemo, ShapesTheDemoMapAndLogsWhatItMade)
{
  // 257 samples a side make 256 tiles a side, the row length used to index the type map below.
  Pelgin::Test::MapGenWorld world(257); // the demo map's size
  s_pWorld = &world;
  world.AddClass("GroveTree");
  for (const char* pName : {"Cliffs_01", "Cliffs_02", "Cliffs_03", "Cliffs_04", "Cliffs_05"}) {
    world.AddClass(pName);
    world.objects.spots[std::string(pName) + "/Top"] = {{0, -150, 700}};
    world.objects.spots[std::string(pName) + "/Outline"] = {{-400, 100, 0}, {0, 150, -40}, {400, 100, 20}};
  }
  lua_register(L, "count_objects", &CountObjects);
  lua_register(L, "GameObjectStats", &GameObjectStats);
  Run("mapgen.Run(count_objects)");
  std::string log = DemoLog();
  EXPECT_EQ(ConsoleText().find("Pelgin::"), std::string::npos) << "no binding reported a failure";

  int nLow = 0, nHigh = 0, nRampCells = 0, nTrees = 0, nOffered = 0, nCliffs = 0, nAnchors = 0;
  size_t uRamps = log.find("two terraces with "), uHeights = log.find("terrain heights "),
         uObjects = log.find("objects placed: ");
  // These offsets are added to the text pointer for sscanf, so a phrase that was not found must
  // end the test before npos is used as one.
  ASSERT_TRUE(uRamps != std::string::npos && uHeights != std::string::npos && uObjects != std::string::npos) << log;
  ASSERT_EQ(sscanf(log.c_str() + uRamps, "two terraces with %d ramp cells", &nRampCells), 1);
  EXPECT_GT(nRampCells, 0);
  ASSERT_EQ(sscanf(log.c_str() + uHeights, "terrain heights %d..%d", &nLow, &nHigh), 2);
  EXPECT_EQ(nLow, 1000);
  EXPECT_EQ(nHigh, 3000);
  EXPECT_NE(log.find("tile (20, 20) = 5, tile (30, 20) = 5"), std::string::npos) << log;
  ASSERT_EQ(sscanf(log.c_str() + uObjects,
                   "objects placed: %d of %d GroveTree trees by PrefabApply through the chance grid, "
                   "%d cliffs on %d anchor cells",
                   &nTrees, &nOffered, &nCliffs, &nAnchors),
            4)
      << log;
  EXPECT_GT(nTrees, 0);
  // The chance grid's draws come from a generator seeded by the clock: every
  // offered tree may pass, none may be added.
  EXPECT_LE(nTrees, nOffered);
  EXPECT_GE(nCliffs, nAnchors);
  EXPECT_GT(nAnchors, 0);
  // Trees and cliffs are all that may be placed: the two counts from the log must add up to the
  // recorded objects, and the total the module logs must agree.
  EXPECT_EQ(size_t(nTrees + nCliffs), world.objects.placed.size());
  EXPECT_EQ(log.find("but the map grew"), std::string::npos) << log;
  EXPECT_NE(log.find("the map holds " + std::to_string(nTrees + nCliffs) + " objects"), std::string::npos) << log;
  EXPECT_NE(log.find("passability: RebuildPassability and HashPassability wait"), std::string::npos) << log;
  EXPECT_NE(log.find("two noises of seed 2024 give equal GetBinData"), std::string::npos) << log;

  // The terrain took the terraces, the upper one's type and the prefab.
  EXPECT_EQ(world.nRebuilds, 1);
  int nUpper = 0;
  for (int32_t i = 0; i < 256 * 256; ++i)
    nUpper += world.terrain.m_pTypeMap[i] == 3;
  EXPECT_GT(nUpper, 0);
  // Row 20, column 20 at 256 bytes a row is index 5140, the tile (20, 20) named in the log.
  EXPECT_EQ(world.terrain.m_pTypeMap[20 * 256 + 20], 5) << "the prefab's centre byte";
}

// The engine without a realm: the grids are made, and the log names what
// waits for the terrain.
TEST_F(MapGenDemo, WithoutATerrainComputesTheGridsAndSaysWhatWaits)
{
  Run("mapgen.Run()");
  std::string log = DemoLog();
  // Both ends fit a full cell of 1024 standing for 4000 units: 256 gives 1000 and 768 gives 3000,
  // the same range the terrain takes in the test above.
  EXPECT_NE(log.find("height grid 256..768 of 1024, that is 1000..3000 units"), std::string::npos) << log;
  EXPECT_NE(log.find("no terrain loaded: ApplyToTerrainHeight"), std::string::npos) << log;
  EXPECT_NE(log.find("two noises of seed 2024 give equal GetBinData"), std::string::npos) << log;
  std::string console = ConsoleText();
  EXPECT_NE(console.find("Pelgin::lua_GridWaterMask: no terrain loaded"), std::string::npos) << console;
  // The search starts one past the first match, so it finds a second report if there is one.
  EXPECT_EQ(console.find("Pelgin::", console.find("Pelgin::") + 1), std::string::npos) << "one report only\n"
                                                                                       << console;
}

} // namespace
