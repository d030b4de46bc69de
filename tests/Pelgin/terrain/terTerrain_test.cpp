// The terrain record: sizes, pass grids, sampling, update and dirty boxes,
// and the memory report.
#include "Pelgin/terrain/terTerrain.h"

#include <gtest/gtest.h>

#include "Corvel/core/crDebug.h"

#include "terTestTerrain.h"

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::Terrain;

// Checks the terrain's own bookkeeping: the grid sizes derived from the height samples, the
// starting pass bits, height and water sampling, and the boxes that limit or record edits. Dirty
// boxes grow with each invalidation and are emptied when taken, so the order of calls matters in
// those tests. The update box is given in world units and turned into tile ranges for each grid.
// Rect builds the expected boxes with InvalidZ, so that they compare equal to the flat ones the
// terrain returns.
Box Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return Box(Point(x0, y0, InvalidZ), Point(x1, y1, InvalidZ)); }

} // namespace

TEST(TerrainRecord, SizesFollowTheHeightSamples)
{
  // For 513 samples there are 512 tiles: types 512, water 512 / 4 + 1 = 129, pass 512 * 4 = 2048,
  // map 512 * 300 = 153600 units and ocean 512 / 4 = 128. The last two columns follow from the
  // height in the same way.
  struct Case
  {
    int32_t w, h;
    int32_t type, water, pass, map, ocean;
    int32_t waterH, oceanH;
  } cases[] = {
    {513, 513, 512, 129, 2048, 153600, 128, 129, 128},
    {1025, 1025, 1024, 257, 4096, 307200, 256, 257, 256},
    {129, 129, 128, 33, 512, 38400, 64, 33, 64},
    {1025, 513, 1024, 257, 4096, 307200, 256, 129, 128},
  };
  for (const Case& c : cases) {
    Terrain t;
    ASSERT_TRUE(t.Init(c.w, c.h)) << c.w;
    EXPECT_EQ(t.m_nTypeMapWidth, c.type);
    EXPECT_EQ(t.m_nWaterMapWidth, c.water);
    EXPECT_EQ(t.m_nWaterMapHeight, c.waterH);
    EXPECT_EQ(t.m_nPassMapWidth, c.pass);
    EXPECT_EQ(t.m_nMapWidth, c.map);
    EXPECT_EQ(int32_t(t.m_pOceanWaterMap->GetWidth()), c.ocean);
    EXPECT_EQ(int32_t(t.m_pOceanWaterMap->GetHeight()), c.oceanH);
    EXPECT_EQ(int32_t(t.m_pLandPassMap->GetWidth()), c.pass);
  }
  // Each pair breaks a rule: 1 has no tile, 1026 and 1041 exceed 1025, and 512, 100 and 0 less one
  // are not multiples of 16. For 1041 only the upper limit applies, as 1040 is 65 * 16.
  for (auto size : {std::pair{1, 513}, {1026, 513}, {1041, 17}, {512, 513}, {513, 100}, {0, 0}}) {
    Terrain t;
    EXPECT_FALSE(t.Init(size.first, size.second)) << size.first << " x " << size.second;
    EXPECT_FALSE(t.IsInitialised());
  }
}

TEST(TerrainRecord, PassGridsStartWithTheirFills)
{
  Terrain t;
  ASSERT_TRUE(t.Init(129, 129));
  // Fills and names are listed in the index order of GetPassGrid.
  const bool fills[] = {true, false, false, true, true, true, false, false, false};
  const char* names[] = {"m_pLandPassMap", "m_pForceImpassMap", "m_pForcePassMap", "m_pOrigWaterPassMap",
                         "m_pWaterPassMap", "m_pDeepWaterPassMap", "m_pGateMap", "m_pRoadMap", "m_pOceanWaterMap"};
  for (int i = 0; i < Terrain::kPassGridCount; ++i) {
    EXPECT_EQ(t.GetPassGrid(i)->GetBit(3, 3), fills[i]) << i;
    EXPECT_STREQ(t.GetPassGrid(i)->GetName(), names[i]);
  }
  t.m_pGateMap->SetBit(1, 1, true);
  t.m_pLandPassMap->SetBit(1, 1, false);
  t.ResetPassGrids();
  EXPECT_FALSE(t.m_pGateMap->GetBit(1, 1));
  EXPECT_TRUE(t.m_pLandPassMap->GetBit(1, 1));
  // The water pass grid starts out set but is clear after a reset, so resetting is not the same as
  // a fresh Init.
  EXPECT_FALSE(t.m_pWaterPassMap->GetBit(1, 1));
  Terrain other;
  EXPECT_NE(other.m_nSerial, t.m_nSerial);
}

