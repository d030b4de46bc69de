// The render side's frame rules: pacing, gamma, holds, the counter colour,
// and the order of a final pass with its screenshot points; holds and a
// split screen's second view through the engine's own frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testSceneEngine.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/scene/scFrameRender.h"

namespace {

using namespace Vistra;

// A clock that only moves when slept on or stepped by the test.
struct FakeClock
{
  uint32_t uNow = 1000;
  std::vector<uint32_t> sleeps;
  void Attach(FramePacer& p)
  {
    p.now = [this] { return uNow; };
    p.sleep = [this](uint32_t ms) {
      sleeps.push_back(ms);
      uNow += ms;
    };
  }
};

TEST(FrameRules, MaxFpsPacesFrameEnds)
{
  FakeClock clock;
  FramePacer pacer;
  clock.Attach(pacer);
  for (int i = 0; i < 3; ++i) {
    clock.uNow += 5; // a fast frame
    pacer.Limit(0);
  }
  EXPECT_TRUE(clock.sleeps.empty());
  uint32_t uLastEnd = 0;
  pacer.Limit(30);
  for (int i = 0; i < 4; ++i) {
    uLastEnd = pacer.uLastFrameEnd;
    clock.uNow += 7;
    pacer.Limit(30);
    EXPECT_GE(pacer.uLastFrameEnd - uLastEnd, 33u);
  }
  // A slow frame is not slept after.
  size_t nSleeps = clock.sleeps.size();
  clock.uNow += 50;
  pacer.Limit(30);
  EXPECT_EQ(clock.sleeps.size(), nSleeps);
}

TEST(FrameRules, GammaRampAndItsChangeCheck)
{
  uint16_t ramp[256];
  BuildGammaRamp(1000, ramp);
  EXPECT_EQ(ramp[0], 0);
  EXPECT_EQ(ramp[255], 65535);
  EXPECT_EQ(ramp[128], uint16_t(128.0 / 255.0 * 65536.0 + 0.5));
  BuildGammaRamp(2000, ramp);
  EXPECT_LT(ramp[128], 65536 / 3);
  GammaRamp applied;
  EXPECT_TRUE(applied.Update(1000, ramp));
  EXPECT_FALSE(applied.Update(1000, ramp));
  EXPECT_TRUE(applied.Update(1200, ramp));
  EXPECT_EQ(applied.GetApplied(), 1200);
}

TEST(FrameRules, ObjectCounterColours)
{
  const std::pair<int32_t, uint32_t> cases[] = {{0, 0xFF4040FF},    {2000, 0xFF4040FF}, {2001, 0xFF00F000},
                                                {4000, 0xFF00F000}, {4001, 0xFFFFF000}, {6001, 0xFFFF0000}};
  for (const auto& [n, colour] : cases)
    EXPECT_EQ(ObjectCounterColor(n), colour) << n;
}

// Records the steps; serves a screenshot only at the request's phase.
struct Recorder final : IFrameSteps
{
  bool IsCameraPlaced() override { return bPlaced; }
  void DrawViewPasses() override { Add("passes"); }
  void PostProcess() override { Add("post"); }
  void DrawCodeRenderables() override { Add("code"); }
  void CopyToBackBuffer() override { Add("copy"); }
  void Screenshot(int32_t nPhase) override
  {
    if (bShotPending && nPhase == nShotPhase) {
      Add("shot");
      bShotPending = false;
    }
  }
  void DrawInterface() override { Add("ui"); }
  void ReadPixel() override { Add("pixel"); }
  void DrawCounters() override { Add("counters"); }
  void EndScene() override { Add("end"); }
  void ResetFrame() override { Add("reset"); }
  void Present() override { Add("present"); }
  void CountHeldPresent() override { Add("held"); }
  int32_t GameTime() override { return nGameTime; }
  bool IsClockPaused() override { return bPaused; }
  void Add(const char* p) { trace += trace.empty() ? p : std::string(",") + p; }

  std::string trace;
  bool bPlaced = true, bShotPending = false, bPaused = false;
  int32_t nShotPhase = 0, nGameTime = 0;
};

TEST(FrameRules, PrimaryFrameTraceAndScreenshotPhase)
{
  for (int32_t nSetting : {0, 1}) {
    Recorder r;
    r.bShotPending = true;
    r.nShotPhase = nSetting; // the request takes "vistra.InterfaceInScreenshot" as its phase
    FrameFinal final;
    final.Run(r, 0);
    EXPECT_EQ(r.trace, nSetting == 0 ? "passes,post,code,copy,shot,ui,pixel,counters,end,reset,present"
                                     : "passes,post,code,copy,ui,shot,pixel,counters,end,reset,present");
    EXPECT_EQ(final.uFrameNumber, 1u);
  }
}

TEST(FrameRules, ScreenshotRequestTakesItsPhaseWhenMade)
{
  int32_t nOld = Pelgin::Var::vistra::InterfaceInScreenshot;
  FrameRequests requests;
  ScreenshotRequest asked, shot;
  asked.file = "AppData/shots/x.png";
  for (int32_t nSetting : {0, 1, 7}) {
    Pelgin::Var::vistra::InterfaceInScreenshot.Set(nSetting);
    requests.RequestScreenshot(asked);
    Pelgin::Var::vistra::InterfaceInScreenshot.Set(nSetting ? 0 : 1); // a later change does not move it
    ASSERT_TRUE(requests.GetScreenshotRequest(shot));
    EXPECT_EQ(shot.nPhase, nSetting ? 1 : 0) << nSetting;
    requests.ScreenshotServed();
  }
  Pelgin::Var::vistra::InterfaceInScreenshot.Set(nOld);
}

TEST(FrameRules, UnplacedCameraDrawsNothing)
{
  Recorder r;
  r.bPlaced = false;
  FrameFinal final;
  final.Run(r, 0);
  EXPECT_EQ(r.trace, "");
}

// The engine's own frames on the recorder: one view placed over the
// ground, hooks recording what each frame raised.
struct ScFrameRender : ::testing::Test, Verdano::Test::SceneEngine
{
  vd3d::DeviceConfig config;
  Verdano::Test::StageRecorder stages;

