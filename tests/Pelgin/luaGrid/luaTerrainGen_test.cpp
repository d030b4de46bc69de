// The terrain-generation globals as scripts see them: prefab values and
// their two stamps, prefab objects with their batch and chance grid, and the
// checks of the ramp and cliff globals.
#include <gtest/gtest.h>

#include <cstring>

#include "Corvel/core/crRandom.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaGrid/luaGridTestState.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "common/testMapGenWorld.h"

namespace {

// Runs short Lua chunks against a test map of 128 by 128 tiles and then checks what they left
// behind: the bytes of the type maps, the list of placed objects, and the counts of opened batches
// and rebuilds. Chunks keep prefabs and grids in Lua globals, so a later Run or Check in the same
// test works on what an earlier one made, and their order matters. Wrong arguments go through
// tables that pair an expression with its result and error text.
class TerrainGen : public GridScriptTest
{
protected:
  void SetUp() override
  {
    GridScriptTest::SetUp();
    // One byte for each tile. The stamps below write 0, 1, 2 and 7, so a 9 still in the map proves
    // that its tile was not touched.
    std::memset(t.m_pTypeMap, 9, size_t(128 * 128));
    world.AddClass("Tree");
    world.AddClass("Grass", Pelgin::cfBakeInGrass);
    for (const char* pName : {"Cliffs_01", "Cliffs_02", "Cliffs_03", "Cliffs_04", "Cliffs_05"})
      world.AddClass(pName);
  }
  uint8_t Type(int32_t x, int32_t y) const { return t.m_pTypeMap[y * 128 + x]; }

