// The render side of the world frame: gamma at frame start, then the final
// pass, whose device work runs inside the device's frame (its corner clear,
// the world, the screenshot before the interface, the interface, requests
// and present).
#include <atomic>
#include <cmath>
#include <cstring>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enRenderConfig.h"
#include "Vistra/engine/enRenderHooks.h"
#include "Vistra/granny/grnAnimState.h"
#include "Vistra/landscape/trRoadRenderObj.h"
#include "Vistra/engine/enRendererLua.h"
#include "Vistra/overlay/ovCodeRenderables.h"
#include "Vistra/overlay/ovDebugLists.h"
#include "Vistra/overlay/ovPreciseEngine.h"
#include "Vistra/overlay/ovTextLabels.h"
#include "Vistra/queue/rqRenderObj.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reDeviceFrames.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scSceneSky.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scObjectCounter.h"
#include "Vistra/scene/scObjShaderData.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/scene/scTranslucentPass.h"
#include "Vistra/shader/reShaderStartup.h"
#include "Vistra/shader/reShaderKey.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

namespace {
// The hook stages this frame raises: the frame start, the final pass and
// the interface.
constexpr int32_t kHookFrameStart = 0, kHookFinalPass = 8, kHookInterface = 9;

// Written by the render thread, read by scripts: one word holds both sides.
std::atomic<uint64_t> s_uDrawnSceneSize{0};
} // namespace

void GetDrawnSceneSize(int32_t& nWidth, int32_t& nHeight)
{
  const uint64_t u = s_uDrawnSceneSize.load(std::memory_order_relaxed);
  nWidth = int32_t(uint32_t(u >> 32));
  nHeight = int32_t(uint32_t(u));
}

void DrawInterfaceThenHooks(const std::function<void()>& onInterface, bool bWorldDrawn)
{
  if (onInterface)
    onInterface();
  if (bWorldDrawn)
    CallRenderHooks(kHookInterface);
}

// The final pass's steps over the device. The device's frame draws in one
// go at the present, so the frame record is emptied only after it.
struct ScenePasses::Steps final : IFrameSteps
{
  Steps(ScenePasses& passes, SceneFrame& frame, int32_t nGameTime)
    : m_Passes(passes), m_Frame(frame), m_nGameTime(nGameTime)
  {
  }
  bool IsCameraPlaced() override { return !std::isnan(m_Frame.mainView.camera.m_Transform.position.x); }
  void DrawViewPasses() override { bDraw = true; }
  void PostProcess() override {}
  void DrawCodeRenderables() override {}
  void CopyToBackBuffer() override {}
  void Screenshot(int32_t) override {}
  void DrawInterface() override {}
  void ReadPixel() override {}
  void DrawCounters() override {}
  void EndScene() override {}
  void ResetFrame() override { bReset = true; }
  void Present() override { m_Passes.PresentWorld(m_Frame, bDraw); }
  void CountHeldPresent() override {}
  int32_t GameTime() override { return m_nGameTime; }
  bool IsClockPaused() override { return false; }

  ScenePasses& m_Passes;
  SceneFrame& m_Frame;
  int32_t m_nGameTime;
  bool bDraw = false, bReset = false;
};

void ScenePasses::ApplyGammaRamp()
{
  uint16_t ramp[256];
  vd3d::IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!pDevice || !m_Gamma.Update(Pelgin::Var::vistra::DisplayGamma, ramp))
    return;
  vd3d::D3DGAMMARAMP gamma;
  for (int i = 0; i < 256; ++i)
    gamma.red[i] = gamma.green[i] = gamma.blue[i] = ramp[i];
  pDevice->SetGammaRamp(0, 0 /* no calibration */, &gamma);
}

