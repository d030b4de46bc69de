// The strategy camera: wheel and zoom steps, scrolling by keys and edges,
// the eye above its look-at, scripted glides and rotations, unlocking.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Pelgin/luaVars/luaVarsOther.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "common/testCameraWorld.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {
namespace {

// Checks the strategy camera along its two paths of control. Unlocked, it takes wheel, keys and
// cursor in Update; locked, Update plays the glide or rotation that a script has stored. Wheel
// events collect in a static accumulator that Update draws from, so the fixture clears it on both
// sides of a test. Script positions are integers in hundredths of a metre, whereas the eye and
// look-at are in metres.
class RtsCamTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    RtsCam::s_nZoomAccumulator = 0;
    layout.SetViewCount(1);
    layout.GetView(0).transform.LookAt({100, 140, 0}, {100, 100, 30}, {0, 0, 1});
    layout.SetControllerByKind(0, kRtsCamKind);
    // Placed after the controller is chosen: the eye is 40 m behind the look-at and 30 m above it.
    cam.m_Eye = {100, 100, 30};
    cam.m_LookAt = {100, 140, 0};
    cam.m_fHeight = 30.0f;
    cam.Update(0.0f);
  }
  void TearDown() override { RtsCam::s_nZoomAccumulator = 0; }

  Corvel::Terminal::MouseEvent Wheel(int32_t nDelta) { return {Corvel::Terminal::MouseWheel, 0, 0, nDelta}; }

  CamTest::FakeCameraWorld world;
  Pelgin::ViewsLayout layout;
  RtsCam& cam = layout.GetView(0).rtsCam;
};

TEST_F(RtsCamTest, OneWheelNotchZoomsOverThreeFrames)
{
  EXPECT_EQ(cam.OnMouse(Wheel(120)), 0);
  EXPECT_EQ(RtsCam::s_nZoomAccumulator.load(), -5);
  float fZoom = cam.m_fZoom;
  // Each frame takes half of what is left, truncated, at 0.001 of zoom per unit: -5 gives -2 and
  // leaves -3, then -1 leaves -2, then -1 leaves -1.
  for (float fFactor : {0.998f, 0.999f, 0.999f}) {
    cam.Update(0.02f);
    EXPECT_NEAR(cam.m_fZoom / fZoom, fFactor, 1e-6f);
    fZoom = cam.m_fZoom;
  }
  EXPECT_EQ(RtsCam::s_nZoomAccumulator.load(), -1) << "half of -1 truncates to 0";
  cam.Update(0.02f);
  EXPECT_EQ(cam.m_fZoom, fZoom);
}

TEST_F(RtsCamTest, ZoomModeZeroChangesHeightWithoutZoomLimits)
{
  Pelgin::Var::vistra::CameraRTSZoomingMode.Set(0);
  cam.m_fZoom = 2.0f;
  RtsCam::s_nZoomAccumulator = -100;
  // With no time passing, the pending height is not yet worked into the eye, so all of -100 × 0.03
  // = -3 m can be read.
  cam.Update(0.0f);
  Pelgin::Var::vistra::CameraRTSZoomingMode.Set(1);
  EXPECT_EQ(cam.m_fZoom, 2.0f) << "the zoom limits are not applied";
  EXPECT_EQ(RtsCam::s_nZoomAccumulator.load(), 0) << "the whole amount is taken";
  EXPECT_NEAR(cam.m_fPendingHeight, -3.0f, 1e-5f) << "0.03 m per accumulated unit";
}

TEST_F(RtsCamTest, ScrollingByKeysAndScreenEdges)
{
  struct Case
  {
    const char* pName;
    std::set<int32_t> keys;
    float fMouseX, fMouseY;
    bool bMoves;
    bool bScriptHasKeyboard = false; // "ui.LuaKeyboardFocus": a script's console or edit box takes the keys
  };
  // The cursor is 0 at the centre and about 1 in size at the edges, with negative y at the top.
  // Lying outside the window does not stop the scrolling.
  const Case cases[] = {
    {"Up arrow", {0x26}, 0.0f, 0.0f, true},
    {"Shift blocks the arrows", {0x26, 0x10}, 0.0f, 0.0f, false},
    {"a script's keyboard focus blocks the arrows", {0x26}, 0.0f, 0.0f, false, true},
    {"cursor at rest", {}, 0.0f, 0.0f, false},
    {"cursor beyond the right edge, outside the window", {}, 1.5f, 0.0f, true},
    {"cursor above the top edge", {}, 0.0f, -0.99f, true},
  };
  for (const Case& c : cases) {
    cam.m_LookAt = {100, 140, 0};
    cam.m_Eye = {100, 100, 30};
    world.keys = c.keys;
    world.fMouseX = c.fMouseX;
    world.fMouseY = c.fMouseY;
    Pelgin::Var::ui::LuaKeyboardFocus.Set(c.bScriptHasKeyboard);
    cam.Update(0.1f);
    Pelgin::Var::ui::LuaKeyboardFocus.Set(false);
    // Just the look-at's horizontal shift counts, and a centimetre is allowed for drift.
    bool bMoved = std::hypot(cam.m_LookAt.x - 100.0f, cam.m_LookAt.y - 140.0f) > 0.01f;
    EXPECT_EQ(bMoved, c.bMoves) << c.pName;
  }
}

