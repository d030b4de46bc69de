// Terrain prefabs: records from base64 text, the rasteriser's coverage when
// turned, the two stamps into the type maps and the placement chance.
#include "Pelgin/mapgen/mgPrefab.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/grid/gridTestGrids.h"
#include "common/testMapGenWorld.h"

namespace {

using Pelgin::TerrainPrefab;
using PrefabPtr = std::unique_ptr<TerrainPrefab, void (*)(TerrainPrefab*)>;

PrefabPtr Make(const char* pText, int32_t w, int32_t h)
{
  return PrefabPtr(Pelgin::CreatePrefab(pText, Corvel::Point(w, h, 0)), &Pelgin::DestroyPrefab);
}

// A prefab whose byte (u, v) is 10 v + u, so a tile tells where it came from.
PrefabPtr Numbered(int32_t w, int32_t h)
{
  PrefabPtr prefab = Make("", w, h);
  for (int32_t v = 0; v < h; ++v)
    for (int32_t u = 0; u < w; ++u)
      prefab->m_pData[v * w + u] = uint8_t(10 * v + u);
  return prefab;
}

// Tile (x, y) -> byte of every tile the rasteriser visits on a 20 x 20 map.
std::map<std::pair<int32_t, int32_t>, int32_t> Cover(const TerrainPrefab& prefab, int32_t cx, int32_t cy,
                                                     int32_t nDegrees, int32_t nSide = 20)
{
  std::map<std::pair<int32_t, int32_t>, int32_t> tiles;
  Pelgin::RasterizePrefabGrid(prefab, cx, cy, nDegrees, nSide, nSide, [&](int32_t i, uint8_t uByte) {
    tiles[{i % nSide, i / nSide}] = uByte;
  });
  return tiles;
}

TEST(TerrainPrefab, BytesComeFromBase64TextAndMissingOnesAreZero)
{
  // "AAEC" is the bytes 0, 1, 2.
  PrefabPtr three = Make("AAEC", 3, 1), two = Make("AA\nEC", 2, 1), four = Make("AAEC", 4, 1);
  ASSERT_TRUE(three && two && four);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(three->m_pData), 3), std::string("\0\1\2", 3));
  EXPECT_EQ(three->m_nBytes, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(two->m_pData), 2), std::string("\0\1", 2));
  EXPECT_EQ(four->m_pData[3], 0);
  EXPECT_FALSE(Make("AAEC", 0, 1));
  EXPECT_FALSE(Make("AAEC", 3, -1));
  EXPECT_FALSE(Make("AAEC", Pelgin::kMaxPrefabSide + 1, 1));
}

TEST(TerrainPrefab, UnturnedPrefabCoversItsRectangleAroundTheCentre)
{
  PrefabPtr prefab = Numbered(4, 2);
  auto tiles = Cover(*prefab, 10, 10, 0);
  ASSERT_EQ(tiles.size(), 8u);
  for (int32_t v = 0; v < 2; ++v)
    for (int32_t u = 0; u < 4; ++u)
      EXPECT_EQ((tiles[{8 + u, 9 + v}]), 10 * v + u) << u << "," << v;
}

TEST(TerrainPrefab, QuarterTurnWritesOneColumnOfTheSecondRow)
{
  PrefabPtr prefab = Numbered(4, 2);
  auto tiles = Cover(*prefab, 10, 10, 90);
  ASSERT_EQ(tiles.size(), 4u);
  for (int32_t u = 0; u < 4; ++u)
    EXPECT_EQ((tiles[{10, 8 + u}]), 10 + u) << u;
}

TEST(TerrainPrefab, CoverageIsClippedToTheMap)
{
  PrefabPtr prefab = Numbered(4, 4);
  auto corner = Cover(*prefab, 0, 0, 0);
  ASSERT_EQ(corner.size(), 4u);
  EXPECT_EQ((corner[{0, 0}]), 22);
  auto far = Cover(*prefab, 20, 20, 45);
  for (const auto& [tile, uByte] : far)
    EXPECT_TRUE(tile.first < 20 && tile.second < 20);
  EXPECT_TRUE(Cover(*prefab, 40, 5, 0).empty());
}

TEST(TerrainPrefab, StampsWriteBothTypeMapsAsMaskAndSkipSay)
{
  Pelgin::Test::MapGenWorld world(17);
  Pelgin::Terrain& t = world.terrain;
  PrefabPtr prefab = Numbered(2, 1);  // bytes 0, 1
  // Centre (1500, 1500) is tile (5, 5); the prefab covers tiles (4, 5) and (5, 5).
  auto bits = GridTest::Make(Corvel::UInt1, 16);
  Pelgin::ApplyPrefabSkipping(t, *prefab, Corvel::Point(1500, 1500), 0, 0, bits.get());
  EXPECT_EQ(t.m_pTypeMap[5 * 16 + 4], 0);
  EXPECT_EQ(t.m_pTypeMap[5 * 16 + 5], 1);
  EXPECT_EQ(t.m_pVisTypeMap[5 * 16 + 5], 1);
  EXPECT_EQ(bits->Get(4, 5), 0.0f);
  EXPECT_EQ(bits->Get(5, 5), 1.0f);

  auto mask = GridTest::Make(Corvel::Float32, 16);
  mask->Set(4, 5, 3.0f);
  PrefabPtr sevens = Make("BwcH", 2, 1);
  Pelgin::ApplyPrefabWhereMask(t, *sevens, *mask, 3.0f, Corvel::Point(1500, 1500), 0);
  EXPECT_EQ(t.m_pTypeMap[5 * 16 + 4], 7);
  EXPECT_EQ(t.m_pTypeMap[5 * 16 + 5], 1);
}

TEST(TerrainPrefab, ChanceCountsTheCellAndItsRowAndColumnPartners)
{
  // Cells hold 1 where listed; (2, 2) pairs with column 3 and row 3, (3, 3)
  // with column 2 and row 2, and on a side of 5 row 4 pairs with row 0.
  struct Case
  {
    std::vector<std::pair<int32_t, int32_t>> ones;
    int32_t x, y, nChance;
  };
  const Case cases[] = {
      {{{2, 2}}, 2 * 300, 2 * 300, 50},
      {{{2, 2}, {3, 2}, {2, 3}}, 2 * 300 + 299, 2 * 300, 100},
      {{{3, 2}}, 2 * 300, 2 * 300, 25},
      {{{2, 3}}, 2 * 300, 2 * 300, 25},
      {{{2, 1}}, 2 * 300, 2 * 300, 0},
      {{{3, 3}, {3, 2}}, 3 * 300, 3 * 300, 75},
      {{{4, 0}}, 4 * 300, 4 * 300, 25},
      {{{2, 2}}, 5 * 300, 0, 0},
      {{{0, 0}}, -1, 0, 50},
  };
  for (const Case& c : cases) {
    auto grid = GridTest::Make(Corvel::Float32, 5);
    for (auto [x, y] : c.ones)
      grid->Set(x, y, 1.0f);
    EXPECT_EQ(Pelgin::PrefabGridChance(*grid, c.x, c.y, 1), c.nChance) << c.x << "," << c.y;
  }
}

} // namespace
