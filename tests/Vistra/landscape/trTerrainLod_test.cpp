// LOD patches: numbering, skirts, normals at one cell and rebuilds per edit.
#include <gtest/gtest.h>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trTerrainLod.h"
#include "Vistra/render/reNullBufferFixture.h"
#include "common/testTerrainGrid.h"

namespace Vistra {
namespace {

TEST(TerrainLod, NumberingRunsSixteenFirst)
{
  LodNumbering n;
  n.Set(32, 32);
  struct Case
  {
    int32_t s, first, last;
  } cases[] = {{16, 0, 3}, {8, 4, 19}, {4, 20, 83}, {2, 84, 339}};
  for (const Case& c : cases) {
    EXPECT_EQ(n.Number(0, 0, c.s), c.first) << c.s;
    EXPECT_EQ(n.Number(32 - c.s, 32 - c.s, c.s), c.last) << c.s;
  }
  EXPECT_EQ(n.nTotal, 340);
  // 33 x 17 patches: no block may reach past the last whole one.
  n.Set(33, 17);
  EXPECT_EQ(n.Number(32, 0, 16), -1);
  EXPECT_EQ(n.Number(16, 0, 16), 1);
  EXPECT_EQ(n.Number(32, 0, 2), -1);
  EXPECT_EQ(n.Number(30, 14, 2), n.base[0] + 7 * 16 + 15);
  EXPECT_EQ(n.Number(30, 16, 2), -1);
}

TEST(TerrainLod, SkirtCornersRepeatTheCornerSampleLoweredOnce)
{
  ::Vistra::Test::VarGuard vars;
  vars.Set(Pelgin::Var::vistra::LODSkirts, 8);
  auto pTerrain = ::Vistra::Test::MakeTerrain(65, 65, 1000);
  ::Vistra::Test::SetHeights(*pTerrain, 0, 0, 1, 1, 3000); // the block's first corner
  std::vector<LodVertex> v(kLodVertices);
  FillLodVertices(0, 0, 2, *pTerrain, v.data());
  const LodVertex& corner = v[0];        // (-1, -1)
  const LodVertex& sample = v[19 + 1];   // (0, 0)
  EXPECT_EQ(corner.x, sample.x);
  EXPECT_EQ(corner.y, sample.y);
  EXPECT_FLOAT_EQ(sample.z * 255.0f, 3000.0f);
  EXPECT_FLOAT_EQ(corner.z * 255.0f, 3000.0f - 200.0f);
  EXPECT_FLOAT_EQ(v[18].z * 255.0f, 1000.0f - 200.0f); // (17, -1): not lowered twice
  // Vertex (16, 16) of a size-2 block sits 96 m out.
  EXPECT_FLOAT_EQ(v[17 * 19 + 17].x, 96.0f);
  // The normal uses neighbours one cell away: sample (2, 0) beside a flat
  // cell stays straight up, although the next LOD sample is 2 cells off.
  EXPECT_EQ((v[19 + 2].uNormal >> 16) & 0xFF, 127u);
  EXPECT_NE((v[19 + 1].uNormal >> 16) & 0xFF, 127u); // (0, 0) leans: its right neighbour is lower
}

struct LodBuffersTest : ::Vistra::Test::NullBufferFixture
{
  std::unique_ptr<Pelgin::Terrain> pTerrain = ::Vistra::Test::MakeTerrain(513, 513, 500);
  LodPatchBuffers buffers;
  LodNumbering numbering;

  void TearDown() override
  {
    buffers.Release();
    NullBufferFixture::TearDown();
  }
};

TEST_F(LodBuffersTest, AllocationAndBuildsCoverEveryBlock)
{
  numbering.Set(32, 32);
  EXPECT_EQ(buffers.Allocate(numbering.nTotal), 340u * 5776u + 3888u);
  EXPECT_EQ(buffers.BuildAll(numbering, *pTerrain), 340);
  EXPECT_FALSE(buffers.IsValid(340));
}

TEST_F(LodBuffersTest, EditInOnePatchRebuildsOneBlockOfEachSize)
{
  numbering.Set(32, 32);
  buffers.Allocate(numbering.nTotal);
  struct Case
  {
    Corvel::Box box;
    int32_t nBuilt;
  } cases[] = {
      {Corvel::Box({5 * 4800 + 100, 7 * 4800 + 100, 0}, {5 * 4800 + 900, 7 * 4800 + 900, 0}), 4},
      {Corvel::Box({4800, 4800, 0}, {2 * 4800, 2 * 4800, 0}), 4},   // one whole patch
      {Corvel::Box({9500, 4800, 0}, {9700, 4900, 0}), 4 + 1},       // across two size-2 blocks
      {Corvel::Box({0, 0, 0}, {153600, 153600, 0}), 340},
  };
  for (const Case& c : cases)
    EXPECT_EQ(buffers.BuildBox(numbering, c.box, *pTerrain), c.nBuilt);
}

} // namespace
} // namespace Vistra
