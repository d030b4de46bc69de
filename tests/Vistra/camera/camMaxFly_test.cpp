// The max camera (turning in place, the Z flight) and the flying camera
// (field of view by the wheel, its restoration, speeds).
#include <gtest/gtest.h>

#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "common/testCameraWorld.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {
namespace {

namespace VistraVars = Pelgin::Var::vistra;

// Steers both controllers through a fake world: a test sets keys, cursor or selection, sends wheel
// or key events to the camera, then calls Update with a time step and reads the view's transform.
// An event only stores a request; Update is what turns it into movement or a new field of view.
// The wheel count is static and the flying camera's settings are global variables, so the fixtures
// reset them or put them back to keep the tests independent. Both fixtures hold references into
// view 0 of their own layout, so the layout has to be declared before them.
class MaxCamTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    MaxCam::s_nWheel = 0;
    layout.SetViewCount(1);
    // LookAt takes target, eye and up, so the camera starts at (0, 0, 5) facing (0, 10, -5) /
    // sqrt(125).
    layout.GetView(0).transform.LookAt({0, 10, 0}, {0, 0, 5}, {0, 0, 1});
    layout.SetControllerByKind(0, kMaxCamKind);
  }

  CamTest::FakeCameraWorld world;
  Pelgin::ViewsLayout layout;
  MaxCam& cam = layout.GetView(0).maxCam;
  Transform& t = layout.GetView(0).transform;
};

TEST_F(MaxCamTest, AltMiddleDragWithoutASelectionTurnsInPlace)
{
  world.bMiddle = true;
  world.keys = {0x12};
  world.fMouseX = 0.1f;
  cam.Update(0.02f);
  EXPECT_NEAR(t.position.x, 0.0f, 1e-4f);
  EXPECT_NEAR(t.position.y, 0.0f, 1e-4f);
  EXPECT_GT(std::fabs(t.forward.x), 0.1f) << "the view turned";
  EXPECT_FLOAT_EQ(world.fMouseX, 0.0f) << "the cursor is put back";
}

TEST_F(MaxCamTest, ZFliesToTwoRadiiBeforeTheSelection)
{
  world.bSelection = true;
  world.selectionCentre = {0, 100, 0};
  world.fSelectionRadius = 5.0f;
  Corvel::Terminal::KeyboardEvent z{Corvel::Terminal::KbdKeyDown, 0x5A, 0, 0};
  world.keys = {0x11};
  EXPECT_EQ(cam.OnKeyboard(z), 1) << "Z with Ctrl does nothing";
  // An x of -100 or less in the target stands for "no flight": the refused key must leave it so,
  // and arrival must bring it back.
  EXPECT_LE(cam.m_SelectionTarget.x, -100.0f);
  world.keys.clear();
  EXPECT_EQ(cam.OnKeyboard(z), 0);
  Corvel::Vec3F expected = Corvel::Vec3Sub(world.selectionCentre, Corvel::Vec3Scale(t.forward, 10.0f));
  // This step covers 5 m of a path of about 91 m. The next one could cover 500 m, so it has to end
  // on the target itself, hence the exact comparisons.
  cam.Update(0.01f);
  EXPECT_GT(t.position.y, 0.0f);
  EXPECT_LT(t.position.y, expected.y) << "500 m/s does not arrive in 10 ms";
  cam.Update(1.0f);
  EXPECT_EQ(t.position.x, expected.x);
  EXPECT_EQ(t.position.y, expected.y) << "the flight stops exactly there";
  EXPECT_EQ(t.position.z, expected.z);
  EXPECT_LE(cam.m_SelectionTarget.x, -100.0f);
}

