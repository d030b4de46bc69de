// Game pads steering the strategy and third-person cameras through a fake
// pad service: which pads are selected and when, and what the sticks and
// triggers do to the camera.
#include <gtest/gtest.h>

#include <cmath>

#include "Corvel/core/crMath.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "common/testCameraWorld.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {
namespace {

namespace V = Pelgin::Var::vistra;

// Feeds raw stick, trigger and button values through the fake world and compares the camera before
// and after one Update. The strategy camera reads the pads in a selection mask that is static,
// built in a frame and kept until a countdown rebuilds it, so its fixture clears the mask before
// and after each test. The third-person camera has its own mask per camera and marks a turn made
// by pad as manual, which later decides whether the view swings back. Stick values run to 32768 at
// full deflection, and expected results scale with the time step given to Update.
class RtsPadTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    RtsCam::ResetPadSelection();
    RtsCam::s_nZoomAccumulator = 0;
    // Both sticks are unlocked here, as a locked stick is ignored; TearDown locks them again
    // because the variables are global.
    V::XBoxLeftThumbLocked.Set(0);
    V::XBoxRightThumbLocked.Set(0);
    world.bPads = true;
    world.uConnected = 1;
    layout.SetViewCount(1);
    layout.GetView(0).transform.LookAt({100, 140, 0}, {100, 100, 30}, {0, 0, 1});
    layout.SetControllerByKind(0, kRtsCamKind);
    cam.m_Eye = {100, 100, 30};
    cam.m_LookAt = {100, 140, 0};
    cam.m_fHeight = 30.0f;
    cam.m_bCameraYawRestore = false;
    // A frame of zero length builds the pad selection and starts its countdown without moving the
    // camera.
    cam.Update(0.0f);
  }
  void TearDown() override
  {
    V::XBoxLeftThumbLocked.Set(1);
    V::XBoxRightThumbLocked.Set(1);
    RtsCam::ResetPadSelection();
  }

  CamTest::FakeCameraWorld world;
  Pelgin::ViewsLayout layout;
  RtsCam& cam = layout.GetView(0).rtsCam;
};

TEST_F(RtsPadTest, SelectionIsBuiltInTheFirstFrameAndRebuiltOnTheCountdown)
{
  EXPECT_EQ(RtsCam::GetPadSelection(), 1u) << "built by the first frame";
  world.uConnected = 0b0110;
  Pelgin::Var::XInput::ViewController.Set(0b0011);
  // The period is 500, and 499 does not use it up; the 2 that follow do. The rebuild then gives
  // 0110 & 0011 = 0010.
  cam.Update(499.0f);
  EXPECT_EQ(RtsCam::GetPadSelection(), 1u) << "a pad connected meanwhile waits for the rebuild";
  cam.Update(2.0f);
  EXPECT_EQ(RtsCam::GetPadSelection(), 0b0010u) << "connected and enabled by the setting";
  // With the setting at 1 a rebuild would give 0110 & 0001 = 0, so a mask that stays 0010 shows
  // that none took place.
  Pelgin::Var::XInput::ViewController.Set(1);

  // The period is read once: a later change is not seen.
  Pelgin::Var::const_::CameraControllerStateUpdateTime.Set(1.0f);
  cam.Update(2.0f);
  EXPECT_EQ(RtsCam::GetPadSelection(), 0b0010u);
  Pelgin::Var::const_::CameraControllerStateUpdateTime.Set(500.0f);
}

TEST_F(RtsPadTest, WithoutAPadServiceNothingIsSelected)
{
  // SetUp has already selected pad 0, so the mask is cleared to force a new build while the
  // service is gone.
  RtsCam::ResetPadSelection();
  world.bPads = false;
  world.pads[0].left = {32767, 0, Corvel::InvalidZ};
  Corvel::Vec3F eye = cam.m_Eye;
  cam.Update(0.1f);
  EXPECT_EQ(RtsCam::GetPadSelection(), 0u);
  EXPECT_EQ(cam.m_Eye.x, eye.x);
}

