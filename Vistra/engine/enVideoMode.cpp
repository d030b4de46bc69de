#include "Vistra/engine/enVideoMode.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crTerminal.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"

namespace Vistra {

namespace {

struct ModeRequest
{
  int32_t nWidth = 0, nHeight = 0, nRefresh = 0;
  bool bFullScreen = false, bVSync = false, bMade = false;
};

std::mutex g_ModeLock;
ModeRequest g_Request;
std::atomic<int32_t> g_nModeState{VideoModeIdle};
VideoModeWindow g_ModeWindow;

VideoModeWindow TerminalWindow()
{
  VideoModeWindow w;
  w.isFullScreen = [] { return Corvel::Terminal::IsFullScreen(); };
  w.setMode = [](int32_t nW, int32_t nH, bool bFull) { Corvel::Terminal::SetVideoMode(nW, nH, bFull); };
  w.clientSize = [](int32_t& nW, int32_t& nH) {
    nW = Corvel::Terminal::GetClientWidth();
    nH = Corvel::Terminal::GetClientHeight();
  };
  w.restoreFrameSize = [] { Corvel::Terminal::ApplyWindowSize(); };
  return w;
}

const VideoModeWindow& ModeWindow()
{
  if (!g_ModeWindow.setMode)
    g_ModeWindow = TerminalWindow();
  return g_ModeWindow;
}

const char* OnOff(bool b) { return b ? "on" : "off"; }

// The smallest screen the game's interface can be laid out on.
constexpr int32_t kMinModeWidth = 320, kMinModeHeight = 200;

// The size reaches the device's back buffer as it is: one below the smallest
// screen (0 x 0 included, which the device would read as "the window's size"),
// or one past the adapter's largest texture edge, is refused before anything
// changes. Null when it fits, else why.
const char* ModeSizeProblem(int32_t nWidth, int32_t nHeight)
{
  if (nWidth < kMinModeWidth || nHeight < kMinModeHeight)
    return "is below the smallest mode, 320 x 200";
  vd3d::D3DCAPS9 caps{};
  vd3d::IDirect3D9* pD3D = RenderDevice::GetD3D();
  if (!pD3D || pD3D->GetDeviceCaps(0, vd3d::D3DDEVTYPE_HAL, &caps) != vd3d::S_OK)
    return nullptr;
  if (uint32_t(nWidth) > caps.MaxTextureWidth || uint32_t(nHeight) > caps.MaxTextureHeight)
    return "does not fit the adapter";
  return nullptr;
}

// The device part of the change, under the request lock; answers the size the device got.
bool ChangeDeviceMode(RenderDevice* pDevice, const ModeRequest& r, int32_t& nW, int32_t& nH)
{
  const VideoModeWindow& win = ModeWindow();
  win.setMode(r.nWidth, r.nHeight, r.bFullScreen);
  nW = r.nWidth;
  nH = r.nHeight;
  if (!r.bFullScreen)
    win.clientSize(nW, nH);
  CR_PRINT(Corvel::g_chVistra, "ChangeVideoMode begin: %d x %d (%s) vsync: %s\n", nW, nH,
           r.bFullScreen ? "fullscreen" : "windowed", OnOff(r.bVSync));
  bool bOk = false;
  if (pDevice) {
    pDevice->SetModeChangeAllowed(true);
    bOk = pDevice->ChangeVideoMode(pDevice, nW, nH, r.bFullScreen, r.bVSync, r.nRefresh);
    pDevice->SetModeChangeAllowed(false);
  }
  return bOk && !RenderDevice::HasResourceFailed();
}

} // namespace

void RequestVideoModeChange(int32_t nWidth, int32_t nHeight, int32_t nRefresh, bool bFullScreen, bool bVSync)
{
  std::lock_guard<std::mutex> lock(g_ModeLock);
  CR_PRINT(Corvel::g_chVistra, "ChangeVideoMode request: %d x %d %d Hz, %s, vsync: %s\n", nWidth, nHeight, nRefresh,
           bFullScreen ? "Fullscreen" : "Windowed", OnOff(bVSync));
  g_Request = ModeRequest{nWidth, nHeight, nRefresh, bFullScreen, bVSync, true};
  g_nModeState.store(VideoModeRequested);
}

int32_t GetVideoModeChangeState() { return g_nModeState.load(); }

bool GetRequestedVideoMode(int32_t& nWidth, int32_t& nHeight, int32_t& nRefresh, bool& bFullScreen, bool& bVSync)
{
  std::lock_guard<std::mutex> lock(g_ModeLock);
  nWidth = g_Request.nWidth;
  nHeight = g_Request.nHeight;
  nRefresh = g_Request.nRefresh;
  bFullScreen = g_Request.bFullScreen;
  bVSync = g_Request.bVSync;
  return g_Request.bMade;
}

void ApplyVideoModeChange(Engine* pEngine, RenderDevice* pDevice, IRenderHost* pHost)
{
  if (g_nModeState.load() != VideoModeRequested)
    return;
  uint32_t uResets = pDevice ? pDevice->GetResetCount() : 0;
  {
    std::unique_lock<std::mutex> lock(g_ModeLock);
    if (g_nModeState.load() != VideoModeRequested)
      return;
    CR_PRINT(Corvel::g_chVistra, "ApplyVideoModeChange\n");
    // Only a build in progress is waited for: with no frame built at all
    // there is nothing to wait on.
    while (pEngine && pEngine->IsBuilding())
      std::this_thread::yield();
    const ModeRequest r = g_Request;
    if (const char* pProblem = ModeSizeProblem(r.nWidth, r.nHeight)) {
      CR_PRINT_ERROR(Corvel::g_chVistra, "ChangeVideoMode: %d x %d %s\n", r.nWidth, r.nHeight, pProblem);
      g_nModeState.store(VideoModeFailed);
    } else {
      bool bWasFullScreen = ModeWindow().isFullScreen();
      RenderDevice::ClearResourceFailure();
      int32_t nW = 0, nH = 0;
      bool bOk = ChangeDeviceMode(pDevice, r, nW, nH);
      g_nModeState.store(bOk ? VideoModeIdle : VideoModeFailed);
      ModeWindow().setMode(nW, nH, r.bFullScreen);
      if (bWasFullScreen && !r.bFullScreen)
        ModeWindow().restoreFrameSize();
    }
    // The UI takes its screen size from the back buffer at its next update.
  }
  Pelgin::Var::vistra::BillboardDistanceModifier.Touch();
  CR_PRINT(Corvel::g_chVistra, "ChangeVideoMode end.\n");
  if (pEngine)
    pEngine->ResetFrames();
  // A device reset that went through has told the scripts already.
  bool bPosted = pDevice && pDevice->GetResetCount() != uResets;
  if (!bPosted && pHost)
    pHost->PostScriptEvent("OnDeviceReset");
}

void SetVideoModeWindow(const VideoModeWindow& window) { g_ModeWindow = window; }

void ResetVideoModeRequest()
{
  std::lock_guard<std::mutex> lock(g_ModeLock);
  g_Request = ModeRequest{};
  g_nModeState.store(VideoModeIdle);
}

} // namespace Vistra