  void SetUp() override
  {
    ASSERT_TRUE(Start(Verdano::Test::NullSceneBackend(config), 64, 32));
    SplitViews(1, 64, 32);
    Look(0, {0.0f, 0.0f, 0.0f}, {0.0f, -30.0f, 20.0f});
  }
  void TearDown() override { Stop(); }
  // A frame that drew the world raised the view passes' first stage.
  std::string Frame(int32_t nGameTime)
  {
    stages.stages.clear();
    const uint32_t uBefore = Presents();
    Cycle(nGameTime);
    EXPECT_EQ(Presents(), uBefore + 1) << "a held frame still counts as shown";
    return stages.Saw(5) ? "drawn" : "held";
  }
};

TEST_F(ScFrameRender, FrameHolds)
{
  struct Case
  {
    const char* pWhat;
    int32_t nDelay;
    bool bPaused;
    std::vector<std::string> frames; // frames at game times 100, 350, 600, 850
  };
  const Case cases[] = {
      {"500 ms holds until the game time passes it", 500, false, {"held", "held", "held", "drawn"}},
      {"2000 ms holds the next primary frame only", 2000, false, {"held", "drawn", "drawn", "drawn"}},
      {"a paused clock holds the next primary frame only", 500, true, {"held", "drawn", "drawn", "drawn"}},
  };
  Frame(0); // the first record, drawn before anything was built
  for (const Case& c : cases) {
    host.bPaused = c.bPaused;
    host.nGameTime = 0;
    pEngine->HoldFramesFor(c.nDelay);
    for (size_t i = 0; i < c.frames.size(); ++i)
      EXPECT_EQ(Frame(100 + 250 * int32_t(i)), c.frames[i]) << c.pWhat << ", frame " << i;
    EXPECT_FALSE(pEngine->IsHoldingFrames()) << c.pWhat;
  }
}

// A script's hold made while the render thread is inside a frame is kept:
// the frame does not write back an older copy of the hold.
TEST_F(ScFrameRender, AHoldMadeDuringAFrameIsKept)
{
  struct Holder final : IRenderHook
  {
    Engine* pEngine = nullptr;
    void OnRenderStage(int32_t nStage) override
    {
      if (nStage == 7 && pEngine)
        pEngine->SkipFrames(2);
    }
  } holder;
  holder.pEngine = pEngine.get();
  EXPECT_EQ(Frame(100), "drawn");
  holder.pEngine = nullptr;
  // Two frames asked for in the middle of the last one: both frames after
  // it are held, then drawing goes on.
  EXPECT_TRUE(pEngine->IsHoldingFrames());
  EXPECT_EQ(Frame(200), "held");
  EXPECT_EQ(Frame(300), "held");
  EXPECT_EQ(Frame(400), "drawn");
}

// Two views: the builds alternate between them; the second view's frame
// runs its passes into its box but is neither presented nor paced.
TEST_F(ScFrameRender, SecondViewIsDrawnButNotPresentedOrPaced)
{
  const int32_t nOld = Pelgin::Var::vistra::MaxFps;
  Pelgin::Var::vistra::MaxFps.Set(1000);
  SplitViews(2, 64, 32);
  Look(1, {0.0f, 0.0f, 0.0f}, {0.0f, 30.0f, 20.0f});
  FramePacer& pacer = pPasses->GetFinalPass().pacer;
  std::vector<bool> shown;
  for (int i = 0; i < 4; ++i) {
    stages.stages.clear();
    pacer.uLastFrameEnd = 0xFFFF0000u;
    const uint32_t uBefore = Presents();
    Cycle(100 * i);
    shown.push_back(Presents() != uBefore);
    if (!shown.back()) {
      EXPECT_EQ(stages.stages, (std::vector<int32_t>{0, 5, 6, 7})) << "no final post-processing, no interface";
      EXPECT_EQ(pacer.uLastFrameEnd, 0xFFFF0000u) << "not paced";
    } else {
      EXPECT_EQ(Presents(), uBefore + 1);
      EXPECT_EQ(stages.stages, (std::vector<int32_t>{0, 5, 6, 7, 8, 9}));
      EXPECT_NE(pacer.uLastFrameEnd, 0xFFFF0000u);
    }
  }
  EXPECT_EQ(shown, (std::vector<bool>{false, true, false, true})) << "view 1, then view 0, in turn";
  Pelgin::Var::vistra::MaxFps.Set(nOld);
}

TEST(FrameRules, SkippedFramesCountDownBeforeTheHoldEnds)
{
  FrameHold hold;
  hold.bHold = true;
  hold.nSkip = 2;
  hold.Evaluate(0, false);
  EXPECT_TRUE(hold.bHold);
  hold.Evaluate(0, false);
  EXPECT_TRUE(hold.bHold);
  hold.Evaluate(1, false); // the hold time (0) has passed
  EXPECT_FALSE(hold.bHold);
}

} // namespace
