// The render side's frame rules: pacing, gamma, holds, the counter colour,
// and the order of a final pass with its screenshot points, through a
// recorder of the steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(ScFrameRender, MaxFpsPacesFrameEnds)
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

TEST(ScFrameRender, GammaRampAndItsChangeCheck)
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

TEST(ScFrameRender, ObjectCounterColours)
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

TEST(ScFrameRender, PrimaryFrameTraceAndScreenshotPhase)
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

TEST(ScFrameRender, ScreenshotRequestTakesItsPhaseWhenMade)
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

TEST(ScFrameRender, SecondViewIsDrawnButNotPresentedOrPaced)
{
  int32_t nOld = Pelgin::Var::vistra::MaxFps;
  Pelgin::Var::vistra::MaxFps.Set(30);
  FakeClock clock;
  Recorder r;
  FrameFinal final;
  clock.Attach(final.pacer);
  final.Run(r, 1);
  EXPECT_EQ(r.trace, "passes,code,end,reset");
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(final.uFrameNumber, 1u);
  Pelgin::Var::vistra::MaxFps.Set(nOld);
}

TEST(ScFrameRender, UnplacedCameraDrawsNothing)
{
  Recorder r;
  r.bPlaced = false;
  FrameFinal final;
  final.Run(r, 0);
  EXPECT_EQ(r.trace, "");
}

TEST(ScFrameRender, FrameHolds)
{
  struct Case
  {
    const char* pWhat;
    int32_t nDelay;
    bool bPaused;
    std::vector<std::string> frames; // frames at game times 100, 350, 600, 850
  };
  const Case cases[] = {
      {"500 ms holds until the game time passes it", 500, false, {"held", "held", "held", "passes"}},
      {"2000 ms holds the next primary frame only", 2000, false, {"held", "passes", "passes", "passes"}},
      {"a paused clock holds the next primary frame only", 500, true, {"held", "passes", "passes", "passes"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.bPaused = c.bPaused;
    FrameFinal final;
    final.hold.bHold = true;
    final.hold.nHoldUntil = c.nDelay; // asked for at game time 0
    for (size_t i = 0; i < c.frames.size(); ++i) {
      r.trace.clear();
      r.nGameTime = 100 + 250 * int32_t(i);
      final.Run(r, 0);
      EXPECT_EQ(r.trace.substr(0, c.frames[i].size()), c.frames[i]) << c.pWhat << ", frame " << i;
    }
  }
}

TEST(ScFrameRender, SkippedFramesCountDownBeforeTheHoldEnds)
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
