// Splat masks, their DXT1 tiles and the pooled index lists on a null device.
#include <gtest/gtest.h>

#include <squish.h>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/landscape/trTerrainSplats.h"
#include "Vistra/render/reNullBufferFixture.h"
#include "common/testTerrainGrid.h"

namespace Vistra {
namespace {

namespace Var = Pelgin::Var::vistra;

void PaintType(Pelgin::Terrain& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t uType)
{
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x)
      t.m_pTypeMap[y * t.m_nTypeMapWidth + x] = uType;
}

TEST(TerrainSplatPools, DefaultRadiusGivesTheSevenPoolSizes)
{
  const SplatPoolSizes s = SplatPoolSizesFor(298.0f);
  EXPECT_EQ(s.slots, (std::array<int32_t, 7>{84, 96, 108, 133, 157, 163, 302}));
  EXPECT_EQ(s.capacity, (std::array<int32_t, 7>{1228, 952, 721, 522, 368, 245, 153}));
}

TEST(TerrainSplatKernel, WeightsSumToOneAndFallOffFromTheCentre)
{
  for (int32_t r : {0, 1}) {
    const std::vector<uint16_t> w = BuildSplatKernel(r);
    uint32_t sum = 0;
    for (uint16_t v : w)
      sum += v;
    EXPECT_NEAR(double(sum), 32768.0, 4.0) << r;
    EXPECT_EQ(*std::max_element(w.begin(), w.end()), w[w.size() / 2]) << r;
  }
}

TEST(TerrainSplatEncoder, DecodedGreenFollowsTheMaskWithinOneStep)
{
  // A ramp, a flat block, and a block whose ends share one 6-bit green
  // (which three-colour mode would turn partly black).
  const uint8_t ramp[16] = {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255};
  const uint8_t flat[16] = {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200};
  const uint8_t close[16] = {128, 129, 130, 131, 128, 129, 130, 131, 128, 129, 130, 131, 128, 129, 130, 131};
  for (const uint8_t* p : {ramp, flat, close}) {
    uint8_t block[8];
    EncodeSplatBlock(p, 4, block);
    uint8_t rgba[64];
    squish::Decompress(rgba, block, squish::kDxt1);
    uint8_t lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i)
      lo = std::min(lo, p[i]), hi = std::max(hi, p[i]);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(rgba[4 * i], 0) << i;
      // One third of the block's range plus the 6-bit quantisation.
      EXPECT_NEAR(rgba[4 * i + 1], p[i], (hi - lo) / 3 + 5) << i;
    }
  }
}

TEST(TerrainSplatIndices, CellsTouchedByTheMaskGetTwoTriangles)
{
  uint8_t mask[17 * 17] = {};
  uint16_t out[1536];
  mask[17 * 3 + 5] = 9; // touches cells (4..5, 2..3)
  EXPECT_EQ(BuildSplatIndices(mask, 17, out, 1228), 24);
  EXPECT_EQ(out[0], 17 * 2 + 4 + 17);
  std::fill_n(mask, 17 * 17, uint8_t(1));
  EXPECT_EQ(BuildSplatIndices(mask, 17, out, 1536), 1536);
  EXPECT_EQ(BuildSplatIndices(mask, 17, out, 1228), 0); // too long for the largest pool
}

struct SplatTest : ::Vistra::Test::NullBufferFixture
{
  ::Vistra::Test::VarGuard vars;
  std::unique_ptr<Pelgin::Terrain> pTerrain = ::Vistra::Test::MakeTerrain(257, 257);
  std::unique_ptr<TerrainSplats> pSplats;

  void Make(int32_t nLayers, const std::vector<int32_t>& blur)
  {
    pSplats = std::make_unique<TerrainSplats>(*pTerrain, 16, 16, nLayers, 0, blur, SplatRadiusFromSettings());
  }
  void BuildAll()
  {
    for (int32_t r = 0; r < 16; ++r)
      for (int32_t c = 0; c < 16; ++c)
        pSplats->BuildMasks(c, r);
  }
  void TearDown() override
  {
    pSplats.reset();
    NullBufferFixture::TearDown();
  }
};

