// The render device: creation, present with frame synchronisation, teardown.
#include "Vistra/render/reRenderDevice.h"

#include <atomic>
#include <utility>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/os/osThread.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reFrameCounter.h"
#include "Vistra/render/reRenderHost.h"
#include "Vistra/render/reScreenshotState.h"

namespace Vistra {

using namespace vd3d;

namespace {

// These are shared by the whole process, not kept per RenderDevice object; the static accessors
// below read them directly.
RenderDevice::Backend s_Backend;
IRenderHost* s_pHost = nullptr;
IDirect3D9* s_pD3D = nullptr;
IDirect3DDevice9* s_pDevice = nullptr;
RenderDevice* s_pCurrent = nullptr;
// Atomic, so the flag can be set, cleared and read without taking ResourceLock.
std::atomic<bool> s_bResourceFailure{false};

struct MultisampleCheck
{
  D3DMULTISAMPLE_TYPE type;
  // The reported quality levels must exceed this number. The last two modes both use 4 samples,
  // but the last needs at least 5 levels where the one before needs 1.
  DWORD uMoreThan;
};
constexpr MultisampleCheck kAntialiasing[4] = {
    {D3DMULTISAMPLE_NONE, 0}, {D3DMULTISAMPLE_2_SAMPLES, 0}, {D3DMULTISAMPLE_4_SAMPLES, 0}, {D3DMULTISAMPLE_4_SAMPLES, 4}};

// The adapter Init uses: the configured one, else GL, else the recorder (said in the log).
IDirect3D9* CreateAdapter()
{
  if (s_Backend.createD3D)
    return s_Backend.createD3D();
  if (!ProbeGLAdapter().renderer.empty())
    return Direct3DCreate9GL(DeviceConfig());
  CR_PRINT(Corvel::g_chVistra, "    no EGL device: drawing through the recorder\n");
  return Direct3DCreate9Null(DeviceConfig());
}

} // namespace

IRenderHost* RenderHost() { return s_pHost; }
const RenderDevice::Backend& CurrentBackend() { return s_Backend; }

void RenderDevice::SetBackend(Backend backend) { s_Backend = std::move(backend); }
void RenderDevice::SetHost(IRenderHost* pHost) { s_pHost = pHost; }
IDirect3DDevice9* RenderDevice::GetDevice() { return s_pDevice; }
RenderDevice* RenderDevice::GetCurrent() { return s_pCurrent; }
IDirect3D9* RenderDevice::GetD3D() { return s_pD3D; }
void RenderDevice::SetResourceFailure() { s_bResourceFailure.store(true); }
void RenderDevice::ClearResourceFailure() { s_bResourceFailure.store(false); }
bool RenderDevice::HasResourceFailed() { return s_bResourceFailure.load(); }

std::mutex& RenderDevice::ResourceLock()
{
  static std::mutex s_Lock;
  return s_Lock;
}

const char* GetDepthFormatName(D3DFORMAT format)
{
  switch (format) {
  case D3DFMT_R8G8B8: return "D3DFMT_R8G8B8";
  case D3DFMT_A8R8G8B8: return "D3DFMT_A8R8G8B8";
  case D3DFMT_X8R8G8B8: return "D3DFMT_X8R8G8B8";
  case D3DFMT_L8: return "D3DFMT_L8";
  case D3DFMT_A8: return "D3DFMT_A8";
  case D3DFMT_D24S8: return "D3DFMT_D24S8";
  case D3DFMT_D24X8: return "D3DFMT_D24X8";
  case D3DFMT_D16: return "D3DFMT_D16";
  case D3DFMT_R16F: return "D3DFMT_R16F";
  case D3DFMT_R32F: return "D3DFMT_R32F";
  case D3DFMT_DXT1: return "D3DFMT_DXT1";
  case D3DFMT_DXT3: return "D3DFMT_DXT3";
  case D3DFMT_DXT5: return "D3DFMT_DXT5";
  case D3DFMT_DF24: return "D3DFMT_DF24";
  case D3DFMT_DF16: return "D3DFMT_DF16";
  case D3DFMT_RAWZ: return "D3DFMT_RAWZ";
  case D3DFMT_INTZ: return "D3DFMT_INTZ";
  case D3DFMT_NULL: return "D3DFMT_NULL";
  default: return "unknown";
  }
}

// The callback and restorer lists are static, so constructing a device empties them for the
// process; anything registered earlier is lost and has to be registered after this.
RenderDevice::RenderDevice() : Corvel::StatsSender(100), m_uCreatingThread(Corvel::OS::GetCurrentThreadId())
{
  ResetProcessState();
  ClearRestorers();
  ClearLostCallbacks();
  ClearResetCallbacks();
  m_pShots = new ScreenshotState;
}

// Everything made from the device goes first, and Done releases the device itself near the end.
// Done returns early if it has already been called, so an explicit Done before destruction does no
// harm.
RenderDevice::~RenderDevice()
{
  ReleaseScreenshotState(m_pShots);
  ReleaseCounterEffect();
  // The slot is nulled before the target's destructor runs, so the table never holds a pointer to
  // a target being destroyed.
  for (RenderTarget*& p : m_Targets)
    delete std::exchange(p, nullptr);
  m_Targets.clear();
  ReleasePostProc();
  ClearRestorers();
  ClearLostCallbacks();
  ClearResetCallbacks();
  Done();
  // Init may have made another object current; that one must stay.
  if (s_pCurrent == this)
    s_pCurrent = nullptr;
}

// Runs from the constructor and again from Init, so a clear colour, clear depth or frame count set
// before Init doesn't survive it.
void RenderDevice::ResetProcessState()
{
  m_uFrameCounter = 0;
  m_Frame = m_Last = m_Mark = m_Period = Counters();
  m_DeviceTaken = DeviceTotals();
  m_uPeriodFrames = 0;
  m_uClearColor = m_uClearStencil = 0;
  m_fClearDepth = 1.0f;
  m_DepthFormat = D3DFMT_D24S8;
  for (bool& b : m_bAntialiasing)
    b = false;
  m_bAntialiasing[0] = true;
}

// Brings the device up in dependency order: adapter, caps, device, depth format and antialiasing
// modes, then targets, state block and sync queries. A second call fails until Done has run, and
// m_bInitialised is set only once all of it is through.
bool RenderDevice::Init(int32_t nWidth, int32_t nHeight, RenderDevice* pDevice, uint32_t uFlags, int32_t nRefresh)
{
  CR_PRINT(Corvel::g_chVistra, "\n*** RenderDevice::Init: started...\n\n");
  if (m_bInitialised)
    return false;
  ResetProcessState();
  s_pD3D = CreateAdapter();
  if (!s_pD3D) {
    Corvel::Debug::FatalMessage("%s", "[[PELGIN_D3D_FAILED][Failed to initialize graphics subsystem.\nPlease "
                                      "install DirectX 9.0c from the game CD.][]]");
    return false;
  }
  D3DCAPS9 caps;
  if (s_pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps) != S_OK) {
    SafeRelease(s_pD3D);
    ReportUnsupportedVideoCard();
    return false;
  }
  ReadCaps();
  // CreateDeviceObject releases the adapter itself on each of its failure paths, so there is
  // nothing to free here.
  if (!CreateDeviceObject(uFlags, nRefresh, nWidth, nHeight))
    return false;
  CR_PRINT(Corvel::g_chVistra, "    approx video memory: %dMB\n", int(DeviceInfo::GetVideoMemoryMB()));
  CR_PRINT(Corvel::g_chVistra, "    approx texture memory: %dMB\n", int(s_pDevice->GetAvailableTextureMem() >> 20));
  m_DepthFormat = D3DFMT_D24S8;
  if (Pelgin::Var::vistra::UseCustomDepth != 0)
    ChooseDepthFormat();
  CR_PRINT(Corvel::g_chVistra, "    depth format: %s\n\n", GetDepthFormatName(m_DepthFormat));
  DetectAntialiasingModes();
  // World and view transforms: the device layer keeps none (effects carry the matrices).
  s_pDevice->SetRenderState(D3DRS_LIGHTING, 0);
  s_pDevice->SetRenderState(D3DRS_DITHERENABLE, 1);
  s_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  s_pDevice->SetRenderState(D3DRS_ZENABLE, 1);
  // The caller can name another object as the current one; with null, this object becomes current.
  s_pCurrent = pDevice ? pDevice : this;
  WrapBackBuffer();
  CreateMainRenderTarget();
  s_pDevice->CreateStateBlock(D3DSBT_ALL, &m_pStateBlock);
  CreateSyncQueries();
  m_bInitialised = true;
  m_uAnisotropy[0] = 1;
  m_uAnisotropy[1] = 2;
  m_uAnisotropy[2] = 16; // the GL back end's largest anisotropy
  CR_PRINT(Corvel::g_chVistra, "\n*** RenderDevice::Init: done.\n\n");
  return true;
}

