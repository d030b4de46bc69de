// The render device over the recorder: the target table, its binds and the
// reset sequence with its registries.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/testLogCapture.h"
#include "common/testTextGolden.h"
#include "Corvel/os/osWindow.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdObjects.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/particles/parLocks.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"
#include "tests/Vistra/render/reTracedBackend.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

// Answers the device's questions from fields a test can flip, and keeps the posted event names in
// order so a test can check which came and how often.
struct Host final : IRenderHost
{
  std::vector<std::string> events;
  bool bFullscreen = false, bMinimized = false;
  void PostScriptEvent(const char* pName) override { events.push_back(pName); }
  int32_t GetGameTime() const override { return 0; }
  void* GetWindow() const override { return nullptr; }
  bool IsFullscreen() const override { return bFullscreen; }
  bool IsMinimized() const override { return bMinimized; }
  int32_t GetGameLoopState() const override { return 0; }
};

// Effects come from the demo's boot pack folder.
bool ReadDemoEffect(const char* pPath, std::string* pText)
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/" + pPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  *pText = text.str();
  // Inserting the file's buffer leaves the state of `in` alone, so this is false when the file
  // could not be opened, and *pText is then empty.
  return bool(in);
}

// A render device on the recorder, 1280x720, with the trace readable.
struct DeviceFixture : ::testing::Test
{
  // Filled through the backend made in Start, not by the fixture itself. It points into the
  // current device's recorder, so a copy taken before another Start must not be used after it.
  TracingDevice* pTracer = nullptr;
  Host host;
  std::unique_ptr<RenderDevice> pDevice;

  // A test that wants other limits, such as vramMB = 8, edits this and calls Start again.
  DeviceConfig config;
  int32_t nBackWidth = 1280, nBackHeight = 720;

  void SetUp() override { Start(0x8); }
  // A fresh render device (the old one gone first) created with the flags.
  void Start(uint32_t uFlags)
  {
    // The old device goes first, while its host and backend are still in place. The settings,
    // failure flag, host and backend are static and would otherwise carry over from the test
    // before; variables not named here do carry over.
    pDevice.reset();
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    Pelgin::Var::vistra::ForceReset.Set(0);
    RenderDevice::ClearResourceFailure();
    RenderDevice::SetHost(&host);
    // The backend must be set before the device is built, since Init creates its Direct3D device
    // through it.
    RenderDevice::SetBackend(Vistra::Test::TracedNullBackend(config, pTracer, ReadDemoEffect));
    pDevice = std::make_unique<RenderDevice>();
    // A fatal assertion leaves only Start. Called from SetUp it keeps the test body from running,
    // but a test that calls Start itself goes on after the failure.
    ASSERT_TRUE(pDevice->Init(nBackWidth, nBackHeight, pDevice.get(), uFlags, 60));
  }
  void TearDown() override
  {
    // The device is destroyed while backend and host are still set. The host is a member of this
    // fixture, so the static pointer to it has to be cleared before the fixture dies.
    pDevice.reset();
    RenderDevice::SetBackend({});
    RenderDevice::SetHost(nullptr);
  }
  // Parses the trace from its beginning at each call, so start-up calls are included. Tests
  // therefore take a count first and compare against it later.
  size_t Count(const char* pCall) const { return Trace::Parse(pTracer->Text()).Calls(pCall).size(); }
  // A square target. Kind 0 is the case without a depth surface, and tests pass 1 or 2 where they
  // need one.
  static RenderTargetDesc Desc(uint32_t uSize, uint32_t uDepthKind = 0, D3DFORMAT depth = D3DFMT_D16)
  {
    RenderTargetDesc d;
    d.uWidth = d.uHeight = uSize;
    d.uDepthKind = uDepthKind;
    d.depthFormat = depth;
    return d;
  }
};

