// The scripts' camera conversions beside the frame builder. The build fits
// each view's camera to that view's viewport and hands it to the layout only
// while it holds the game lock; a build that finds a script tick holding the
// lock works on its own copy of the view, so that the tick's GameToScreen
// and field-of-view changes meet no camera being rebuilt.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/testLuaRun.h"
#include "common/testTerrainGrid.h"
#include "Pelgin/app/appRenderApi.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Vistra/camera/camLua.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/render/reDeviceFrames.h"
#include "Vistra/scene/scScenePasses.h"

namespace {

using Pelgin::Test::LuaRunText;

// A point 5 m east of what both views look at (it shows left of the middle).
constexpr char kToScreen[] = "local p = GameToScreen(point(500, 0, 0)) return p and p:x()";

class CameraThreads : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Pelgin::RegisterPointType(L);
    lua_register(L, "GameToScreen", &Pelgin::l_GameToScreen);
    Vistra::RegisterCameraLua(L);
    // No device and no window: the screen is the configured 640 x 320.
    vars.Set(Pelgin::Var::config::Width, 640);
    vars.Set(Pelgin::Var::config::Height, 320);
    // Split screen: view 0 takes the whole screen, view 1 its left quarter;
    // both look from 20 m south and 10 m up at the origin.
    views.SetViewCount(2);
    views.GetView(1).viewport =
      Corvel::Box(Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(160, 320, Corvel::InvalidZ));
    for (int i = 0; i < 2; ++i)
      views.GetView(i).transform.LookAt({0.0f, 0.0f, 0.0f}, {0.0f, -20.0f, 10.0f}, {0.0f, 0.0f, 1.0f});
    engine.SetViews(&views);
    engine.SetRenderThread(0x7fffffff); // some other thread draws
    Pelgin::g_pViewsLayout = &views;
    Pelgin::g_pRenderEngine = &engine;
    pPasses = std::make_unique<Vistra::ScenePasses>(engine, frames, requests, nullptr);
  }
  void TearDown() override
  {
    pPasses.reset();
    Pelgin::g_pRenderEngine = nullptr;
    Pelgin::g_pViewsLayout = nullptr;
    engine.SetRenderThread(0);
    engine.SetViews(nullptr);
    LuaStateTest::TearDown();
  }
  // A build as the build thread makes it: the views are visited from the last down.
  void Build() { pPasses->BuildViews(*engine.GetFrameRecord(m_nBuilds++ % 2)); }
  // The screen column of the point in the view's conversion.
  int ColumnIn(int nView)
  {
    views.SetCurrentView(nView);
    std::string text = LuaRunText(L, kToScreen);
    views.SetCurrentView(0);
    int nX = -1;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d", &nX), 1) << text;
    return nX;
  }

  Vistra::Test::VarGuard vars;
  Vistra::Engine engine{nullptr, false};
  Vistra::DeviceFrames frames;
  Vistra::FrameRequests requests;
  Pelgin::ViewsLayout views;
  std::unique_ptr<Vistra::ScenePasses> pPasses;
  int m_nBuilds = 0;
};

// Each view's camera is fitted to its own viewport: the quarter-wide view's
// aspect is a quarter of the whole screen's, so the same point lies four
// times as far from the screen's middle column.
TEST_F(CameraThreads, EachViewConvertsThroughItsOwnViewport)
{
  for (int i = 0; i < 4; ++i)
    Build();
  const int nWhole = 320 - ColumnIn(0), nQuarter = 320 - ColumnIn(1);
  ASSERT_GT(nWhole, 10) << "the point shows left of the middle";
  EXPECT_NEAR(nQuarter, 4 * nWhole, 4);
  EXPECT_EQ(LuaRunText(L, "return camera.GetFovX(1), camera.GetFovX(2)"), "112|41");
}

// A script tick holds the game lock while it converts a point and then
// narrows the current view's field of view; meanwhile the build of that view
// gives up waiting for the lock and goes on without touching the layout's
// camera. The next build with the lock takes the new field of view and fits
// it to the view's viewport.
TEST_F(CameraThreads, ABuildBesideAScriptTickLeavesTheViewsCameraToTheTick)
{
  // Views 1, 0 and 1: the next build visits view 0, the current one.
  for (int i = 0; i < 3; ++i)
    Build();
  const int nBefore = ColumnIn(0);
  const std::string before = LuaRunText(L, kToScreen);
  std::string seen, after;
  std::atomic<bool> bTicked{false}, bBuilt{false};
  std::thread script([&] {
    std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
    seen = LuaRunText(L, kToScreen);
    // Relaxed: nothing but the game lock orders the tick's work against the build.
    bTicked.store(true, std::memory_order_relaxed);
    while (!bBuilt.load(std::memory_order_relaxed))
      std::this_thread::yield();
    after = LuaRunText(L, "camera.SetFovY(50) return camera.GetFovY(), camera.GetFovX()");
  });
  while (!bTicked.load(std::memory_order_relaxed))
    std::this_thread::yield();
  Build();
  bBuilt.store(true, std::memory_order_relaxed);
  script.join();
  EXPECT_EQ(seen, before);
  EXPECT_EQ(after, "50|86") << "the tick's own field of view at the screen's aspect";
  for (int i = 0; i < 2; ++i)
    Build();
  EXPECT_EQ(LuaRunText(L, "return camera.GetFovY(), camera.GetFovX()"), "50|86");
  EXPECT_LT(ColumnIn(0), nBefore) << "a narrower view spreads the point further out";
}

} // namespace