TEST_F(MaxCamTest, WheelNotchesAreTakenOnce)
{
  cam.OnMouse({Corvel::Terminal::MouseWheel, 0, 0, 240});
  cam.Update(0.02f);
  // 240 is two notches of one metre each, and forward has a y share of 10 / sqrt(125), so y gains
  // about 1.79.
  float fStep = 2.0f * 10.0f / std::sqrt(125.0f);
  EXPECT_NEAR(t.position.y, fStep, 1e-4f) << "two notches forward, full speed without a selection";
  cam.Update(0.02f);
  EXPECT_NEAR(t.position.y, fStep, 1e-4f) << "the wheel was cleared";
}

// SetUp leaves the controller unchosen: choosing the flying camera takes over the current field of
// view and speeds, so a test sets its variables first.
class FlyingCamTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    nOldFov = VistraVars::FovAngle;
    layout.SetViewCount(1);
    layout.GetView(0).transform.LookAt({0, 10, 0}, {0, 0, 5}, {0, 0, 1});
  }
  void TearDown() override
  {
    VistraVars::FovAngle.Set(nOldFov);
    VistraVars::FlyCameraSpeed.Set(100.0f);
    VistraVars::FlyCameraScrollSpeed.Set(8.0f);
  }
  void Wheel(int32_t nDelta) { cam.OnMouse({Corvel::Terminal::MouseWheel, 0, 0, nDelta}); }

  int32_t nOldFov = 90;
  CamTest::FakeCameraWorld world;
  Pelgin::ViewsLayout layout;
  FlyingCam& cam = layout.GetView(0).flyingCam;
};

TEST_F(FlyingCamTest, TheWheelStepsTheFieldOfViewOncePerFrame)
{
  VistraVars::FovAngle.Set(118);
  layout.SetControllerByKind(0, kFlyingCamKind);
  // Three notches in one frame make one step of 5. The limit is checked before the step, so 118
  // reaches 123, and 123 is then refused.
  Wheel(-360);
  cam.Update(0.02f);
  EXPECT_EQ(int32_t(VistraVars::FovAngle), 123) << "a burst is one step, and 118 may still widen";
  Wheel(-120);
  cam.Update(0.02f);
  EXPECT_EQ(int32_t(VistraVars::FovAngle), 123) << "no widening from 120 or more";
  Wheel(120);
  cam.Update(0.02f);
  EXPECT_EQ(int32_t(VistraVars::FovAngle), 118);
  layout.SetControllerByKind(0, kMaxCamKind);
  EXPECT_EQ(int32_t(VistraVars::FovAngle), 118) << "leaving restores the field of view from before flying";
}

TEST_F(FlyingCamTest, SpeedsOfZero)
{
  VistraVars::FlyCameraSpeed.Set(0.0f);
  VistraVars::FlyCameraScrollSpeed.Set(0.0f);
  layout.SetControllerByKind(0, kFlyingCamKind);
  EXPECT_EQ(cam.m_fFastSpeed, 0.0f);
  EXPECT_EQ(cam.m_fNormalSpeed, 1.0f);
  cam.SetSpeed(-3.0f);
  EXPECT_EQ(cam.m_fFastSpeed, 1.0f);
}

TEST_F(FlyingCamTest, ShiftTurnsWithoutMoving)
{
  layout.SetControllerByKind(0, kFlyingCamKind);
  world.keys = {0x57, 0x10};
  world.fMouseX = 0.2f;
  Transform& t = layout.GetView(0).transform;
  Corvel::Vec3F forward = t.forward;
  cam.Update(0.1f);
  EXPECT_EQ(t.position.y, 0.0f) << "Shift: no movement";
  EXPECT_NE(t.forward.x, forward.x) << "but the mouse turned the view";
  world.keys = {0x57};
  cam.Update(0.1f);
  // The earlier turn changed the heading, so the distance from the start is measured instead of y.
  EXPECT_NEAR(Corvel::Vec3Length(Corvel::Vec3Sub(t.position, {0, 0, 5})), 0.8f, 1e-4f) << "8 m/s for 0.1 s";
}

} // namespace
} // namespace Vistra
