// Water buffers: the tiled patch order, the packed water vertices and the
// shore ranges with the index buffer's growth.
#include <gtest/gtest.h>

#include <cstring>

#include "Vistra/landscape/trTerrainWater.h"
#include "Vistra/render/reNullBufferFixture.h"
#include "common/testTerrainGrid.h"

namespace Vistra {
namespace {

using ::Vistra::Test::MakeTerrain;
using ::Vistra::Test::SetHeights;
using ::Vistra::Test::SetWater;

struct WaterBuffersTest : ::Vistra::Test::NullBufferFixture
{
  std::unique_ptr<Pelgin::Terrain> pTerrain = MakeTerrain(481, 481, 0); // 30 x 30 patches
  WaterBuffers water;
  std::vector<PatchWaterRange> ranges = std::vector<PatchWaterRange>(900);

  void TearDown() override
  {
    for (PatchWaterRange& r : ranges)
      water.ReleaseRange(r);
    water.Release();
    NullBufferFixture::TearDown();
  }
};

TEST_F(WaterBuffersTest, WholeGroupsOfPatchesInTiledOrder)
{
  water.Create(30, 30);
  EXPECT_EQ(water.GetVertexCount(), 25600u);
  EXPECT_EQ(water.GetVertices().GetCount() * water.GetVertices().GetStride(), 102400u);
  EXPECT_EQ(water.TiledIndex(4, 5), 146);
  // An aligned 2 x 2 block is contiguous.
  EXPECT_EQ(water.TiledIndex(2, 2), 12);
  EXPECT_EQ(water.TiledIndex(3, 2), 13);
  EXPECT_EQ(water.TiledIndex(2, 3), 14);
  EXPECT_EQ(water.TiledIndex(3, 3), 15);
}

TEST_F(WaterBuffersTest, VerticesHoldWaterHeightAndDepth)
{
  water.Create(30, 30);
  SetWater(*pTerrain, 0, 0, 5, 5, 0x0304);
  SetHeights(*pTerrain, 0, 0, 1, 1, 0x0102);  // corner (0, 0): depth 0x0202
  SetHeights(*pTerrain, 4, 0, 5, 1, 0x0500);  // corner (1, 0): above the water
  water.FillPatchVertices(0, 0, *pTerrain);
  auto* p = static_cast<uint32_t*>(water.GetVertices().Lock(0, 0, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0x03u | 0x02u << 8 | 0x02u << 16 | 0x04u << 24);
  EXPECT_EQ(p[1], 0x03u | 0x04u << 24); // depth 0, the height kept
  water.GetVertices().Unlock();
}

TEST_F(WaterBuffersTest, ShoreTrianglesFollowTheSamplesUnderTheirWater)
{
  std::vector<uint16_t> list;
  WaterBuffers::ShoreIndices(0, 0, *pTerrain, list);
  EXPECT_TRUE(list.empty()); // no water anywhere
  SetWater(*pTerrain, 0, 0, 2, 2, 100);
  SetHeights(*pTerrain, 0, 0, 17, 17, 100);    // exactly at the water: dry
  WaterBuffers::ShoreIndices(0, 0, *pTerrain, list);
  EXPECT_TRUE(list.empty());
  SetHeights(*pTerrain, 3, 1, 4, 2, 99);       // x > y in tile (0, 0): triangle B only
  WaterBuffers::ShoreIndices(0, 0, *pTerrain, list);
  EXPECT_EQ(list, (std::vector<uint16_t>{6, 0, 1}));
  SetHeights(*pTerrain, 0, 0, 17, 17, 0);
  SetWater(*pTerrain, 0, 0, 5, 5, 100);
  WaterBuffers::ShoreIndices(0, 0, *pTerrain, list);
  EXPECT_EQ(list.size(), 96u);
}

TEST_F(WaterBuffersTest, IndexBufferGrowsKeepingEarlierRanges)
{
  water.Create(30, 30);
  SetWater(*pTerrain, 0, 0, pTerrain->m_nWaterMapWidth, pTerrain->m_nWaterMapHeight, 100);
  water.BuildPatchIndices(0, 0, *pTerrain, ranges[0]);
  EXPECT_EQ(water.GetIndexTotal(), 10240u);
  EXPECT_EQ(water.GetIndices().GetCount(), 10240u);
  for (int32_t n = 1; n < 106; ++n)
    water.BuildPatchIndices(n % 30, n / 30, *pTerrain, ranges[size_t(n)]);
  EXPECT_EQ(water.GetIndexTotal(), 10240u);
  water.BuildPatchIndices(106 % 30, 106 / 30, *pTerrain, ranges[106]);
  EXPECT_EQ(water.GetIndexTotal(), 20480u);
  EXPECT_EQ(ranges[106].uFirst, 106u * 96u);
  // The first range reached the new device buffer through the copy.
  auto* p = static_cast<uint16_t*>(water.GetIndices().Lock(0, 96, 0));
  ASSERT_NE(p, nullptr);
  std::vector<uint16_t> expected;
  WaterBuffers::ShoreIndices(0, 0, *pTerrain, expected);
  EXPECT_EQ(std::memcmp(p, expected.data(), 96 * 2), 0);
  water.GetIndices().Unlock();
  // A rebuilt patch gives its range back and may take another.
  SetWater(*pTerrain, 0, 0, 5, 5, 0);
  water.BuildPatchIndices(0, 0, *pTerrain, ranges[0]);
  EXPECT_EQ(ranges[0].uCount, 0u);
}

} // namespace
} // namespace Vistra
