// Terrain baking without a device: the whole-map first bake, one patch's
// rectangle through the tiles and the mips, averages, layer tiling and the
// patch mapping into a tile.
#include <gtest/gtest.h>

#include "Vistra/landscape/trTerrainBake.h"

namespace Vistra {
namespace {

uint16_t Rgb(int r, int g, int b) { return uint16_t((r << 11) | (g << 5) | b); }

TEST(TerrainBake, AverageRoundsEachChannel)
{
  EXPECT_EQ(AverageR5G6B5(Rgb(31, 63, 31), Rgb(31, 63, 31), Rgb(31, 63, 31), Rgb(31, 63, 31)), Rgb(31, 63, 31));
  EXPECT_EQ(AverageR5G6B5(Rgb(1, 1, 1), Rgb(1, 1, 1), 0, 0), Rgb(1, 1, 1)); // 0.5 rounds up
  EXPECT_EQ(AverageR5G6B5(Rgb(1, 1, 1), 0, 0, 0), 0);
  EXPECT_EQ(AverageR5G6B5(Rgb(10, 20, 30), Rgb(12, 22, 2), Rgb(10, 20, 30), Rgb(12, 22, 2)), Rgb(11, 21, 16));
}

TEST(TerrainBake, LayerTilingIsCappedAndPreDrawnLayersSpanTheMap)
{
  EXPECT_EQ(BakeLayerTiling(50.0f, false, 513, 513), (std::array<float, 2>{40.0f, 40.0f}));
  EXPECT_EQ(BakeLayerTiling(6.0f, false, 513, 513), (std::array<float, 2>{6.0f, 6.0f}));
  EXPECT_EQ(BakeLayerTiling(6.0f, true, 512, 256), (std::array<float, 2>{16.0f / 512.0f, 16.0f / 256.0f}));
}

TEST(TerrainBake, PatchMappingPlacesPatchesSideBySideInTheTile)
{
  // 32 patches a side: 64 texels, a quarter of the tile, 0.5 in clip space.
  const auto a = BakePatchMapping(4, 6, 4, 6, 0.0f, 0.0f, 32, 32);
  const auto b = BakePatchMapping(5, 6, 4, 6, 0.0f, 0.0f, 32, 32);
  EXPECT_FLOAT_EQ(a[2], 0.5f);
  EXPECT_FLOAT_EQ(a[3], -0.5f);
  EXPECT_FLOAT_EQ(a[0], -(1.0f + 1.0f / 256.0f));
  EXPECT_FLOAT_EQ(b[0] - a[0], 0.5f);
  EXPECT_FLOAT_EQ(a[1], 1.0f + 1.0f / 256.0f);
}

struct TerrainBakeRun : ::testing::Test
{
  // A 32 × 32-patch map: 48 m patches, 64 texels each.
  static constexpr int32_t kExtent = 32 * 4800;
  TerrainBaker baker;
  std::vector<std::pair<int32_t, BakeRect>> uploads;
  uint16_t colour = Rgb(4, 8, 12);

  BakeRect Bake(const Corvel::Box& box)
  {
    uploads.clear();
    return baker.Bake(
        box, kExtent, kExtent,
        [this](int32_t, int32_t, int32_t, int32_t, std::vector<uint16_t>& out) { std::fill(out.begin(), out.end(), colour); },
        [this](int32_t k, const BakeRect& r, const std::vector<uint16_t>&) { uploads.emplace_back(k, r); });
  }
};

TEST_F(TerrainBakeRun, FirstBakeCoversTheWholeMapThenOnePatchRebakesItsRectangle)
{
  const Corvel::Box patch({5 * 4800, 7 * 4800, 0}, {6 * 4800, 8 * 4800, 0});
  EXPECT_EQ(Bake(patch), (BakeRect{0, 0, 2048, 2048}));
  EXPECT_EQ(baker.GetTilesDrawn(), 64);
  colour = Rgb(20, 40, 20);
  EXPECT_EQ(Bake(patch), (BakeRect{320, 448, 384, 512}));
  EXPECT_EQ(baker.GetTilesDrawn(), 65); // one tile pass
  ASSERT_EQ(uploads.size(), 10u);
  // Each level's rectangle rounded out to whole blocks; the patch's own
  // texels hold the new colour up to level 6, where it is one texel.
  EXPECT_EQ(uploads[0].second, (BakeRect{320, 448, 384, 512}));
  EXPECT_EQ(uploads[1].second, (BakeRect{160, 224, 192, 256}));
  EXPECT_EQ(uploads[5].second, (BakeRect{8, 12, 12, 16}));
  EXPECT_EQ(uploads[9].second, (BakeRect{0, 0, 4, 4}));
  for (int32_t k = 0; k <= 6; ++k) {
    const size_t w = size_t(2048 >> k);
    EXPECT_EQ(baker.Level(k)[size_t(448 >> k) * w + size_t(320 >> k)], colour) << k;
  }
  // Outside the patch the first bake stays, on every level.
  EXPECT_EQ(baker.Level(0)[size_t(448) * 2048 + 319], Rgb(4, 8, 12));
  EXPECT_EQ(baker.Level(9)[3], Rgb(4, 8, 12));
  EXPECT_NE(baker.Level(9)[0], Rgb(4, 8, 12));
  // An empty box bakes nothing; a requested whole map bakes everything.
  EXPECT_EQ(Bake(Corvel::Box()), BakeRect{});
  baker.RequestWholeMap();
  EXPECT_EQ(Bake(Corvel::Box()), (BakeRect{0, 0, 2048, 2048}));
}

TEST_F(TerrainBakeRun, MipTexelIsTheAverageOfTheLevelAbove)
{
  Bake(Corvel::Box());
  uint16_t n = 0;
  colour = 0;
  baker.Bake(Corvel::Box({0, 0, 0}, {4800, 4800, 0}), kExtent, kExtent,
             [&](int32_t, int32_t, int32_t, int32_t, std::vector<uint16_t>& out) {
               for (uint16_t& v : out)
                 v = uint16_t(n++ * 2654435761u >> 16);
             },
             {});
  for (int32_t k = 1; k < kBakeLevels; ++k) {
    const auto& a = baker.Level(k - 1);
    const auto& b = baker.Level(k);
    const size_t sw = size_t(2048 >> (k - 1));
    EXPECT_EQ(b[0], AverageR5G6B5(a[0], a[1], a[sw], a[sw + 1])) << k;
  }
}

} // namespace
} // namespace Vistra
