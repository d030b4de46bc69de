// Clip volumes: the camera frustum's planes and the box and sphere tests
// with their plane masks.
#include "Vistra/frame/frClipVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frCamera.h"

namespace {

using Corvel::Vec3F;
using Vistra::ClipVolume;

// 10 m south of the origin looking north; the view's y is the world's z.
Vistra::Camera SouthCamera()
{
  Vistra::Camera camera;
  camera.Init();
  camera.m_fAspect = 1.5f;
  camera.m_fFarZ = 100.0f;
  camera.SetHorizontalFov(1.5707964f);
  camera.m_Transform.LookAt({0.0f, 0.0f, 0.0f}, {0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
  camera.UpdateMatrices();
  return camera;
}

// A volume of the one plane z >= 0.
ClipVolume Floor()
{
  ClipVolume v;
  v.AddPlane({0.0f, 0.0f, 1.0f, 0.0f});
  return v;
}

TEST(ClipVolume, FrustumMasksNameTheCrossedPlanes)
{
  ClipVolume v;
  v.BuildFrustum(SouthCamera());
  ASSERT_EQ(v.m_uCount, 6u);
  EXPECT_EQ(v.m_bFrustum, 1);
  // 20 m ahead the lower edge of the view lies 20 tan(fovY / 2) below the eye.
  float fEdge = 20.0f * std::tan(SouthCamera().m_fFovY * 0.5f);
  struct Case
  {
    const char* pName;
    Vec3F lo, hi;
    uint32_t uMask, uExpected;
  } cases[] = {
    {"inside", {-1, 9, -1}, {1, 11, 1}, ClipVolume::kAllPlanes, 0},
    {"lower edge", {-1, 9.5f, -fEdge - 0.5f}, {1, 10.5f, -fEdge + 0.5f}, ClipVolume::kAllPlanes, 0x8},
    {"lower edge, plane 3 not asked", {-1, 9.5f, -fEdge - 0.5f}, {1, 10.5f, -fEdge + 0.5f}, 0x37, 0},
    {"near plane", {-0.1f, -9.5f, -0.1f}, {0.1f, -8.5f, 0.1f}, ClipVolume::kAllPlanes, 0x1},
    {"beyond far", {-1, 95, -1}, {1, 96, 1}, ClipVolume::kAllPlanes, ClipVolume::Outside},
    {"behind", {-1, -30, -1}, {1, -20, 1}, ClipVolume::kAllPlanes, ClipVolume::Outside},
    {"mask 0 answers at once", {-1, -30, -1}, {1, -20, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(v.ClassifyBox(c.lo, c.hi, c.uMask), c.uExpected) << c.pName;
    if (c.uMask == ClipVolume::kAllPlanes) {
      EXPECT_EQ(v.TestBox(c.lo, c.hi), c.uExpected == ClipVolume::Outside ? ClipVolume::Outside : 0u) << c.pName;
    }
  }
  // A child of the edge box need only be tested against plane 3.
  EXPECT_EQ(v.ClassifyBox({0, 9.8f, -fEdge - 0.5f}, {0.5f, 10, -fEdge - 0.2f}, 0x8), ClipVolume::Outside);
}

// Plane by plane in order, the way the masks are defined.
uint32_t ClassifyByHand(const ClipVolume& v, const Vec3F& lo, const Vec3F& hi, uint32_t uMask)
{
  uint32_t uBits = 0;
  for (uint32_t i = 0; i < v.m_uCount; ++i) {
    if (!(uMask & (1u << i)))
      continue;
    int nSide = Vistra::ClassifyBoxPlane(lo, hi, v.m_Planes[i]);
    if (nSide < 0)
      return ClipVolume::Outside;
    if (nSide == 0)
      uBits |= 1u << i;
  }
  return uBits;
}

TEST(ClipVolume, ClassifyBoxMatchesThePlaneByPlaneRuleForAnyMask)
{
  ClipVolume six;
  six.BuildFrustum(SouthCamera());
  ClipVolume nine = six;
  nine.AddPlane({0.0f, 0.0f, 1.0f, 2.0f});
  nine.AddPlane({0.6f, 0.8f, 0.0f, -3.0f});
  nine.AddPlane({-1.0f, 0.0f, 0.0f, 5.0f});
  std::mt19937 rng(126);
  std::uniform_real_distribution<float> pos(-40.0f, 60.0f), size(0.0f, 20.0f);
  std::uniform_int_distribution<uint32_t> mask(0, 0x1FF);
  for (int i = 0; i < 20000; ++i) {
    Vec3F lo{pos(rng), pos(rng), pos(rng) * 0.3f};
    Vec3F hi{lo.x + size(rng), lo.y + size(rng), lo.z + size(rng)};
    uint32_t uMask = i % 3 == 0 ? ClipVolume::kAllPlanes : mask(rng);
    for (const ClipVolume* v : {&six, &nine})
      ASSERT_EQ(v->ClassifyBox(lo, hi, uMask), ClassifyByHand(*v, lo, hi, uMask)) << i << " mask " << uMask;
  }
}

TEST(ClipVolume, MaskZeroLooksAtNoPlane)
{
  ClipVolume v = Floor();
  // A NaN plane would make any plane test answer "crossing".
  v.m_Planes[0] = {NAN, NAN, NAN, NAN};
  EXPECT_EQ(v.ClassifyBox({0, 0, -5}, {1, 1, -4}, 0), 0u);
  EXPECT_EQ(v.ClassifyBox({0, 0, -5}, {1, 1, -4}, 1), 1u);
}

TEST(ClipVolume, SpheresTouchingFromOutsideWithinAMillimetreStayIn)
{
  ClipVolume v = Floor();
  struct Case
  {
    float fZ;
    uint32_t uClass;
  } cases[] = {{2.0f, 0}, {0.5f, 1}, {-1.0005f, 1}, {-1.002f, ClipVolume::Outside}};
  for (const Case& c : cases) {
    EXPECT_EQ(v.ClassifySphere({0, 0, c.fZ}, 1.0f, 1), c.uClass) << c.fZ;
    EXPECT_EQ(v.TestSphere({0, 0, c.fZ}, 1.0f), c.uClass == ClipVolume::Outside ? ClipVolume::Outside : 0u) << c.fZ;
  }
  // The bounding sphere rejects what the planes let through.
  v.m_SphereCentre = {0, 0, 10};
  v.m_fSphereRadius = 5.0f;
  EXPECT_EQ(v.ClassifySphere({0, 20, 10}, 1.0f, 1), ClipVolume::Outside);
  EXPECT_EQ(v.TestSphere({0, 5, 10}, 1.0f), 0u);
}

TEST(ClipVolume, OrthoCamerasHaveNoPlanes)
{
  Pelgin::Var::vistra::Ortho.Set(1);
  ClipVolume v;
  v.BuildFrustum(SouthCamera());
  Pelgin::Var::vistra::Ortho.Set(0);
  EXPECT_EQ(v.m_uCount, 0u);
  EXPECT_EQ(v.TestBox({1e6f, 1e6f, 1e6f}, {1e6f + 1, 1e6f + 1, 1e6f + 1}), 0u);
}

TEST(ClipVolume, TurnedAndMovedBoxes)
{
  // The plane x >= 0 and a 20 m long box whose centre lies 2 m west of it:
  // lying east-west it crosses the plane, turned a quarter it is outside.
  ClipVolume v;
  v.AddPlane({1.0f, 0.0f, 0.0f, 0.0f});
  Vec3F lo{-10, -0.5f, -1}, hi{10, 0.5f, 1}, centre{-2, 0, 0};
  EXPECT_EQ(v.TestRotatedBox(centre, 0.0f, 1.0f, lo, hi), 0u);
  EXPECT_EQ(v.TestRotatedBox(centre, 1.0f, 0.0f, lo, hi), ClipVolume::Outside);
  EXPECT_EQ(v.ClassifyOrientedBox(lo, hi, centre, {0, 0, 1}, 0.0f, 1), 1u);
  EXPECT_EQ(v.ClassifyOrientedBox(lo, hi, centre, {0, 0, 1}, 1.5707964f, 1), ClipVolume::Outside);
  EXPECT_EQ(v.ClassifyOrientedBox(lo, hi, {20, 0, 0}, {0, 0, 1}, 0.3f, 1), 0u);
  EXPECT_EQ(v.TestTransformedBox(Corvel::Mat4Identity(), lo, hi), 0u);
  EXPECT_EQ(v.TestTransformedBox(Corvel::Mat4Translation(-10.5f, 0, 0), lo, hi), ClipVolume::Outside);
}

TEST(ClipVolume, SelectAndAppendKeepPlaneOrder)
{
  ClipVolume frustum;
  frustum.BuildFrustum(SouthCamera());
  frustum.m_SphereCentre = {1, 2, 3};
  frustum.m_fSphereRadius = 4.0f;
  ClipVolume picked;
  picked.SelectPlanes(frustum, 0x21);
  ASSERT_EQ(picked.m_uCount, 2u);
  EXPECT_EQ(picked.m_bFrustum, 0);
  EXPECT_EQ(picked.m_Planes[1].d, frustum.m_Planes[5].d);
  EXPECT_EQ(picked.m_fSphereRadius, 4.0f);
  picked.AppendPlanes(frustum);
  ASSERT_EQ(picked.m_uCount, 8u);
  EXPECT_EQ(picked.m_Planes[2].d, frustum.m_Planes[0].d);
}

} // namespace