void RenderDevice::ReadCaps()
{
  D3DCAPS9 caps;
  if (s_pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps) == S_OK) {
    m_uMaxStreams = caps.MaxStreams;
    m_uMaxTextures = 16;
  }
}

// Steps 4 to 11 of the start-up: presentation parameters, adapter identity, the device.
bool RenderDevice::CreateDeviceObject(uint32_t uFlags, int32_t nRefresh, int32_t nWidth, int32_t nHeight)
{
  m_Params = D3DPRESENT_PARAMETERS();
  m_Params.BackBufferWidth = UINT(nWidth);
  m_Params.BackBufferHeight = UINT(nHeight);
  // The device makes no depth surface of its own.
  m_Params.EnableAutoDepthStencil = 0;
  m_Params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  if (s_pD3D->GetAdapterDisplayMode(0, &m_DisplayMode) != S_OK) {
    SafeRelease(s_pD3D);
    CR_PRINT(Corvel::g_chVistra, "RenderDevice::Init(): can not get adapter display mode!\n");
    return false;
  }
  // Without a host the device is windowed.
  bool bFullscreen = s_pHost && s_pHost->IsFullscreen();
  m_Params.Windowed = bFullscreen ? 0 : 1;
  m_bFullscreenHook = bFullscreen;
  m_nMinimizeSwitch = -1;
  // Direct3D 9 requires a refresh rate of 0 for a windowed device, so nRefresh counts only in full
  // screen.
  m_Params.FullScreen_RefreshRateInHz = bFullscreen ? UINT(nRefresh) : 0;
  // An X8R8G8B8 desktop gets a back buffer with alpha, and other desktop formats are taken as they
  // are. The flags below override either choice; 0x4 wins when both 0x4 and 0x8 are set.
  m_Params.BackBufferFormat = m_DisplayMode.Format == D3DFMT_X8R8G8B8 ? D3DFMT_A8R8G8B8 : m_DisplayMode.Format;
  if (uFlags & 0x4)
    m_Params.BackBufferFormat = D3DFMT_R5G6B5;
  else if (uFlags & 0x8)
    m_Params.BackBufferFormat = D3DFMT_A8R8G8B8;
  if (uFlags & 0x200)
    m_Params.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  if (uFlags & 0x100)
    CR_PRINT(Corvel::g_chVistra, "    reference rasteriser requested: ignored\n");
  bool bPure = Pelgin::Var::vistra::D3DPureDevice != 0;
  CR_PRINT(Corvel::g_chVistra, "    %d x %d, %d Hz, vsync: %s, pure device: %s\n", nWidth, nHeight, nRefresh,
           (uFlags & 0x200) ? "ON" : "OFF", bPure ? "ON" : "OFF");
  D3DADAPTER_IDENTIFIER9 id;
  s_pD3D->GetAdapterIdentifier(0, 0, &id);
  // Vendor in the high half, device in the low: vendor 0x1234 and device 0x5678 give 0x12345678.
  m_uAdapterId = (id.VendorId << 16) | (id.DeviceId & 0xFFFF);
  snprintf(m_AdapterDescription, sizeof m_AdapterDescription, "%s", id.Description);
  CR_PRINT(Corvel::g_chVistra, "    video hardware: %04x,%04x (%s)\n", unsigned(id.VendorId), unsigned(id.DeviceId),
           id.Description);
  void* hWindow = s_pHost ? s_pHost->GetWindow() : nullptr;
  IDirect3DDevice9* pDevice = nullptr;
  if (s_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, hWindow, 0, &m_Params, &pDevice) != S_OK) {
    SafeRelease(s_pD3D);
    CR_PRINT(Corvel::g_chVistra, "RenderDevice::Init(): can not create D3D9 device in %d x %d\n", nWidth, nHeight);
    return false;
  }
  // The wrapper takes over the reference, so from here on only s_pDevice is used and released.
  s_pDevice = s_Backend.wrapDevice ? s_Backend.wrapDevice(pDevice) : pDevice;
  CoreDevice* pCore = CoreOf(s_pDevice);
  m_pDeviceCounts = pCore ? &pCore->Counters() : nullptr;
  // Starts from the device's present totals, so that draws made before this point don't count into
  // the first frame.
  m_DeviceTaken = DeviceTotals();
  return true;
}