TEST_F(SplatTest, OneCellListLandsInTheSmallestPoolAndFullCoverageGetsNone)
{
  // The first cell of patch (2, 2): its mask has one texel, its list one
  // cell; patch (1, 1) sees it on its far corner texel, one cell as well.
  PaintType(*pTerrain, 2 * 16, 2 * 16, 2 * 16 + 1, 2 * 16 + 1, 1);
  PaintType(*pTerrain, 3 * 16, 2 * 16, 4 * 16, 3 * 16, 2);                 // all of patch (3, 2)
  Make(3, {0, 0, 0});
  BuildAll();
  pSplats->Update(2.5f * 48.0f, 2.5f * 48.0f);
  pSplats->Upload();
  IndexBuffer* pBuffer = nullptr;
  int32_t nCount = 0;
  ASSERT_TRUE(pSplats->GetIndexBuffer(2, 2, 1, pBuffer, nCount));
  EXPECT_EQ(nCount, 6);
  EXPECT_EQ(pSplats->GetSlotPool(2, 2, 1), 6);
  ASSERT_TRUE(pSplats->GetIndexBuffer(1, 1, 1, pBuffer, nCount));
  EXPECT_EQ(nCount, 6);
  EXPECT_FALSE(pSplats->GetIndexBuffer(3, 2, 2, pBuffer, nCount));
  EXPECT_TRUE(pSplats->HasMask(3, 2, 2));
  EXPECT_FALSE(pSplats->NeedsIndices(3, 2, 2));
  // The base layer covers most of the map and never has a mask or list.
  EXPECT_FALSE(pSplats->HasMask(0, 0, 0));
  EXPECT_FALSE(pSplats->GetIndexBuffer(0, 0, 0, pBuffer, nCount));
  EXPECT_EQ(pSplats->GetTile(0, 0, 0), -1);
}

TEST_F(SplatTest, NoListsWithoutABlendRangeAndListsComeBackAfterAReset)
{
  PaintType(*pTerrain, 16, 16, 20, 20, 1);
  Make(2, {0, 0});
  BuildAll();
  IndexBuffer* pBuffer = nullptr;
  int32_t nCount = 0;
  vars.Set(Var::BakedBlendEnd, 0.0f);
  pSplats->Update(60.0f, 60.0f);
  pSplats->Upload();
  EXPECT_FALSE(pSplats->GetIndexBuffer(1, 1, 1, pBuffer, nCount));
  vars.Set(Var::BakedBlendEnd, 250.0f);
  pSplats->Update(60.0f, 60.0f);
  pSplats->Upload();
  ASSERT_TRUE(pSplats->GetIndexBuffer(1, 1, 1, pBuffer, nCount));
  EXPECT_EQ(nCount, 4 * 4 * 6); // the painted 4 × 4 cells
  pSplats->ReleaseBuffers();
  pSplats->Update(60.0f, 60.0f); // queue disabled: nothing staged
  EXPECT_FALSE(pSplats->GetIndexBuffer(1, 1, 1, pBuffer, nCount));
  pSplats->CreateBuffers();
  pSplats->BuildMasks(1, 1);
  pSplats->Update(60.0f, 60.0f);
  pSplats->Upload();
  EXPECT_TRUE(pSplats->GetIndexBuffer(1, 1, 1, pBuffer, nCount));
}

// Slots go to nearer patches as the camera moves; a patch-layer that lost
// its slot asks for its list again and has it back when the camera returns.
TEST_F(SplatTest, ListsGivenUpAsTheCameraLeavesComeBackWithIt)
{
  vars.Set(Var::BakedBlendEnd, 1.0f); // a 49 m radius: 23 slots in all
  for (int32_t r = 0; r < 16; ++r)
    for (int32_t c = 0; c < 16; ++c) {
      PaintType(*pTerrain, c * 16 + 5, r * 16 + 5, c * 16 + 6, r * 16 + 6, 1);
      PaintType(*pTerrain, c * 16 + 9, r * 16 + 9, c * 16 + 10, r * 16 + 10, 2);
    }
  Make(3, {0, 0, 0});
  BuildAll();
  const auto lists = [this](int32_t c0, int32_t r0) {
    int32_t n = 0;
    IndexBuffer* pBuffer = nullptr;
    int32_t nCount = 0;
    for (int32_t r = r0 - 1; r <= r0 + 1; ++r)
      for (int32_t c = c0 - 1; c <= c0 + 1; ++c)
        for (int32_t nLayer : {1, 2})
          n += pSplats->GetIndexBuffer(c, r, nLayer, pBuffer, nCount);
    return n;
  };
  // Two frames there: the second finds the lists uploaded and stops asking.
  const auto visit = [this](int32_t c, int32_t r) {
    for (int32_t nFrame = 0; nFrame < 2; ++nFrame) {
      pSplats->Update(48.0f * float(c) + 24.0f, 48.0f * float(r) + 24.0f);
      pSplats->Upload();
    }
  };
  visit(2, 2);
  EXPECT_EQ(lists(2, 2), 18); // the 3 × 3 patches around, two layers each
  visit(12, 12);
  EXPECT_EQ(lists(12, 12), 18);
  EXPECT_LT(lists(2, 2), 18);
  visit(2, 2);
  EXPECT_EQ(lists(2, 2), 18);
}

