// The frame hand-over between the frame builder and the render thread.
//
// The build event gates the builder: the render thread sets it, the builder
// clears it when it starts and again before it hands its record over, and in
// between the builder fills only the record that is not being drawn. From
// the claim of a build to the builder's release the render side works off
// the lists the builder fills: a release given before the claim starts no
// build in that span. No flag is written by two threads at once; making
// them atomics (acquire/release) publishes a finished record in full.
#include "Vistra/landscape/trMinimapState.h"
#include "Vistra/engine/enEngine.h"

#include <algorithm>
#include <thread>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/os/osThread.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enEngineServices.h"
#include "Vistra/engine/enFrameStart.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/engine/enRenderConfig.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/overlay/ovDebugLists.h"
#include "Vistra/queue/rqRenderOp.h"
#include "Vistra/render/reInfluenceOverlay.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scLightShaders.h"
#include "Vistra/scene/scRenderObjGC.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

namespace {

constexpr int32_t kResumeAfterTicks = 66; // render ticks with the failure flag before it is ignored
constexpr auto kAcq = std::memory_order_acquire;
constexpr auto kRel = std::memory_order_release;

} // namespace

void Engine::EngineFrame()
{
  uint64_t uRender = m_uRenderThread.load(kAcq);
  if (uRender != 0 && uRender == Corvel::OS::GetCurrentThreadId())
    RenderSide();
  else
    BuildSide();
}

FrameRecord* Engine::BeginBuild()
{
  m_bBuilding.store(true, kRel);
  m_BuildEvent.Reset();
  FrameRecord* pFrame = m_pFrames[0].get();
  if (pFrame == m_pRenderFrame.load(kAcq))
    pFrame = m_pFrames[1].get();
  m_pBuildFrame.store(pFrame, kRel);
  return pFrame;
}

void Engine::BuildSide()
{
  if (m_bBuildFrozen.load(kAcq) || !m_pFrames[0])
    return;
  {
    std::lock_guard<std::recursive_mutex> records(m_RecordLock);
    // A release given before the render side claimed the last build is
    // void: that tick works off the claimed build's lists, by the parity
    // this build would fill, and releases the builder again when done.
    if (m_bClaimed.load(kAcq)) {
      m_BuildEvent.Reset();
      return;
    }
    FrameRecord* pFrame = BeginBuild();
    pFrame->nGameTime = m_nGameTime.load();
    // The main view is filled once per build until the views fill themselves.
    NextFrameMark();
    ++pFrame->uBuilds;
    m_pPasses->BuildViews(*pFrame);
    m_pPasses->UpdateTerrain(*pFrame);
    m_pPasses->BuildScene(*pFrame);
    m_uBuilt.fetch_add(1);
    // A signal given while this build ran must not start a second build
    // before the render side claimed this one. The event is cleared before
    // the record is handed over: the render side claims it once the flag is
    // down and releases the builder at once, and that release must stand.
    m_BuildEvent.Reset();
    m_bBuilding.store(false, kRel);
  }
  m_pPasses->BuildHandedOver();
  if (m_bQueuePaused.load(kAcq))
    m_bBuildFrozen.store(true, kRel);
}

bool Engine::CheckResourceFailure()
{
  if (RenderDevice::HasResourceFailed()) {
    ++m_nResourceFailureTicks;
    if (Pelgin::Var::vistra::ResumeFailedRender == 0 || m_nResourceFailureTicks < kResumeAfterTicks)
      return false;
    CR_PRINT(Corvel::g_chDebug, "** IGNORING the resource failure flag and continuing as if nothing has happened!");
    RenderDevice::ClearResourceFailure();
  }
  m_nResourceFailureTicks = 0;
  return true;
}

void Engine::CheckPause()
{
  bool bPaused = Pelgin::Var::vistra::PauseRQ != 0;
  if (bPaused == m_bQueuePaused.load(kAcq))
    return;
  m_bQueuePaused.store(bPaused, kRel);
  m_bBuildFrozen.store(false, kRel);
  if (!bPaused) {
    // The message comes when the pause ends; the frame built meanwhile is dropped.
    CR_PRINT(Corvel::g_chDebug, "RQ paused!!");
    m_pBuildFrame.store(nullptr, kRel);
  }
}

bool Engine::WaitForBuild(bool bWait)
{
  for (;;) {
    if (m_bFramesCleared.load(kAcq))
      return false;
    if (m_pBuildFrame.load(kAcq) && !m_bBuilding.load(kAcq))
      return true;
    if (!bWait)
      return false;
    std::this_thread::yield();
  }
}

