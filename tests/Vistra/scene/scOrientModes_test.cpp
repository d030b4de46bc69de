// Class orientation modes: upright toward the camera, flat toward it, and
// lying on the terrain with the normal looked up inside the map.
#include "Vistra/scene/scOrientModes.h"

#include <gtest/gtest.h>

#include <vector>

#include "Vistra/queue/rqRenderObj.h"

namespace {

using namespace Vistra;

void ExpectRow(const float* pRow, float x, float y, float z)
{
  EXPECT_NEAR(x, pRow[0], 1e-5f);
  EXPECT_NEAR(y, pRow[1], 1e-5f);
  EXPECT_NEAR(z, pRow[2], 1e-5f);
}

ObjectTransform At(float x, float y, float z)
{
  ObjectTransform t;
  t.T[0] = x, t.T[1] = y, t.T[2] = z;
  return t;
}

TEST(OrientModes, Names)
{
  EXPECT_EQ(OrientMode::kTerrain, OrientModeFromName("terrain"));
  EXPECT_EQ(OrientMode::kFacing, OrientModeFromName("facing"));
  EXPECT_EQ(OrientMode::kFacingVertical, OrientModeFromName("facing_vertical"));
  EXPECT_EQ(OrientMode::kNone, OrientModeFromName("Facing"));
  EXPECT_EQ(OrientMode::kNone, OrientModeFromName(nullptr));
}

TEST(OrientModes, FacingVerticalTurnsTowardTheEyeOrAlongTheViewBelowIt)
{
  OrientInputs in;
  in.viewDir = {0, 0.6f, -0.8f};
  // Off to the side: row 0 points horizontally at the eye.
  in.eye = {13, 0, 20};
  ObjectTransform t = At(10, 0, 0);
  ApplyOrientMode(OrientMode::kFacingVertical, t, in);
  ExpectRow(t.X, 1, 0, 0);
  ExpectRow(t.Y, 0, 1, 0);
  ExpectRow(t.Z, 0, 0, 1);
  // 5 cm beside the eye's foot: the view direction decides, not the eye.
  in.eye = {10.05f, 0, 20};
  t = At(10, 0, 0);
  ApplyOrientMode(OrientMode::kFacingVertical, t, in);
  ExpectRow(t.X, 0, -1, 0);
  ExpectRow(t.Y, 1, 0, 0);
  ExpectRow(t.Z, 0, 0, 1);
}

TEST(OrientModes, FacingLiesAgainstTheViewDirection)
{
  OrientInputs in;
  in.viewDir = {1, 0, 0};
  ObjectTransform t = At(0, 0, 0);
  ApplyOrientMode(OrientMode::kFacing, t, in);
  ExpectRow(t.X, -1, 0, 0);
  ExpectRow(t.Y, 0, -1, 0);
  ExpectRow(t.Z, 0, 0, 1);
}

TEST(OrientModes, TerrainLooksUpTheClampedCell)
{
  std::vector<std::pair<int32_t, int32_t>> asked;
  OrientInputs in;
  in.nTerrainWidth = 4800, in.nTerrainHeight = 2400;
  in.terrainNormal = [&](int32_t x, int32_t y) {
    asked.emplace_back(x, y);
    return Corvel::Vec3F{0, 0, 2};
  };
  struct Case
  {
    float x, y;
    int32_t nCellX, nCellY;
  } cases[] = {{-5, 10, 0, 1000}, {60, 30, 4799, 2399}, {12.345f, 0, 1234, 0}};
  for (const Case& c : cases) {
    ObjectTransform t = At(c.x, c.y, 0);
    ApplyOrientMode(OrientMode::kTerrain, t, in);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(c.nCellX, asked.back().first) << c.x;
    EXPECT_EQ(c.nCellY, asked.back().second) << c.y;
    ExpectRow(t.X, 1, 0, 0);
    ExpectRow(t.Y, 0, 1, 0);
    ExpectRow(t.Z, 0, 0, 1); // the normal, normalised
  }
}

} // namespace
