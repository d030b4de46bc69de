// The volume-light bake in the frame, on the null device: the bake matrix
// puts cells where the light's unit box says, the camera looks along each
// face, and the frame start makes the textures of a sized light, reads its
// files once and starts a waiting bake at the light's box.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Vistra/device/vdTestDevice.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/scene/scVolumeLightHooks.h"

namespace Vistra {
namespace {

struct NoWaitSettings final : IVolumeBakeSettings
{
  int32_t GetInt(const char*) const override { return 0; }
  void SetInt(const char*, int32_t) override {}
};

void ExpectNear(const Corvel::Vec3F& a, const Corvel::Vec3F& b)
{
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(VolumeLightHooks, CellsLandInTheLightsUnitBox)
{
  // A light box 4 m wide (x), 2 m deep (y), 3 m high (z) standing at (10, 20, 5).
  const Corvel::Mat4F world = Corvel::Mat4Multiply(Corvel::Mat4Scaling(2.0f, 1.0f, 3.0f), Corvel::Mat4Translation(10.0f, 20.0f, 5.0f));
  const VolumeLightDims d{2, 4, 3};
  const Corvel::Mat4F bake = VolumeLightBakeMatrix(world, d);
  struct Case
  {
    int32_t x, y, z;
    Corvel::Vec3F unit; // ((2x + 1)/X - 1, (2y + 1)/Y - 1, (2z + 1)/(2Z))
  } cases[] = {{0, 0, 0, {-0.5f, -0.75f, 1.0f / 6.0f}}, {1, 3, 2, {0.5f, 0.75f, 5.0f / 6.0f}}, {1, 1, 1, {0.5f, -0.25f, 0.5f}}};
  for (const Case& c : cases)
    ExpectNear(VolumeLightCellCentre(bake, d, c.x, c.y, c.z),
               {10.0f + 2.0f * c.unit.x, 20.0f + c.unit.y, 5.0f + 3.0f * c.unit.z});
}

TEST(VolumeLightHooks, TheCameraLooksAlongEachFace)
{
  for (int32_t f = 0; f < kVolumeLightFaces; ++f) {
    Camera camera;
    PlaceVolumeLightCamera(camera, {1.0f, 2.0f, 3.0f}, f, 100.0f);
    float look[3];
    VolumeLightFaceLook(f, look);
    // A point one metre ahead projects to the centre of the square view.
    const Corvel::Vec4F p = Corvel::Vec4Transform({1.0f + look[0] * 5.0f, 2.0f + look[1] * 5.0f, 3.0f + look[2] * 5.0f, 1.0f},
                                                 Corvel::Mat4Multiply(camera.m_View, camera.m_Projection));
    EXPECT_NEAR(p.x / p.w, 0.0f, 1e-4f) << "face " << f;
    EXPECT_NEAR(p.y / p.w, 0.0f, 1e-4f) << "face " << f;
    EXPECT_GT(p.w, 0.0f) << "face " << f;
    EXPECT_FLOAT_EQ(camera.m_fAspect, 1.0f);
    EXPECT_FLOAT_EQ(camera.m_fFarZ, 100.0f);
  }
}

TEST(VolumeLightHooks, FrameStartMakesTexturesOnceAndStartsTheBakeAtTheLight)
{
  vd3d::Test::DevicePtr device = vd3d::Test::MakeNull();
  NoWaitSettings settings;
  VolumeLightBaker baker(settings);
  VolumeLightFrameHooks hooks(baker);
  const int32_t n = baker.Allocate(7);
  int32_t nReads = 0;
  const auto read = [&nReads](const std::string&, std::vector<uint8_t>&) { return ++nReads, false; };
  const auto place = [](int32_t nSlot, VolumeLightFrameHooks::LightPlace& at) {
    if (nSlot != 7)
      return false;
    at.world = Corvel::Mat4Translation(50.0f, 60.0f, 0.0f);
    at.pos[0] = 5000;
    at.pos[1] = 6000;
    return true;
  };
  hooks.RenderStart(*device.pDevice, "maps/m", place, read);
  EXPECT_EQ(hooks.Faces(n).GetFace(0), nullptr) << "no size, no textures";
  ASSERT_TRUE(baker.SetDims(n, {2, 2, 1}));
  baker.Invalidate(n);
  hooks.RenderStart(*device.pDevice, "maps/m", place, read);
  EXPECT_NE(hooks.Faces(n).GetFace(5), nullptr);
  EXPECT_EQ(nReads, 6) << "one file per face";
  ASSERT_TRUE(baker.IsBaking());
  Camera camera;
  VolumeLightFrameHooks::BakeCell cell;
  ASSERT_TRUE(hooks.PlaceBakeCamera(camera, 100.0f, &cell));
  ExpectNear(camera.m_Transform.position, {49.5f, 59.5f, 0.5f}); // cell (0, 0, 0)
  EXPECT_EQ(cell.nRecord, n);
  EXPECT_EQ(cell.nFace, 0);
  // The same size again reloads nothing.
  EXPECT_FALSE(baker.SetDims(n, {2, 2, 1}));
  hooks.RenderStart(*device.pDevice, "maps/m", place, read);
  EXPECT_EQ(nReads, 6);
  // A released light's textures go at the next frame start.
  baker.Release(n);
  EXPECT_FALSE(hooks.PlaceBakeCamera(camera, 100.0f));
  hooks.RenderStart(*device.pDevice, "maps/m", place, read);
  EXPECT_EQ(hooks.Faces(n).GetFace(0), nullptr);
}

} // namespace
} // namespace Vistra