void ScenePasses::FrameStart(FrameRecord* pRecord)
{
  // A newly handed frame: the model poses its builder wrote become the render
  // side's, and the builder moves to the other side.
  if (pRecord && pRecord != m_pPosedFrame) {
    int32_t nWidth = 0, nHeight = 0;
    if (RenderDevice* pDevice = m_Engine.GetDevice())
      pDevice->GetBackBufferSize(nWidth, nHeight);
    AnimLod::Update(SceneOf(*pRecord).mainView.camera.m_fFovX * 57.29578f, float(nWidth), float(nHeight));
    HandOverObjectWork();
  }
  m_pPosedFrame = pRecord;
  VolumeLightsFrameStart();
  // Model objects whose last holder let go are freed here, where no draw can reach them.
  FlushRenderObjReleases();
  UpdateTerrain(pRecord);
  UpdateShadowTargets();
  UpdateBillboards();
  // Roads made below take the variants of the deferred setting in effect.
  GetRoadResources().PrepareDeferred();
  // Objects waiting for a render-thread render object: particle systems,
  // which the box stand-ins do not draw, and roads; their wait ends here.
  for (SceneObject* pObject : m_Updates.Flip())
    if ((pObject->uKind == 2 || pObject->uKind == Pelgin::rkRoad) &&
        !pObject->pRenderObj.load(std::memory_order_acquire))
      if (SceneRenderObj* p = m_Culler.maker.make ? m_Culler.maker.Create(*pObject) : nullptr) {
        SceneRenderObj* pExpected = nullptr;
        if (!pObject->pRenderObj.compare_exchange_strong(pExpected, p))
          p->Release();
      }
  // The world's depth is the scene depth the passes read; there is no
  // ambient-occlusion stage yet.
  m_Engine.SetSceneTargets(m_nDepthRT, -1);
  // The model and box kits' variants for the deferred setting in effect.
  m_Kit.PrepareDeferred();
  m_Models.PrepareDeferred();
  ApplyGammaRamp();
  UpdateEngineLut(m_Engine);
  CallRenderHooks(kHookFrameStart);
}

void ScenePasses::DrawWorld(SceneFrame& frame)
{
  SceneView& view = frame.mainView;
  StandardParams* pBlock = GetEngineStandardParams();
  RenderDevice* pDevice = m_Engine.GetDevice();
  if (!pBlock || !view.pQueue || !pDevice)
    return;
  // The mirrored view first: it binds its own target and matrices.
  RenderReflection(frame);
  SetCurrentView(*pBlock, view);
  int32_t nWidth = 0, nHeight = 0;
  pDevice->GetBackBufferSize(nWidth, nHeight);
  s_uDrawnSceneSize.store(uint64_t(uint32_t(nWidth)) << 32 | uint32_t(nHeight), std::memory_order_relaxed);
  // Deferred lighting reads the scene's depth: it is kept in a depth texture then.
  // The type in effect is the one the render objects were made for (0 forward).
  const int32_t nType = GetActiveDeferredType();
  const int32_t nDeferred = Pelgin::Var::vistra::RenderDeferred && (nType == 1 || nType == 2) ? nType : 0;
  // So does the sun's shadow mask.
  const bool bSunShadow = m_SunFrames[&frame - m_SceneFrames].nPrepared > 0;
  m_nDepthRT = nDeferred || bSunShadow
                   ? Deferred::EnsureReadableDepth(*pDevice, m_nDepthRT, uint32_t(nWidth), uint32_t(nHeight))
                   : EnsureSceneDepth(*pDevice, m_nDepthRT, uint32_t(nWidth), uint32_t(nHeight));
  ObjShaderFrame objFrame;
  objFrame.fViewRect[2] = float(nWidth);
  objFrame.fViewRect[3] = float(nHeight);
  SetObjShaderFrame(objFrame);
  // Without the shadow mask the sun's one view is drawn first; the scene's
  // shaders read its map from the block.
  if (DrawSingleSunView(frame))
    pDevice->SetRenderTargetViewport(0);
  BindSceneDepth(*pDevice, m_nDepthRT);
  if (nDeferred) {
    // The G-buffer pass clears depth and stencil itself; the sun's shadow
    // mask is drawn once the G-buffer holds the scene's depth.
    DrawDeferredWorld(frame, nDeferred, nWidth, nHeight);
    DrawBillboards(frame);
  } else {
    // Stencil too: it holds the precise-selection tags of the last frame.
    pDevice->Clear(0x6);
    // A volume-light bake frame draws its square view at the top left.
    if (frame.volumeBakeCell[0] >= 0) {
      const vd3d::D3DVIEWPORT9 bake{frame.viewport.x, frame.viewport.y, frame.viewport.width, frame.viewport.height, 0.0f, 1.0f};
      RenderDevice::GetDevice()->SetViewport(&bake);
    }
    // The sky first, at the far plane, behind all that follows.
    DrawSceneSky(m_Engine, view, m_nRenderGameTime);
    DrawTerrain(frame);
    DrawBillboards(frame);
    DrawGrass(frame);
    view.pQueue->Prepare(0);
    view.pQueue->Prepare(1);
    view.pQueue->Render(0);
    RenderTranslucentList(*pDevice, *view.pQueue, m_nDepthRT, m_nSoftDepthRT);
    // The sun's shadow resolved against the scene's depth darkens the frame.
    if (DrawSunShadows(frame))
      ApplySunShadowToScene(*pDevice, ShadowWhiteBufferIndex());
  }
  DrawWater(frame);
  VolumeLightBakeStep(frame);
  // The scene's stencil is complete: read the tag under the mouse (the
  // deferred pass read it before its light buffer cleared the stencil).
  if (!nDeferred)
    PreciseSelectionReadBack(nWidth, nHeight);
  RunPostProcess(frame);
  // The application's own layer (the editor's brush cursors) over the
  // processed scene, still tested against the scene's depth.
  CallRenderHooks(kHookFinalPass);
  DrawOverlays(view, nWidth, nHeight, &frame.lights);
  DrawOcclusionDebug(frame);
  // What the device's frame draws after the world has no depth to test against.
  BindSceneDepth(*pDevice, -1);
  ClearCurrentView(*pBlock);
  // The frame's own screenshot point before the interface.
  m_Frames.ServeScreenshot(m_Requests, 0);
}

