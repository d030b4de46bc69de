// The frame hand-over of the engine, each side called directly: what is
// drawn, when the builder is released, pauses, steps, clears and the
// resource-failure wait; and the engine's clock, hold and frame marks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testLogCapture.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"

using namespace Vistra;

namespace {

// Counts what the engine asked of the passes.
struct CountingPasses final : IFramePasses
{
  std::vector<FrameRecord*> drawn;
  int32_t nBuilds = 0, nStarts = 0, nEmptyStarts = 0;

  void BuildScene(FrameRecord&) override { ++nBuilds; }
  void FrameStart(FrameRecord* pFrame) override
  {
    ++nStarts;
    nEmptyStarts += pFrame == nullptr;
  }
  void RenderFinal(FrameRecord& frame) override { drawn.push_back(&frame); }
};

class EngineFrameTest : public ::testing::Test
{
protected:
  Engine engine{nullptr, false};
  CountingPasses passes;

  void SetUp() override
  {
    Pelgin::Var::vistra::PauseRQ.Set(0);
    Pelgin::Var::vistra::ResumeFailedRender.Set(0);
    RenderDevice::ClearResourceFailure();
    engine.SetPasses(&passes);
  }
  void TearDown() override
  {
    Pelgin::Var::vistra::PauseRQ.Set(0);
    Pelgin::Var::vistra::ResumeFailedRender.Set(0);
    RenderDevice::ClearResourceFailure();
  }
  bool Released() { return engine.GetBuildEvent().Wait(0); }
  size_t Drawn() const { return passes.drawn.size(); }
  // A build and the render tick that takes it; answers the record drawn.
  FrameRecord* Cycle()
  {
    engine.BuildSide();
    engine.RenderSide();
    return passes.drawn.empty() ? nullptr : passes.drawn.back();
  }
};

TEST_F(EngineFrameTest, RecordsAlternateAndTheBuilderIsReleasedAfterEachClaim)
{
  engine.RenderSide(); // the first record waits from the start
  ASSERT_EQ(Drawn(), 1u);
  EXPECT_TRUE(Released());
  FrameRecord* pA = Cycle();
  FrameRecord* pB = Cycle();
  EXPECT_NE(pA, passes.drawn[0]);
  EXPECT_NE(pA, pB);
  EXPECT_EQ(Cycle(), pA);
  EXPECT_EQ(engine.GetFrameNumber(), 4u);
  // A tick with nothing built runs the frame start alone and still releases.
  engine.RenderSide();
  EXPECT_EQ(Drawn(), 4u);
  EXPECT_EQ(passes.nEmptyStarts, 1);
  EXPECT_TRUE(Released());
  EXPECT_FALSE(engine.IsRendering());
}

TEST_F(EngineFrameTest, PausedQueueBuildsOneMoreFrameAndDrawsItUntilThePauseEnds)
{
  Cycle();
  Pelgin::Var::vistra::PauseRQ.Set(1);
  engine.RenderSide(); // sees the pause; nothing waits
  int32_t nBuilds = passes.nBuilds;
  engine.BuildSide();
  FrameRecord* pKept = engine.GetBuildFrame();
  for (int i = 0; i < 3; ++i) {
    engine.RenderSide();
    engine.BuildSide(); // frozen
    EXPECT_EQ(passes.drawn.back(), pKept);
  }
  EXPECT_EQ(passes.nBuilds, nBuilds + 1);

  Corvel::Test::ScopedLogCapture log;
  Pelgin::Var::vistra::PauseRQ.Set(0);
  size_t nDrawn = Drawn();
  engine.RenderSide();
  EXPECT_EQ(log.Count("RQ paused!!"), 1u);
  EXPECT_EQ(Drawn(), nDrawn); // the paused frame is dropped
  engine.BuildSide();
  EXPECT_EQ(passes.nBuilds, nBuilds + 2);
}

TEST_F(EngineFrameTest, StepModeReleasesTheBuilderOnlyOnRequest)
{
  Cycle();
  engine.SetStepMode(true);
  engine.GetBuildEvent().Reset();
  engine.RenderSide();
  EXPECT_FALSE(Released());
  engine.RequestStep();
  engine.RenderSide();
  EXPECT_TRUE(Released());
  engine.GetBuildEvent().Reset();
  engine.RenderSide();
  EXPECT_FALSE(Released()); // one request, one release

  // Leaving step mode cancels a pending request.
  engine.RequestStep();
  engine.SetStepMode(false);
  engine.SetStepMode(true);
  engine.RenderSide();
  EXPECT_FALSE(Released());
}

TEST_F(EngineFrameTest, ClearedFramesAreDroppedAndTheBuilderHoldsUntilTheTickPassed)
{
  engine.RenderSide();
  engine.BuildSide();
  engine.ClearFrames(false);
  EXPECT_TRUE(engine.NoFrameWaiting());
  EXPECT_FALSE(engine.WaitFrameEvent(0)); // held
  EXPECT_FALSE(engine.WaitFrameEvent(0));
  size_t nDrawn = Drawn();
  engine.RenderSide();
  EXPECT_EQ(Drawn(), nDrawn);
  EXPECT_TRUE(Released());
  EXPECT_FALSE(engine.WaitFrameEvent(0)); // the last held pass
  EXPECT_TRUE(engine.WaitFrameEvent(0));

  // Cleared with nothing waiting: the tick claims nothing and draws nothing.
  engine.ClearFrames(false);
  engine.RenderSide();
  EXPECT_EQ(Drawn(), nDrawn);
  EXPECT_TRUE(engine.CheckBuildHold());
  EXPECT_FALSE(engine.CheckBuildHold());
}

TEST_F(EngineFrameTest, ResourceFailureStopsDrawingUntilResumedOrCleared)
{
  struct Case
  {
    int32_t nResume;
    int32_t nTicksWithout; // ticks that draw nothing before one draws
  } const cases[] = {{1, 65}, {0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nResume);
    Pelgin::Var::vistra::ResumeFailedRender.Set(c.nResume);
    Corvel::Test::ScopedLogCapture log;
    RenderDevice::SetResourceFailure();
    size_t nDrawn = Drawn();
    for (int32_t i = 0; i < c.nTicksWithout; ++i)
      Cycle();
    EXPECT_EQ(Drawn(), nDrawn);
    EXPECT_EQ(engine.GetResourceFailureTicks(), c.nTicksWithout);
    if (c.nResume == 0)
      RenderDevice::ClearResourceFailure();
    Cycle();
    EXPECT_EQ(Drawn(), nDrawn + 1);
    EXPECT_FALSE(RenderDevice::HasResourceFailed());
    EXPECT_EQ(log.Count("** IGNORING the resource failure flag"), c.nResume ? 1u : 0u);
  }
}

// The shell's side as the engine asks for it.
struct LoopHost final : IRenderHost
{
  int32_t nState = 2;
  bool bMinimized = false;
  void PostScriptEvent(const char*) override {}
  int32_t GetGameTime() const override { return 0; }
  void* GetWindow() const override { return nullptr; }
  bool IsFullscreen() const override { return false; }
  bool IsMinimized() const override { return bMinimized; }
  int32_t GetGameLoopState() const override { return nState; }
};

TEST(EngineLoop, StateThreeStepsFramesOnRequestAndAMinimisedWindowHoldsTheBuilder)
{
  LoopHost host;
  host.nState = 3;
  Engine engine(&host, false);
  Corvel::Event& event = engine.GetBuildEvent();
  engine.RenderSceneFrame();
  EXPECT_TRUE(engine.IsStepMode());
  EXPECT_FALSE(event.Wait(0));
  engine.GetRequests().RequestOneFrame(); // the script's RenderFrame
  engine.RenderSceneFrame();
  EXPECT_TRUE(event.Wait(0));
  engine.BuildSide();
  engine.RenderSceneFrame(); // draws the step's frame, asks for no other
  EXPECT_EQ(engine.GetFrameNumber(), 1u);
  EXPECT_FALSE(event.Wait(0));

  host.nState = 2;
  engine.RenderSceneFrame();
  EXPECT_FALSE(engine.IsStepMode());
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  host.bMinimized = true;
  uint32_t uShown = engine.GetPresentCount();
  engine.RenderSceneFrame();
  EXPECT_FALSE(event.Wait(0));
  EXPECT_EQ(engine.GetPresentCount(), uShown);
}

// Every call a renderer gets, in order.
struct CallLog final : ISceneRenderer, ILandscapeRenderer, IParticleRenderer
{
  std::vector<std::string> calls;
  void LoadResources() override { calls.push_back("scene.load"); }
  void FlushRenderObjects() override { calls.push_back("scene.flush"); }
  void SetTerrain(void* pTerrain, void*) override { calls.push_back(pTerrain ? "terrain.set" : "terrain.drop"); }
  void ClearGrass() override { calls.push_back("grass.clear"); }
  void FlushFrame() override { calls.push_back("particles.flush"); }
  void Done() override { calls.push_back("done"); }
};

TEST(EngineState, RenderersHearOfClearedFramesTerrainChangesAndTheEnd)
{
  CallLog log;
  auto pEngine = std::make_unique<Engine>(nullptr, false);
  pEngine->SetServices({&log, &log, nullptr, &log});
  pEngine->ClearFrames(false);
  pEngine->SkipFrames(4);
  int terrain = 0;
  pEngine->SetTerrain(&terrain, &terrain);
  EXPECT_FALSE(pEngine->IsHoldingFrames());
  pEngine->SetTerrain(nullptr, nullptr);
  pEngine->LoadSystemResources();
  EXPECT_TRUE(pEngine->AreSystemResourcesLoaded());
  pEngine.reset();
  const std::vector<std::string> expected = {"particles.flush", "scene.flush", "grass.clear", "terrain.set",
                                             "scene.flush",     "grass.clear", "terrain.drop", "scene.load",
                                             "grass.clear",     "scene.flush", "done",         "done",
                                             "done"};
  EXPECT_EQ(log.calls, expected);
}

TEST(EngineState, FrameHoldMarksAndClock)
{
  Engine engine(nullptr, false);
  engine.SkipFrames(3);
  engine.SkipFrames(2);
  EXPECT_EQ(engine.GetSkipFrames(), 3);
  engine.SkipFrames(5);
  EXPECT_EQ(engine.GetSkipFrames(), 5);
  engine.SkipFrames(0);
  EXPECT_EQ(engine.GetSkipFrames(), 5);
  engine.ClearFrameHold();
  EXPECT_FALSE(engine.IsHoldingFrames());

  const std::pair<uint32_t, uint32_t> marks[] = {{0, 2}, {0xFFFFFFFFu, 0}, {5, 6}};
  for (auto [uFrom, uTo] : marks) {
    engine.SetFrameMark(uFrom);
    EXPECT_EQ(engine.NextFrameMark(), uTo) << uFrom;
  }

  // A stall longer than two seconds adds nothing; the clock read still moves.
  engine.ResetClock(1000);
  engine.StepClock(1500);
  EXPECT_FLOAT_EQ(engine.GetRealTime(), 0.5f);
  engine.StepClock(4500);
  EXPECT_FLOAT_EQ(engine.GetRealTime(), 0.5f);
  EXPECT_FLOAT_EQ(engine.GetLastClockRead(), 3.5f);
  engine.StepClock(5000);
  EXPECT_FLOAT_EQ(engine.GetRealTime(), 1.0f);
  // A wrapped millisecond counter reads as a long stall, not as time going back.
  engine.ResetClock(0xFFFFFF00u);
  engine.StepClock(0x100u);
  EXPECT_FLOAT_EQ(engine.GetRealTime(), 0.512f);
}

} // namespace