TEST_F(RtsPadTest, SticksAndTriggerMoveTheCamera)
{
  // The camera looks along +y; in this left-handed, z-up world its right
  // row is -x. Yaw is the angle Rotate was given.
  struct Case
  {
    const char* pName;
    Corvel::Point left, right;
    int32_t nTrigger;
    float fMoveX, fMoveY, fYaw, fZoom, fPendingHeight;
  };
  const float kNone = 0.0f;
  // The same half deflection of the right stick gives 0.00125 of zoom or, with the trigger held,
  // 0.0375 m of height. A trigger value of 29 does not count as held.
  const Case cases[] = {
    // Left stick: 40 m/s × dt 0.1 × x / 32768 along the right row.
    {"left stick right", {32768 / 2, 0, 0}, {}, 0, -2.0f, kNone, kNone, 1.0f, kNone},
    {"left stick forward", {0, 32768 / 4, 0}, {}, 0, kNone, 1.0f, kNone, 1.0f, kNone},
    {"left stick in its dead centre", {2000, 0, 0}, {}, 0, kNone, kNone, kNone, 1.0f, kNone},
    // Right stick x turns: 3 × 100 × (1/2)² × 0.1 × −0.01 rad.
    {"right stick right turns", {}, {32768 / 2, 0, 0}, 0, kNone, kNone, -0.075f, 1.0f, kNone},
    // Right stick y zooms: s = 5 × 100 × (1/2)² × 0.1 × 0.01, negated.
    {"right stick up zooms out less", {}, {0, 32768 / 2, 0}, 0, kNone, kNone, kNone, 1.0f - 0.00125f, kNone},
    {"right stick down zooms in", {}, {0, -32768 / 2, 0}, 0, kNone, kNone, kNone, 1.0f + 0.00125f, kNone},
    {"trigger held: height instead", {}, {0, 32768 / 2, 0}, 200, kNone, kNone, kNone, 1.0f, -0.0375f},
    {"trigger below threshold", {}, {0, 32768 / 2, 0}, 29, kNone, kNone, kNone, 1.0f - 0.00125f, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pName);
    // Called again by hand so that each row starts from the same placement. It has to come before
    // the assignments below, which adjust that placement.
    SetUp();
    // Room below 1, so that the rows expecting 0.99875 are not stopped by the zoom limit.
    cam.m_fMinZoom = 0.5f;
    cam.m_fHeightInertia = 0.0f;  // pending height stays visible
    cam.m_fZoom = 1.0f;
    cam.m_fPendingHeight = 0.0f;
    world.pads[0].left = c.left;
    world.pads[0].right = c.right;
    world.pads[0].nTrigger = c.nTrigger;
    Corvel::Vec3F eye = cam.m_Eye, look = cam.m_LookAt;
    cam.Update(0.1f);
    Corvel::Vec3F newLook = cam.m_LookAt;
    // Heading is measured from +y and grows towards -x, which is the camera's right. A right turn
    // makes the new heading larger, so old minus new is negative: 0 - 0.075 = -0.075.
    float fYaw = std::atan2(eye.x - look.x, look.y - eye.y) -
                 std::atan2(cam.m_Eye.x - newLook.x, newLook.y - cam.m_Eye.y);
    // A turn shifts the eye and look-at relative to each other, so the look-at's movement is
    // compared just for rows without one.
    if (c.fYaw == kNone) {
      EXPECT_NEAR(cam.m_LookAt.x - look.x, c.fMoveX, 1e-3f);
      EXPECT_NEAR(cam.m_LookAt.y - look.y, c.fMoveY, 1e-3f);
    }
    EXPECT_NEAR(fYaw, c.fYaw, 1e-4f);
    EXPECT_NEAR(cam.m_fZoom, c.fZoom, 1e-6f);
    EXPECT_NEAR(cam.m_fPendingHeight, c.fPendingHeight, 1e-6f);
    world.pads[0] = {};
  }
}

TEST_F(RtsPadTest, LockedSticksAndUnselectedPadsAreIgnored)
{
  world.pads[1].left = {32767, 0, Corvel::InvalidZ};  // pad 1 is not selected
  // The right stick is pushed on both axes, so a lock that let either one through would show as a
  // turn or a zoom.
  V::XBoxRightThumbLocked.Set(1);
  world.pads[0].right = {32767, 32767, Corvel::InvalidZ};
  Corvel::Vec3F eye = cam.m_Eye;
  cam.Update(0.1f);
  EXPECT_FLOAT_EQ(cam.m_Eye.x, eye.x);
  EXPECT_FLOAT_EQ(cam.m_Eye.y, eye.y);
  EXPECT_FLOAT_EQ(cam.m_fZoom, 1.0f);
}

