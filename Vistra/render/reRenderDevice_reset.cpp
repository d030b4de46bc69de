// Device check and the reset sequence: release, hardware reset, two restore
// passes, after-reset callbacks, then the scripts hear "OnDeviceReset".
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/os/osWindow.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/particles/parLocks.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"

namespace Vistra {

using namespace vd3d;

IRenderHost* RenderHost();

namespace {

LossController* LossOf(IDirect3DDevice9* pDevice)
{
  CoreDevice* pCore = CoreOf(pDevice);
  return pCore ? &pCore->Loss() : nullptr;
}

} // namespace

// A device made in full screen keeps the window's minimise-on-focus-loss
// switch in step with "vistra.DisableFullscreenMinimize", and loses itself
// while its window is minimised, as a full-screen device does; the restored
// window then finds it waiting for a reset.
void RenderDevice::WatchFullscreenWindow()
{
  if (!m_bFullscreenHook)
    return;
  int32_t nSwitch = Pelgin::Var::vistra::DisableFullscreenMinimize != 0 ? 0 : 1;
  if (nSwitch != m_nMinimizeSwitch) {
    m_nMinimizeSwitch = nSwitch;
    Corvel::OS::Window::SetMinimizeOnFocusLoss(nSwitch != 0);
  }
  IRenderHost* pHost = RenderHost();
  LossController* pLoss = LossOf(GetDevice());
  if (pHost && pLoss && pHost->IsFullscreen() && pHost->IsMinimized())
    pLoss->SimulateLoss(1);
}

bool RenderDevice::CheckDevice()
{
  WatchFullscreenWindow();
  int32_t nForce = Pelgin::Var::vistra::ForceReset;
  if (nForce != m_nLastForceReset) {
    m_nLastForceReset = nForce;
    return Reset();
  }
  if (!IsValid(0) || m_Targets[0]->Desc().uWidth == 0 || m_Targets[0]->Desc().uHeight == 0) {
    m_LastCooperative = 0;
    return false;
  }
  m_LastCooperative = GetDevice()->TestCooperativeLevel();
  if (m_LastCooperative == D3DERR_DEVICELOST || m_LastCooperative == D3DERR_DRIVERINTERNALERROR)
    return false;
  return m_LastCooperative == S_OK ? true : Reset();
}

bool RenderDevice::ReleaseForReset()
{
  IDirect3DDevice9* pDevice = GetDevice();
  ForEachInList(Restorers(), CallOnDeviceLost);
  ForEachInList(LostCallbacks(), [](LostCallback fn) { fn(); });
  SafeRelease(m_pStateBlock);
  ReleaseSyncQueries();
  for (DWORD i = 0; i < 4; ++i)
    pDevice->GetSamplerState(i, D3DSAMP_MAXANISOTROPY, &m_uKeptAnisotropy[i]);
  if (Pelgin::Var::vistra::EvictManagedAtReset != 0)
    pDevice->EvictManagedResources();
  return true;
}

bool RenderDevice::RestoreAfterReset()
{
  IDirect3DDevice9* pDevice = GetDevice();
  for (DWORD i = 0; i < 4; ++i)
    pDevice->SetSamplerState(i, D3DSAMP_MAXANISOTROPY, m_uKeptAnisotropy[i]);
  WrapBackBuffer();
  pDevice->SetRenderState(D3DRS_LIGHTING, 0);
  pDevice->SetRenderState(D3DRS_DITHERENABLE, 1);
  bool bOk = pDevice->CreateStateBlock(D3DSBT_ALL, &m_pStateBlock) == S_OK;
  CreateSyncQueries();
  pDevice->EvictManagedResources();
  for (uint32_t uPass : {1u, 2u}) {
    for (DeviceLostRestorer* p : Restorers()) {
      if (!bOk)
        break;
      // Target 0 was wrapped anew above; its restorer has nothing to restore.
      if ((p->GetRestoreFlags() & uPass) && p != m_Targets[0])
        bOk = p->OnDeviceRestore(uPass);
    }
  }
  for (ResetCallback fn : ResetCallbacks()) {
    if (!bOk)
      break;
    bOk = fn();
  }
  return bOk;
}

bool RenderDevice::Reset()
{
  IDirect3DDevice9* pDevice = GetDevice();
  if (!pDevice)
    return false;
  // No build runs during a reset, the particle thread neither steps nor
  // hands frame data over, and the screenshot code waits on the resource
  // lock. Always this order: a build holds its lock while it asks the
  // particles about its carriers, and the reset's clear of the frames
  // takes the particles' render lock.
  std::unique_lock<std::recursive_mutex> build;
  if (m_pBuildLock)
    build = std::unique_lock<std::recursive_mutex>(*m_pBuildLock);
  std::lock_guard<std::recursive_mutex> particleRender(Particles::g_csParticleRender);
  std::lock_guard<std::recursive_mutex> particles(Particles::g_csParticles);
  CR_PRINT(Corvel::g_chVistra, "RenderDevice::Reset begin\n");
  CR_PRINT(Corvel::g_chVistra, "  > RenderDevice::Reset - clearing frames...\n");
  CR_PRINT(Corvel::g_chVistra, "  > RenderDevice::Reset - clearing DEFAULT resources...\n");
  std::lock_guard<std::mutex> lock(ResourceLock());
  if (!m_bResourcesReleased)
    ReleaseForReset();
  pDevice->SetDepthStencilSurface(nullptr);
  m_bResourcesReleased = true;
  CR_PRINT(Corvel::g_chVistra, "  > RenderDevice::Reset - HW reset...\n");
  if (pDevice->Reset(&m_Params) != S_OK) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "failed.\n");
    return false;
  }
  CR_PRINT(Corvel::g_chVistra, "  > RenderDevice::Reset - restoring DEFAULT resources...\n");
  bool bOk = RestoreAfterReset();
  if (!bOk)
    SetResourceFailure();
  ++m_uResetCount;
  m_bResourcesReleased = false;
  CR_PRINT(Corvel::g_chVistra, "RenderDevice::Reset end.\n");
  if (IRenderHost* pHost = RenderHost())
    pHost->PostScriptEvent("OnDeviceReset");
  return bOk;
}

bool RenderDevice::ChangeVideoMode(RenderDevice* pDevice, int32_t nWidth, int32_t nHeight, bool bFullscreen,
                                   bool bVSync, int32_t nRefresh)
{
  if (!(pDevice ? pDevice : this)->m_bModeChangeAllowed)
    return false;
  m_Params.BackBufferWidth = UINT(nWidth);
  m_Params.BackBufferHeight = UINT(nHeight);
  m_Params.BackBufferFormat = D3DFMT_A8R8G8B8;
  m_Params.Windowed = bFullscreen ? 0 : 1;
  m_Params.FullScreen_RefreshRateInHz = bFullscreen ? UINT(nRefresh) : 0;
  m_Params.PresentationInterval = bVSync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
  CR_PRINT(Corvel::g_chVistra, "\nChangeVideoMode: %d x %d, %d Hz, vsync: %s\n\n", nWidth, nHeight,
           int(m_Params.FullScreen_RefreshRateInHz), bVSync ? "ON" : "OFF");
  return Reset();
}

} // namespace Vistra
