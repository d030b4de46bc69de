// The demo map's shapes (pelgin/demo/demomap.lua): the heights, types and
// water its script writes, in a state with the script engine's integer
// numbers, where a square that overflows turns a distance into nonsense.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Pelgin/luaGrid/luaGridTestState.h"
#include "Pelgin/luaLib/luaUtil.h"

namespace {

class DemoMapShapes : public GridScriptTest
{
protected:
  void SetUp() override
  {
    GridScriptTest::SetUp();
    Pelgin::RegisterUtilityLib(L); // sqrt
    lua_settop(L, 0);
    std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/pelgin/demo/demomap.lua");
    std::stringstream source;
    source << in.rdbuf();
    ASSERT_FALSE(source.str().empty());
    // The map save is not needed for the shapes.
    Run("package.loaded['pelgin.demo.mapsave'] = {}");
    ASSERT_EQ(luaL_loadbuffer(L, source.str().data(), source.str().size(), "demomap.lua"), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    lua_setglobal(L, "demomap");
  }
};

TEST_F(DemoMapShapes, PlacesEachFeatureWhereTheScenariosAndTheMapListExpectIt)
{
  const Case cases[] = {
      // Lake: floor under its level, the island above it, the level at the rim.
      {"demomap.HeightAt(15600, 24000) < 500, demomap.WaterAt(15600, 24000, 1200)", "true, 500", nullptr},
      {"demomap.HeightAt(12000, 24000), demomap.TypeAt(12000 + 6000, 24000)", "800, 2", nullptr},
      // Hill: its top, rock near it; open ground elsewhere in the first square.
      {"demomap.HeightAt(26000, 12000), demomap.TypeAt(26150, 12150)", "2500, 1", nullptr},
      {"demomap.HeightAt(30000, 30000), demomap.TypeAt(30150, 30150), demomap.WaterAt(30000, 30000, 1200)",
       "700, 0, 0", nullptr},
      // River: its bed under its level, its banks above it, sand along it.
      {"demomap.HeightAt(20000, 49000), demomap.WaterAt(20000, 49000, 1200), demomap.TypeAt(20150, 49150)",
       "250, 550, 2", nullptr},
      {"demomap.HeightAt(20000, 52000) > 550", "true", nullptr},
      // Plateau: flat top with the RandomMap patch, a rock slope.
      {"demomap.HeightAt(62000, 64000), demomap.HeightAt(66500, 64000), demomap.TypeAt(62150, 64150)",
       "2100, 2100, 3", nullptr},
      {"demomap.TypeAt(62000 + 7500, 64150)", "1", nullptr},
      // Roads and their crossing; the north road rises to the bridge deck by the river.
      {"demomap.TypeAt(44150, 36150), demomap.TypeAt(60150, 36150), demomap.TypeAt(44150, 70150)", "2, 2, 2",
       nullptr},
      {"demomap.HeightAt(44000, 48000 - 2000) > 700, demomap.HeightAt(44000, 48000 - 1600)", "true, 950", nullptr},
      // The sea along every edge, at the river's level, over a sandy beach that starts 2400 units in.
      {"demomap.HeightAt(30000, 0), demomap.WaterAt(30000, 0, 1200), demomap.TypeAt(30150, 150)", "250, 550, 2",
       nullptr},
      {"demomap.HeightAt(76800, 30000) < 550, demomap.WaterAt(76800, 30000, 1200), demomap.HeightAt(30000, 2400)",
       "true, 550, 700", nullptr},
      {"demomap.TypeAt(30150, 2550), demomap.TypeAt(76800 - 150, 30150)", "0, 2", nullptr},
  };
  for (const Case& c : cases)
    Check(c);
}

// The far corners are the largest distances: their squares must not wrap.
TEST_F(DemoMapShapes, EveryHeightIsAHeightAcrossTheWholeMap)
{
  Run("function BadCells() local bad = 0 "
      "for j = 0, 256, 8 do for i = 0, 256, 8 do "
      "  local h = demomap.HeightAt(i * 300, j * 300) "
      "  if h < 200 or h > 3000 then bad = bad + 1 end "
      "  local t = demomap.TypeAt(i * 300 + 150, j * 300 + 150) "
      "  if t < 0 or t > 3 then bad = bad + 1 end "
      "end end "
      "return bad end");
  EXPECT_EQ(Eval("BadCells()"), "0");
  EXPECT_EQ(Eval("demomap.HeightAt(76800, 76800), demomap.HeightAt(0, 76800), demomap.HeightAt(76800, 0)"),
            "250, 250, 250");
}

} // namespace