// Takes the first format the adapter supports as a depth-stencil texture, in the order of the
// list. If none is supported, the D24S8 that Init has just set stays.
void RenderDevice::ChooseDepthFormat()
{
  for (D3DFORMAT format : {D3DFMT_INTZ, D3DFMT_DF24, D3DFMT_RAWZ}) {
    if (s_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, m_DisplayMode.Format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                                  format) == S_OK) {
      m_DepthFormat = format;
      return;
    }
  }
}

void RenderDevice::DetectAntialiasingModes()
{
  m_bAntialiasing[0] = true;
  for (int i = 1; i < 4; ++i) {
    DWORD uLevels = 0;
    // A mode needs both a successful query and enough levels; uLevels starts at 0, so a call that
    // leaves it untouched fails the test.
    m_bAntialiasing[i] = s_pD3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 0,
                                                            kAntialiasing[i].type, &uLevels) == S_OK &&
                         uLevels > kAntialiasing[i].uMoreThan;
  }
}

bool RenderDevice::IsAntialiasingModeSupported(int32_t nIndex) const
{
  return nIndex >= 0 && nIndex < 4 && m_bAntialiasing[nIndex];
}

void RenderDevice::GetBackBufferSize(int32_t& nWidth, int32_t& nHeight) const
{
  nWidth = int32_t(m_Params.BackBufferWidth);
  nHeight = int32_t(m_Params.BackBufferHeight);
}

