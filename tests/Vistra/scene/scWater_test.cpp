// Water on the scene side: the mirrored view against the main one, the
// level a view sees of the stand-in quad, and the lake found on a terrain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/scene/scWater.h"

namespace {

using namespace Vistra;
using Corvel::Vec3F;
using Corvel::Vec4F;

SceneView WaterMainView(float fOffsetX = 0.0f)
{
  SceneView m;
  m.camera.m_fAspect = 16.0f / 9.0f;
  m.camera.m_fOffsetX = fOffsetX;
  m.camera.m_Transform.LookAt({40.0f, 60.0f, 3.0f}, {30.0f, 0.0f, 25.0f}, {0.0f, 0.0f, 1.0f});
  m.camera.UpdateMatrices();
  m.view = m.camera.m_View;
  m.proj = m.camera.m_Projection;
  m.volume.BuildFrustum(m.camera);
  m.cullVolume = m.volume;
  return m;
}

Vec4F ToClip(const Vec3F& p, const SceneView& v)
{
  Vec4F c = Corvel::Vec4Transform({p.x, p.y, p.z, 1.0f}, Corvel::Mat4Multiply(v.view, v.proj));
  return {c.x / c.w, c.y / c.w, c.z / c.w, c.w};
}

// What the reflection view shows at a point is what the main camera sees
// at the point's mirror image in z = level + 0.5.
TEST(SceneWater, ReflectionViewSeesTheMirroredWorld)
{
  const float fLevel = 3.0f;
  SceneView M = WaterMainView(), R;
  SetupReflectionView(R, M, fLevel, 0.0f);
  EXPECT_FLOAT_EQ(R.cameraPos.z, 2.0f * fLevel + 1.0f - 25.0f);
  EXPECT_FLOAT_EQ(R.eye.z, 25.0f) << "the eye stays the main camera's";
  EXPECT_FLOAT_EQ(R.camera.m_Transform.forward.z, -M.camera.m_Transform.forward.z);
  for (const Vec3F& p : {Vec3F{30.0f, 50.0f, 8.0f}, Vec3F{45.0f, 70.0f, 3.5f}, Vec3F{20.0f, 40.0f, 0.0f}}) {
    const Vec4F r = ToClip(p, R), m = ToClip({p.x, p.y, 2.0f * (fLevel + 0.5f) - p.z}, M);
    EXPECT_NEAR(r.x, m.x, 1e-4f);
    EXPECT_NEAR(r.y, m.y, 1e-4f);
    EXPECT_NEAR(r.z, m.z, 1e-4f);
  }
  // The clip plane keeps what lies above the mirror plane, in R's clip space.
  for (float z : {9.0f, 3.6f, 3.4f, -2.0f}) {
    Vec4F c = Corvel::Vec4Transform({35.0f, 55.0f, z, 1.0f}, Corvel::Mat4Multiply(R.view, R.proj));
    float side = R.clipPlane[0] * c.x + R.clipPlane[1] * c.y + R.clipPlane[2] * c.z + R.clipPlane[3] * c.w;
    EXPECT_EQ(side > 0.0f, z > fLevel + 0.5f) << z;
  }
  // The mirrored frustum keeps a tower the water reflects.
  EXPECT_EQ(R.cullVolume.TestSphere({30.0f, 50.0f, 8.0f}, 1.0f), 0u);
  EXPECT_EQ(R.cullVolume.TestSphere({30.0f, -40.0f, 8.0f}, 1.0f), ClipVolume::Outside) << "behind the camera";
}

TEST(SceneWater, ReflectionProjectionTakesTheCameraOffsetsBackOut)
{
  SceneView M = WaterMainView(0.25f), R;
  SetupReflectionView(R, M, 0.0f, 0.0f);
  const Corvel::Mat4F expected =
      Corvel::Mat4Multiply(M.proj, Corvel::Mat4Translation(-0.25f, 0.0f, 0.0f));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_FLOAT_EQ(R.proj.m[r][c], expected.m[r][c]);
}

TEST(SceneWater, QuadLevelOnlyWhereTheViewSeesIt)
{
  WaterQuad quad(nullptr); // no effects: it only answers levels
  const SceneView M = WaterMainView();
  struct Case
  {
    WaterArea area;
    float fExpected;
  } const cases[] = {
      {{20.0f, 30.0f, 50.0f, 60.0f, 3.0f}, 3.0f}, // in front of the camera
      {{20.0f, -90.0f, 50.0f, -60.0f, 3.0f}, 0.0f}, // behind it
      {{20.0f, 30.0f, 20.0f, 60.0f, 3.0f}, 0.0f},   // no area
      {{20.0f, 30.0f, 50.0f, 60.0f, 0.0f}, 0.0f},   // level 0: no water
  };
  for (const Case& c : cases) {
    quad.SetArea(c.area);
    EXPECT_EQ(quad.VisibleLevel(M.cullVolume), c.fExpected) << c.area.fMinY << " " << c.area.fLevel;
  }
}

TEST(SceneWater, LakeAreaCoversTheWetSamplesAtTheHighestLevel)
{
  Pelgin::Terrain t;
  ASSERT_TRUE(t.Init(33, 33)); // 9600 units a side, water tiles of 1200
  const int32_t nHeights = t.m_nHeightMapWidth * t.m_nHeightMapHeight;
  std::fill_n(t.m_pHeightMap, nHeights, uint16_t(1000));
  std::fill_n(t.m_pVisHeightMap, nHeights, uint16_t(1000));
  std::fill_n(t.m_pWaterMap, t.m_nWaterMapWidth * t.m_nWaterMapHeight, uint16_t(0));
  EXPECT_TRUE(FindWaterArea(t, 9600, 9600).IsEmpty()) << "dry";
  t.m_pWaterMap[4 * t.m_nWaterMapWidth + 3] = 1500; // a pond around (3600, 4800)
  WaterArea a = FindWaterArea(t, 9600, 9600);
  ASSERT_FALSE(a.IsEmpty());
  EXPECT_LT(a.fMinX, 36.0f);
  EXPECT_GT(a.fMaxX, 36.0f);
  EXPECT_LT(a.fMinY, 48.0f);
  EXPECT_GT(a.fMaxY, 48.0f);
  EXPECT_LT(a.fMaxX - a.fMinX, 30.0f) << "not the whole map";
  EXPECT_GT(a.fLevel, 10.0f);
  EXPECT_LE(a.fLevel, 15.0f);
  // Water under the ground is no lake.
  std::fill_n(t.m_pVisHeightMap, nHeights, uint16_t(2000));
  std::fill_n(t.m_pHeightMap, nHeights, uint16_t(2000));
  EXPECT_TRUE(FindWaterArea(t, 9600, 9600).IsEmpty());
  EXPECT_TRUE(FindWaterArea(t, 0, 9600).IsEmpty());
}

} // namespace
