// The camera: its matrices, world points to the screen and back, and the
// view from another eye.
#include "Vistra/frame/frCamera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;

// A camera 10 m south of the origin at height 0, looking north, 90 degrees wide.
Vistra::Camera NorthCamera()
{
  Vistra::Camera camera;
  camera.Init();
  camera.m_fAspect = float(kWidth) / float(kHeight);
  camera.SetHorizontalFov(1.5707964f);
  camera.m_Transform.LookAt({0.0f, 0.0f, 0.0f}, {0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
  camera.UpdateMatrices();
  return camera;
}

TEST(Camera, ProjectsWorldPointsOntoTheScreen)
{
  Vistra::Camera camera = NorthCamera();
  int32_t nX = -1, nY = -1;
  ASSERT_TRUE(camera.GameToScreen({0, 0, 0}, kWidth, kHeight, nX, nY));
  EXPECT_EQ(nX, 400);
  EXPECT_EQ(nY, 300);
  // Looking north in the left-handed world, west lies on the right: 45
  // degrees west is the screen's right edge; up is up on screen.
  ASSERT_TRUE(camera.GameToScreen({-999, 0, 0}, kWidth, kHeight, nX, nY));
  EXPECT_EQ(nX, 799);
  ASSERT_TRUE(camera.GameToScreen({0, 0, 200}, kWidth, kHeight, nX, nY));
  EXPECT_LT(nY, 300);
  // Behind, on the camera plane, the eye itself, and nearer than the near plane.
  nX = nY = -7;
  EXPECT_FALSE(camera.GameToScreen({0, -2000, 0}, kWidth, kHeight, nX, nY));
  EXPECT_FALSE(camera.GameToScreen({500, -1000, 0}, kWidth, kHeight, nX, nY));
  EXPECT_FALSE(camera.GameToScreen({0, -1000, 0}, kWidth, kHeight, nX, nY));
  EXPECT_EQ(nX, -7);
  EXPECT_FALSE(camera.GameToScreen({0, -950, 0}, kWidth, kHeight, nX, nY));
  // Metres go to world units as trunc(v x 100 + 0.1).
  EXPECT_EQ(camera.GetEyePoint(), Corvel::Point(0, -999, 0));
}

TEST(Camera, UnprojectGoesBackAlongTheRay)
{
  Vistra::Camera camera = NorthCamera();
  Corvel::Vec3F centre = camera.Unproject(400, 300, kWidth, kHeight);
  EXPECT_NEAR(centre.x, 0.0f, 1e-3f);
  EXPECT_NEAR(centre.z, 0.0f, 1e-3f);
  EXPECT_GT(centre.y, -9.0f);
  // Any pixel unprojects onto a point that projects back onto it.
  Corvel::Vec3F corner = camera.Unproject(100, 50, kWidth, kHeight);
  int32_t nX = 0, nY = 0;
  ASSERT_TRUE(camera.GameToScreen(Vistra::ToWorldPoint(corner), kWidth, kHeight, nX, nY));
  EXPECT_NEAR(nX, 100, 2);
  EXPECT_NEAR(nY, 50, 2);
}

TEST(Camera, ProjectsFromAnotherEyeWithTheSameHeading)
{
  Vistra::Camera camera = NorthCamera();
  int32_t nX = 0, nY = 0;
  // From 10 m east of the camera a point 10 m east of the origin is straight ahead.
  ASSERT_TRUE(camera.GameToScreenFrom({1000, -1000, 0}, {1000, 0, 0}, kWidth, kHeight, nX, nY));
  EXPECT_EQ(nX, 400);
  EXPECT_EQ(nY, 300);
  EXPECT_FALSE(camera.GameToScreenFrom({0, 1000, 0}, {0, 0, 0}, kWidth, kHeight, nX, nY));
}

TEST(Camera, OffsetShiftsTheProjectionAndOrthoSwitches)
{
  Vistra::Camera camera = NorthCamera();
  camera.m_fOffsetX = 0.5f;
  camera.UpdateMatrices();
  int32_t nX = 0, nY = 0;
  ASSERT_TRUE(camera.GameToScreen({0, 0, 0}, kWidth, kHeight, nX, nY));
  EXPECT_EQ(nX, 600);
  camera.m_fOffsetX = 0.0f;
  Pelgin::Var::vistra::Ortho.Set(1);
  camera.UpdateMatrices();
  Pelgin::Var::vistra::Ortho.Set(0);
  // 5120 m wide: 100 m to the side moves 100 / 2560 of the half width.
  ASSERT_TRUE(camera.GameToScreen({-10000, 0, 0}, kWidth, kHeight, nX, nY));
  EXPECT_EQ(nX, 400 + int32_t(400.0f * 100.0f / 2560.0f));
}

TEST(Camera, WorldUnitsFromMetres)
{
  EXPECT_EQ(Vistra::ToWorldUnits(1.5f), 150);
  EXPECT_EQ(Vistra::ToWorldUnits(-0.5f), -49);
  EXPECT_EQ(Vistra::ToWorldUnits(NAN), 0);
  EXPECT_EQ(Vistra::ToWorldUnits(1e30f), INT32_MAX);
}

} // namespace