// The code renderables (labels, bars, area shapes) over the world, seen
// through the view's camera, then the debug lists.
void ScenePasses::DrawOverlays(const SceneView& view, int32_t nWidth, int32_t nHeight,
                               const Lights::LightFrame* pLights)
{
  CRView cr;
  Corvel::Mat4F viewProj = Corvel::Mat4Multiply(view.view, view.proj);
  std::memcpy(cr.viewProj, &viewProj, sizeof(cr.viewProj));
  cr.eye[0] = view.eye.x;
  cr.eye[1] = view.eye.y;
  cr.eye[2] = view.eye.z;
  cr.nWidth = nWidth;
  cr.nHeight = nHeight;
  DrawCodeRenderables(cr);
  DrawDebugLists();
  // The world labels of this pass: begun with its camera, drawn flat on top.
  BeginTextBillboards(cr.viewProj);
  AddCursorObjectLabel();
  if (pLights)
    Deferred::AddLightOverlays(*pLights, viewProj);
  RenderTextBillboards(nWidth, nHeight);
}

void ScenePasses::PresentWorld(SceneFrame& frame, bool bDraw)
{
  std::function<void()> onScene = std::move(m_Frames.m_OnScene);
  m_Frames.m_OnScene = [this, bDraw] { DrawInterfaceThenHooks(m_OnInterface, bDraw); };
  if (bDraw)
    m_Frames.m_OnWorld = [this, &frame] { DrawWorld(frame); };
  // World frames count their render objects; the interface-only ones do not.
  m_Frames.m_OnCounters = &DrawObjectCounter;
  m_Frames.RenderFrame(m_Requests);
  m_Frames.m_OnWorld = nullptr;
  m_Frames.m_OnCounters = nullptr;
  m_Frames.m_OnScene = std::move(onScene);
}

void ScenePasses::RenderFinal(FrameRecord& record)
{
  SceneFrame& frame = SceneOf(record);
  bool bHold = false;
  m_Engine.GetFrameHold(bHold, m_Final.hold.nSkip, m_Final.hold.nHoldUntil);
  m_Final.hold.bHold = bHold;
  Steps steps(*this, frame, record.nGameTime);
  m_nRenderGameTime = record.nGameTime;
  frame.mainView.bRendering = true;
  m_Final.Run(steps, frame.nViewIndex);
  m_Engine.SetFrameHold(m_Final.hold.bHold, m_Final.hold.nSkip, m_Final.hold.nHoldUntil);
  frame.mainView.bRendering = false;
  frame.mainView.bRendered = true;
  if (steps.bReset)
    frame.Reset();
}

} // namespace Vistra
