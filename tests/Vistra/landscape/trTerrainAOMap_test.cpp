// The terrain ambient-occlusion map: spot shape, overlaps, partial updates,
// the resolution setting releasing and rebuilding the map, and which
// world boxes it holds occlusion for.
#include <gtest/gtest.h>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/landscape/trTerrainAOMap.h"
#include "Vistra/render/reNullBufferFixture.h"
#include "common/testTerrainGrid.h"

namespace Vistra {
namespace {

namespace Var = Pelgin::Var::vistra;

// 100 world units per texel: R = 256 over W = 25,600.
constexpr int32_t kR = 256, kW = 25600;

TEST(TerrainAOSpot, CentreIsFullAndFallsLinearlyWithinTheFootprint)
{
  std::vector<float> tile(64 * 64, 0.0f);
  const AOOccluder o{3200, 3200, -1000, -1000, 1000, 1000}; // 20 × 20 texels, radius 14.14
  StampAOSpot(tile.data(), 0, 0, kR, kW, o);
  EXPECT_FLOAT_EQ(tile[32 * 64 + 32], 1.0f);
  EXPECT_NEAR(tile[32 * 64 + 39], 1.0f - 7.0f / 14.142f, 1e-3f);
  EXPECT_NEAR(tile[42 * 64 + 42], 0.0f, 1e-3f); // the box corner lies on the radius
  EXPECT_EQ(tile[32 * 64 + 43], 0.0f);          // outside the box
  EXPECT_EQ(tile[32 * 64 + 21], 0.0f);
  // A second spot overlapping keeps the larger value.
  StampAOSpot(tile.data(), 0, 0, kR, kW, {3800, 3200, -1000, -1000, 1000, 1000});
  EXPECT_FLOAT_EQ(tile[32 * 64 + 38], 1.0f);
  EXPECT_NEAR(tile[32 * 64 + 35], 1.0f - 3.0f / 14.142f, 1e-3f);
  EXPECT_FLOAT_EQ(tile[32 * 64 + 32], 1.0f);
}

TEST(TerrainAOSpot, DiagonalIsExactBeyondThirtyTwoBits)
{
  EXPECT_EQ(FootprintDiagonal(3, 4), 5);
  EXPECT_EQ(FootprintDiagonal(3000000000LL, 4000000000LL), 5000000000LL);
  EXPECT_EQ(FootprintDiagonal(0, 0), 0);
}

struct AOMapTest : ::Vistra::Test::NullBufferFixture
{
  ::Vistra::Test::VarGuard vars;
  std::vector<AOOccluder> objects;
  int32_t nQueries = 0;
  AOOccluderQuery query = [this](const Corvel::Box& box, std::vector<AOOccluder>& out) {
    ++nQueries;
    for (const AOOccluder& o : objects)
      if (o.x >= box.min.x && o.x <= box.max.x && o.y >= box.min.y && o.y <= box.max.y)
        out.push_back(o);
  };

  uint8_t Texel(TerrainAOMap& map, int32_t x, int32_t y)
  {
    vd3d::D3DLOCKED_RECT locked;
    const vd3d::RECT rect = {x, y, x + 1, y + 1};
    EXPECT_EQ(map.GetTexture()->LockRect(0, &locked, &rect, 0), vd3d::S_OK);
    const uint8_t v = *static_cast<uint8_t*>(locked.pBits);
    map.GetTexture()->UnlockRect(0);
    return v;
  }
};

TEST_F(AOMapTest, SettingZeroDropsTheMapAndBackRebuildsItWhole)
{
  vars.Set(Var::TerrainAORes, kR);
  objects.push_back({3200, 3200, -1000, -1000, 1000, 1000});
  TerrainAOMap map;
  map.Update(false, Corvel::Box(), kW, query);
  ASSERT_TRUE(map.HasMap());
  EXPECT_EQ(map.GetTilesWritten(), 16); // the whole 4 × 4 tiles
  EXPECT_EQ(Texel(map, 32, 32), 0x80u);
  EXPECT_EQ(Texel(map, 39, 32), 0x40u);
  // A changed box touches only its tiles.
  objects.push_back({20000, 20000, -500, -500, 500, 500});
  map.Update(true, Corvel::Box({19500, 19500, 0}, {20500, 20500, 0}), kW, query);
  EXPECT_EQ(map.GetTilesWritten(), 17);
  EXPECT_EQ(Texel(map, 200, 200), 0x80u);
  map.Update(false, Corvel::Box(), kW, query);
  EXPECT_EQ(map.GetTilesWritten(), 17);
  vars.Set(Var::TerrainAORes, 0);
  map.Update(false, Corvel::Box(), kW, query);
  EXPECT_FALSE(map.HasMap());
  vars.Set(Var::TerrainAORes, kR);
  map.Update(false, Corvel::Box(), kW, query);
  ASSERT_TRUE(map.HasMap());
  EXPECT_EQ(map.GetTilesWritten(), 33);
  EXPECT_EQ(Texel(map, 200, 200), 0x80u);
}

// A box is reached when any texel within one of it holds occlusion: a
// filtered read at its edge takes the texel beside it.
TEST_F(AOMapTest, ReachesTheBoxesWhoseReadsTakeAnOccludedTexel)
{
  vars.Set(Var::TerrainAORes, kR);
  TerrainAOMap map;
  EXPECT_FALSE(map.Reaches(Corvel::Box({0, 0, 0}, {kW, kW, 0}))) << "no map";
  objects.push_back({3200, 3200, -1000, -1000, 1000, 1000}); // texels 22..42 of tile (0, 0)
  map.Update(false, Corvel::Box(), kW, query);
  ASSERT_TRUE(map.HasMap());
  struct Case
  {
    int32_t x0, y0, x1, y1;
    bool bReached;
  };
  const Case cases[] = {
      {0, 0, 6400, 6400, true},             // the tile itself
      {6400, 6400, 12800, 12800, true},     // texel 64's reads take texel 63 of the tile
      {6500, 0, 12800, 6400, false},        // texel 65's reach no further than 64
      {12800, 0, 25600, 25600, false},      // tiles that hold nothing
      {-5000, 20000, 30000, 40000, false},  // clamped to the map's edge tiles
      {-5000, -5000, 100, 100, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(map.Reaches(Corvel::Box({c.x0, c.y0, 0}, {c.x1, c.y1, 0})), c.bReached)
        << c.x0 << "," << c.y0 << " .. " << c.x1 << "," << c.y1;
  // Moving the object away empties its tile again.
  objects.clear();
  map.Update(true, Corvel::Box({2000, 2000, 0}, {4400, 4400, 0}), kW, query);
  EXPECT_FALSE(map.Reaches(Corvel::Box({0, 0, 0}, {kW, kW, 0})));
  vars.Set(Var::TerrainAORes, 0);
  map.Update(false, Corvel::Box(), kW, query);
  EXPECT_FALSE(map.Reaches(Corvel::Box({0, 0, 0}, {kW, kW, 0})));
}

} // namespace
} // namespace Vistra
