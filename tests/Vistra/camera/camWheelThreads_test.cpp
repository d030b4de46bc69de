// Wheel input shared between the script thread's handlers and the build
// thread's camera update: every notch is taken exactly once while both run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "common/testCameraWorld.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {
namespace {

constexpr int kNotches = 4000;

// Runs the handler kNotches times on one thread while update steps on another.
template <class Handler, class Step> void RaceWheel(Handler handler, Step step)
{
  std::atomic<bool> bDone{false};
  std::thread updater([&] {
    while (!bDone.load())
      step();
    step();
  });
  for (int i = 0; i < kNotches; ++i)
    handler();
  bDone = true;
  updater.join();
}

TEST(CameraWheelThreads, TheMaxCameraLosesNoNotch)
{
  CamTest::FakeCameraWorld world;
  MaxCam::s_nWheel = 0;
  Pelgin::ViewsLayout layout;
  layout.SetViewCount(1);
  layout.GetView(0).transform.LookAt({0, 10, 0}, {0, 0, 0}, {0, 0, 1});
  layout.SetControllerByKind(0, kMaxCamKind);
  MaxCam& cam = layout.GetView(0).maxCam;
  RaceWheel([&] { cam.OnMouse({Corvel::Terminal::MouseWheel, 0, 0, 120}); }, [&] { cam.Update(0.01f); });
  EXPECT_FLOAT_EQ(layout.GetView(0).transform.position.y, float(kNotches)) << "one metre per notch";
  EXPECT_EQ(MaxCam::s_nWheel.load(), 0);
}

TEST(CameraWheelThreads, TheStrategyCameraInHeightModeLosesNoNotch)
{
  CamTest::FakeCameraWorld world;
  RtsCam::s_nZoomAccumulator = 0;
  Pelgin::Var::vistra::CameraRTSZoomingMode.Set(0);
  Pelgin::ViewsLayout layout;
  layout.SetViewCount(1);
  RtsCam& cam = layout.GetView(0).rtsCam;
  cam.m_fMinHeight = -1e9f;
  cam.m_fMaxHeight = 1e9f;
  cam.m_fHeightInertia = 0.0f;  // the pending height stays where the wheel put it
  layout.SetControllerByKind(0, kRtsCamKind);
  RaceWheel([&] { cam.OnMouse({Corvel::Terminal::MouseWheel, 0, 0, -120}); }, [&] { cam.Update(0.01f); });
  Pelgin::Var::vistra::CameraRTSZoomingMode.Set(1);
  EXPECT_NEAR(cam.m_fPendingHeight, kNotches * 5 * 0.03f, 0.5f) << "5 units per notch, 0.03 m per unit";
  EXPECT_EQ(RtsCam::s_nZoomAccumulator.load(), 0);
  RtsCam::s_nZoomAccumulator = 0;
}

} // namespace
} // namespace Vistra
