// Horizon water: border levels and sea beds, corners, the strip and the
// sheets' reach.
#include <gtest/gtest.h>

#include "Vistra/landscape/trHorizonWater.h"
#include "common/testTerrainGrid.h"

namespace Vistra {
namespace {

TEST(HorizonWater, LeftBorderWetOverSomeRowsGivesItsLastLevelAndLowestBed)
{
  auto pTerrain = ::Vistra::Test::MakeTerrain(65, 65, 2000);
  auto& t = *pTerrain;
  // Ground dips along the left border at rows 10 to 20; the water there
  // is flat at 15 m so every dipped sample lies under it.
  for (int32_t k = 10; k <= 20; ++k)
    ::Vistra::Test::SetHeights(t, 0, k, 1, k + 1, uint16_t(900 - 10 * k));
  ::Vistra::Test::SetWater(t, 0, 0, 1, t.m_nWaterMapHeight, 1500);
  const HorizonWaterLevels l = ComputeHorizonWaterLevels(t);
  EXPECT_EQ(l.water[1], 1500);
  EXPECT_EQ(l.seabed[1], 900 - 200); // row 20, the lowest
  EXPECT_EQ(l.water[0], 1500);       // corners beside it
  EXPECT_EQ(l.water[2], 1500);
  EXPECT_EQ(l.seabed[2], 700);
  for (int32_t r : {3, 4, 5, 6, 7}) {
    EXPECT_EQ(l.water[size_t(r)], 0) << r;
    EXPECT_EQ(l.seabed[size_t(r)], kHorizonNoSeabed) << r;
  }
  EXPECT_EQ(l.nHighest, 1500);
}

TEST(HorizonWater, WaterAtTheGroundsHeightIsDry)
{
  auto pTerrain = ::Vistra::Test::MakeTerrain(33, 33, 1000);
  ::Vistra::Test::SetWater(*pTerrain, 0, 0, pTerrain->m_nWaterMapWidth, pTerrain->m_nWaterMapHeight, 1000);
  const HorizonWaterLevels l = ComputeHorizonWaterLevels(*pTerrain);
  EXPECT_EQ(l.nHighest, 0);
}

TEST(HorizonWater, StripCoversTheUnitSquareAndSheetsReachTheRange)
{
  float strip[kHorizonStripVertices][2];
  BuildHorizonWaterStrip(strip);
  EXPECT_EQ(strip[0][0], 0.0f);
  EXPECT_FLOAT_EQ(strip[kHorizonStripVertices - 1][0], 1.0f);
  EXPECT_FLOAT_EQ(strip[kHorizonStripVertices - 1][1], 1.0f);
  // The joins repeat a vertex, so each column strip ends in a degenerate pair.
  EXPECT_EQ(strip[23][0], strip[22][0]);
  EXPECT_EQ(strip[23][1], strip[22][1]);
  // "vistra.HorizonWaterRange" 100000 (1000 m): the left sheet reaches 1000 m
  // before x = 0 along the whole edge; the bottom-right corner starts at the
  // map's far corner.
  const auto left = HorizonWorldOffset(1, 384.0f, 256.0f, 1000.0f);
  EXPECT_EQ(left, (std::array<float, 4>{-1000.0f, 256.0f, 0.0f, 0.0f}));
  const auto corner = HorizonWorldOffset(7, 384.0f, 256.0f, 1000.0f);
  EXPECT_EQ(corner, (std::array<float, 4>{1000.0f, 1000.0f, 384.0f, 256.0f}));
  EXPECT_EQ(HorizonWaterDefines(true, true, false, true), "|HORIZON|REFLECTION|FRESNEL|GAMMA565INPS");
}

} // namespace
} // namespace Vistra
