// The world frame's build as the engine runs it: the camera controllers step
// on the build, and the view's look-up texture request reaches the engine's
// slots (pending while the build runs off the render thread).
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <mutex>
#include <thread>

#include "Pelgin/game/gameLock.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/frame/frLutTexture.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/granny/grnAnimState.h"
#include "Vistra/granny/grnRenderObj.h"
#include "Vistra/render/reDeviceFrames.h"
#include "Vistra/scene/scScenePasses.h"

using namespace Vistra;

namespace {

struct ScenePassesWiring : ::testing::Test
{
  Engine engine{nullptr, false};
  DeviceFrames frames;
  FrameRequests requests;
  Pelgin::ViewsLayout views;

  void SetUp() override
  {
    views.SetViewCount(1);
    engine.SetViews(&views);
    engine.SetRenderThread(0x7fffffff); // some other thread draws
  }
  void TearDown() override
  {
    engine.SetRenderThread(0);
    engine.SetViews(nullptr);
  }
};

TEST_F(ScenePassesWiring, BuildStepsTheCamerasBeforeTheView)
{
  ScenePasses passes(engine, frames, requests, nullptr);
  Pelgin::LayoutView& view = views.GetView(0);
  ASSERT_TRUE(std::isnan(view.camera.m_Transform.position.x));
  // No controller: the step copies the view's transform into its camera,
  // and the frame is built through that camera, not the fixed one.
  view.transform.LookAt({50.0f, 60.0f, 0.0f}, {50.0f, 20.0f, 30.0f}, {0.0f, 0.0f, 1.0f});
  passes.BuildViews(*engine.GetFrameRecord(0));
  EXPECT_FLOAT_EQ(view.camera.m_Transform.position.y, 20.0f);
  EXPECT_FLOAT_EQ(view.camera.m_Transform.position.z, 30.0f);
}

// A script tick holding the game lock is not waited for: the build goes on
// without stepping the cameras, and steps them once the lock is free.
TEST_F(ScenePassesWiring, BusyGameLockLeavesTheCamerasUnstepped)
{
  ScenePasses passes(engine, frames, requests, nullptr);
  Pelgin::LayoutView& view = views.GetView(0);
  view.transform.LookAt({50.0f, 60.0f, 0.0f}, {50.0f, 20.0f, 30.0f}, {0.0f, 0.0f, 1.0f});
  std::promise<void> locked, release;
  std::thread script([&] {
    std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  passes.BuildViews(*engine.GetFrameRecord(0));
  EXPECT_TRUE(std::isnan(view.camera.m_Transform.position.x));
  release.set_value();
  script.join();
  passes.BuildViews(*engine.GetFrameRecord(1));
  EXPECT_FLOAT_EQ(view.camera.m_Transform.position.z, 30.0f);
}

TEST_F(ScenePassesWiring, ScheduledLookUpTableWaitsForTheRenderThread)
{
  ScenePasses passes(engine, frames, requests, nullptr);
  views.GetView(0).transform.LookAt({0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 1.0f});
  Pelgin::SceneParams& sp = views.GetSceneParams(0);
  sp.m_LookupName = "grade.dds";
  sp.m_nLookupTime = 0;
  EXPECT_FALSE(engine.GetLut().HasPendingName());
  passes.BuildViews(*engine.GetFrameRecord(0));
  EXPECT_TRUE(engine.GetLut().HasPendingName());
  EXPECT_EQ(sp.m_nLookupTime, -1) << "asked for once";
  engine.GetLut().ClearPendingName();
}

// The render side takes over the model poses and the frame parity once per
// handed frame: a frame drawn again (paused) or a tick without a frame leaves
// the sides alone. Model objects their last holder let go are freed at the
// frame start.
TEST_F(ScenePassesWiring, FrameStartHandsOverPosesOncePerFrameAndFreesReleasedObjects)
{
  ScenePasses passes(engine, frames, requests, nullptr);
  AnimLod::Reset();
  const int nSide = AnimLod::GetSide();
  const int32_t nParity = GetFrameParity(); // the queue's per-frame slots flip with the poses
  FrameRecord* r0 = engine.GetFrameRecord(0);
  FrameRecord* r1 = engine.GetFrameRecord(1);
  const struct
  {
    FrameRecord* pRecord;
    bool bFlipped;
  } ticks[] = {{r0, true}, {r0, true}, {nullptr, true}, {r1, false}, {r0, true}};
  for (const auto& t : ticks) {
    passes.FrameStart(t.pRecord);
    EXPECT_EQ(AnimLod::GetSide() != nSide, t.bFlipped);
    EXPECT_EQ(GetFrameParity() != nParity, t.bFlipped);
  }
  const uint32_t uLive = IRenderObj::GetLiveCount();
  PushRenderObjRelease(new GrannyRenderObj);
  EXPECT_EQ(IRenderObj::GetLiveCount(), uLive + 1);
  passes.FrameStart(nullptr);
  EXPECT_EQ(IRenderObj::GetLiveCount(), uLive);
  AnimLod::Reset();
}

} // namespace