// Index 0 is the back buffer, so the first target made gets 1. Deleting 1 frees its slot, and the
// next creation takes 1 again instead of moving on to 3.
TEST_F(DeviceFixture, TableReusesIndicesAndBindsOnlyWhenNeeded)
{
  int32_t t1 = pDevice->CreateRenderTarget(Desc(64)), t2 = pDevice->CreateRenderTarget(Desc(64));
  EXPECT_EQ(t1, 1);
  EXPECT_EQ(t2, 2);
  pDevice->DeleteRenderTarget(t1);
  RenderTargetDesc d3 = Desc(32);
  d3.nIndex = 7; // the caller's value stays
  EXPECT_EQ(pDevice->CreateRenderTarget(d3), 1);
  EXPECT_EQ(pDevice->GetRenderTargetDesc(1)->nIndex, 7);

  pDevice->BindRenderTarget(2, 0x1);
  size_t nBinds = Count("SetRenderTarget");
  // The same target with the same flags is already bound, so no device call may follow.
  pDevice->BindRenderTarget(2, 0x1);
  EXPECT_EQ(Count("SetRenderTarget"), nBinds);
  // Bit 0x100 forces the bind through although nothing changed, which adds exactly one call.
  pDevice->BindRenderTarget(2, 0x101);
  EXPECT_EQ(Count("SetRenderTarget"), nBinds + 1);

  // With bit 0x4 the target goes to a further colour slot. Direct3D 9's SetRenderTarget takes the
  // slot as its first argument, here 1, so slot 0 still holds target 2.
  pDevice->BindRenderTarget(1, 0x5);
  EXPECT_EQ(pDevice->GetBoundColorTarget(), 2);
  EXPECT_EQ(Trace::Parse(pTracer->Text()).Calls("SetRenderTarget").back().args.at(0), "1");

  // Deleting the target that is bound falls back to the back buffer, so no dead index stays bound.
  pDevice->DeleteRenderTarget(2);
  EXPECT_EQ(pDevice->GetBoundColorTarget(), 0);
  pDevice->DeleteRenderTarget(0); // never deleted
  EXPECT_NE(pDevice->GetRenderTarget(0), nullptr);
}

// D16 has no stencil bits and D24S8 has eight. The same Clear(0x4) must therefore be dropped for
// the first target and reach the device for the second.
TEST_F(DeviceFixture, StencilClearNeedsAStencilFormat)
{
  int32_t t = pDevice->CreateRenderTarget(Desc(64, 2, D3DFMT_D16));
  pDevice->BindRenderTarget(t, 0x3);
  size_t nClears = Count("Clear");
  pDevice->Clear(0x4);
  EXPECT_EQ(Count("Clear"), nClears);
  int32_t s = pDevice->CreateRenderTarget(Desc(64, 2, D3DFMT_D24S8));
  pDevice->BindRenderTarget(s, 0x3);
  pDevice->Clear(0x4);
  EXPECT_EQ(Count("Clear"), nClears + 1);
}

TEST_F(DeviceFixture, SceneWidthSettings)
{
  struct Case
  {
    int32_t nSetting, nWidth;
  };
  // A negative setting is a percentage of the back buffer: -50 gives 1280 * 50 / 100 = 640. A
  // positive one is a width in pixels rounded up to a multiple of 8: 1000 = 125 * 8 stays, 1001
  // becomes 126 * 8 = 1008. The height stays that of the back buffer.
  for (Case c : {Case{-50, 640}, Case{1000, 1000}, Case{1001, 1008}}) {
    Pelgin::Var::vistra::SceneWidth.Set(c.nSetting);
    pDevice->CreateMainRenderTarget();
    int32_t w = 0, h = 0;
    ASSERT_GT(pDevice->GetSceneTarget(), 0) << c.nSetting;
    pDevice->GetRenderTargetSize(pDevice->GetSceneTarget(), w, h);
    EXPECT_EQ(w, c.nWidth) << c.nSetting;
    EXPECT_EQ(h, 720);
  }
  // With 0 the scene is drawn straight into the back buffer, target 0, which then needs a depth
  // surface of its own.
  Pelgin::Var::vistra::SceneWidth.Set(0);
  pDevice->CreateMainRenderTarget();
  EXPECT_EQ(pDevice->GetSceneTarget(), 0);
  EXPECT_NE(pDevice->GetRenderTarget(0)->m_pDepthSurface, nullptr);
}