void Engine::RenderBegin()
{
  m_bRendering.store(true, kRel);
  if (!StartRenderFrame()) {
    m_pRenderFrame.store(nullptr, kRel);
    return;
  }
  ClaimBuiltFrame();
  // Frees render objects undrawn for a while, a slice per frame. It deletes
  // models the builder queues: only with a frame claimed, when the builder
  // has finished and waits for the next signal.
  if (!m_bQueuePaused.load(kAcq) && m_pRenderFrame.load(kAcq))
    GetRenderObjGC().Collect(m_uFrameNumber.load());
  // Shader lookups that missed on the builder are chosen again here, for
  // the same reason: the builder goes on with the ops it made (their owners
  // fix passes, it queues them again), so their passes change only while it
  // waits.
  if (m_pRenderFrame.load(kAcq))
    ProcessShaderRetries();
  vd3d::IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  ResetSamplerSettings(pDevice);
  // The scene target follows "vistra.Antialiasing" and the scene size as they stand now.
  if (RenderDevice* pRender = GetDevice()) {
    pRender->CreateMainRenderTarget();
    m_nMainRT = std::max(pRender->GetSceneTarget(), 0);
  }
  // All 28 planes a clip volume may hold are in use.
  m_uClipPlaneMask = ClipVolume::kAllPlanes;
  int32_t nWidth = 0, nHeight = 0;
  if (RenderDevice* pRender = GetDevice())
    pRender->GetRenderTargetSize(m_nMainRT, nWidth, nHeight);
  SetFrameScreenWidth(float(nWidth));
  // Debug shapes queued off the render thread since the last frame show from now on.
  DelayedRenderer::Instance().Swap();
  // The minimap's stale area is redrawn from the markers the UI update collected.
  Minimap::Render(m_nMainRT);
  m_pPasses->FrameStart(m_pRenderFrame.load(kAcq));
}

bool Engine::StartRenderFrame()
{
  // The frame parity flips and the render objects' work lists are worked
  // off in the passes' frame start (one parity for the whole engine).
  // The realm's per-render step and the animation level of detail follow
  // here, unless the queue is paused with the build frozen.
  UnbindAll(RenderDevice::GetDevice());
  UploadInfluenceOverlay();
  FlushParticles();
  if (TakeDeferredRenderingTypeChange())
    m_bRebuildRenderObjects.store(true, kRel);
  if (FollowDeferredSetting())
    m_bRebuildRenderObjects.store(true, kRel);
  if (!m_bRebuildRenderObjects.exchange(false, std::memory_order_acq_rel))
    return true;
  // The light and composition variants go with the render objects.
  ClearLightShaderMaps();
  DropAllRenderObjects();
  return false;
}

// The deferred type in effect (0 forward) and how the light buffer stores
// light pick every effect variant and each op's passes: when either
// changed, the new setting takes effect here and the render objects are
// made again under it.
bool Engine::FollowDeferredSetting()
{
  const int32_t nType = GetDeferredRenderingType();
  const int32_t nActive = Pelgin::Var::vistra::RenderDeferred != 0 && (nType == 1 || nType == 2) ? nType : 0;
  const int32_t nSetting = nActive * 2 + (Pelgin::Var::vistra::ExpDeferredLighting != 0 ? 1 : 0);
  if (nSetting == m_nDeferredSetting)
    return false;
  // The first frame takes the setting the start-up already put in effect.
  const bool bFirst = m_nDeferredSetting < 0;
  m_nDeferredSetting = nSetting;
  SetActiveDeferredType(nActive);
  return !bFirst;
}

// An influence grid the scripts posted since the last frame goes into the
// overlay's texture; its palette is looked up by name in the engine's textures.
void Engine::UploadInfluenceOverlay()
{
  vd3d::IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!pDevice || !m_pServices)
    return;
  TextureManager& textures = m_pServices->textures;
  GetInfluenceOverlay().Upload(pDevice, Pelgin::Var::vistra::TerrainInfluenceTextureSize,
                               [&textures](const char* pName) {
                                 return pName && *pName ? textures.GetTextureHandle(pName) : -1;
                               });
}

// The game's render loop waits for a built frame only so long: a tick may
// come after the builder took its signal and before its build took a
// record. The particle flush (pending list, parity, front copies) holds the
// record lock, so it runs before or after that build, never inside it; the
// lock is taken before the particle locks, as a build takes them.
void Engine::FlushParticles()
{
  std::lock_guard<std::recursive_mutex> records(m_RecordLock);
  m_Renderers.pParticles->FlushFrame();
  m_uFlushedBuilds = m_uBuilt.load();
}

void Engine::ClaimBuiltFrame()
{
  FrameRecord* pFrame = m_pBuildFrame.load(kAcq);
  if (pFrame && m_bBuilding.load(kAcq) && !m_bQueuePaused.load(kAcq))
    CR_PRINT(Corvel::g_chDebug, "Building yet not finished in RenderBegin() - waiting...");
  if (pFrame && !WaitForBuild(true))
    pFrame = nullptr;
  if (!pFrame) {
    m_pRenderFrame.store(nullptr, kRel);
    if (!m_bQueuePaused.load(kAcq))
      m_pBuildFrame.store(nullptr, kRel);
    return;
  }
  // The claim is made where no build runs: a build started since by an
  // earlier release has ended, and none starts until ReleaseBuilder.
  std::lock_guard<std::recursive_mutex> records(m_RecordLock);
  pFrame = m_bFramesCleared.load(kAcq) ? nullptr : m_pBuildFrame.load(kAcq);
  // A build that took its record after this tick's flush has its particles
  // turned over now, before its record is drawn.
  if (pFrame && m_uBuilt.load() != m_uFlushedBuilds)
    FlushParticles();
  m_pRenderFrame.store(pFrame, kRel);
  m_bClaimed.store(pFrame != nullptr, kRel);
  // While paused the same frame stays waiting and is drawn again each tick.
  if (!m_bQueuePaused.load(kAcq))
    m_pBuildFrame.store(nullptr, kRel);
}