TEST_F(RtsCamTest, NoTerrainHoldsTheHeightAndAnEyeAboveTheLookAtMovesIt)
{
  for (int i = 0; i < 20; ++i)
    cam.Update(0.05f);
  EXPECT_FLOAT_EQ(cam.m_Eye.z, 30.0f) << "without a terrain the eye does not climb";
  // Straight above the look-at there is no horizontal direction to take a heading from, so the
  // camera opens a small gap along y and leaves x alone.
  cam.m_Eye = {100, 140, 30};
  cam.Update(0.05f);
  EXPECT_NEAR(cam.m_LookAt.y - cam.m_Eye.y, 0.003f, 1e-4f);
  EXPECT_EQ(cam.m_LookAt.x, cam.m_Eye.x);
}

TEST_F(RtsCamTest, TimedSetCameraOnAnUnlockedCameraOnlyStoresTargets)
{
  cam.SetCamera({20000, 20000, 3000}, {20000, 24000, 0}, 1.0f, false);
  EXPECT_FLOAT_EQ(cam.m_Eye.x, 100.0f) << "nothing moves yet";
  EXPECT_FLOAT_EQ(cam.m_TargetEye.x, 200.0f);
  EXPECT_TRUE(cam.IsMoving());
  // The stored glide starts to run once the camera is locked: from 100 to 200 in 1 s, half a
  // second reaches 150.
  cam.Lock();
  cam.Update(0.5f);
  EXPECT_NEAR(cam.m_Eye.x, 150.0f, 1e-3f) << "halfway after half the time";
  cam.Update(0.5f);
  EXPECT_NEAR(cam.m_Eye.x, 200.0f, 1e-3f);
  EXPECT_FALSE(cam.IsMoving());
}

TEST_F(RtsCamTest, AFinishedRotationDoesNotPlayAgainAfterUnlock)
{
  cam.Lock();
  cam.Rotate(float(M_PI) / 2.0f, 0.5f);
  cam.Update(0.25f);
  cam.Update(0.25f);
  // The eye's offset from the look-at turns from (0, -40) to (-40, 0), which puts it at (60, 140).
  EXPECT_NEAR(cam.m_Eye.x, 60.0f, 1e-3f) << "a quarter turn about the look-at";
  EXPECT_NEAR(cam.m_Eye.y, 140.0f, 1e-3f);
  cam.Unlock();
  EXPECT_FALSE(cam.IsMoving());
  Corvel::Vec3F eye = cam.m_Eye;
  // Locking again would replay a rotation that Unlock had kept, and the eye would leave its place.
  cam.Lock();
  cam.Update(0.25f);
  EXPECT_EQ(cam.m_Eye.x, eye.x);
  EXPECT_EQ(cam.m_Eye.y, eye.y);
}

TEST_F(RtsCamTest, UnlockingAnUnplacedViewMovesNothing)
{
  Pelgin::ViewsLayout fresh;
  // This view never gets a LookAt, so its transform holds no placement that Unlock could work
  // from.
  fresh.SetViewCount(1);
  RtsCam& other = fresh.GetView(0).rtsCam;
  fresh.SetControllerByKind(0, kRtsCamKind);
  other.m_Eye = {1, 2, 3};
  other.m_LookAt = {1, 50, 0};
  other.Lock();
  other.Unlock();
  EXPECT_EQ(other.m_Eye.z, 3.0f);
  EXPECT_EQ(other.m_LookAt.y, 50.0f);
}

TEST_F(RtsCamTest, UnlockKeepsTheEyeWithinItsHeightsAboveTheGround)
{
  world.bTerrain = true;
  world.nGround = 500;
  cam.m_Eye = {100, 100, 200};
  cam.m_LookAt = {100, 140, 5};
  cam.Lock();
  cam.Unlock();
  // Ground 500 is 5 m, so the eye comes down from 200 to 80. The 40 m of horizontal distance must
  // survive, as just the height is limited.
  EXPECT_FLOAT_EQ(cam.m_Eye.z, 5.0f + 75.0f) << "MaxHeight above the ground";
  EXPECT_FLOAT_EQ(cam.m_LookAt.z, 5.0f);
  EXPECT_NEAR(std::hypot(cam.m_LookAt.x - cam.m_Eye.x, cam.m_LookAt.y - cam.m_Eye.y), 40.0f, 1e-3f);
}

} // namespace
} // namespace Vistra