TEST_F(DeviceFixture, AntialiasingMovesTheSceneIntoItsOwnTargetAndBack)
{
  // The test starts from direct drawing; without these two conditions the move into a separate
  // target would prove nothing.
  ASSERT_EQ(pDevice->GetSceneTarget(), 0);
  ASSERT_NE(pDevice->GetRenderTarget(0)->m_pDepthSurface, nullptr);
  Pelgin::Var::vistra::Antialiasing.Set(1);
  pDevice->CreateMainRenderTarget();
  int32_t nScene = pDevice->GetSceneTarget();
  ASSERT_GT(nScene, 0);
  const RenderTargetDesc* pDesc = pDevice->GetRenderTargetDesc(nScene);
  EXPECT_EQ(pDesc->name, "main_render_target");
  EXPECT_EQ(pDesc->uMultisample, 1u);
  EXPECT_EQ(pDesc->uWidth, 1280u);
  EXPECT_EQ(pDevice->GetRenderTarget(0)->m_pDepthSurface, nullptr) << "the back buffer gives up its depth";
  EXPECT_EQ(pDevice->GetRenderTarget(0)->Desc().uDepthKind, 0u);
  pDevice->CreateMainRenderTarget();
  EXPECT_EQ(pDevice->GetSceneTarget(), nScene) << "nothing changed, nothing made";

  // Mode 3 asks for more quality levels than there are: the creation fails and says so.
  Pelgin::Var::vistra::Antialiasing.Set(3);
  pDevice->CreateMainRenderTarget();
  EXPECT_EQ(pDevice->GetSceneTarget(), -1);
  EXPECT_TRUE(RenderDevice::HasResourceFailed());
  // The failure flag is static and stays up after the failed creation, so it is cleared by hand
  // before the way back is tested.
  RenderDevice::ClearResourceFailure();

  Pelgin::Var::vistra::Antialiasing.Set(0);
  pDevice->CreateMainRenderTarget();
  EXPECT_EQ(pDevice->GetSceneTarget(), 0);
  EXPECT_NE(pDevice->GetRenderTarget(0)->m_pDepthSurface, nullptr) << "direct drawing gets its depth back";
}

// Records what the reset does to it.
struct Recorder final : DeviceLostRestorer
{
  // Building the base with the flags is all the registration a restorer needs. Bit 0x1 asks for
  // restore pass 1 and bit 0x2 for pass 2; with 0 the object still hears of the loss but gets no
  // restore call. The log string is borrowed and must outlive the recorder.
  explicit Recorder(uint32_t uFlags, std::string* pLog, bool bFail = false)
      : DeviceLostRestorer(uFlags), pLog(pLog), bFail(bFail)
  {
  }
  void OnDeviceLost() override { *pLog += "L"; }
  bool OnDeviceRestore(uint32_t uPass) override
  {
    *pLog += std::to_string(uPass);
    // A false answer counts as a failed restore and makes the whole reset fail.
    return !bFail;
  }
  std::string* pLog;
  bool bFail;
};

// The reset callbacks capture nothing, so they need a variable outside the test to write to. Each
// test clears it before the resets it counts.
std::string s_Callbacks;

TEST_F(DeviceFixture, ResetRestoresInPassesAndPostsTheEvent)
{
  std::string both, none;
  Recorder a(0x3, &both), b(0, &none);
  // The comma operator appends the letter first and then returns true, the answer that reports
  // success.
  RenderDevice::AddResetCallback([] { return s_Callbacks += "C", true; });
  s_Callbacks.clear();
  int32_t t = pDevice->CreateRenderTarget(Desc(64, 1, D3DFMT_D24S8));
  // A change of the variable triggers the reset, not its value: going 0 to 1 causes one, going
  // back to 0 a second, and the third check finds no change.
  Pelgin::Var::vistra::ForceReset.Set(1);
  EXPECT_TRUE(pDevice->CheckDevice());
  Pelgin::Var::vistra::ForceReset.Set(0);
  EXPECT_TRUE(pDevice->CheckDevice());
  EXPECT_TRUE(pDevice->CheckDevice()); // no change, no reset
  EXPECT_EQ(pDevice->GetResetCount(), 2u);
  // Each reset gives one loss, then pass 1, then pass 2. Two resets make L12 twice, while the
  // recorder with flags 0 gets its L alone each time.
  EXPECT_EQ(both, "L12L12");
  EXPECT_EQ(none, "LL");
  EXPECT_EQ(s_Callbacks, "CC");
  EXPECT_EQ(host.events, (std::vector<std::string>{"OnDeviceReset", "OnDeviceReset"}));
  // Direct3D 9 wants default-pool surfaces released before a reset, so the target and its depth
  // surface must have been made again under the same index.
  EXPECT_TRUE(pDevice->GetRenderTarget(t)->IsAllocated());
  EXPECT_NE(pDevice->GetRenderTarget(t)->m_pDepthSurface, nullptr);
  EXPECT_FALSE(RenderDevice::HasResourceFailed());
}

