// Shadow geometry: cascade spheres, texel-snapped light projections and
// the volumes of shadow casters.
#include "Vistra/frame/frShadowProjection.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frClipVolume.h"

namespace {

using Corvel::Mat4F;
using Corvel::Vec3F;
using Vistra::BoxF;
using Vistra::ClipVolume;

struct CenterZ
{
  explicit CenterZ(int n) { Pelgin::Var::vistra::ShadowCascadeCenterZ.Set(n); }
  ~CenterZ() { Pelgin::Var::vistra::ShadowCascadeCenterZ.Set(100); }
};

TEST(ShadowProjection, CascadeCentreHeightFollowsTheSetting)
{
  // A 2 x 2 x 4 box whose space is the world moved 5 m east.
  const BoxF box{{-1, -1, 0}, {1, 1, 4}};
  const Mat4F toBox = Corvel::Mat4Translation(-5, 0, 0);
  struct Case
  {
    int nCenterZ;
    float fRadius, fTz;
  } cases[] = {{100, std::sqrt(18.0f), 1.0f}, {0, std::sqrt(18.0f), 0.0f}, {50, std::sqrt(6.0f), 0.5f}};
  for (const Case& c : cases) {
    CenterZ setting(c.nCenterZ);
    float factors[3] = {};
    EXPECT_NEAR(Vistra::ComputeCascadeSphere(toBox, box, factors), c.fRadius, 1e-5f) << c.nCenterZ;
    EXPECT_EQ(factors[0], 0.5f);
    EXPECT_EQ(factors[2], c.fTz);
    // The light looks at the centre: it lands in the middle of the map, at
    // the top of the box for 100 and at its bottom for 0.
    Mat4F view, proj;
    Vistra::ComputeShadowProjection(box, factors[0], factors[1], factors[2], toBox, c.fRadius, 10.0f, 2048,
                                    {0.6f, 0.0f, 0.8f}, view, proj);
    Vec3F focus = Corvel::Vec3TransformCoord({5, 0, 4 * c.fTz}, view);
    EXPECT_NEAR(focus.x, 0.0f, 1e-4f) << c.nCenterZ;
    EXPECT_NEAR(focus.y, 0.0f, 1e-4f) << c.nCenterZ;
    EXPECT_NEAR(focus.z, c.fRadius + 10.0f, 1e-4f) << c.nCenterZ;
  }
}

TEST(ShadowProjection, StraightDownLightTakesEastAsUp)
{
  const BoxF box{{0, 0, 0}, {10, 10, 10}};
  Mat4F view, proj;
  Vistra::ComputeShadowProjection(box, 0.5f, 0.5f, 0.5f, Corvel::Mat4Identity(), 8.0f, 2.0f, 1024, {0, 0, 1}, view,
                                  proj);
  // Up on the map is east; everything finite.
  Vec3F east = Corvel::Vec3TransformNormal({1, 0, 0}, view);
  EXPECT_NEAR(east.y, 1.0f, 1e-6f);
  for (auto& row : view.m)
    for (float f : row)
      EXPECT_TRUE(std::isfinite(f));
}

// Where a world point lands, in texels of a 1024 map, and its depth in 1/255.
Vec3F Texel(const Mat4F& view, const Mat4F& proj, const Vec3F& p)
{
  Vec3F q = Corvel::Vec3TransformCoord(p, Corvel::Mat4Multiply(view, proj));
  return {q.x * 512.0f, q.y * 512.0f, q.z * 255.0f};
}

TEST(ShadowProjection, SmallCameraMovesKeepWorldTexelsFixed)
{
  const Vec3F light = Corvel::Vec3Normalize({0.3f, -0.4f, 0.8f});
  const Vec3F points[] = {{0, 0, 0}, {13.7f, -4.2f, 2.0f}, {-20.1f, 7.3f, 0.5f}};
  Mat4F view0, proj0;
  BoxF box{{100, 200, 0}, {140, 240, 20}};
  Vistra::ComputeShadowProjection(box, 0.5f, 0.5f, 1.0f, Corvel::Mat4Identity(), 40.0f, 50.0f, 1024, light, view0,
                                  proj0);
  // The origin sits on a texel corner and a depth step after snapping.
  Vec3F o = Texel(view0, proj0, {0, 0, 0});
  EXPECT_NEAR(o.x, std::round(o.x), 2e-3f);
  EXPECT_NEAR(o.y, std::round(o.y), 2e-3f);
  EXPECT_NEAR(o.z, std::round(o.z), 2e-3f);
  for (float fStep : {0.01f, 0.03f, 0.05f}) {
    BoxF moved{Corvel::Vec3Add(box.min, {fStep, fStep * 0.5f, 0}), Corvel::Vec3Add(box.max, {fStep, fStep * 0.5f, 0})};
    Mat4F view, proj;
    Vistra::ComputeShadowProjection(moved, 0.5f, 0.5f, 1.0f, Corvel::Mat4Identity(), 40.0f, 50.0f, 1024, light,
                                    view, proj);
    for (const Vec3F& p : points) {
      Vec3F a = Texel(view0, proj0, p), b = Texel(view, proj, p);
      EXPECT_NEAR(b.x - a.x, std::round(b.x - a.x), 2e-2f) << fStep;
      EXPECT_NEAR(b.y - a.y, std::round(b.y - a.y), 2e-2f) << fStep;
    }
  }
}

bool Holds(const ClipVolume& v, const Vec3F& p)
{
  return v.TestSphere(p, 0.0f) == 0;
}

TEST(ShadowProjection, CasterVolumeOfALightFromAboveIsAPrismOverTheBox)
{
  const BoxF box{{0, 0, 0}, {4, 6, 2}};
  ClipVolume v;
  v.m_fSphereRadius = 3.0f;
  Vistra::BuildShadowCasterVolume(Corvel::Mat4Identity(), Corvel::Mat4Identity(), box, {0, 0, 1}, v);
  ASSERT_EQ(v.m_uCount, 5u);
  EXPECT_EQ(v.m_fSphereRadius, 0.0f);
  EXPECT_FLOAT_EQ(v.m_Planes[0].c, 1.0f);
  EXPECT_FLOAT_EQ(v.m_Planes[0].d, 0.0f);
  struct Case
  {
    Vec3F p;
    bool bIn;
  } cases[] = {{{2, 3, 1}, true},    {{2, 3, 500}, true},  {{0.01f, 5.99f, 30}, true}, {{2, 3, -0.1f}, false},
               {{-0.1f, 3, 1}, false}, {{2, 6.1f, 50}, false}, {{4.1f, 3, 1}, false}};
  for (const Case& c : cases)
    EXPECT_EQ(Holds(v, c.p), c.bIn) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(ShadowProjection, CasterVolumeFollowsASlantedLightInBoxSpace)
{
  // The box lives in a space turned a quarter about z and moved; b x a
  // carries world points into it.
  const BoxF box{{-2, -2, 0}, {2, 2, 3}};
  const Mat4F a = Corvel::Mat4RotationZ(1.5707964f), b = Corvel::Mat4Translation(-10, 5, 0);
  const Vec3F light = Corvel::Vec3Normalize({1, 0.5f, 1});
  ClipVolume v;
  Vistra::BuildShadowCasterVolume(a, b, box, light, v);
  Mat4F toWorld;
  ASSERT_TRUE(Corvel::Mat4Inverse(Corvel::Mat4Multiply(b, a), toWorld));
  Vec3F centre = Corvel::Vec3TransformCoord({0, 0, 1.5f}, toWorld);
  for (int i = 0; i < 8; ++i) {
    Vec3F corner{(i & 1) ? 1.99f : -1.99f, (i & 2) ? 1.99f : -1.99f, (i & 4) ? 2.99f : 0.01f};
    EXPECT_TRUE(Holds(v, Corvel::Vec3TransformCoord(corner, toWorld))) << i;
  }
  EXPECT_TRUE(Holds(v, Corvel::Vec3Add(centre, Corvel::Vec3Scale(light, 80))));
  EXPECT_FALSE(Holds(v, Corvel::Vec3Sub(centre, Corvel::Vec3Scale(light, 10))));
  Vec3F side = Corvel::Vec3Normalize(Corvel::Vec3Cross(light, {0, 0, 1}));
  EXPECT_FALSE(Holds(v, Corvel::Vec3Add(Corvel::Vec3Add(centre, Corvel::Vec3Scale(light, 20)),
                                        Corvel::Vec3Scale(side, 4))));
}

} // namespace
