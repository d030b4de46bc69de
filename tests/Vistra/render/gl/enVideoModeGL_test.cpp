// A video-mode change applied to the render device on GL (Mesa's llvmpipe):
// the back buffer takes the new size and a target made before the change is
// restored and draws again.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/gl/testGLDevice.h"
#include "common/testGolden.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/engine/enVideoMode.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

// Applies a video-mode change to a RenderDevice on GL and checks the result by reading pixels
// back. Two integers in the fixture play the window: setMode writes them and clientSize reads
// them, so no real window is involved. The host collects event names for the test to count, and
// effect text comes from the boot pack through the backend given to SetBackend. The test makes a
// render target first, then changes the mode, then draws into that target and copies it to the
// back buffer.
bool ReadModeEffect(const char* pPath, std::string* pText)
{
  return Verdano::Test::ReadBootPackFile(pPath, *pText);
}

struct ModeEventHost final : IRenderHost
{
  std::vector<std::string> events;
  void PostScriptEvent(const char* pName) override { events.push_back(pName); }
  int32_t GetGameTime() const override { return 0; }
  void* GetWindow() const override { return nullptr; }
  bool IsFullscreen() const override { return false; }
  bool IsMinimized() const override { return false; }
  int32_t GetGameLoopState() const override { return 0; }
};

struct GLVideoMode : ::testing::Test
{
  ModeEventHost host;
  std::unique_ptr<RenderDevice> pDevice;
  int32_t nClientW = 128, nClientH = 96;

  void SetUp() override
  {
    if (ProbeGLAdapter().renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    Pelgin::Var::vistra::ForceReset.Set(0);
    RenderDevice::ClearResourceFailure();
    RenderDevice::SetHost(&host);
    RenderDevice::SetBackend({[] { return Direct3DCreate9GL(DeviceConfig()); }, {}, ReadModeEffect});
    VideoModeWindow window;
    window.isFullScreen = [] { return false; };
    window.setMode = [this](int32_t w, int32_t h, bool) { nClientW = w, nClientH = h; };
    window.clientSize = [this](int32_t& w, int32_t& h) { w = nClientW, h = nClientH; };
    window.restoreFrameSize = [] {};
    SetVideoModeWindow(window);
    pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(pDevice->Init(128, 96, pDevice.get(), 0x8, 60));
  }
  void TearDown() override
  {
    // The device goes first, while its backend and host are still set. The window callbacks
    // capture this fixture, so they are replaced before it is destroyed.
    pDevice.reset();
    ResetVideoModeRequest();
    SetVideoModeWindow({});
    RenderDevice::SetBackend({});
    RenderDevice::SetHost(nullptr);
  }
};

TEST_F(GLVideoMode, BackBufferTakesTheNewSizeAndTargetsDrawAgain)
{
  RenderTargetDesc desc;
  desc.uWidth = desc.uHeight = 64;
  int32_t nFill = pDevice->CreateRenderTarget(desc);
  ASSERT_GT(nFill, 0);
  RequestVideoModeChange(800, 600, 60, false, false);
  ApplyVideoModeChange(nullptr, pDevice.get(), &host);
  EXPECT_EQ(GetVideoModeChangeState(), VideoModeIdle);
  // Exactly one event: a second reset for the same request fails here just as a missing one does.
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "OnDeviceReset"), 1);

  int32_t nW = 0, nH = 0;
  pDevice->GetBackBufferSize(nW, nH);
  EXPECT_EQ(nW, 800);
  EXPECT_EQ(nH, 600);
  pDevice->BindRenderTarget(0, 0x1);
  pDevice->SetClearColor(0xFF203040u);
  pDevice->Clear(0x1);
  EXPECT_EQ(pDevice->GetPixelColor(799, 599), 0xFF203040u) << "the far corner of the new back buffer";

  ASSERT_TRUE(pDevice->GetRenderTarget(nFill)->IsAllocated()) << "restored after the reset";
  const float green[4] = {0, 1, 0, 1};
  pDevice->BindRenderTarget(nFill, 0x1);
  pDevice->DrawFullScreenPass(green);
  // The rectangle has the size of the 64 by 64 target, so the copy is not scaled. Its right and
  // bottom edges are exclusive: pixel 63,63 is the last green one and 64,64 keeps the clear
  // colour.
  RECT corner{0, 0, 64, 64};
  pDevice->StretchRect(0, nullptr, &corner);
  pDevice->BindRenderTarget(0, 0x1);
  EXPECT_EQ(pDevice->GetPixelColor(63, 63), 0xFF00FF00u);
  EXPECT_EQ(pDevice->GetPixelColor(64, 64), 0xFF203040u);
}

} // namespace