// Writes its calls into the device's trace, so that they stand in order among the device calls.
struct TracedRestorer final : DeviceLostRestorer
{
  TracedRestorer(uint32_t uFlags, const char* pName, TracingDevice*& pTracer)
      : DeviceLostRestorer(uFlags), pName(pName), pTracer(pTracer)
  {
  }
  void OnDeviceLost() override
  {
    // Another thread finds both reset locks taken.
    bool bParticles = true, bResources = true;
    // The check needs a thread of its own: the resetting thread holds the locks, and try_lock from
    // an owner would succeed on a recursive lock and prove nothing. A lock this thread does get
    // was free, so it is given back at once. The join comes before the two flags are read.
    std::thread([&] {
      bParticles = !Vistra::Particles::g_csParticles.try_lock();
      if (!bParticles)
        Vistra::Particles::g_csParticles.unlock();
      bResources = !RenderDevice::ResourceLock().try_lock();
      if (!bResources)
        RenderDevice::ResourceLock().unlock();
    }).join();
    // The word goes into the trace, so a reset that stops taking either lock shows up as a
    // difference from the golden text.
    pTracer->Note(std::string(pName) + ".OnDeviceLost" + (bParticles && bResources ? " locked" : " UNLOCKED"));
  }
  bool OnDeviceRestore(uint32_t uPass) override
  {
    pTracer->Note(std::string(pName) + ".OnDeviceRestore " + std::to_string(uPass));
    return true;
  }
  const char* pName;
  // Refers to the fixture's own pointer instead of copying it, so the restorer follows it if the
  // fixture gets another recorder.
  TracingDevice*& pTracer;
};

// Lets the capture-free callbacks reach the recorder. It has to be set before the reset that runs
// them.
TracingDevice* s_pProtocolTracer = nullptr;

TEST_F(DeviceFixture, ResetProtocolKeepsItsOrder)
{
  int32_t t = pDevice->CreateRenderTarget(Desc(64, 1, D3DFMT_D24S8));
  pDevice->BindRenderTarget(t, 0x3);
  // A takes part in pass 1, C in pass 2 and B in both. The trace thus shows whether pass 1
  // finishes for all restorers before pass 2 begins.
  TracedRestorer a(0x1, "A", pTracer), b(0x3, "B", pTracer), c(0x2, "C", pTracer);
  s_pProtocolTracer = pTracer;
  RenderDevice::AddLostCallback([] { s_pProtocolTracer->Note("lost callback"); });
  RenderDevice::AddResetCallback([] { return s_pProtocolTracer->Note("reset callback"), true; });
  // Marks where the trace stands before the reset; creation and binding are left out of the
  // comparison.
  size_t uStart = pTracer->Text().size();
  Pelgin::Var::vistra::ForceReset.Set(1);
  ASSERT_TRUE(pDevice->CheckDevice());
  // The protocol from the reset on; the state lines carry constant CRCs only.
  std::string protocol;
  for (const std::string& line : Verdano::Test::TextLines(pTracer->Text().substr(uStart))) {
    // rfind with position 0 looks at the start of the line only. Lines beginning with S are
    // dropped and the others lose their first word. A line without a space is kept whole, since
    // npos + 1 wraps to 0.
    if (line.rfind("S", 0) != 0)
      protocol += line.substr(line.find(' ') + 1) + "\n";
  }
  EXPECT_TRUE(Verdano::Test::MatchesTextGolden("tests/Vistra/render/fixtures/golden/reset-protocol.txt", protocol));
}

TEST_F(DeviceFixture, FillPassDrawsThroughTheCommonEffectAndSurvivesAReset)
{
  int32_t t = pDevice->CreateRenderTarget(Desc(64));
  pDevice->BindRenderTarget(t, 0x1);
  const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  pDevice->DrawFullScreenPass(colour);
  Trace trace = Trace::Parse(pTracer->Text());
  // The strip of 2 triangles has four vertices of 16 bytes each, and the colour arrives unchanged
  // as the effect's params vector.
  EXPECT_TRUE(trace.InOrder({"fx1.Begin", "fx1.SetVector params (1,0.5,0,1)", "fx1.BeginPass 1 fill_color",
                             "fx1.CommitChanges", "DrawPrimitiveUP TRIANGLESTRIP 2 stride=16", "fx1.EndPass",
                             "fx1.End"}))
      << pTracer->Text();
  // The viewport at the first draw must be the 64 x 64 target's and not the 1280 x 720 of the back
  // buffer.
  EXPECT_EQ(trace.StateAt(0).at("vp"), "0,0,64,64,0,1");
  size_t nShaders = Count("CreatePixelShader");
  ASSERT_TRUE(pDevice->Reset()) << "the effect is lost and restored with the device";
  // Bit 0x100 binds the target again even if the device takes it for the one already bound.
  pDevice->BindRenderTarget(t, 0x101);
  pDevice->DrawFullScreenPass(colour);
  // The trace runs on across the reset, so this counts the draw before it and the draw after it.
  EXPECT_EQ(Trace::Parse(pTracer->Text()).Draws().size(), 2u);
  EXPECT_EQ(Count("CreatePixelShader"), nShaders) << "no second compile";
}

