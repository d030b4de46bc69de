// The camera: its matrices, world points to the screen and back, and the
// view from another eye.
#include "Vistra/frame/frCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPersist.h"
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

TEST(Transform, MatrixRoundTripTakesTheScaleOut)
{
  Vistra::Transform t;
  t.LookAt({3, 4, 0}, {0, 0, 0}, {0, 0, 1});
  t.position = {7, 8, 9};
  t.fScale = 2.0f;
  Corvel::Mat4F m = t.ToMatrix();
  EXPECT_FLOAT_EQ(m.m[2][0], 2.0f * 0.6f);
  EXPECT_EQ(m.m[3][2], 9.0f);
  EXPECT_EQ(m.m[3][3], 1.0f);
  EXPECT_FLOAT_EQ(t.ToMatrix(true).m[2][0], 0.6f);
  Vistra::Transform back;
  back.FromMatrix(m);
  EXPECT_FLOAT_EQ(back.fScale, 2.0f);
  EXPECT_FLOAT_EQ(back.forward.x, 0.6f);
  EXPECT_EQ(back.position.y, 8.0f);
}

TEST(Transform, FromMatrixCopiesNearlyUnitRows)
{
  struct Case
  {
    float fLength, fScale, fRowFactor;
  } cases[] = {{1.000005f, 1.000005f, 1.0f}, {2.0f, 2.0f, 0.5f}, {0.5f, 0.5f, 2.0f}};
  for (const Case& c : cases) {
    Corvel::Mat4F m = Corvel::Mat4Identity();
    m.m[0][0] = c.fLength;
    m.m[1][1] = 0.3f;
    Vistra::Transform t;
    t.FromMatrix(m);
    EXPECT_FLOAT_EQ(t.fScale, c.fScale) << c.fLength;
    EXPECT_EQ(t.right.x, c.fLength * c.fRowFactor) << c.fLength;
    EXPECT_EQ(t.up.y, 0.3f * c.fRowFactor) << c.fLength;
  }
}

// Reads floats from a list and fails once the list runs out.
class FloatSource : public Corvel::IPersistStream
{
public:
  std::vector<float> values;
  size_t uNext = 0;
  Corvel::ErrorCategory PersistFloat(float& f) override
  {
    if (uNext >= values.size()) {
      ++uNext;
      return "Read past end";
    }
    f = values[uNext++];
    return nullptr;
  }
  Corvel::ErrorCategory PersistObject(Corvel::IPersistent*&) override { return nullptr; }
  Corvel::ErrorCategory PersistInt(int32_t&) override { return nullptr; }
  Corvel::ErrorCategory PersistShort(int16_t&) override { return nullptr; }
  Corvel::ErrorCategory PersistChar(int8_t&) override { return nullptr; }
  Corvel::ErrorCategory PersistUInt(uint32_t&) override { return nullptr; }
  Corvel::ErrorCategory PersistUShort(uint16_t&) override { return nullptr; }
  Corvel::ErrorCategory PersistUChar(uint8_t&) override { return nullptr; }
  Corvel::ErrorCategory PersistBool(bool&) override { return nullptr; }
  Corvel::ErrorCategory PersistBytes(void*, uint32_t) override { return nullptr; }
  Corvel::ErrorCategory Checkpoint(const char*) override { return nullptr; }
  int32_t FindObjectIndex(Corvel::IPersistent*) override { return 0; }
  Corvel::IPersistent* GetObjectAt(uint32_t) override { return nullptr; }
  void AddObject(Corvel::IPersistent*) override {}
  int IsWriting() override { return 0; }
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  int32_t GetRefCount() const override { return 1; }
};

TEST(Transform, PersistsRowsPositionAndScaleAndStopsAtAFailedGroup)
{
  FloatSource whole;
  whole.values = {0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 6, 7, 2};
  Vistra::Transform t;
  EXPECT_EQ(t.Persist(&whole), nullptr);
  EXPECT_EQ(t.up.x, -1.0f);
  EXPECT_EQ(t.position.z, 7.0f);
  EXPECT_EQ(t.fScale, 2.0f);
  // The data ends at the position: its group fails and the scale is not read.
  FloatSource cut;
  cut.values = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  Vistra::Transform u;
  EXPECT_NE(u.Persist(&cut), nullptr);
  EXPECT_EQ(u.forward.z, 1.0f);
  EXPECT_EQ(cut.uNext, 12u);
  EXPECT_EQ(u.fScale, 1.0f);
}

TEST(Camera, AspectFollowsTheViewportAndTheTargets)
{
  Vistra::Camera camera = NorthCamera();
  const Corvel::Box empty({0, 0, 0}, {0, 0, 0}), half({0, 0, 0}, {400, 600, 0}), inverted({10, 10, 0}, {0, 0, 0});
  Vistra::AspectTargets same{800, 600, 800, 600}, squashed{800, 600, 400, 600};
  struct Case
  {
    const Corvel::Box& box;
    Vistra::AspectTargets targets;
    float fAspect;
  } cases[] = {
    {empty, same, 800.0f / 600.0f},
    {inverted, same, 800.0f / 600.0f},
    {half, same, 400.0f / 600.0f},
    // The back buffer is twice as wide, in proportion, as the scene target.
    {half, squashed, 2.0f * 400.0f / 600.0f},
    // No back buffer: the viewport's own proportion, and an empty one keeps the aspect.
    {half, {}, 400.0f / 600.0f},
    {empty, {}, 0.25f},
  };
  for (const Case& c : cases) {
    camera.m_fAspect = 0.25f;
    camera.UpdateAspect(c.box, c.targets);
    EXPECT_FLOAT_EQ(camera.m_fAspect, c.fAspect);
    EXPECT_FLOAT_EQ(camera.m_fFovX, 2.0f * std::atan(std::tan(camera.m_fFovY * 0.5f) * c.fAspect));
  }
}

TEST(Camera, OwnPositionIsNotOnTheClientArea)
{
  Vistra::Camera camera = NorthCamera();
  int32_t nX = 5, nY = 6;
  // The eye, 10 m south of the origin, in world units.
  EXPECT_FALSE(camera.GameToScreen({0, -1000, 0}, nX, nY));
  EXPECT_EQ(nX, 5);
}

} // namespace