TEST_F(RtsPadTest, LeftThumbButtonOfPadZeroCapturesForTurning)
{
  world.pads[0].uButtons = 0x0040;
  cam.Update(0.1f);
  EXPECT_TRUE(cam.m_bMouseCaptured);
  EXPECT_TRUE(world.bCursorHidden);
  // The capture lasts as long as the button is held; the first frame without it must let go.
  world.pads[0].uButtons = 0;
  cam.Update(0.1f);
  EXPECT_FALSE(cam.m_bMouseCaptured);
}

class ThirdPersonPadTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    world.bPads = true;
    layout.SetViewCount(1);
    layout.SetControllerByKind(0, kThirdPersonCamKind);
    world.objects[1] = CameraObjectState{{0, 0, 0}, 0, 0};
    cam.AttachObject(1);
    cam.SetEye({-3500, 0, 0}, 0);
    cam.SetLookAt({0, 0, 0}, 0);
    // Bit 0 admits pad 0. The frame after it lets the camera settle on its object before a test
    // measures changes.
    cam.m_uControllerMask = 1;
    cam.Update(0.02f);
  }

  CamTest::FakeCameraWorld world;
  Pelgin::ViewsLayout layout;
  ThirdPersonCam& cam = layout.GetView(0).thirdPersonCam;
};

TEST_F(ThirdPersonPadTest, RightStickTurnsAndTiltsTheView)
{
  // Sideways, 16384 already turns the view, while 24000 upwards does nothing: the vertical axis
  // has a higher threshold of its own.
  struct Case
  {
    const char* pName;
    uint32_t uMask;
    Corvel::Point stick;
    int32_t nYaw, nPitch;  // changes in arc-minutes
    bool bManual;
  };
  // 240 °/s × 0.1 s × 60 at full stick: 1440 arc-minutes of yaw.
  const Case cases[] = {
    {"full right", 1, {32768, 0, 0}, 1440, 0, true},
    {"half left", 1, {-16384, 0, 0}, -720, 0, true},
    {"pad not in the mask", 2, {32768, 0, 0}, 0, 0, false},
    {"vertical below the threshold", 1, {0, 24000, 0}, 0, 0, false},
    {"vertical up lowers the pitch", 1, {0, 32768, 0}, 0, -1440, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pName);
    cam.m_nPitch = 1800;  // room both ways
    // The flags outlast a frame, so a row expecting false would otherwise see those of the row
    // before.
    cam.m_bManual = cam.m_bManualByPad = false;
    cam.SetEye({-3500, 0, 0}, 0);
    cam.SetLookAt({0, 0, 0}, 0);
    cam.m_uControllerMask = c.uMask;
    int32_t nYaw = cam.GetViewYaw(), nPitch = cam.m_nPitch;
    world.pads[0].right = c.stick;
    cam.Update(0.1f);
    world.pads[0].right = {};
    // Normalizing keeps a turn across the end of the angle range from reading as almost a full
    // circle.
    EXPECT_NEAR(Corvel::NormalizeAngle180(cam.GetViewYaw() - nYaw), c.nYaw, 2);
    EXPECT_EQ(cam.m_nPitch - nPitch, c.nPitch);
    EXPECT_EQ(cam.m_bManual, c.bManual);
    EXPECT_EQ(cam.m_bManualByPad, c.bManual);
  }
}

TEST_F(ThirdPersonPadTest, PadTurnReturnsBehindTheCharacterAfterTheTriggerTime)
{
  world.pads[0].right = {32768, 0, 0};
  cam.Update(0.1f);
  world.pads[0].right = {};
  ASSERT_TRUE(cam.m_bManual && cam.m_bManualByPad);
  // The character walks along its facing, close to the view's yaw.
  world.objects[1].nAngle = cam.GetViewYaw();
  // The view's yaw may shift as the camera follows, so the facing is matched to it again at every
  // step. The first call, at 100, starts the timer: 1100 gives exactly 1000 ms, which is not
  // enough, and 1110 gives 1010.
  auto walk = [&](int32_t nTime) {
    world.nGameTime = nTime;
    world.objects[1].pos.x += 50;
    world.objects[1].nAngle = cam.GetViewYaw();
    cam.Update(0.02f);
  };
  for (int32_t t : {100, 600, 1100})
    walk(t);
  EXPECT_TRUE(cam.m_bManual) << "1000 ms since the timer started: not over the trigger time";
  walk(1110);
  EXPECT_FALSE(cam.m_bManual);
}

} // namespace
} // namespace Vistra