TEST_F(DeviceFixture, ChangeVideoModeOnlyInsideTheApplyStep)
{
  Corvel::Test::ScopedLogCapture log;
  // Outside the apply step the call is refused as a whole: the present parameters, the reset count
  // and the trace stay as they were.
  EXPECT_FALSE(pDevice->ChangeVideoMode(pDevice.get(), 1024, 768, false, true, 75));
  EXPECT_EQ(pDevice->GetPresentParameters().BackBufferWidth, 1280u);
  EXPECT_EQ(pDevice->GetResetCount(), 0u);
  EXPECT_EQ(Count("Reset"), 0u);

  pDevice->SetModeChangeAllowed(true);
  // 1024 x 768, not full screen, with vsync, at 75 Hz. Direct3D 9 demands a refresh rate of 0 for
  // a windowed device, so the 75 is dropped and the log line reads 0 Hz.
  EXPECT_TRUE(pDevice->ChangeVideoMode(pDevice.get(), 1024, 768, false, true, 75));
  pDevice->SetModeChangeAllowed(false);
  const D3DPRESENT_PARAMETERS& p = pDevice->GetPresentParameters();
  EXPECT_EQ(p.BackBufferWidth, 1024u);
  EXPECT_EQ(p.BackBufferHeight, 768u);
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_A8R8G8B8);
  EXPECT_EQ(p.Windowed, 1);
  EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u) << "a window keeps no refresh rate";
  EXPECT_EQ(p.PresentationInterval, DWORD(D3DPRESENT_INTERVAL_DEFAULT));
  EXPECT_TRUE(pDevice->IsVSync());
  EXPECT_EQ(log.Count("ChangeVideoMode: 1024 x 768, 0 Hz, vsync: ON"), 1u) << log.Text();
  EXPECT_EQ(pDevice->GetResetCount(), 1u);
  int32_t w = 0, h = 0;
  // Entry 0 of the target table stands for the back buffer and has to follow its new size.
  pDevice->GetRenderTargetSize(0, w, h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);

  pDevice->SetModeChangeAllowed(true);
  // In full screen the rate is kept, here 60 Hz.
  EXPECT_TRUE(pDevice->ChangeVideoMode(pDevice.get(), 1280, 720, true, false, 60));
  EXPECT_EQ(pDevice->GetPresentParameters().Windowed, 0);
  EXPECT_EQ(pDevice->GetPresentParameters().FullScreen_RefreshRateInHz, 60u);
  EXPECT_FALSE(pDevice->IsVSync());
}

// A failure in pass 1 keeps pass 2 and the reset callbacks from running, so the second recorder
// sees the loss alone. The reset is still counted and its event still posted, because the device
// itself was reset.
TEST_F(DeviceFixture, PassOneFailureStopsTheChainButCounts)
{
  std::string first, second;
  Recorder failing(0x1, &first, true), later(0x2, &second);
  s_Callbacks.clear();
  RenderDevice::AddResetCallback([] { return s_Callbacks += "C", true; });
  EXPECT_FALSE(pDevice->Reset());
  EXPECT_EQ(first, "L1");
  EXPECT_EQ(second, "L");
  EXPECT_EQ(s_Callbacks, "");
  EXPECT_TRUE(RenderDevice::HasResourceFailed());
  EXPECT_EQ(pDevice->GetResetCount(), 1u);
  EXPECT_EQ(host.events.size(), 1u);
}

TEST_F(DeviceFixture, LeakedTargetMakesTheHardwareResetFailNamingIt)
{
  Corvel::Test::ScopedLogCapture capture;
  std::string log;
  Recorder r(0x1, &log);
  IDirect3DTexture9* pLeak = nullptr;
  // Made on the recorder directly, so the render device does not know of it and cannot release it.
  // A default-pool texture left alive makes Direct3D 9 refuse the reset.
  pTracer->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pLeak, nullptr);
  EXPECT_FALSE(pDevice->Reset());
  EXPECT_EQ(Trace::Parse(pTracer->Text()).Calls("Reset").back().result, "D3DERR_INVALIDCALL");
  EXPECT_NE(capture.Text().find("tex2 16x16"), std::string::npos);
  pLeak->Release();
  // The retry skips the release phase: each restorer is released once and restored once.
  EXPECT_TRUE(pDevice->Reset());
  // The L comes from the failed attempt and the 1 from the retry. The attempt the hardware refused
  // is not in the reset count.
  EXPECT_EQ(log, "L1");
  EXPECT_EQ(pDevice->GetResetCount(), 1u);
}

