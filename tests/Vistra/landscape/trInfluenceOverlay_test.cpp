// Influence overlay per-patch values: the grid's used part, the patches
// that get it, and the water height.
#include <gtest/gtest.h>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trInfluenceOverlay.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "common/testTerrainGrid.h"

namespace Vistra {
namespace {

namespace Var = Pelgin::Var::vistra;

TEST(InfluenceOverlay, HalfGridUsesTheUpperLeftQuarter)
{
  const float f = InfluenceGridFraction(128, 256);
  // The last patch of a 16 × 16-patch, 257-sample map ends at f in both axes.
  const auto last = InfluenceTexRemap(15, 15, 16, 16, f, 257, 257);
  EXPECT_FLOAT_EQ(last[0] + last[2] * 48.0f, 0.5f * (15.0f / 16.0f) + 0.5f * 48.0f / 771.0f);
  EXPECT_LE(last[0] + last[2] * 48.0f, 0.5f);
  const auto full = InfluenceTexRemap(8, 4, 16, 16, InfluenceGridFraction(256, 256), 257, 257);
  EXPECT_FLOAT_EQ(full[0], 0.5f);
  EXPECT_FLOAT_EQ(full[1], 0.25f);
}

TEST(InfluenceOverlay, DrownedPatchesOnlyInWaterModeAndWaterHeightSign)
{
  ::Vistra::Test::VarGuard vars;
  vars.Set(Var::CullReflection, 1);
  auto pTerrain = ::Vistra::Test::MakeTerrain(257, 257, 1000);
  ::Vistra::Test::SetWater(*pTerrain, 0, 0, 33, pTerrain->m_nWaterMapHeight, 2000);
  TerrainQuadtree tree;
  tree.Init(*pTerrain);
  EXPECT_FALSE(InfluenceDrawsBlock(tree, 2, 2, 0, false)); // all under water
  EXPECT_TRUE(InfluenceDrawsBlock(tree, 2, 2, 0, true));
  EXPECT_TRUE(InfluenceDrawsBlock(tree, 8, 2, 0, false));  // the shore
  EXPECT_TRUE(InfluenceDrawsBlock(tree, 12, 2, 0, false)); // dry land
  EXPECT_FLOAT_EQ(InfluenceWaterHeight(2000, 100, false), 20.255f);
  EXPECT_FLOAT_EQ(InfluenceWaterHeight(2000, 100, true), -20.255f);
}

} // namespace
} // namespace Vistra
