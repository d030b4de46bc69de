// Video-mode requests from the script side applied by the render side over a
// recorded device and a stand-in window: one apply per waiting request, the
// size the device gets, the window's frame and the scripts' event.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/testLogCapture.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enVideoMode.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"
#include "tests/Vistra/render/reTracedBackend.h"

using namespace Vistra;

namespace {

// Requests a video mode as a script would, applies it as the render side does, and checks what
// reached the device, the window and the host. RequestVideoModeChange leaves a waiting request,
// and ApplyVideoModeChange carries it out and ends in the idle or the failed state. The window is
// reached through installed functions, the device runs on a recorded backend, and the host
// collects event names, of which Resets counts OnDeviceReset. Request, window functions, host and
// backend are shared by the process, so the fixture sets them up and clears them around each test.
struct ModeHost final : IRenderHost
{
  std::vector<std::string> events;
  void PostScriptEvent(const char* pName) override { events.push_back(pName); }
  int32_t GetGameTime() const override { return 0; }
  void* GetWindow() const override { return nullptr; }
  bool IsFullscreen() const override { return false; }
  bool IsMinimized() const override { return false; }
  int32_t GetGameLoopState() const override { return 0; }
  size_t Resets() const { return size_t(std::count(events.begin(), events.end(), "OnDeviceReset")); }
};

// A window whose client area may be capped below what was asked.
struct FakeWindow
{
  bool bFull = false;
  // The size matches the one the fixture gives the device. The maxima are far above any size used
  // here, so nothing is capped until a test lowers them.
  int32_t nW = 1280, nH = 720, nMaxW = 100000, nMaxH = 100000;
  int32_t nRestores = 0;
  std::vector<std::string> calls;

  // The functions capture this, so the FakeWindow must stay in place for as long as they are
  // installed; TearDown replaces them with empty ones.
  VideoModeWindow Make()
  {
    VideoModeWindow w;
    w.isFullScreen = [this] { return bFull; };
    w.setMode = [this](int32_t w2, int32_t h2, bool bF) {
      bFull = bF;
      // The client size is capped, but the call list records the size asked for, so a test can see
      // both.
      nW = std::min(w2, nMaxW);
      nH = std::min(h2, nMaxH);
      calls.push_back(std::to_string(w2) + "x" + std::to_string(h2) + (bF ? " full" : " window"));
    };
    w.clientSize = [this](int32_t& w2, int32_t& h2) {
      w2 = nW;
      h2 = nH;
    };
    w.restoreFrameSize = [this] { ++nRestores; };
    return w;
  }
};

// Used as a reset callback, it raises the failure flag in the middle of a device reset.
bool LoseAResource()
{
  RenderDevice::SetResourceFailure();
  return true;
}

struct VideoModeTest : ::testing::Test
{
  vd3d::TracingDevice* pTracer = nullptr;
  vd3d::DeviceConfig config;
  ModeHost host;
  FakeWindow window;
  std::unique_ptr<RenderDevice> pDevice;