TEST_F(DeviceFixture, MinimisedFullScreenWindowLosesTheDeviceUntilRestored)
{
  namespace Window = Corvel::OS::Window;
  // The switch belongs to the process and not to the device, so the test sets a known state first.
  Window::SetMinimizeOnFocusLoss(true);
  Pelgin::Var::vistra::DisableFullscreenMinimize.Set(1);
  host.bMinimized = true;
  EXPECT_TRUE(pDevice->CheckDevice()); // a windowed device keeps drawing
  EXPECT_TRUE(Window::MinimizesOnFocusLoss()) << "a windowed device leaves the switch alone";
  // Set before Start, so that the device is created for full screen.
  host.bFullscreen = true;
  Start(0x8);
  host.bMinimized = false;
  EXPECT_TRUE(pDevice->CheckDevice());
  EXPECT_FALSE(Window::MinimizesOnFocusLoss()) << "full screen, minimising on focus loss is disabled";
  Pelgin::Var::vistra::DisableFullscreenMinimize.Set(0);
  EXPECT_TRUE(pDevice->CheckDevice());
  EXPECT_TRUE(Window::MinimizesOnFocusLoss());
  host.bMinimized = true;
  // Repeated checks while minimised keep reporting the loss and must not try a reset, as the count
  // of 0 below confirms.
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(pDevice->CheckDevice());
  EXPECT_EQ(pDevice->GetLastCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(pDevice->GetResetCount(), 0u);
  host.bMinimized = false;
  EXPECT_TRUE(pDevice->CheckDevice()); // restored: the device is resettable and reset
  EXPECT_EQ(pDevice->GetResetCount(), 1u);
  // One more check with the device in order brings the recorded level to S_OK.
  EXPECT_TRUE(pDevice->CheckDevice());
  EXPECT_EQ(pDevice->GetLastCooperativeLevel(), S_OK);
}

TEST_F(DeviceFixture, AccountedDrawsAndStatistics)
{
  Pelgin::Var::vistra::RenderSingleTriangle.Set(1);
  // 1500 vertices, 3 instances and 500 triangles. Single-triangle mode cuts the 500 to 1, and 1
  // triangle in 3 instances counts as 3, while the draw still counts once.
  pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1500, 3, 500, 0);
  uint32_t uDraws = 0, uTris = 0;
  pDevice->GetCountersSinceMark(&uDraws, nullptr, &uTris);
  EXPECT_EQ(uDraws, 1u);
  EXPECT_EQ(uTris, 3u);
  Pelgin::Var::vistra::RenderSingleTriangle.Set(0);
  // With the failure flag up an accounted draw is dropped. Present starts a new frame first, so
  // the counts read 0, and the trace below shows that the second draw never reached the device.
  RenderDevice::SetResourceFailure();
  pDevice->Present();
  pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 3, 1, 1, 0);
  pDevice->GetCountersSinceMark(&uDraws, nullptr, &uTris);
  EXPECT_EQ(uDraws, 0u);
  // The device saw the first draw alone, reduced to one triangle.
  std::vector<TraceRecord> draws = Trace::Parse(pTracer->Text()).Calls("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].args, (std::vector<std::string>{"TRIANGLELIST", "0", "0", "1500", "0", "1"}));
  RenderDevice::ClearResourceFailure();
  EXPECT_TRUE(pDevice->IsAntialiasingModeSupported(0));
  EXPECT_FALSE(pDevice->IsAntialiasingModeSupported(3));
  EXPECT_FALSE(pDevice->IsAntialiasingModeSupported(4));
}