// The records are emptied and every render object goes; the builder waits
// out this tick and the next builds make the objects' render objects again.
void Engine::DropAllRenderObjects()
{
  ClearFrames(false);
  m_pPasses->DropRenderObjects();
}

void Engine::ReleaseBuilder()
{
  if (m_bClaimed.load(kAcq)) {
    std::lock_guard<std::recursive_mutex> records(m_RecordLock);
    m_bClaimed.store(false, kRel);
  }
  if (!m_bStepMode.load(kAcq) || m_bStepRequest.load(kAcq)) {
    m_bStepRequest.store(false, kRel);
    m_BuildEvent.Set();
  }
}

// While the frames stand cleared the builder is held and no record holds an
// op: render objects can go, and the render data they point into after them.
void Engine::ApplyReloads()
{
  std::vector<StateRelease> states;
  {
    std::lock_guard<std::mutex> guard(m_ReloadLock);
    states.swap(m_StateReleases);
  }
  std::vector<std::string> models = TakeModelReloads();
  if (states.empty() && models.empty())
    return;
  m_Renderers.pScene->FlushRenderObjects();
  GetRenderObjGC().Flush();
  for (const StateRelease& r : states)
    StateRenderData::ReleaseForState(r.pEntity, r.nState, r.bMeshes);
  for (const std::string& file : models)
    CR_PRINT(Corvel::g_chVistra, "model %s is read again at its next use\n", file.c_str());
}

void Engine::RenderSide()
{
  if (!CheckResourceFailure())
    return;
  CheckPause();
  if (m_bFramesCleared.load(kAcq))
    ApplyReloads();
  if (m_pBuildFrame.load(kAcq) && (m_bFramesCleared.load(kAcq) || m_bBuilding.load(kAcq))) {
    if (m_bFramesCleared.exchange(false, std::memory_order_acq_rel))
      m_BuildEvent.Set();
    m_bRendering.store(false, kRel);
    return;
  }
  RenderBegin();
  FrameRecord* pFrame = m_pRenderFrame.load(kAcq);
  if (pFrame)
    m_pPasses->SortQueues(*pFrame, 0);
  ReleaseBuilder();
  if (pFrame)
    m_pPasses->SortQueues(*pFrame, 1);
  if (m_bFramesCleared.exchange(false, std::memory_order_acq_rel) || !pFrame) {
    m_bRendering.store(false, kRel);
    return;
  }
  m_pPasses->RenderReflection(*pFrame);
  m_pPasses->BlurSunShadow(*pFrame);
  m_pPasses->RenderFinal(*pFrame);
  m_uFrameNumber.fetch_add(1);
  m_bFrameDrawn.store(true, kRel);
  m_bRendering.store(false, kRel);
}

bool Engine::ClearFrames(bool bDiscardAll)
{
  {
    // A build released before the clear may still be filling a record and
    // recording particles.
    std::lock_guard<std::recursive_mutex> records(m_RecordLock);
    m_Renderers.pParticles->FlushFrame();
    for (auto& pFrame : m_pFrames)
      if (pFrame)
        pFrame->Reset();
    ClearFrameWork(bDiscardAll);
  }
  m_Renderers.pScene->FlushRenderObjects();
  m_bFramesCleared.store(true, kRel);
  m_bBuildHold.store(true, kRel);
  return true;
}

void Engine::ResetFrames()
{
  m_BuildEvent.Reset();
  m_pRenderFrame.store(nullptr, kRel);
  m_pBuildFrame.store(nullptr, kRel);
}

void Engine::SetStepMode(bool bOn)
{
  m_bStepMode.store(bOn, kRel);
  if (!bOn)
    m_bStepRequest.store(false, kRel);
}

bool Engine::CheckBuildHold()
{
  bool bHeld = m_bBuildHold.load(kAcq);
  if (!m_bFramesCleared.load(kAcq))
    m_bBuildHold.store(false, kRel);
  return bHeld;
}

bool Engine::NoFrameWaiting() const
{
  return m_bFramesCleared.load(kAcq) || !m_pBuildFrame.load(kAcq);
}

bool Engine::InitGameResources()
{
  for (auto& pFrame : m_pFrames)
    if (!pFrame)
      pFrame = std::make_unique<FrameRecord>();
  m_pBuildFrame.store(m_pFrames[0].get(), kRel);
  m_pRenderFrame.store(m_pFrames[0].get(), kRel);
  SetReflectionTargets(-1, -1, -1);
  return true;
}

} // namespace Vistra
