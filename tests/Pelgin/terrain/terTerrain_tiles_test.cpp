// The placement code's point tests: bounds, land passability of pass cells
// and the nearest height sample, at the map's edges and beyond.
#include "Pelgin/terrain/terTerrain.h"

#include <gtest/gtest.h>

namespace {

using Corvel::Point;
using Pelgin::Terrain;

} // namespace

TEST(TerrainPoints, BoundsPassCellsAndNearestSamples)
{
  Terrain t;
  EXPECT_FALSE(t.IsLandPassableAt(Point(0, 0, 0))) << "no grids yet";
  EXPECT_EQ(t.SampleTileU16(Point(0, 0, 0)), 0);
  ASSERT_TRUE(t.Init(17, 33)); // 4800 x 9600 units
  for (int32_t i = 0; i < 17 * 33; ++i)
    t.m_pHeightMap[i] = uint16_t(i);
  t.m_pLandPassMap->SetBit(2, 1, false);

  const struct
  {
    Point p;
    bool bInBounds, bPassable;
    uint16_t uSample;
  } cases[] = {
      {Point(0, 0, 0), true, true, 0},
      {Point(149, 0, 0), true, true, 0},
      {Point(150, 0, 0), true, true, 1},             // nearer the next vertex
      {Point(150, 75, 0), true, false, 1},            // pass cell (2, 1)
      {Point(224, 149, 0), true, false, 1},
      {Point(225, 149, 0), true, true, 1},            // pass cell (3, 1)
      {Point(4799, 9599, 0), true, true, 17 * 32 - 2}, // clamped inside: last tile's corner
      {Point(4800, 100, 0), false, false, 15},        // first pass cell past the width
      {Point(100, 9600, 0), false, false, 17 * 31},
      {Point(-1, 10, 0), false, true, 0},             // -1 / 75 truncates to cell 0
      {Point(-75, 10, 0), false, false, 0},
      {Point(0x7fffffff, -0x7fffffff, 0), false, false, 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.IsInBounds(c.p), c.bInBounds) << c.p.x << "," << c.p.y;
    EXPECT_EQ(t.IsLandPassableAt(c.p), c.bPassable) << c.p.x << "," << c.p.y;
    EXPECT_EQ(t.SampleTileU16(c.p), c.uSample) << c.p.x << "," << c.p.y;
  }
}

TEST(TerrainPoints, RoadBitsAndTypesUnderAPoint)
{
  Terrain t;
  EXPECT_FALSE(t.IsRoadAt(Point(10, 10, 0))) << "no grids yet";
  EXPECT_EQ(t.GetTypeAt(Point(10, 10, 0)), 0);
  ASSERT_TRUE(t.Init(17, 33)); // 16 x 32 type tiles
  for (int32_t i = 0; i < 16 * 32; ++i)
    t.m_pTypeMap[i] = uint8_t(i % 251);
  t.m_pRoadMap->SetBit(3, 1, true);
  EXPECT_TRUE(t.IsRoadAt(Point(225, 75, 0)));
  EXPECT_FALSE(t.IsRoadAt(Point(224, 75, 0)));
  EXPECT_FALSE(t.IsRoadAt(Point(-80, 75, 0)));
  EXPECT_FALSE(t.IsRoadAt(Point(100000, 75, 0))) << "off the grid, not read";

  const struct
  {
    Point p;
    uint8_t uType;
  } cases[] = {
      {Point(0, 0, 0), 0},       {Point(299, 0, 0), 0},        {Point(300, 0, 0), 1},
      {Point(300, 300, 0), 17},  {Point(-500, 300, 0), 16},    {Point(99999, -4, 0), 15},
      {Point(4799, 9599, 0), uint8_t((31 * 16 + 15) % 251)},   {Point(5000, 99999, 0), uint8_t((31 * 16 + 15) % 251)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(t.GetTypeAt(c.p), c.uType) << c.p.x << "," << c.p.y;
}