// A frame's counts take every draw once: the accounted draw here, each kind
// of draw made on the device directly (instanced ones times their
// instances) and counts added by hand; a draw the device refuses adds
// nothing, and the next frame starts from nothing.
TEST_F(DeviceFixture, EveryDrawOfAFrameCountsOnceWhicheverWayItIsMade)
{
  IDirect3DDevice9* d = RenderDevice::GetDevice();
  // XYZRHW takes 16 bytes and a texture coordinate pair 8, which makes the stride of 24 used
  // below. The 16 vertices also set the limit that the refused draw runs past.
  const float vertices[16][6] = {}; // position and one texture coordinate pair
  const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 0, 2, 3, 1, 2, 3};
  IDirect3DVertexBuffer9* pVertices = nullptr;
  IDirect3DIndexBuffer9* pIndices = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(sizeof vertices, 0, 0, D3DPOOL_MANAGED, &pVertices, nullptr), S_OK);
  ASSERT_EQ(d->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIndices, nullptr), S_OK);
  void* pData = nullptr;
  ASSERT_EQ(pIndices->Lock(0, 0, &pData, 0), S_OK);
  std::memcpy(pData, indices, sizeof indices);
  pIndices->Unlock();
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  // Called again later because Direct3D 9's UP draws leave stream 0 and the index buffer unset.
  auto bind = [&] {
    d->SetStreamSource(0, pVertices, 0, 24);
    d->SetIndices(pIndices);
  };
  struct Sum
  {
    uint32_t uDraws, uVertices, uTriangles;
  };
  auto sinceMark = [&] {
    Sum s{};
    pDevice->GetCountersSinceMark(&s.uDraws, &s.uVertices, &s.uTriangles);
    return s;
  };
  pDevice->Present(); // whatever start-up drew is behind us
  pDevice->MarkCounters();

  bind();
  // The low bits give the instance count, 2 here, so the 12 vertices and 4 triangles of the next
  // draw double.
  d->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 2);
  pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 12, 2, 4, 0); // as it counts: 24 vertices, 8 triangles
  Sum s = sinceMark();
  EXPECT_EQ(s.uDraws, 1u) << "the accounted draw is not counted again by the device";
  EXPECT_EQ(s.uVertices, 24u);
  EXPECT_EQ(s.uTriangles, 8u);
  d->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3);
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 10, 0, 3), S_OK); // 30 vertices, 9 triangles
  // A frequency of 1 ends instancing, so the draws that follow count once.
  d->SetStreamSourceFreq(0, 1);
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK); // 4, 2
  // A strip of 20 triangles needs 22 vertices and the buffer has 16. The refused draw must not
  // show in the sums.
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 20), D3DERR_INVALIDCALL) << "past the buffer's end";
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 24), S_OK); // 3, 1
  EXPECT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices, 24),
            S_OK); // 4, 2
  pDevice->AddDrawCounts(2, 30, 10);
  s = sinceMark();
  // Draws: 5 accepted and 2 by hand make 7. Vertices: 24 + 30 + 4 + 3 + 4 + 30 = 95. Triangles: 8
  // + 9 + 2 + 1 + 2 + 10 = 32.
  EXPECT_EQ(s.uDraws, 7u);
  EXPECT_EQ(s.uVertices, 95u);
  EXPECT_EQ(s.uTriangles, 32u);
  bind();
  pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 3, 1, 1, 0); // once more after direct draws: 3, 1
  pDevice->Tick();
  pDevice->Present();
  EXPECT_EQ(pDevice->GetLastFrameDIPs(), 8u);
  EXPECT_EQ(pDevice->GetLastFrameVerts(), 98u);
  EXPECT_EQ(pDevice->GetLastFrameTris(), 33u);
  char text[256];
  uint32_t n = pDevice->PrintStats(1.0f, 0, 0, text, sizeof text);
  // One tick in 1.0 s gives 1.00 fps. The thousands are whole units of 1024, so 33 triangles and
  // 98 vertices both print as 0.
  EXPECT_EQ(std::string(text, n), "1.00 fps 1000.00 ms   8 DIPs/frame 0 KTris/frame 0 KVerts/frame\n");

  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 24), S_OK);
  pDevice->Present();
  EXPECT_EQ(pDevice->GetLastFrameDIPs(), 1u) << "only the new frame's draw";
  pDevice->Present();
  EXPECT_EQ(pDevice->GetLastFrameDIPs(), 0u);
  // The device holds on to bound buffers, so they are unbound before the test gives up its
  // references.
  d->SetStreamSource(0, nullptr, 0, 0);
  d->SetIndices(nullptr);
  pVertices->Release();
  pIndices->Release();
}

// The queries of the frame synchronisation that have been issued.
size_t IssuedQueries(CoreDevice& device)
{
  size_t n = 0;
  for (DeviceObject* p : device.LiveObjects()) {
    // The live list mixes all kinds of device objects; the cast gives null for anything but a
    // query, which then adds 0.
    auto* pQuery = dynamic_cast<Query*>(p);
    n += pQuery && pQuery->m_bIssued ? 1 : 0;
  }
  return n;
}

