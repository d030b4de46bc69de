// The terrain normal texture: texel packing, slopes, the water bit through
// the mips, sizes, and edits rewriting only their rectangle.
#include <gtest/gtest.h>

#include "Vistra/landscape/trTerrainNormalTex.h"
#include "Vistra/render/reNullBufferFixture.h"
#include "common/testTerrainGrid.h"

namespace Vistra {
namespace {

struct PackedNormal
{
  int r, g, b, a;
};
PackedNormal Split(uint16_t u) { return {(u >> 10) & 31, (u >> 5) & 31, u & 31, u >> 15}; }

TEST(TerrainNormalTex, FlatAndSlopedCellsPackTheirNormals)
{
  auto pTerrain = ::Vistra::Test::MakeTerrain(33, 33, 1000);
  ::Vistra::Test::SetHeights(*pTerrain, 5, 0, 33, 33, 1300); // a 3 m step between samples 4 and 5
  const PackedNormal flat = Split(TerrainNormalTexel(*pTerrain, 10, 10));
  EXPECT_EQ(flat.r, 15);
  EXPECT_EQ(flat.g, 15);
  EXPECT_EQ(flat.b, 30);
  // Cell 4 rises 3 m along x on both of its rows: 45 degrees.
  const PackedNormal slope = Split(TerrainNormalTexel(*pTerrain, 4, 10));
  EXPECT_EQ(slope.r, 4);
  EXPECT_EQ(slope.g, 15);
  EXPECT_EQ(slope.b, 26);
  EXPECT_EQ(slope.a, 0);
}

TEST(TerrainNormalTex, MipTexelIsWetWhenTwoOfItsFourSourcesAre)
{
  const uint16_t dry = PackTerrainNormal(0, 0, 1, false), wet = PackTerrainNormal(0, 0, 1, true);
  const uint16_t one[4] = {wet, dry, dry, dry}, two[4] = {wet, dry, wet, dry};
  EXPECT_EQ(Split(AverageNormalTexels(one)).a, 0);
  EXPECT_EQ(Split(AverageNormalTexels(two)).a, 1);
  // Four flat texels stay (nearly) upright.
  const PackedNormal avg = Split(AverageNormalTexels(one));
  EXPECT_NEAR(avg.r, 15, 1);
  EXPECT_EQ(avg.b, 30);
}

struct NormalTexTest : ::Vistra::Test::NullBufferFixture
{
};

TEST_F(NormalTexTest, SizeIsThePowerOfTwoOfTheCellsWithFourLevelsLess)
{
  auto pTerrain = ::Vistra::Test::MakeTerrain(513, 257, 100);
  TerrainNormalTexture tex;
  ASSERT_TRUE(tex.Create(*pTerrain));
  EXPECT_EQ(tex.GetWidth(), 512);
  EXPECT_EQ(tex.GetHeight(), 256);
  EXPECT_EQ(tex.GetLevels(), 4);
  EXPECT_NE(tex.GetTexture(), nullptr);
}

TEST_F(NormalTexTest, AnEditRewritesItsBoxAndTheMipsAboveIt)
{
  auto pTerrain = ::Vistra::Test::MakeTerrain(513, 513, 1000);
  TerrainNormalTexture tex;
  ASSERT_TRUE(tex.Create(*pTerrain));
  tex.Update(*pTerrain, Corvel::Box({0, 0, 0}, {512 * 300, 512 * 300, 0}));
  EXPECT_EQ(Split(tex.Texel(3, 63, 63)).b, 30);
  ::Vistra::Test::SetHeights(*pTerrain, 101, 0, 513, 513, 1300);
  tex.Update(*pTerrain, Corvel::Box({100 * 300, 0, 0}, {101 * 300, 300, 0}));
  EXPECT_EQ(Split(tex.Texel(0, 100, 0)).r, 4);
  EXPECT_EQ(Split(tex.Texel(0, 100, 1)).r, 15); // outside the box: not yet rewritten
  EXPECT_LT(Split(tex.Texel(1, 50, 0)).r, 15);  // the mip follows
  // Boxes reaching outside the terrain are ignored.
  tex.Update(*pTerrain, Corvel::Box({100 * 300, 0, 0}, {513 * 300, 600, 0}));
  EXPECT_EQ(Split(tex.Texel(0, 100, 1)).r, 15);
}

} // namespace
} // namespace Vistra
