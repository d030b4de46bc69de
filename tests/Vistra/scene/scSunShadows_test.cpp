// The sun's cascade views as the frame builder prepares them: the main
// camera copied, the light looking along the sun, the group powers written
// back, a scissor inside the map, and a casters' volume that keeps what can
// shade the view and drops what cannot.
#include "Vistra/scene/scSunShadows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/scene/scCuller.h"

namespace Vistra {
namespace {

namespace Var = Pelgin::Var::vistra;

// The main view: 30 m up, looking north and down at the ground 40 m ahead.
SceneView MainView()
{
  Camera camera;
  camera.m_Transform.LookAt({100.0f, 100.0f, 0.0f}, {100.0f, 60.0f, 30.0f}, {0.0f, 0.0f, 1.0f});
  camera.UpdateMatrices();
  SceneView main;
  main.camera = camera;
  main.view = camera.m_View;
  main.proj = camera.m_Projection;
  main.cameraPos = main.eye = {100.0f, 60.0f, 30.0f};
  return main;
}

TEST(SunCascadeViews, EachCascadeTakesTheCameraTheLightAndItsGroupPower)
{
  Var::ShadowmapSize.Set(512);
  Var::ShadowCSMCascades.SetValue("1,1,1,1");
  const SceneView main = MainView();
  const Camera& camera = main.camera;
  CascadeCamera cc;
  cc.fFovX = camera.m_fFovX;
  cc.fFovY = camera.m_fFovY;
  cc.fNear = camera.m_fNearZ;
  cc.projection = main.proj;
  auto pSet = std::make_unique<CascadeSet>();
  ASSERT_TRUE(SetupCascades(*pSet, cc, 150.0f, true, false));
  ASSERT_EQ(pSet->state.nTotal, 4);
  CascadeInputs in;
  in.pMain = &main;
  in.sunDir = Corvel::Vec3Normalize({0.3f, 0.4f, -1.0f});
  in.nMapSize = 512;
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    CascadeView cv;
    PrepareCascadeView(*pSet, i, in, cv);
    EXPECT_EQ(pSet->records[i].nGroup, i - 1) << "bias powers -1, 0, 1, 2 for the default list";
    EXPECT_TRUE(cv.view.bShadow);
    EXPECT_EQ(cv.view.nKind, SceneView::kShadow);
    EXPECT_EQ(cv.nRecord, i);
    EXPECT_EQ(cv.view.proj.m[0][0], main.proj.m[0][0]) << "the camera's projection stays the view's";
    // The light looks along the sun: the view's z axis.
    const Corvel::Vec3F z{cv.shadowView.m[0][2], cv.shadowView.m[1][2], cv.shadowView.m[2][2]};
    EXPECT_NEAR(Corvel::Vec3Dot(z, in.sunDir), 1.0f, 1e-4f);
    EXPECT_GE(cv.scissor[0], 0);
    EXPECT_LT(cv.scissor[0], cv.scissor[2]);
    EXPECT_LE(cv.scissor[2], 512);
    EXPECT_LE(cv.scissor[3], 512);
  }
  // The third cascade (about 20 to 60 m out) holds the ground the camera
  // looks at, 50 m away; its casters reach from there towards the sun, not
  // beyond the slice on the far side.
  CascadeView cv;
  PrepareCascadeView(*pSet, 2, in, cv);
  ASSERT_LT(pSet->records[2].fNear, 50.0f);
  ASSERT_GT(pSet->records[2].fFar, 50.0f);
  const Corvel::Vec3F seen{100.0f, 100.0f, 0.0f};
  const Corvel::Vec3F towardsSun = CascadeLightDirection(in.sunDir);
  EXPECT_FALSE(IsSphereOutside(cv.view.cullVolume, seen, 1.0f));
  EXPECT_FALSE(IsSphereOutside(cv.view.cullVolume, Corvel::Vec3Add(seen, Corvel::Vec3Scale(towardsSun, 300.0f)), 1.0f));
  EXPECT_TRUE(IsSphereOutside(cv.view.cullVolume, {100.0f, 400.0f, 0.0f}, 1.0f));
  Var::ShadowmapSize.Set(0);
  Var::ShadowCSMCascades.changed = 0;
}

// Without the shadow mask the sun has one view: the whole screen from the
// near plane out to the sun's range, drawn alone with the unscaled bias,
// whose casters reach from the near ground to the far ground the camera sees.
TEST(SunCascadeViews, WithoutTheMaskOneViewCoversTheWholeRange)
{
  const SceneView main = MainView();
  const Camera& camera = main.camera;
  auto pSet = std::make_unique<CascadeSet>();
  pSet->state.nTotal = 7; // what a cascade list left behind goes
  SetupSingleSunView(*pSet, main.proj, camera.m_fNearZ, 150.0f);
  EXPECT_EQ(CountDrawnCascades(*pSet, 150.0f), 1);
  const CascadeRecord& r = pSet->records[0];
  EXPECT_EQ(r.boxMin[0], -1.0f);
  EXPECT_EQ(r.boxMax[1], 1.0f);
  EXPECT_FLOAT_EQ(r.fNear, camera.m_fNearZ);
  EXPECT_FLOAT_EQ(r.fFar, 150.0f);
  EXPECT_FLOAT_EQ(CascadeBiasScale(*pSet, 0), 1.0f);
  CascadeInputs in;
  in.pMain = &main;
  in.sunDir = Corvel::Vec3Normalize({0.3f, 0.4f, -1.0f});
  in.nMapSize = 512;
  CascadeView cv;
  PrepareCascadeView(*pSet, 0, in, cv);
  EXPECT_TRUE(cv.view.bPrepared);
  // The ground 10 m and 120 m ahead both lie in it; ground behind the camera does not.
  for (float fAhead : {10.0f, 120.0f}) {
    const Corvel::Vec3F p = Corvel::Vec3Add(main.cameraPos, Corvel::Vec3Scale(camera.m_Transform.forward, fAhead));
    EXPECT_FALSE(IsSphereOutside(cv.view.cullVolume, p, 1.0f)) << fAhead;
  }
  EXPECT_TRUE(IsSphereOutside(cv.view.cullVolume, {100.0f, -200.0f, 0.0f}, 1.0f));
}

TEST(SunCascadeViews, LightDirectionIsTheSunsReversedAndUnit)
{
  Var::SunDirSnapping.Set(0);
  const Corvel::Vec3F d = CascadeLightDirection({0.0f, 3.0f, -4.0f});
  EXPECT_NEAR(d.y, -0.6f, 1e-6f);
  EXPECT_NEAR(d.z, 0.8f, 1e-6f);
  const Corvel::Vec3F up = CascadeLightDirection({0.0f, 0.0f, 0.0f});
  EXPECT_EQ(up.z, 1.0f) << "no sun direction: straight down";
}

} // namespace
} // namespace Vistra