TEST_F(DeviceFixture, StartFlagsAndFrameSync)
{
  // Bit 0x4 selects the 16-bit back buffer, and entry 0 of the target table must report the same
  // format.
  Start(0x4 | 0x8);
  EXPECT_EQ(pDevice->GetPresentParameters().BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(pDevice->GetRenderTargetFormat(0), D3DFMT_R5G6B5);
  Pelgin::Var::vistra::UseQuerySync.Set(0);
  pDevice->Present();
  EXPECT_EQ(IssuedQueries(pTracer->Inner()), 0u);
  Pelgin::Var::vistra::UseQuerySync.Set(1);
  pDevice->Present();
  pDevice->Present();
  // The two frames presented with the switch on issue one query each, while the frame counter
  // takes in the frame without sync as well.
  EXPECT_EQ(IssuedQueries(pTracer->Inner()), 2u);
  EXPECT_EQ(pDevice->GetFrameCounter(), 3u);
}

TEST_F(DeviceFixture, FailedCreationAnswersMinusOneAndSetsTheFailureFlag)
{
  config.vramMB = 8;
  Start(0x8);
  size_t nTargets = pDevice->GetRenderTargetCount();
  // 2048 x 2048 pixels at only two bytes each already come to 8 MB, all the memory configured
  // above.
  EXPECT_EQ(pDevice->CreateRenderTarget(Desc(2048)), -1);
  EXPECT_TRUE(RenderDevice::HasResourceFailed());
  // A failed creation leaves no entry behind in the table.
  EXPECT_EQ(pDevice->GetRenderTargetCount(), nTargets);
  RenderDevice::ClearResourceFailure();
}

TEST_F(DeviceFixture, StatisticsLine)
{
  for (int nFrame = 0; nFrame < 120; ++nFrame) {
    for (int i = 0; i < 200; ++i)
      pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 256, 1, 512, 0);
    pDevice->Tick();
    pDevice->Present();
  }
  EXPECT_EQ(pDevice->GetLastFrameDIPs(), 200u);
  uint32_t uDraws = 0, uKTris = 0, uKVerts = 0;
  pDevice->GetRenderStatistics(uDraws, uKTris, uKVerts);
  EXPECT_EQ(uKTris, 100u);
  char text[256];
  uint32_t n = pDevice->PrintStats(2.0f, 0, 0, text, sizeof text);
  // 120 frames in 2.0 s are 60 fps, or 16.67 ms each. Per frame, 200 * 512 / 1024 = 100 KTris and
  // 200 * 256 / 1024 = 50 KVerts.
  EXPECT_EQ(std::string(text, n), "60.00 fps 16.67 ms   200 DIPs/frame 100 KTris/frame 50 KVerts/frame\n");
  // The period restarts at each print.
  n = pDevice->PrintStats(2.0f, 0, 0, text, sizeof text);
  // With no frame since the last print the rates come out as 0 and not as a division by zero.
  EXPECT_EQ(std::string(text, n), "0.00 fps 0.00 ms   0 DIPs/frame 0 KTris/frame 0 KVerts/frame\n");
}

TEST(DeviceInfo, ErrorLogAndAdapterAnswers)
{
  Corvel::Test::ScopedLogCapture log;
  // Code 0, S_OK, is silent. Code 1 is S_FALSE, which COM counts as a success, yet it is logged by
  // name.
  LogD3DError(0, "%s", "quiet call");
  LogD3DError(1, "%s(%d): %s", "reFile.cpp", 12, "loud call");
  EXPECT_EQ(log.Count("quiet call"), 0u);
  EXPECT_EQ(log.Count("reFile.cpp(12): loud call: S_FALSE"), 1u);

  // The adapter answers are static, so older ones are dropped and the maker is set before Init
  // asks it. The end of the test undoes both, so that later tests do not find the null adapter.
  DeviceInfo::Reset();
  DeviceInfo::SetAdapterMaker([] { return Direct3DCreate9Null(DeviceConfig()); });
  EXPECT_TRUE(DeviceInfo::Init());
  EXPECT_EQ(DeviceInfo::GetDepthTextureType(), 2);
  EXPECT_STREQ(DeviceInfo::GetDescription(), "null device");
  EXPECT_FALSE(DeviceInfo::HasSRGBReadR5G6B5());
  EXPECT_EQ(DeviceInfo::GetVideoMemoryMB(), 512u);
  EXPECT_NE(DeviceInfo::GetHardwareId(), ~0u);
  DeviceInfo::SetAdapterMaker({});
  DeviceInfo::Reset();
}

} // namespace
