// The render device over the recorder: the target table, its binds and the
// reset sequence with its registries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

struct Host final : IRenderHost
{
  std::vector<std::string> events;
  void PostScriptEvent(const char* pName) override { events.push_back(pName); }
  int32_t GetGameTime() const override { return 0; }
  void* GetWindow() const override { return nullptr; }
  bool IsFullscreen() const override { return false; }
  int32_t GetGameLoopState() const override { return 0; }
};

// A render device on the recorder, 1280x720, with the trace readable.
struct DeviceFixture : ::testing::Test
{
  TracingDevice* pTracer = nullptr;
  Host host;
  std::unique_ptr<RenderDevice> pDevice;

  void SetUp() override
  {
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    Pelgin::Var::vistra::ForceReset.Set(0);
    RenderDevice::ClearResourceFailure();
    RenderDevice::SetHost(&host);
    RenderDevice::SetBackend({[] { return Direct3DCreate9Null(DeviceConfig()); },
                              [this](IDirect3DDevice9* p) {
                                pTracer = new TracingDevice(static_cast<CoreDevice*>(p), "test");
                                p->Release();
                                return static_cast<IDirect3DDevice9*>(pTracer);
                              }});
    pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(pDevice->Init(1280, 720, pDevice.get(), 0x8, 60));
  }
  void TearDown() override
  {
    pDevice.reset();
    RenderDevice::SetBackend({});
    RenderDevice::SetHost(nullptr);
  }
  size_t Count(const char* pCall) const { return Trace::Parse(pTracer->Text()).Calls(pCall).size(); }
  static RenderTargetDesc Desc(uint32_t uSize, uint32_t uDepthKind = 0, D3DFORMAT depth = D3DFMT_D16)
  {
    RenderTargetDesc d;
    d.uWidth = d.uHeight = uSize;
    d.uDepthKind = uDepthKind;
    d.depthFormat = depth;
    return d;
  }
};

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
  pDevice->BindRenderTarget(2, 0x1);
  EXPECT_EQ(Count("SetRenderTarget"), nBinds);
  pDevice->BindRenderTarget(2, 0x101);
  EXPECT_EQ(Count("SetRenderTarget"), nBinds + 1);

  pDevice->BindRenderTarget(1, 0x5);
  EXPECT_EQ(pDevice->GetBoundColorTarget(), 2);
  EXPECT_EQ(Trace::Parse(pTracer->Text()).Calls("SetRenderTarget").back().args.at(0), "1");

  pDevice->DeleteRenderTarget(2);
  EXPECT_EQ(pDevice->GetBoundColorTarget(), 0);
  pDevice->DeleteRenderTarget(0); // never deleted
  EXPECT_NE(pDevice->GetRenderTarget(0), nullptr);
}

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
  for (Case c : {Case{-50, 640}, Case{1000, 1000}, Case{1001, 1008}}) {
    Pelgin::Var::vistra::SceneWidth.Set(c.nSetting);
    pDevice->CreateMainRenderTarget();
    int32_t w = 0, h = 0;
    ASSERT_GT(pDevice->GetSceneTarget(), 0) << c.nSetting;
    pDevice->GetRenderTargetSize(pDevice->GetSceneTarget(), w, h);
    EXPECT_EQ(w, c.nWidth) << c.nSetting;
    EXPECT_EQ(h, 720);
  }
  Pelgin::Var::vistra::SceneWidth.Set(0);
  pDevice->CreateMainRenderTarget();
  EXPECT_EQ(pDevice->GetSceneTarget(), 0);
  EXPECT_NE(pDevice->GetRenderTarget(0)->m_pDepthSurface, nullptr);
}

// Records what the reset does to it.
struct Recorder final : DeviceLostRestorer
{
  explicit Recorder(uint32_t uFlags, std::string* pLog, bool bFail = false)
      : DeviceLostRestorer(uFlags), pLog(pLog), bFail(bFail)
  {
  }
  void OnDeviceLost() override { *pLog += "L"; }
  bool OnDeviceRestore(uint32_t uPass) override
  {
    *pLog += std::to_string(uPass);
    return !bFail;
  }
  std::string* pLog;
  bool bFail;
};

std::string s_Callbacks;

TEST_F(DeviceFixture, ResetRestoresInPassesAndPostsTheEvent)
{
  std::string both, none;
  Recorder a(0x3, &both), b(0, &none);
  RenderDevice::AddResetCallback([] { return s_Callbacks += "C", true; });
  s_Callbacks.clear();
  int32_t t = pDevice->CreateRenderTarget(Desc(64, 1, D3DFMT_D24S8));
  Pelgin::Var::vistra::ForceReset.Set(1);
  EXPECT_TRUE(pDevice->CheckDevice());
  Pelgin::Var::vistra::ForceReset.Set(0);
  EXPECT_TRUE(pDevice->CheckDevice());
  EXPECT_TRUE(pDevice->CheckDevice()); // no change, no reset
  EXPECT_EQ(pDevice->GetResetCount(), 2u);
  EXPECT_EQ(both, "L12L12");
  EXPECT_EQ(none, "LL");
  EXPECT_EQ(s_Callbacks, "CC");
  EXPECT_EQ(host.events, (std::vector<std::string>{"OnDeviceReset", "OnDeviceReset"}));
  EXPECT_TRUE(pDevice->GetRenderTarget(t)->IsAllocated());
  EXPECT_NE(pDevice->GetRenderTarget(t)->m_pDepthSurface, nullptr);
  EXPECT_FALSE(RenderDevice::HasResourceFailed());
}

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
  std::string log;
  Recorder r(0x1, &log);
  IDirect3DTexture9* pLeak = nullptr;
  pTracer->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pLeak, nullptr);
  EXPECT_FALSE(pDevice->Reset());
  EXPECT_EQ(Trace::Parse(pTracer->Text()).Calls("Reset").back().result, "D3DERR_INVALIDCALL");
  pLeak->Release();
  // The retry skips the release phase: each restorer is released once and restored once.
  EXPECT_TRUE(pDevice->Reset());
  EXPECT_EQ(log, "L1");
  EXPECT_EQ(pDevice->GetResetCount(), 1u);
}

TEST_F(DeviceFixture, AccountedDrawsAndStatistics)
{
  Pelgin::Var::vistra::RenderSingleTriangle.Set(1);
  pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1500, 3, 500, 0);
  uint32_t uDraws = 0, uTris = 0;
  pDevice->GetCountersSinceMark(&uDraws, nullptr, &uTris);
  EXPECT_EQ(uDraws, 1u);
  EXPECT_EQ(uTris, 3u);
  Pelgin::Var::vistra::RenderSingleTriangle.Set(0);
  RenderDevice::SetResourceFailure();
  pDevice->Present();
  pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 3, 1, 1, 0);
  pDevice->GetCountersSinceMark(&uDraws, nullptr, &uTris);
  EXPECT_EQ(uDraws, 0u);
  RenderDevice::ClearResourceFailure();
  EXPECT_TRUE(pDevice->IsAntialiasingModeSupported(0));
  EXPECT_FALSE(pDevice->IsAntialiasingModeSupported(3));
  EXPECT_FALSE(pDevice->IsAntialiasingModeSupported(4));
}

} // namespace