TEST(TerrainRecord, SamplingInterpolatesOverTheDiagonal)
{
  Terrain t;
  ASSERT_TRUE(t.Init(513, 513));
  // The cell rises from 0 at x = 0 to 300 at x = 300, so the expected height equals x. A point
  // left of the map is read at x = 0.
  Pelgin::Test::SetCell(t, 0, 0, 0, 300, 0, 300);
  struct Case
  {
    int32_t x, y;
    uint16_t h;
  } cases[] = {
    {150, 0, 150}, {0, 150, 0}, {0, 0, 0}, {300, 0, 300}, {150, 150, 150}, {-500, 150, 0}, {299, 1, 299},
  };
  for (const Case& c : cases)
    EXPECT_EQ(t.GetHeight(Point(c.x, c.y)), c.h) << c.x << "," << c.y;

  // The last cell: points on and past the far edge read fx = fy = 299.
  int32_t w = t.m_nHeightMapWidth, last = w - 1;
  t.m_pVisHeightMap[(last - 1) * w + last - 1] = 0;
  t.m_pVisHeightMap[(last - 1) * w + last] = 0;
  t.m_pVisHeightMap[last * w + last - 1] = 0;
  t.m_pVisHeightMap[last * w + last] = 3000;
  int32_t edge = t.m_nMapWidth - 1;
  // 3000 * 299 / 300 = 2990. This also fixes the direction of the diagonal, from the cell's low
  // corner to its high one; split the other way the cell would give 2980.
  EXPECT_EQ(t.GetHeight(Point(edge, edge)), 2990);
  EXPECT_EQ(t.GetHeight(Point(edge + 5000, edge + 1)), 2990);
  // A point exactly on a sample returns that sample.
  t.m_pVisHeightMap[7 * w + 9] = 1234;
  EXPECT_EQ(t.GetHeight(Point(9 * 300, 7 * 300)), 1234);
}

TEST(TerrainRecord, WaterQueries)
{
  Terrain t;
  ASSERT_TRUE(t.Init(129, 129));
  Pelgin::Test::FlatHeights(t, 400);
  // Water samples are 1200 units apart, so sample (2, 2) stands at (2400, 2400).
  t.m_pWaterMap[2 * t.m_nWaterMapWidth + 2] = 600;
  EXPECT_EQ(t.GetWaterHeight(Point(2400, 2400)), 600);
  EXPECT_EQ(t.GetMaxHeightAt(Point(2400, 2400)), 600);
  EXPECT_TRUE(t.IsUnderWater(Point(2400, 2400)));
  // Here the water has sloped down to about 600 * 100 / 1200 = 50, below the ground at 400.
  EXPECT_FALSE(t.IsUnderWater(Point(3500, 3500)));
  EXPECT_FALSE(t.IsOceanWater(Point(2400, 2400)));
  // Ocean is a bit grid of its own, independent of the water height; 2500 / 1200 also falls in
  // tile 2.
  t.m_pOceanWaterMap->SetBit(2, 2, true);
  EXPECT_TRUE(t.IsOceanWater(Point(2400, 2400)));
  EXPECT_TRUE(t.IsOceanWaterTile(2500, 2500));
  // A range of 0 finds nothing, even at a point that is under water.
  EXPECT_FALSE(t.IsWaterInRange(Point(2400, 2400), 0));
  EXPECT_TRUE(t.IsWaterInRange(Point(2400, 2600), 300));
  EXPECT_FALSE(t.IsWaterInRange(Point(6000, 6000), 1000));
}

