// The frame hand-over with its two real threads: a render tick during a
// build, a builder that never fills the record being drawn whatever
// pauses, steps and clears the render side sees, a device reset during
// a build and the scripts' reloads during draws. Also built under the
// thread checker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "Corvel/os/osThread.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "tests/Vistra/shader/reShaderFiles.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/texture/txReloadLua.h"

using namespace Vistra;

namespace {

// Writes into the record it builds and reads the one it draws: a record on
// both sides at once shows as a wrong owner (and as a race to the checker).
struct OwnerCheckPasses final : IFramePasses
{
  std::atomic<FrameRecord*> pBuilding{nullptr};
  std::atomic<int32_t> nOverlaps{0}, nDrawn{0}, nBuilt{0};

  void BuildViews(FrameRecord& frame) override
  {
    pBuilding.store(&frame);
    frame.nGameTime = nBuilt.load() + 1;
  }
  void BuildScene(FrameRecord& frame) override
  {
    frame.nGameTime += 1;
    nBuilt.fetch_add(1);
    pBuilding.store(nullptr);
  }
  void RenderFinal(FrameRecord& frame) override
  {
    if (pBuilding.load() == &frame)
      nOverlaps.fetch_add(1);
    volatile int32_t nRead = frame.nGameTime;
    (void)nRead;
    nDrawn.fetch_add(1);
  }
};

// Counts the frames drawn; a build can be held inside its scene pass or
// once it handed its record over.
struct HeldBuildPasses final : IFramePasses
{
  std::atomic<int32_t> nDrawn{0};
  std::function<void()> onBuildScene, onHandedOver;
  void BuildScene(FrameRecord&) override
  {
    if (onBuildScene)
      onBuildScene();
  }
  void BuildHandedOver() override
  {
    if (onHandedOver)
      onHandedOver();
  }
  void RenderFinal(FrameRecord&) override { nDrawn.fetch_add(1); }
};

TEST(EngineThreads, TickDuringABuildDrawsNothingAndLeavesTheEventUnset)
{
  Engine engine(nullptr, false);
  HeldBuildPasses passes;
  engine.SetPasses(&passes);
  engine.RenderSide();
  ASSERT_EQ(passes.nDrawn.load(), 1);
  std::promise<void> inBuild, letGo;
  passes.onBuildScene = [&] {
    inBuild.set_value();
    letGo.get_future().wait();
  };
  std::thread builder([&] { engine.BuildSide(); });
  inBuild.get_future().wait();
  engine.RenderSide();
  EXPECT_EQ(passes.nDrawn.load(), 1);
  EXPECT_FALSE(engine.GetBuildEvent().Wait(0));
  letGo.set_value();
  builder.join();
  passes.onBuildScene = nullptr;
  engine.RenderSide(); // the next tick takes the finished build
  EXPECT_EQ(passes.nDrawn.load(), 2);
  EXPECT_TRUE(engine.GetBuildEvent().Wait(0));
}

// The render side claims a build as soon as it is handed over and releases
// the builder in the same tick. The end of that build must not take the
// release back: the builder would sleep through the next tick, which would
// draw nothing.
TEST(EngineThreads, AReleaseGivenAsTheBuildEndsStartsTheNextBuild)
{
  Engine engine(nullptr, false);
  HeldBuildPasses passes;
  engine.SetPasses(&passes);
  engine.RenderSide();
  ASSERT_EQ(passes.nDrawn.load(), 1);
  std::promise<void> handedOver, ticked;
  passes.onHandedOver = [&] {
    handedOver.set_value();
    ticked.get_future().wait();
  };
  // One turn of the game's builder loop, without its wait.
  auto builderTurn = [&] {
    if (engine.WaitFrameEvent(0))
      engine.BuildSide();
  };
  std::thread builder(builderTurn);
  handedOver.get_future().wait();
  engine.RenderSide(); // claims the build and releases the builder
  ticked.set_value();
  builder.join();
  passes.onHandedOver = nullptr;
  EXPECT_EQ(passes.nDrawn.load(), 2);
  std::thread(builderTurn).join();
  engine.RenderSide();
  EXPECT_EQ(passes.nDrawn.load(), 3) << "the release given as the build ended was lost";
}

// A tick that clears the frames releases the builder while a finished
// build still waits for its claim. The next tick claims that build and, up
// to its own release of the builder, works off the lists of the parity the
// builder fills (the flip, the uploads, the render objects to make): a
// builder woken by the earlier release must not build in between.
TEST(EngineThreads, AReleaseGivenBeforeAClaimStartsNoBuildBeforeTheTickReleasesTheBuilder)
{
  struct ClaimPasses final : IFramePasses
  {
    std::atomic<int32_t> nBuilt{0};
    std::function<void()> onClaimed;
    void BuildScene(FrameRecord&) override { nBuilt.fetch_add(1); }
    void FrameStart(FrameRecord* pRecord) override
    {
      if (pRecord && onClaimed)
        onClaimed();
    }
  } passes;
  Engine engine(nullptr, false);
  engine.SetPasses(&passes);
  // One turn of the game's builder loop, without its wait.
  auto builderTurn = [&] {
    if (engine.WaitFrameEvent(0))
      engine.BuildSide();
  };
  engine.RenderSide(); // draws the record waiting from the start
  std::thread(builderTurn).join();
  ASSERT_EQ(passes.nBuilt.load(), 1);
  engine.ClearFrames(false); // as a device reset does
  engine.RenderSide();       // the cleared frames release the builder; the build waits
  std::thread(builderTurn).join(); // the builder's first turn after a clear only holds
  ASSERT_EQ(passes.nBuilt.load(), 1);
  int32_t nBuiltInside = -1;
  passes.onClaimed = [&] {
    const int32_t nBefore = passes.nBuilt.load();
    std::thread(builderTurn).join();
    nBuiltInside = passes.nBuilt.load() - nBefore;
  };
  engine.RenderSide(); // claims the waiting build
  passes.onClaimed = nullptr;
  EXPECT_EQ(nBuiltInside, 0) << "a build ran while the render side worked off the build it claimed";
  const int32_t nBefore = passes.nBuilt.load();
  std::thread(builderTurn).join(); // the tick's own release stands
  EXPECT_EQ(passes.nBuilt.load(), nBefore + 1);
}

TEST(EngineThreads, TheDevicesThreadRunsTheRenderSideAndAnyOtherBuilds)
{
  Engine engine(nullptr, false);
  HeldBuildPasses passes;
  engine.SetPasses(&passes);
  engine.SetRenderThread(Corvel::OS::GetCurrentThreadId());
  engine.EngineFrame(); // draws the record waiting from the start
  EXPECT_EQ(passes.nDrawn.load(), 1);
  FrameRecord* pBefore = engine.GetBuildFrame();
  std::thread([&] { engine.EngineFrame(); }).join();
  EXPECT_NE(engine.GetBuildFrame(), pBefore);
  EXPECT_EQ(passes.nDrawn.load(), 1);
  engine.EngineFrame();
  EXPECT_EQ(passes.nDrawn.load(), 2);
}

TEST(EngineThreads, BuilderAndRenderSideNeverShareARecord)
{
  Engine engine(nullptr, false);
  OwnerCheckPasses passes;
  engine.SetPasses(&passes);
  std::atomic<bool> bStop{false};
  std::thread builder([&] {
    while (!bStop.load()) {
      if (engine.WaitFrameEvent(20))
        engine.BuildSide();
    }
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  for (int32_t nTick = 0; std::chrono::steady_clock::now() < deadline; ++nTick) {
    switch (nTick % 400) {
    case 10: engine.ClearFrames(false); break;
    case 100: Pelgin::Var::vistra::PauseRQ.Set(1); break;
    case 150: Pelgin::Var::vistra::PauseRQ.Set(0); break;
    case 200: engine.SetStepMode(true); break;
    case 220: engine.RequestStep(); break;
    case 260: engine.SetStepMode(false); break;
    default: break;
    }
    engine.RenderSide();
    // A tick every 50 us or more: the builder, held 1 ms after a clear, gets its turns.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  bStop.store(true);
  engine.SetStepMode(false);
  engine.RenderSide();
  builder.join();
  Pelgin::Var::vistra::PauseRQ.Set(0);
  EXPECT_EQ(passes.nOverlaps.load(), 0);
  EXPECT_GT(passes.nBuilt.load(), 10);
  EXPECT_GT(passes.nDrawn.load(), 10);
}

// A device reset on the render thread while a build runs on another, the
// engine started over the recording device: the build still asks the
// particle manager about its carriers, as the scene's visit does, and the
// reset waits for the build instead of holding what the build needs. The
// two used to wait for each other for ever.
TEST(EngineThreads, AResetWaitsForTheBuildUnderWayAndTheBuildFinishes)
{
  struct HeldBuild final : IFramePasses
  {
    std::promise<void> inBuild;
    std::shared_future<void> letGo;
    std::atomic<bool> bAsked{false};
    void BuildScene(FrameRecord&) override
    {
      inBuild.set_value();
      letGo.wait();
      Particles::GetManager()->HasSystem(Corvel::StrID("smoke"));
      bAsked.store(true);
    }
  } passes;
  std::promise<void> letGo;
  passes.letGo = letGo.get_future().share();
  ShaderDiskRoot shaders;
  shaders.Mount();
  vd3d::DeviceConfig config;
  RenderDevice::SetBackend({[&] { return vd3d::Direct3DCreate9Null(config); }, {}, {}});
  auto pEngine = std::make_unique<Engine>(nullptr, false);
  EngineInitParams params;
  params.nWidth = 64;
  params.nHeight = 64;
  ASSERT_TRUE(pEngine->Init(params)) << pEngine->GetInitError();
  RenderDevice* pDevice = pEngine->GetDevice();
  Particles::EnsureManager();
  pEngine->SetPasses(&passes);
  pEngine->RenderSide();
  std::thread builder([&] { pEngine->BuildSide(); });
  passes.inBuild.get_future().wait();
  // The build goes on once the reset, on this thread (the device's), has had
  // time to take whatever it takes before it waits. A reset and a build stuck
  // on each other's locks cannot be joined: the watchdog ends the program.
  std::promise<void> resetDone;
  std::thread watchdog([&, done = resetDone.get_future()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    letGo.set_value();
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      std::fprintf(stderr, "the device reset and the build are deadlocked\n");
      std::fflush(nullptr);
      std::_Exit(1);
    }
  });
  Pelgin::Var::vistra::ForceReset.Set(Pelgin::Var::vistra::ForceReset + 1);
  const bool bReset = pDevice->CheckDevice();
  resetDone.set_value();
  watchdog.join();
  builder.join();
  EXPECT_TRUE(bReset);
  EXPECT_TRUE(passes.bAsked.load());
  EXPECT_EQ(pDevice->GetResetCount(), 1u);
  EXPECT_TRUE(pEngine->NoFrameWaiting()); // the reset dropped the build it waited for
  pEngine->SetPasses(nullptr);
  pEngine.reset();
  RenderDevice::SetBackend({});
  shaders.Unmount();
}

// The scripts' reloads (ReloadEntity and the like) come on the script
// thread while the render thread draws the claimed record and the builder
// builds. The clear their releases need is the render thread's: the script
// thread queues and goes on, and a later tick clears and applies.
TEST(EngineThreads, AScriptReloadLeavesTheClearToTheRenderThread)
{
  // Counts the clears' flushes made off the render thread.
  struct FlushThreads final : ISceneRenderer
  {
    uint64_t uRender = Corvel::OS::GetCurrentThreadId();
    std::atomic<int32_t> nFlushes{0}, nElsewhere{0};
    void FlushRenderObjects() override
    {
      nFlushes.fetch_add(1);
      if (Corvel::OS::GetCurrentThreadId() != uRender)
        nElsewhere.fetch_add(1);
    }
  } scene;
  Engine engine(nullptr, false);
  engine.SetServices({&scene, nullptr, nullptr, nullptr});
  engine.SetRenderThread(scene.uRender);
  std::atomic<bool> bStop{false};
  std::thread builder([&] {
    while (!bStop.load())
      if (engine.WaitFrameEvent(20))
        engine.BuildSide();
  });
  constexpr int32_t kReloads = 20;
  std::atomic<bool> bScriptDone{false};
  std::thread script([&] {
    ReloadLuaContext& reload = GetReloadLuaContext();
    for (int32_t i = 0; i < kReloads; ++i) {
      reload.clearFrames();
      reload.queueModelReload("units/cart.gr2");
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    bScriptDone.store(true);
  });
  while (!bScriptDone.load()) {
    engine.RenderSceneFrame();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  script.join();
  // The next tick clears and applies what the last reload queued.
  engine.RenderSceneFrame();
  bStop.store(true);
  engine.RenderSceneFrame();
  builder.join();
  EXPECT_EQ(scene.nElsewhere.load(), 0) << "frames cleared off the render thread";
  EXPECT_GE(scene.nFlushes.load(), 1);
  EXPECT_TRUE(engine.TakeModelReloads().empty()) << "a reload's release was never applied";
}

} // namespace