TEST_F(SplatTest, BorderCellReachesTheNeighbourWithinItsBlurRadius)
{
  // Cell x = 17 is the second column of patch 1: only a blur of 1 reaches
  // patch 0, whose last mask texel already reads cell 16.
  PaintType(*pTerrain, 17, 5, 18, 6, 1);
  PaintType(*pTerrain, 81, 5, 82, 6, 2); // the same spot of patch 5 for layer 2
  Make(3, {0, 0, 1});
  BuildAll();
  uint8_t mask[17 * 17];
  EXPECT_FALSE(pSplats->ComputeMask(0, 0, 1, mask, 17));
  ASSERT_TRUE(pSplats->ComputeMask(4, 0, 2, mask, 17));
  EXPECT_GT(mask[5 * 17 + 16], 0);
  EXPECT_EQ(mask[5 * 17 + 15], 0);
  EXPECT_TRUE(pSplats->HasMask(4, 0, 2));
  EXPECT_FALSE(pSplats->HasMask(0, 0, 1));
  // A radius above 1 is drawn as 1.
  Make(3, {0, 0, 2});
  ASSERT_TRUE(pSplats->ComputeMask(4, 0, 2, mask, 17));
  EXPECT_EQ(mask[5 * 17 + 15], 0);
}

TEST_F(SplatTest, AtlasTileDecodesToTheMaskInGreen)
{
  PaintType(*pTerrain, 16 + 3, 16 + 2, 16 + 11, 16 + 9, 1); // a block inside patch (1, 1), blurred
  Make(2, {0, 1});
  pSplats->BuildMasks(0, 0); // nothing of layer 1: no tile
  pSplats->BuildMasks(1, 1);
  ASSERT_EQ(pSplats->GetTile(0, 0, 1), -1);
  ASSERT_EQ(pSplats->GetTile(1, 1, 1), 0);
  uint8_t mask[17 * 17];
  ASSERT_TRUE(pSplats->ComputeMask(1, 1, 1, mask, 17));
  vd3d::D3DLOCKED_RECT locked;
  const vd3d::RECT rect = {0, 0, 20, 20};
  ASSERT_EQ(pSplats->GetAtlas(0)->LockRect(0, &locked, &rect, 0), vd3d::S_OK);
  for (int32_t by = 0; by < 5; ++by)
    for (int32_t bx = 0; bx < 5; ++bx) {
      uint8_t rgba[64];
      squish::Decompress(rgba, static_cast<uint8_t*>(locked.pBits) + by * locked.Pitch + bx * 8, squish::kDxt1);
      for (int32_t i = 0; i < 16; ++i) {
        const int32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
        if (x <= 16 && y <= 16) { // texels beyond the mask hold scratch data
          EXPECT_NEAR(rgba[4 * i + 1], mask[y * 17 + x], 48) << x << "," << y;
        }
      }
    }
  pSplats->GetAtlas(0)->UnlockRect(0);
  EXPECT_GT(mask[5 * 17 + 7], 200);
  EXPECT_EQ(mask[0], 0);
}

TEST_F(SplatTest, TileNumbersFillAnAtlasBeforeTheNextOpens)
{
  Make(12, std::vector<int32_t>(12, 0));
  EXPECT_EQ(pSplats->GetTileSize(), 20);
  EXPECT_EQ(pSplats->GetTilesPerAtlas(), 2601);
  int32_t n = 0;
  for (int32_t l = 1; l < 12 && n < 2602; ++l)
    for (int32_t r = 0; r < 16 && n < 2602; ++r)
      for (int32_t c = 0; c < 16 && n < 2602; ++c, ++n) {
        EXPECT_EQ(pSplats->AllocateTile(c, r, l), n);
        if (n == 2600) {
          EXPECT_EQ(pSplats->GetAtlasCount(), 1);
        }
      }
  EXPECT_EQ(pSplats->GetAtlasCount(), 2);
  float map[4];
  // Tile 2601 is the first of atlas 1, at its origin.
  const int32_t l = 1 + 2601 / 256, k = 2601 % 256;
  EXPECT_EQ(pSplats->GetMaskMapping(k % 16, k / 16, l, map), pSplats->GetAtlas(1));
  EXPECT_FLOAT_EQ(map[0], 0.5f / 1024.0f);
  EXPECT_FLOAT_EQ(map[2], 16.0f / 1024.0f);
}

} // namespace
} // namespace Vistra