TEST(TerrainRecord, DirtyBoxesClipToTheMap)
{
  Terrain t;
  ASSERT_TRUE(t.Init(129, 129));
  Box out;
  t.TakeDirtyHeights(out);
  EXPECT_TRUE(out.IsEmpty());
  // Cleared by hand so that the checks below can see whether an invalidation touched it.
  t.m_uHeightCacheWord = 0;
  t.InvalidateHeightRect(Rect(-500, -500, -10, -10));
  t.InvalidateHeightRect(Rect(50000, 0, 60000, 100));
  EXPECT_EQ(t.m_uHeightCacheWord.load(), 0);
  // The map is 38400 units wide, so this box only touches the far edge. It still counts, although
  // clipping leaves it no width.
  t.InvalidateHeightRect(Rect(38400, 100, 39000, 200));
  EXPECT_EQ(t.m_uHeightCacheWord.load(), 0xffff);
  t.InvalidateHeightRect(Rect(100, 50, 200, 60));
  t.TakeDirtyHeights(out);
  // The two boxes are joined: least x and y from the second, greatest from the first, with 39000
  // clipped to 38400.
  EXPECT_EQ(out, Rect(100, 50, 38400, 200));
  t.TakeDirtyHeights(out);
  EXPECT_TRUE(out.IsEmpty());
  t.InvalidateAll();
  t.TakeDirtyTypes(out);
  EXPECT_EQ(out, t.GetMapBox());
  t.TakeDirtyPass(out);
  EXPECT_EQ(out, t.GetMapBox());
}

TEST(TerrainRecord, UpdateBoxesInTilesOfEachGrid)
{
  Terrain t;
  ASSERT_TRUE(t.Init(129, 129));
  EXPECT_EQ(t.m_PassUpdateBox, Rect(0, 0, 512, 512));
  t.SetUpdateBox(Rect(1000, 1000, 2000, 2000));
  EXPECT_EQ(t.m_bUpdateBoxSet, 1);
  // The box is widened by 900 units on each side: 1000 - 900 = 100 and 2000 + 900 = 2900.
  EXPECT_EQ(t.m_UpdateBox, Rect(100, 100, 2900, 2900));
  // Low ends are rounded down and high ends up, so no touched tile is missed: 2900 / 300 = 9.7
  // gives 10, 2900 / 1200 = 2.4 gives 3, and with 75-unit pass cells 100 / 75 gives 1 and 2900 /
  // 75 gives 39.
  EXPECT_EQ(t.m_HeightUpdateBox, Rect(0, 0, 10, 10));
  EXPECT_EQ(t.m_WaterUpdateBox, Rect(0, 0, 3, 3));
  EXPECT_EQ(t.m_PassUpdateBox, Rect(1, 1, 39, 39));
  t.SetUpdateBox(Rect(38000, 38000, 38400, 38400));
  // 38000 - 900 = 37100 falls in tile 123; the high end is clipped to the 128 tiles of the map.
  EXPECT_EQ(t.m_HeightUpdateBox, Rect(123, 123, 128, 128));
  EXPECT_EQ(t.m_TypeUpdateBox, Rect(123, 123, 128, 128));
  t.ResetUpdateBox();
  EXPECT_EQ(t.m_bUpdateBoxSet, 0);
  EXPECT_EQ(t.m_WaterUpdateBox, Rect(0, 0, 32, 32));
}

TEST(TerrainRecord, MemoryReportAddsUpItsLines)
{
  Terrain t;
  ASSERT_TRUE(t.Init(513, 513));
  // The total is computed with the channel off too.
  Corvel::g_chDebug.SetEnabled(false);
  // 2 x 514 (heights) + 32 (water) + 2 x 256 (types) + 7 pass grids of 1024
  // entries; the ocean grid's 4 entries round down to 0 KB.
  int32_t nKb = 2 * 514 + 32 + 2 * 256 + 7 * 4;
  EXPECT_EQ(t.DumpMemoryUsage(), nKb);
  t.m_pRoadMap->SetBit(0, 0, true);
  // Column 64 lies in a second block. A block of 64 x 64 bits takes 512 bytes, so it needs both to
  // add a full KB.
  t.m_pRoadMap->SetBit(64, 0, true);
  EXPECT_EQ(t.DumpMemoryUsage(), nKb + 1);
  // The channel is global, so it is switched on again for the tests that follow.
  Corvel::g_chDebug.SetEnabled(true);
}