void RenderDevice::EvictManagedResources()
{
  if (s_pDevice)
    s_pDevice->EvictManagedResources();
}

// Undoes Init, releasing what depends on the device before the device, and the device before the
// adapter. Returns false when there is nothing to undo.
bool RenderDevice::Done()
{
  if (!m_bInitialised)
    return false;
  ReleaseSyncQueries();
  SafeRelease(m_pStateBlock);
  ReleasePostProc(); // the effect holds the device
  // The last draws are taken while the device is still alive, because m_pDeviceCounts points into
  // it; the pointer is then dropped before the release.
  TakeDeviceDraws();
  m_pDeviceCounts = nullptr;
  m_DeviceTaken = Counters();
  SafeRelease(s_pDevice);
  SafeRelease(s_pD3D);
  m_bInitialised = false;
  return true;
}

void RenderDevice::CreateSyncQueries()
{
  std::lock_guard<std::mutex> lock(m_QueryLock);
  for (int i = 0; i < 2; ++i) {
    // A query that exists already is kept. A failure is only logged: SyncFrame skips the wait
    // where a query is null.
    if (!m_pQueries[i] && s_pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &m_pQueries[i]) != S_OK)
      CR_PRINT_ERROR(Corvel::g_chVistra, "Can not create D3D query object for per-frame synchronization!\n");
    m_bQueryIssued[i] = false;
  }
}

void RenderDevice::ReleaseSyncQueries()
{
  std::lock_guard<std::mutex> lock(m_QueryLock);
  for (int i = 0; i < 2; ++i) {
    SafeRelease(m_pQueries[i]);
    m_bQueryIssued[i] = false;
  }
}

// Waits for the frame before the previous one, so the processor never runs more than one frame ahead.
void RenderDevice::SyncFrame()
{
  if (Pelgin::Var::vistra::UseQuerySync == 0)
    return;
  // The two queries alternate with the frame counter. In frame 7 query 1 is issued and query 0,
  // issued in frame 6, is waited for.
  uint32_t i = m_uFrameCounter & 1;
  if (!m_pQueries[i])
    return;
  m_pQueries[i]->Issue(D3DISSUE_END);
  m_bQueryIssued[i] = true;
  IDirect3DQuery9* pOther = m_pQueries[i ^ 1];
  // Nothing to wait for until the other query has been issued once, as in the first frame.
  if (!pOther || !m_bQueryIssued[i ^ 1])
    return;
  uint32_t uStart = 0;
  for (uint32_t uPolls = 0;; ++uPolls) {
    // The flush sends queued commands to the GPU; without it the query might never finish while
    // this loop spins.
    HRESULT hr = pOther->GetData(nullptr, 0, D3DGETDATA_FLUSH);
    if (hr == S_OK)
      return;
    if (hr == D3DERR_DEVICELOST) {
      // ReleaseSyncQueries takes m_QueryLock, which this method doesn't hold, so the call can't
      // deadlock. Both queries are then null and later frames skip the sync until
      // CreateSyncQueries runs again.
      ReleaseSyncQueries();
      return;
    }
    // The clock is read on poll 0 and then once in 1048576 polls, to keep the loop cheap. The 100
    // ms limit is therefore tested only at those polls, and a wait can run somewhat over it.
    // Results other than success or a lost device keep polling until then.
    if ((uPolls & 0xFFFFF) == 0) {
      uint32_t uNow = Corvel::GetTimeMs();
      if (uPolls == 0)
        uStart = uNow;
      else if (uNow - uStart > 100) {
        CR_PRINT(Corvel::g_chVistra, "query sync break!\n");
        return;
      }
    }
  }
}

// Ends a frame: syncs, shows the image and closes the draw counts. The counter moves first because
// SyncFrame picks its query by the new value.
void RenderDevice::Present()
{
  ++m_uFrameCounter;
  SyncFrame();
  if (s_pDevice)
    s_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
  // Must come before the copy to m_Last, so that draws made straight on the device belong to the
  // frame that ends here and not to the next.
  TakeDeviceDraws();
  m_Last = m_Frame;
  m_Frame = Counters();
  uint32_t uNow = Corvel::GetTimeMs();
  // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
  // 0x00000010 is 32 ms.
  m_uFrameTime = uNow - m_uLastPresent;
  m_uLastPresent = uNow;
}

} // namespace Vistra
