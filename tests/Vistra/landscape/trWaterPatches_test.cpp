// Patch water: blocks of the visible list, bump frames, wave phase and the
// water effect's variant text.
#include <gtest/gtest.h>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/landscape/trWaterPatches.h"
#include "common/testTerrainGrid.h"

namespace Vistra {
namespace {

namespace Var = Pelgin::Var::vistra;

TEST(WaterPatches, BumpFrameWrapsWithTheDurationAndStaysBelowTheLoadedCount)
{
  struct Case
  {
    int64_t t;
    int32_t nDuration, nFrames, nLoaded, nFrame;
  } cases[] = {
    {2999, 3000, 51, 51, 50}, {3000, 3000, 51, 51, 0}, {1500, 3000, 51, 51, 25},
    {2999, 3000, 51, 1, 0},   // the demo loads one frame
    {2999, 3000, 80, 51, 50}, // frames raised after loading
    {2999, 0, 51, 51, 0},     // no duration: never divided by
    {-1, 3000, 51, 51, 50},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WaterBumpFrameIndex(c.t, c.nDuration, c.nFrames, c.nLoaded), c.nFrame) << c.t << " " << c.nLoaded;
}

TEST(WaterPatches, WavePhaseCyclesEvery45Seconds)
{
  EXPECT_EQ(WaterWavePhase(45000), 0.0f);
  EXPECT_NEAR(WaterWavePhase(44999), 0.99998f, 1e-5f);
  EXPECT_NEAR(WaterWavePhase(90000 + 22500), 0.5f, 1e-6f);
}

TEST(WaterPatches, DefinesFollowTheOptionsInTheirOrder)
{
  WaterOptions o;
  o.bReflection = o.bFoam = true;
  EXPECT_EQ(WaterDefines(o, false), "|REFLECTION|FOAM");
  o.bUseDepth = false;
  o.bRefraction = true;
  EXPECT_EQ(WaterDefines(o, true), "|REFRACTION|REFLECTION|FOAM|NODEPTH|GAMMA565INPS");
}

TEST(WaterPatches, OpenSeaStaysInTwoByTwoBlocksAndShoresSplitToPatches)
{
  ::Vistra::Test::VarGuard vars;
  vars.Set(Var::CullReflection, 1);
  auto pTerrain = ::Vistra::Test::MakeTerrain(257, 257, 1000);
  // Water over the left half up to water sample 32, the first of patch column 8.
  ::Vistra::Test::SetWater(*pTerrain, 0, 0, 33, pTerrain->m_nWaterMapHeight, 2000);
  TerrainQuadtree tree;
  tree.Init(*pTerrain);
  std::vector<TerrainWaterRecord> out;
  CollectWaterBlocks(tree, 0, 0, 16, out);
  int32_t nPairs = 0, nShores = 0;
  for (const TerrainWaterRecord& rec : out) {
    if (rec.nSize == 2) {
      EXPECT_FALSE(rec.bShore);
      EXPECT_LT(rec.nColumn, 8);
      EXPECT_EQ(rec.nColumn % 2 + rec.nRow % 2, 0);
      ++nPairs;
    } else {
      EXPECT_EQ(rec.nSize, 1);
      EXPECT_TRUE(rec.bShore) << rec.nColumn << "," << rec.nRow;
      EXPECT_GE(rec.nColumn, 7);
      EXPECT_LE(rec.nColumn, 8);
      ++nShores;
    }
  }
  EXPECT_GE(nPairs, 24);
  EXPECT_GE(nShores, 16);
  // Every wet patch is drawn exactly once.
  int32_t covered[16][16] = {};
  for (const TerrainWaterRecord& rec : out)
    for (int32_t r = rec.nRow; r < rec.nRow + rec.nSize; ++r)
      for (int32_t c = rec.nColumn; c < rec.nColumn + rec.nSize; ++c)
        ++covered[r][c];
  for (int32_t r = 0; r < 16; ++r)
    for (int32_t c = 0; c < 16; ++c)
      EXPECT_EQ(covered[r][c], tree.PatchHasWaterFlag(r, c, 0, false) ? 1 : 0) << c << "," << r;
  // Dry land and a size of 0 add nothing.
  out.clear();
  CollectWaterBlocks(tree, 12, 12, 4, out);
  CollectWaterBlocks(tree, 0, 0, 0, out);
  EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace Vistra
