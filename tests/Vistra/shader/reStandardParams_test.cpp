// The standard parameter block: lazy matrices, derived vectors, the light
// projection kind and the wind springs.
#include <gtest/gtest.h>

#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/shader/reStandardParams.h"

using namespace Vistra;
using Corvel::Mat4F;

namespace {

void ExpectNear(const Mat4F& a, const Mat4F& b)
{
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4f) << r << "," << c;
}

TEST(StandardParams, DerivedMatricesFollowTheirSources)
{
  StandardParams p;
  Mat4F world = Corvel::Mat4Translation(1, 2, 3);
  Mat4F view = Corvel::Mat4LookAtLH({5, 6, 7}, {0, 0, 0}, {0, 0, 1});
  Mat4F proj = Corvel::Mat4PerspectiveFovLH(1.0f, 1.5f, 1.0f, 100.0f);
  p.SetMatrix(kMatView, view);
  p.SetMatrix(kMatProjection, proj);
  p.SetMatrix(kMatWorld, world);
  ExpectNear(p.GetMatrix(kMatWorldViewProjection), Corvel::Mat4Multiply(Corvel::Mat4Multiply(world, view), proj));

  // Read once: a second read gives the stored value without deriving again.
  p.Matrices[kMatWorldViewProjection].m[0][0] = 42.0f;
  EXPECT_EQ(p.GetMatrix(kMatWorldViewProjection).m[0][0], 42.0f);
  // A new World makes it stale again.
  p.SetMatrix(kMatWorld, Corvel::Mat4Identity());
  ExpectNear(p.GetMatrix(kMatWorldViewProjection), Corvel::Mat4Multiply(view, proj));

  Mat4F viewInverse;
  ASSERT_TRUE(Corvel::Mat4Inverse(view, viewInverse));
  ExpectNear(p.GetMatrix(kMatViewIT), viewInverse);
  Mat4F vpInverse;
  ASSERT_TRUE(Corvel::Mat4Inverse(Corvel::Mat4Multiply(view, proj), vpInverse));
  ExpectNear(p.GetMatrix(kMatViewProjectionInverse), vpInverse);
  ExpectNear(p.GetMatrix(kMatLightViewProjectionPersp), p.LightPerspMatrix);
}

TEST(StandardParams, LightProjectionKind)
{
  StandardParams p;
  EXPECT_EQ(p.LightProjectionKind, 1);
  p.SetMatrix(kMatLightProjection, Corvel::Mat4OrthoLH(10, 10, 1, 100));
  EXPECT_EQ(p.LightProjectionKind, 2);
  Mat4F singular = Corvel::Mat4Identity();
  singular.m[1][1] = 0.0f;
  p.SetMatrix(kMatLightProjection, singular);
  EXPECT_EQ(p.LightProjectionKind, 3);
}

TEST(StandardParams, DerivedVectors)
{
  StandardParams p;
  p.SetFloat(kScFogDensity, 2.0f);
  p.SetFloat(kScFogStart, 3.0f);
  p.SetFloat(kScFogStart2, 10.0f);
  p.SetFloat(kScFogEnd2, 10.0f);
  Corvel::Vec4F k = p.GetVector(kVecFogCoef);
  EXPECT_FLOAT_EQ(k.x, -1.2f);                // -(0.3 * 2^2)
  EXPECT_FLOAT_EQ(k.y, 500.0f * 9.0f * 1.2f); // 500 * 3^2 * a
  EXPECT_EQ(k.z, 0.0f);
  EXPECT_EQ(k.w, 1.0f);
  p.SetFloat(kScFogEnd2, 20.0f);
  k = p.GetVector(kVecFogCoef);
  EXPECT_FLOAT_EQ(k.z, -0.1f);
  EXPECT_FLOAT_EQ(k.w, 2.0f);

  // The eye reads as NaN until a camera is set.
  EXPECT_TRUE(std::isnan(p.GetVector(kVecEyePosWorld).x));
  Camera camera;
  camera.Init();
  camera.m_Transform.LookAt({0, 0, 0}, {0, -10, 5}, {0, 0, 1});
  camera.UpdateMatrices();
  p.SetCamera(camera);
  EXPECT_FLOAT_EQ(p.GetVector(kVecEyePosWorld).y, -10.0f);
  EXPECT_EQ(p.GetFloat(kScNearZ), camera.m_fNearZ);

  p.SetVector3(kVecSunDirWorld, {0, 0, -1});
  Corvel::Vec3F expected = Corvel::Vec3TransformNormal({0, 0, -1}, camera.m_View);
  Corvel::Vec3F sun = p.GetVector3(kVecSunDirCamera);
  EXPECT_NEAR(sun.x, expected.x, 1e-5f);
  EXPECT_NEAR(sun.y, expected.y, 1e-5f);
  EXPECT_NEAR(sun.z, expected.z, 1e-5f);
  EXPECT_EQ(p.GetVector(kVecSunDirCamera).w, 0.0f);
}

struct ShaderWind : ::testing::Test
{
  void SetUp() override { ResetWind(); }
  void TearDown() override { ResetWind(); }
};

TEST_F(ShaderWind, StepsEvery10msAndCatchesUpAtMost100Steps)
{
  StandardParams a, b;
  UpdateWind(a, 10001);
  Corvel::Vec4F first = a.GetVector(kVecGrassWind);
  EXPECT_NE(first.x, 0.0f);

  // Within the same 10 ms no spring step: the same vectors are written again.
  b.ClearVector(kVecGrassWind);
  UpdateWind(b, 10009);
  EXPECT_EQ(b.GetVector(kVecGrassWind).x, first.x);
  EXPECT_EQ(b.GetVector(kVecGrassWind).y, first.y);

  // The tree channel has no strength by default: it stays zero.
  EXPECT_EQ(a.GetVector(kVecTreeWind).x, 0.0f);

  // After a long pause the next call does a bounded amount of work and the
  // following short step behaves normally again.
  ResetWind();
  UpdateWind(a, 100000000u);
  UpdateWind(b, 100000000u + 20);
  EXPECT_TRUE(std::isfinite(b.GetVector(kVecWaterWind).x));
  EXPECT_NE(b.GetVector(kVecWaterWind).x, a.GetVector(kVecWaterWind).x);
}

} // namespace
