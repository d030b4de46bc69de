// Grids exchanged with the current terrain: heights and types as v / 1024,
// the water and ocean masks, ocean water set from a grid, and pass maps.
#include <gtest/gtest.h>

#include "Corvel/core/crBox.h"
#include "Pelgin/luaGrid/luaGridTestState.h"
#include "common/testMapGenWorld.h"

namespace {

// Puts a small flat world behind the grid bindings. Tests write the terrain's raw maps and read
// them through script, or go the other way; the script number 1024 stands for 1.0 in a grid cell.
class GridTerrain : public GridScriptTest
{
protected:
  // The demo map's size: 129 x 129 samples, 38400 units a side, flat at 1000.
  Pelgin::Test::MapGenWorld world;
  // Declared after world, since members are initialised in that order and this one refers into it.
  Pelgin::Terrain& t = world.terrain;
};

TEST_F(GridTerrain, HeightsComeAsGridValuesAndGoBackScaled)
{
  Run("h = grid(128) low, high = GetHeightGrid(h, 300)");
  Check({"low, high, h:get(5, 5)", "1000, 1000, 1000", nullptr});
  for (int32_t i = 0; i < 129 * 129; ++i)
    t.m_pHeightMap[i] = 10;
  // Sample 2 lies in the first row, within the three columns a grid of side 3 covers, so the
  // minimum drops to 5.
  t.m_pHeightMap[2] = 5;
  Check({"GetHeightGrid(grid(3), 300)", "5, 10", nullptr});
  Check({"GetHeightGrid(grid(3, 16), 300)", "nil", "Pelgin::lua_GridHeight: pGrid->m_packing == Corvel::Float32"});

  // Two arguments stretch a cell over 0..65535; a scale makes top the factor.
  Run("g = grid(200) g:set(1, 0, 512) g:set(2, 0, 3072) g:set(127, 0, 1024) g:set(128, 0, 1024) "
      "ApplyToTerrainHeight(g, 5)");
  // 512 is one half, and half of 65535 is 32767.5, cut to 32767. 3072 is 3.0 and is held at 65535.
  EXPECT_EQ(t.m_pHeightMap[1], 32767);
  EXPECT_EQ(t.m_pVisHeightMap[2], 65535);
  EXPECT_EQ(t.m_pHeightMap[127], 65535);
  EXPECT_EQ(t.m_pHeightMap[128], 65535) << "the last sample column, at the map's far edge, is written too";
  EXPECT_EQ(t.m_pHeightMap[128 * 129 + 128], 0) << "and the last sample row";
  Corvel::Box dirty;
  t.TakeDirtyHeights(dirty);
  EXPECT_EQ(dirty.min.x, 0);
  EXPECT_EQ(dirty.max.x, 38400);
  EXPECT_EQ(dirty.max.y, 38400);
  // A grid of the tiles' size leaves the last sample row and column as they are.
  t.m_pHeightMap[128] = 10;
  Run("ApplyToTerrainHeight(grid(128) + 1024, 5)");
  EXPECT_EQ(t.m_pHeightMap[127], 65535);
  EXPECT_EQ(t.m_pHeightMap[128], 10);
  Run("ApplyToTerrainHeight(g, 5, 1)");
  // With 5 as the factor the half cell gives 2.5, stored as 2, and the cell of 3.0 stops at 5.
  EXPECT_EQ(t.m_pHeightMap[1], 2);
  EXPECT_EQ(t.m_pVisHeightMap[2], 5);
  Check({"IsGrid(ApplyToTerrainHeight(grid(4, 8), 5))", "true",
         "Pelgin::lua_GridApplyToTerrainHeight: grid->m_packing == Corvel::Float32"});
}

TEST_F(GridTerrain, TypesAreWrittenWhereTheMaskIsAboveTheThreshold)
{
  Run("types = grid(128) + 7 mask = grid(128) mask:set(0, 0, 512) mask:set(1, 0, 513) "
      "ApplyToTerrainType(types, mask, 512)");
  // The comparison is strict: 512 stays out and 513 passes, so a single tile of type 7 is written,
  // in both type maps.
  EXPECT_EQ(t.m_pTypeMap[0], 0) << "a mask cell equal to the threshold";
  EXPECT_EQ(t.m_pTypeMap[1], 7);
  EXPECT_EQ(t.m_pVisTypeMap[1], 7);
  Corvel::Box dirty;
  t.TakeDirtyTypes(dirty);
  EXPECT_FALSE(dirty.IsEmpty());
  Run("back = grid(4) GetTerrainTypeGrid(back, 300)");
  Check({"back:get(0, 0), back:get(1, 0)", "0, 7", nullptr});
  Check({"IsGrid(ApplyToTerrainType(types, grid(64), 0))", "true",
         "Pelgin::lua_GridApplyToTerrainType: mask->m_uSize == grid->m_uSize"});
  Check({"GetTerrainTypeGrid(grid(4, 1), 300)", "nil", "Pelgin::lua_GridTerrainType: pGrid->m_packing"});
}

TEST_F(GridTerrain, WaterMasksFollowTheMapAndOceanWaterComesFromAGrid)
{
  t.m_pWaterMap[0] = 2000;
  Run("w = GetWaterMaskGrid()");
  Check({"w:size(), GetWaterMaskGrid(64):size(), w:get(0, 0), w:get(20, 20)", "128, 64, 1048576, 0", nullptr});
  Check({"GetWaterMaskGrid(-3)", "nil", "Pelgin::lua_GridWaterMask: size >= 1 && size <= 16384"});
  Check({"SetOceanWater(grid(31))", "nil",
         "Pelgin::lua_GridSetOceanWater: "
         "g_pGameSession->GetRealm()->GetTerrain()->GetMapHeight()/Pelgin::Terrain::WTILE_SIZE == pGrid->m_uSize"});
  // The ocean map has 32 cells for 128 tiles, so one covers 4 x 4 tiles: (2, 3) fills mask cells 8
  // to 11 across and 12 to 15 down. Mask cell (12, 12) belongs to (3, 3), which stays clear.
  Run("o = grid(32) o:set(2, 3, 1) SetOceanWater(o) ocean = GetOceanWaterMaskGrid()");
  EXPECT_TRUE(t.m_pOceanWaterMap->GetBit(2, 3));
  EXPECT_FALSE(t.m_pOceanWaterMap->GetBit(3, 3));
  Check({"ocean:size(), ocean:get(8, 12), ocean:get(11, 15), ocean:get(12, 12)", "128, 1024, 1024, 0", nullptr});
}

TEST_F(GridTerrain, PassMapsReadTheProfilesPassGrids)
{
  // At step 4 the blocked land cell (8, 8) shows at (2, 2), leaving 128 * 128 - 1 = 16383 passable
  // cells. The blocked water cell would show at (1, 0) but does not count for profile 0.
  t.m_pLandPassMap->SetBit(8, 8, false);
  t.m_pWaterPassMap->SetBit(4, 0, false);
  Run("land = GetPassMap(0, 4)");
  Check({"land:packing(), land:size(), land:get(2, 2), land:get(1, 0), land:sum() / 1024", "1, 128, 0, 1024, 16383",
         nullptr});
  Check({"GetPassMap(0, 0)", "false", "Pelgin::l_GetPassMap: step > 0"});
  Check({"GetPassMap(7, 4)", "false", "Pelgin::l_GetPassMap: profile >= 0 && profile < 7"});
  // 128 cells at step 4 mean a pass map 512 wide; 512 / 1000 is 0, below the smallest grid side.
  Check({"GetPassMap(0, 1000)", "false", "Pelgin::l_GetPassMap: size >= 1 && size <= 16384"});
  // Static, so that the lambda can read it without a capture and still convert to a plain function
  // pointer.
  static uint8_t s_uMask = 2;
  Pelgin::GetMapGenLinks().pfnGetProfilePassMask = [](int32_t, uint8_t& uMask) {
    uMask = s_uMask;
    return true;
  };
  // Mask 2 selects the water pass grid alone, so the blocked cell is now (1, 0) and the land one
  // at (2, 2) is open.
  Check({"GetPassMap(1, 4):get(1, 0), GetPassMap(1, 4):get(2, 2)", "0, 1024", nullptr});
  s_uMask = 0;
  // With no bit set no grid can block, and all 128 * 128 cells pass.
  Check({"GetPassMap(1, 4):sum() / 1024", "16384", nullptr});
}

TEST_F(GridTerrain, WithoutATerrainNothingIsExchanged)
{
  Pelgin::GetMapGenLinks().pTerrain = nullptr;
  Check({"GetHeightGrid(grid(4), 300)", "nil", "Pelgin::lua_GridHeight: no terrain loaded"});
  Check({"GetWaterMaskGrid(), GetPassMap(0, 1)", "nil, false", "Pelgin::lua_GridWaterMask: no terrain loaded"});
}

} // namespace