  void SetUp() override
  {
    ResetVideoModeRequest();
    SetVideoModeWindow(window.Make());
    // A flag left raised by an earlier test would make a change here look failed.
    RenderDevice::ClearResourceFailure();
    RenderDevice::SetHost(&host);
    RenderDevice::SetBackend(Vistra::Test::TracedNullBackend(config, pTracer));
    pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(pDevice->Init(1280, 720, pDevice.get(), 0x8, 60));
  }
  void TearDown() override
  {
    // The device goes first, while the backend and host it was set up with are still installed.
    pDevice.reset();
    RenderDevice::SetBackend({});
    RenderDevice::SetHost(nullptr);
    SetVideoModeWindow({});
    ResetVideoModeRequest();
  }
  const vd3d::D3DPRESENT_PARAMETERS& Params() const { return pDevice->GetPresentParameters(); }
};

TEST_F(VideoModeTest, OnlyTheLastOfTwoRequestsIsApplied)
{
  Corvel::Test::ScopedLogCapture log;
  Engine engine{nullptr, false};
  RequestVideoModeChange(1024, 768, 60, false, true);
  RequestVideoModeChange(800, 600, 0, false, false);
  EXPECT_EQ(GetVideoModeChangeState(), VideoModeRequested);
  ApplyVideoModeChange(&engine, pDevice.get(), &host);
  ApplyVideoModeChange(&engine, pDevice.get(), &host); // nothing waits any more

  EXPECT_EQ(GetVideoModeChangeState(), VideoModeIdle);
  // The second request replaced the first before anything was applied, so size and vsync are those
  // of 800 x 600. Both requests are logged, but only one change begins.
  EXPECT_EQ(Params().BackBufferWidth, 800u);
  EXPECT_EQ(Params().BackBufferHeight, 600u);
  EXPECT_FALSE(pDevice->IsVSync());
  EXPECT_EQ(pDevice->GetResetCount(), 1u);
  EXPECT_EQ(log.Count("ChangeVideoMode request: "), 2u) << log.Text();
  EXPECT_EQ(log.Count("ChangeVideoMode request: 1024 x 768 60 Hz, Windowed, vsync: on"), 1u) << log.Text();
  EXPECT_EQ(log.Count("ChangeVideoMode begin: "), 1u) << log.Text();
  EXPECT_EQ(log.Count("ChangeVideoMode begin: 800 x 600 (windowed) vsync: off"), 1u) << log.Text();
  EXPECT_EQ(log.Count("ChangeVideoMode end."), 1u);
  EXPECT_EQ(host.Resets(), 1u);
  EXPECT_EQ(engine.GetRenderFrame(), nullptr);
  EXPECT_EQ(engine.GetBuildFrame(), nullptr);
}

TEST_F(VideoModeTest, WindowedRequestTakesTheClientSize)
{
  // The window is asked for 1600 x 900 but its client area ends up as 1000 x 700, and that is the
  // size the back buffer must get.
  window.nMaxW = 1000;
  window.nMaxH = 700;
  RequestVideoModeChange(1600, 900, 0, false, true);
  ApplyVideoModeChange(nullptr, pDevice.get(), &host);
  EXPECT_EQ(Params().BackBufferWidth, 1000u);
  EXPECT_EQ(Params().BackBufferHeight, 700u);
  // The window is switched twice, the second time to the device's size.
  ASSERT_EQ(window.calls.size(), 2u);
  EXPECT_EQ(window.calls[0], "1600x900 window");
  EXPECT_EQ(window.calls[1], "1000x700 window");

  // Full screen takes the size asked for, whatever the window's client says.
  RequestVideoModeChange(1600, 900, 75, true, true);
  ApplyVideoModeChange(nullptr, pDevice.get(), &host);
  EXPECT_EQ(Params().BackBufferWidth, 1600u);
  EXPECT_EQ(Params().FullScreen_RefreshRateInHz, 75u);
}

TEST_F(VideoModeTest, OnlyLeavingFullScreenRestoresTheFrame)
{
  struct Case
  {
    bool bFromFull, bToFull;
    int32_t nRestores;
  } cases[] = {{true, false, 1}, {false, false, 0}, {false, true, 0}, {true, true, 0}};
  for (const Case& c : cases) {
    // The case before left the window in its target mode, so the starting mode is set by hand and
    // the count begins again at 0.
    window.bFull = c.bFromFull;
    window.nRestores = 0;
    RequestVideoModeChange(1024, 768, 0, c.bToFull, false);
    ApplyVideoModeChange(nullptr, pDevice.get(), &host);
    EXPECT_EQ(window.nRestores, c.nRestores) << c.bFromFull << " -> " << c.bToFull;
  }
}

TEST_F(VideoModeTest, RefusedChangeFailsAndStillTellsTheScripts)
{
  RequestVideoModeChange(1024, 768, 0, false, false);
  // Without a device the change cannot be made, yet the host still gets its event.
  ApplyVideoModeChange(nullptr, nullptr, &host);
  EXPECT_EQ(GetVideoModeChangeState(), VideoModeFailed);
  EXPECT_EQ(host.Resets(), 1u);

  // A resource lost during the reset fails the change as well.
  RequestVideoModeChange(1024, 768, 0, false, false);
  // A new request lifts the failed state, so one refusal does not block later changes.
  EXPECT_EQ(GetVideoModeChangeState(), VideoModeRequested);
  RenderDevice::AddResetCallback(LoseAResource);
  ApplyVideoModeChange(nullptr, pDevice.get(), &host);
  // Callbacks are registered with the class and not with one device, so this one would otherwise
  // fail later resets too.
  RenderDevice::RemoveResetCallback(LoseAResource);
  EXPECT_EQ(GetVideoModeChangeState(), VideoModeFailed);
  EXPECT_EQ(host.Resets(), 2u);
}

// A script's size goes to the device's back buffer as it is: one no texture
// could have, or one below the smallest screen, fails the change with a
// message before the window or the device sees it.
TEST_F(VideoModeTest, SizeNoTextureCouldHaveFailsTheChange)
{
  Corvel::Test::ScopedLogCapture log;
  const struct
  {
    // The cases break one edge at a time as well as both: below zero, one above the largest
    // texture, 319 wide, 199 high. Full screen and windowed requests are both refused.
    int32_t nW, nH;
    bool bFull;
  } cases[] = {{-1, 1000, true}, {1000, -1, false}, {int32_t(config.maxTextureSize) + 1, 600, true},
               {0, 0, false}, {1, 1, false}, {0, 0, true}, {319, 600, false}, {800, 199, true}};
  for (const auto& c : cases) {
    // Starts the list afresh, so that an entry points to the case that reached the window.
    window.calls.clear();
    RequestVideoModeChange(c.nW, c.nH, 60, c.bFull, false);
    ApplyVideoModeChange(nullptr, pDevice.get(), &host);
    EXPECT_EQ(GetVideoModeChangeState(), VideoModeFailed) << c.nW << "x" << c.nH;
    EXPECT_TRUE(window.calls.empty()) << c.nW << "x" << c.nH;
    EXPECT_EQ(Params().BackBufferWidth, 1280u);
  }
  EXPECT_EQ(pDevice->GetResetCount(), 0u);
  EXPECT_EQ(log.Count("ChangeVideoMode: 1 x 1 is below the smallest mode"), 1u) << log.Text();
  // 0 x 0 is in the table twice, once windowed and once full screen.
  EXPECT_EQ(log.Count("ChangeVideoMode: 0 x 0 is below the smallest mode"), 2u) << log.Text();
  EXPECT_EQ(host.Resets(), std::size(cases)) << "the scripts hear of a failed change as of any other";
  // The largest edge is still a size.
  RequestVideoModeChange(int32_t(config.maxTextureSize), 600, 60, true, false);
  // The upper limit is inclusive: this size passes, while one more failed above. It also shows
  // that a valid request goes through after the failures.
  ApplyVideoModeChange(nullptr, pDevice.get(), &host);
  EXPECT_EQ(GetVideoModeChangeState(), VideoModeIdle);
  EXPECT_EQ(Params().BackBufferWidth, config.maxTextureSize);
}

} // namespace