  Pelgin::Test::MapGenWorld world;
  Pelgin::Terrain& t = world.terrain;
};

TEST_F(TerrainGen, PrefabsStampTheTypeMapsThroughEitherForm)
{
  // Bytes 0, 1, 2 centred on tile (5, 5) cover columns 3..6 of rows 4 and 5:
  // the half cells at the left edge truncate onto column 0 of the prefab.
  Run("p = PrefabCreate('AAEC', point(3, 1)) p:ApplyPrefabTerrain(point(1500, 1500), 0, 0)");
  EXPECT_EQ(Type(3, 5), 9) << "byte 0 skipped";
  EXPECT_EQ(Type(5, 5), 1);
  EXPECT_EQ(Type(6, 4), 2);
  EXPECT_EQ(t.m_pVisTypeMap[5 * 128 + 6], 2);
  // The last number picks the byte to skip: 0 above left the zero cells alone, while with -1 the
  // zeros are written too and tile (3, 5) turns from 9 to 0. bits records the tiles covered, 4
  // columns by 2 rows, hence the sum of 8 once the scale of 1024 is divided out.
  Run("bits = grid(128, 1) p:ApplyPrefabTerrain(point(1500, 1500), 0, -1, bits)");
  EXPECT_EQ(Type(3, 5), 0);
  Check({"bits:sum() / 1024, bits:get(3, 4)", "8, 1024", nullptr});
  // The masked form writes only where the mask holds the value (unscaled).
  Run("mask = grid(128) mask:set(5, 5, 3 * 1024) p2 = PrefabCreate('BwcHBwcHBwcH', point(3, 3)) "
      "p2:ApplyPrefabTerrain(mask, 3, point(1500, 1500), 0)");
  // The mask holds 3 * 1024 on (5, 5) only, so that tile is overwritten while (6, 5) keeps the 2
  // from the earlier stamp.
  EXPECT_EQ(Type(5, 5), 7);
  EXPECT_EQ(Type(6, 5), 2);
  // The two forms need different masks: the recording one is UInt1 with at least 128 * 128 cells,
  // so 64 * 64 is refused, and the one that limits writing is Float32.
  const Case cases[] = {
      {"p:ApplyPrefabTerrain(point(0, 0), 0, -1, grid(128))", "false",
       "Pelgin::l_ApplyPrefabTerrain: !pMask || pMask->m_packing == Corvel::UInt1"},
      {"p:ApplyPrefabTerrain(point(0, 0), 0, -1, grid(64, 1))", "false",
       "Pelgin::l_ApplyPrefabTerrain: pMask->m_uSize * pMask->m_uSize >= Tw * Th"},
      {"p:ApplyPrefabTerrain(grid(128, 1), 3, point(0, 0), 0)", "false",
       "Pelgin::l_ApplyPrefabTerrain: pMask->m_packing == Corvel::Float32"},
      {"p:ApplyPrefabTerrain()", "false",
       "Pelgin::l_ApplyPrefabTerrain: Invalid number of arguments - at least 3 expected, got 1"},
      {"PrefabCreate('AAEC')", "nil", "Pelgin::l_PrefabCreate: Invalid number of arguments - 2 expected, got 1"},
      {"PrefabCreate('AAEC', point(0, 1))", "nil", "Pelgin::l_PrefabCreate: size.x >= 1 && size.y >= 1"},
      {"type(PrefabCreate(12, point(1, 1)))", "userdata", nullptr},
      {"grid(4).ApplyPrefabTerrain", "nil", nullptr},
      {"getmetatable(p).__gc(5)", "nil", "Pelgin::lua_GCUserData: p"},
  };
  for (const Case& c : cases)
    Check(c);
}

TEST_F(TerrainGen, PrefabObjectsArePlacedTurnedAndOffsetInOneBatch)
{
  // The box is tested on positions as listed, before turn and offset: (2000, 0) is dropped and
  // (900, 900) kept. An unknown class loses only its own entry, but the entry that starts with 5
  // ends the walk, so the valid one at (400, 0) behind it is placed by neither call. That makes 3
  // objects from the first call and 2 from the second.
  Run("up = point(0, 0, 4096) "
      "objects = {{point(0, 0), up, 0, 100, 'Tree'}, {point(100, 0), up, 60, 120, 'Grass'}, "
      "{point(200, 0), up, 0, 100, 'Nope'}, {point(2000, 0), up, 0, 100, 'Tree'}, "
      "{point(300, 0), up, 0, 90, 'Tree'}, {point(900, 900), up, 0, 100, 'Tree'}, "
      "{5, up, 0, 100, 'Tree'}, {point(400, 0), up, 0, 100, 'Tree'}} "
      "PrefabApply(objects, box(0, 0, 1000, 1000), point(3000, 3000), 5400) "
      "PrefabApply(objects, box(0, 0, 1000, 1000), point(-100, 0), 0)");
  auto& placed = world.objects.placed;
  ASSERT_EQ(placed.size(), 5u);
  EXPECT_EQ(placed[0].pos, Corvel::Point(3000, 3000));
  // 5400 is a quarter turn: (300, 0) becomes (0, 300) and (900, 900) becomes (-900, 900) before
  // 3000 is added to both coordinates.
  EXPECT_EQ(placed[1].pos, Corvel::Point(3000, 3300));
  EXPECT_EQ(placed[1].nScale, 90);
  EXPECT_EQ(placed[1].nAngle, 5400);
  EXPECT_TRUE(placed[1].bPrefab);
  EXPECT_EQ(placed[2].pos, Corvel::Point(2100, 3900));
  // The second call: (0, 0) leaves the map, (100, 0) is baked into the grass.
  EXPECT_EQ(placed[3].pos, Corvel::Point(200, 0));
  EXPECT_EQ(placed[4].pos, Corvel::Point(800, 900));
  EXPECT_EQ(world.nOpened, 2);
  EXPECT_EQ(world.nRebuilds, 2);
  EXPECT_FALSE(world.bBatchOpen);

  // Without passability the batch stays open for a later rebuild.
  Pelgin::Var::config::NoPassability.Set(1);
  Run("PrefabApply(objects, box(0, 0, 1000, 1000), point(3000, 3000), 0)");
  // The variable outlives the test, so it goes back to 0 right after the one call that needs it.
  Pelgin::Var::config::NoPassability.Set(0);
  EXPECT_TRUE(world.bBatchOpen);
  EXPECT_EQ(world.nRebuilds, 2);
  Check({"PrefabApply(5, box(0, 0, 1, 1), point(0, 0), 0)", "nil", "Pelgin::l_PrefabApply: lua_istable(L, 1)"});
  Check({"PrefabApply({})", "nil", "Pelgin::l_PrefabApply: Invalid number of arguments - at least 4 expected, got 1"});
}

TEST_F(TerrainGen, AChanceOfFiftyPlacesOnDrawsUpToFifty)
{
  // Every entry lands on cell (10, 10), which matches while its partners
  // (11, 10) and (10, 11) do not: 50. Cell (20, 20) matches nothing: never.
  Run("up = point(0, 0, 4096) objects = {} for i = 1, 40 do objects[i] = {point(0, 0), up, 0, 100, 'Tree'} end "
      "far = {{point(3000, 3000), up, 0, 100, 'Tree'}} "
      "chance = grid(128) chance:set(10, 10, 1024) chance:set(11, 11, 1024)");
  // Seeded after the setup chunk, so that the first draw of PrefabApply is also the first of the
  // replica. The replica counts on one draw for each entry and on a draw equal to the chance still
  // placing; a change to either can make the counts drift apart.
  Pelgin::GetAsyncRandom().Seed(1234);
  Corvel::RandomGenMercenneTwister replica;
  replica.Seed(1234);
  size_t uExpected = 0;
  for (int i = 0; i < 40; ++i)
    uExpected += replica.Range(0, 100) <= 50;
  // A tile is 300 units wide, so 3000 falls on cell 10. The far entry lands on 3000 + 3000 = 6000,
  // cell 20, and must add nothing to the count; its box reaches 5000 so that the box is not what
  // drops it.
  Run("PrefabApply(objects, box(0, 0, 1000, 1000), point(3000, 3000), 0, chance, 1) "
      "PrefabApply(far, box(0, 0, 5000, 5000), point(3000, 3000), 0, chance, 1)");
  EXPECT_EQ(world.objects.placed.size(), uExpected);
  EXPECT_GT(uExpected, 0u);
  EXPECT_LT(uExpected, 40u);
}

TEST_F(TerrainGen, RampAndCliffGlobalsCheckTheirGrids)
{
  Run("h = grid(16) ter = grid(16, 1) lines = grid(16, 1) lines:set(8, 8, 1)");
  // 253 is the largest ramp size accepted. That call changes h itself, with 512 on the line cell,
  // halfway between the 0 and 1024 passed, yet returns a value other than h. The rows share h, so
  // those after it work on the changed heights.
  const Case cases[] = {
      {"GenerateRamp(h, ter, lines, 254, 0, 1024)", "false", "Pelgin::l_GenerateRamp: nRampSize < 254"},
      {"rawequal(GenerateRamp(h, ter, lines, 253, 0, 1024), h), h:get(8, 8), h:get(0, 0) > 0", "false, 512, true",
       nullptr},
      {"GenerateRamp(h, h, lines, 4, 0, 1024)", "nil",
       "Pelgin::l_GenerateRamp: pHeight->m_packing == Corvel::Float32 && pTerraces->m_packing == Corvel::UInt1"},
      {"GenerateRamp(h, ter, grid(8, 1), 4, 0, 1024)", "nil",
       "pHeight->m_uSize == pRamp->m_uSize && pTerraces->m_uSize == pRamp->m_uSize"},
      {"CalculateRamps(h, ter)", "nil",
       "Pelgin::l_CalculateRamps: pRampDir->m_packing == Corvel::Float32 && pProxGrids->m_packing"},
      {"CalculateRamps(h, grid(8))", "nil", "Pelgin::l_CalculateRamps: pRampDir->m_uSize == pProxGrids->m_uSize"},
      {"CalculateRamps(h - 1024, h):sum(), CutRampLines(h, h, 0, 10):packing(), CutRampLines(h, h, 0, 10):sum()",
       "0, 1, 0", nullptr},
      {"CutRampLines(h, ter, 50, 10)", "nil", "Pelgin::l_CutRampLines: pRampScore->m_packing == Corvel::Float32"},
      {"PlaceCliffs(h, h, ter)", "nil", "Pelgin::l_PlaceCliffs: pMask->m_packing == Corvel::Float32"},
      {"PlaceCliffs(h, h, grid(8))", "nil", "Pelgin::l_PlaceCliffs: pMask->m_uSize == pDirectionsParam->m_uSize"},
      {"select('#', PlaceCliffs(h, h - 1024, grid(16)))", "0", nullptr},
  };
  for (const Case& c : cases)
    Check(c);
  // An edge of eleven traceable cells: without outline spots nothing is
  // thinned, so every step that finds a third point places a cliff.
  Run("m = grid(16) for x = 1, 13 do m:set(x, 5, 2048) m:set(x, 6, 1024) m:set(x, 7, 1024) end "
      "d = grid(16) - 1024 for x = 2, 12 do d:set(x, 6, 0) end r = grid(16) PlaceCliffs(m, d, r)");
  EXPECT_EQ(world.objects.placed.size(), 11u);
  Check({"r:get(3, 7), r:get(12, 7), r:get(2, 7)", "1024, 1024, 0", nullptr});
}

} // namespace
