// The render side of the world frame: gamma at frame start, then the final
// pass, whose device work runs inside the device's frame (its corner clear,
// the world, the screenshot before the interface, the interface, requests
// and present).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enRenderConfig.h"
#include "Vistra/engine/enRenderHooks.h"
#include "Vistra/granny/grnAnimState.h"
#include "Vistra/landscape/trSky.h"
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
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scSceneSky.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scObjectCounter.h"
#include "Vistra/scene/scObjShaderData.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/scene/scTranslucentPass.h"
#include "Vistra/shader/reShaderStartup.h"
#include "Vistra/shader/reShaderKey.h"
#include "Vistra/shader/reStandardParams.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

namespace {
// The hook stages this frame raises: the frame start, the final pass and
// the interface.
constexpr int32_t kHookFrameStart = 0, kHookViewStart = 5, kHookAfterSky = 6, kHookViewEnd = 7, kHookFinalPass = 8,
                  kHookInterface = 9;

// Written by the render thread, read by scripts: one word holds both sides.
std::atomic<uint64_t> s_uDrawnSceneSize{0};
} // namespace

void GetDrawnSceneSize(int32_t& nWidth, int32_t& nHeight)
{
  const uint64_t u = s_uDrawnSceneSize.load(std::memory_order_relaxed);
  nWidth = int32_t(uint32_t(u >> 32));
  nHeight = int32_t(uint32_t(u));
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
  // The primary view is drawn inside the device's presented frame; any
  // other view of a split screen goes into its box of the back buffer now.
  void DrawViewPasses() override
  {
    if (m_Frame.nViewIndex == 0)
      bDraw = true;
    else
      m_Passes.m_Frames.DrawWithoutPresent([this] { m_Passes.DrawWorld(m_Frame); });
  }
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
  void CountHeldPresent() override
  {
    if (RenderDevice* pDevice = m_Passes.m_Engine.GetDevice())
      pDevice->CountHeldPresent();
  }
  int32_t GameTime() override { return m_nGameTime; }
  bool IsClockPaused() override { return m_Passes.m_Engine.IsGamePaused(); }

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
    static_cast<TextureManager&>(m_Engine.GetTextures()).SetHiResMaterials(SceneOf(*pRecord).forcedMaterials);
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
  m_Updates.Flip([this](SceneObject& object) {
    if ((object.uKind == 2 || object.uKind == Pelgin::rkRoad) && !object.pRenderObj.load(std::memory_order_acquire))
      if (SceneRenderObj* p = m_Culler.maker.make ? m_Culler.maker.Create(object) : nullptr) {
        SceneRenderObj* pExpected = nullptr;
        if (!object.pRenderObj.compare_exchange_strong(pExpected, p))
          p->Release();
      }
  });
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

// The depth target the view's passes test against, sized to the back
// buffer: a readable depth texture when deferred lighting or the sun's
// mask reads it back.
void ScenePasses::PrepareWorldTargets(SceneFrame& frame, int32_t nDeferred, int32_t nWidth, int32_t nHeight)
{
  RenderDevice& device = *m_Engine.GetDevice();
  const bool bSunShadow = m_SunFrames[&frame - m_SceneFrames].nPrepared > 0;
  // An anti-aliased scene draws with depth of its own sample count; the sun's
  // mask reads a resolved copy of it (ReadableSceneDepth).
  // A deferred one fills its G-buffer and composes at one sample over a
  // readable depth, then hands picture and depth over at the sample count.
  const uint32_t uSamples = SceneSamples(device);
  if (uSamples != 0 && !nDeferred)
    m_nDepthRT = EnsureSceneDepth(device, m_nDepthRT, uint32_t(nWidth), uint32_t(nHeight), uSamples);
  else
    m_nDepthRT = nDeferred || bSunShadow
                     ? Deferred::EnsureReadableDepth(device, m_nDepthRT, uint32_t(nWidth), uint32_t(nHeight))
                     : EnsureSceneDepth(device, m_nDepthRT, uint32_t(nWidth), uint32_t(nHeight));
  PrepareSampledDeferred(uSamples != 0 && nDeferred, nWidth, nHeight);
  ObjShaderFrame objFrame;
  objFrame.fViewRect[0] = float(frame.viewport.x);
  objFrame.fViewRect[1] = float(frame.viewport.y);
  objFrame.fViewRect[2] = float(frame.viewport.width);
  objFrame.fViewRect[3] = float(frame.viewport.height);
  SetObjShaderFrame(objFrame);
  // Without the shadow mask the sun's one view is drawn first; the scene's
  // shaders read its map from the block.
  DrawSingleSunView(frame);
  BindSceneDepth(device, ForwardDepth());
  SetFrameViewport(frame);
}

// The anti-aliased deferred frame's own targets, made or remade at the
// scene's size, sample count and format; let go of when not wanted.
void ScenePasses::PrepareSampledDeferred(bool bWanted, int32_t nWidth, int32_t nHeight)
{
  RenderDevice& device = *m_Engine.GetDevice();
  if (!bWanted) {
    for (int32_t* p : {&m_nSampledDepthRT, &m_nComposeRT})
      if (*p > 0)
        device.DeleteRenderTarget(*p);
    m_nSampledDepthRT = m_nComposeRT = -1;
    return;
  }
  m_nSampledDepthRT =
      EnsureSceneDepth(device, m_nSampledDepthRT, uint32_t(nWidth), uint32_t(nHeight), SceneSamples(device));
  const vd3d::D3DFORMAT format = device.GetRenderTargetFormat(SceneColourTarget(device));
  const RenderTargetDesc* pDesc = m_nComposeRT > 0 ? device.GetRenderTargetDesc(m_nComposeRT) : nullptr;
  if (pDesc && pDesc->uWidth == uint32_t(nWidth) && pDesc->uHeight == uint32_t(nHeight) && pDesc->colorFormat == format)
    return;
  if (m_nComposeRT > 0)
    device.DeleteRenderTarget(m_nComposeRT);
  RenderTargetDesc desc;
  desc.uWidth = uint32_t(nWidth);
  desc.uHeight = uint32_t(nHeight);
  desc.uColorKind = 1;
  desc.uDepthKind = 0;
  desc.colorFormat = format;
  desc.name = "DeferredComposition";
  m_nComposeRT = device.CreateRenderTarget(desc);
  if (m_nComposeRT <= 0)
    m_nComposeRT = -1;
}

// A layout box reaching past the back buffer is cut at its edge.
void ScenePasses::SetFrameViewport(const SceneFrame& frame)
{
  RenderDevice& device = *m_Engine.GetDevice();
  int32_t nWidth = 0, nHeight = 0;
  device.GetBackBufferSize(nWidth, nHeight);
  const SceneViewport& v = frame.viewport;
  const uint32_t x = std::min(v.x, uint32_t(std::max(nWidth - 1, 0)));
  const uint32_t y = std::min(v.y, uint32_t(std::max(nHeight - 1, 0)));
  const vd3d::D3DVIEWPORT9 box{x, y, std::min(v.width, uint32_t(nWidth) - x), std::min(v.height, uint32_t(nHeight) - y),
                               v.minZ, v.maxZ};
  device.SetViewport(box);
}

// The opaque part of a forward view: the clear (colour too when no sky
// covers it), the sky, the queue's opaque list around the ground, far
// billboards and grass.
void ScenePasses::DrawForwardOpaque(SceneFrame& frame)
{
  SceneView& view = frame.mainView;
  RenderDevice& device = *m_Engine.GetDevice();
  const bool bSky = Pelgin::Var::vistra::RenderSky != 0 && !m_Engine.GetSky().GetName().empty();
  device.SetClearColor(view.uClearColor);
  // Stencil too: it holds the precise-selection tags of the last frame.
  device.Clear(bSky ? 0x6 : 0x7);
  CallRenderHooks(kHookViewStart);
  DrawSceneSky(m_Engine, view, m_nRenderGameTime);
  // The opaque objects before the ground, which is then not shaded under
  // them; only precise selection tags the list's pixels.
  DrawOccludersThenGround(frame, 0, 0, Pelgin::Var::vistra::EnablePreciseSelection != 0);
  // The sea bed past the borders right after the ground.
  DrawHorizonWater(frame);
  DrawBillboards(frame);
  DrawGrass(frame);
  view.pQueue->RenderPart(0, ListPart::kOthers);
  // The sun's shadow resolved against the opaque scene's depth darkens it.
  if (DrawSunShadows(frame))
    ApplySunShadowToScene(device, ShadowWhiteBufferIndex());
}

// One view's passes into its box of the back buffer; the primary view
// (index 0) also runs the final post-processing and the final-pass hook.
void ScenePasses::DrawWorld(SceneFrame& frame)
{
  SceneView& view = frame.mainView;
  StandardParams* pBlock = GetEngineStandardParams();
  RenderDevice* pDevice = m_Engine.GetDevice();
  if (!pBlock || !view.pQueue || !pDevice)
    return;
  const bool bPrimary = frame.nViewIndex == 0;
  // The mirrored view first: it binds its own target and matrices.
  RenderReflection(frame);
  SetCurrentView(*pBlock, view);
  int32_t nWidth = 0, nHeight = 0;
  pDevice->GetBackBufferSize(nWidth, nHeight);
  if (bPrimary)
    s_uDrawnSceneSize.store(uint64_t(uint32_t(nWidth)) << 32 | uint32_t(nHeight), std::memory_order_relaxed);
  // The type in effect is the one the render objects were made for (0 forward).
  const int32_t nType = GetActiveDeferredType();
  const int32_t nDeferred = Pelgin::Var::vistra::RenderDeferred && (nType == 1 || nType == 2) ? nType : 0;
  PrepareWorldTargets(frame, nDeferred, nWidth, nHeight);
  view.pQueue->Prepare(0);
  view.pQueue->Prepare(1);
  if (Pelgin::Var::vistra::SkipMainScene == 0)
    DrawViewPasses(frame, nDeferred, nWidth, nHeight);
  if (bPrimary) {
    VolumeLightBakeStep(frame);
    RunPostProcess(frame, 1);
    // The application's own layer (the editor's brush cursors) over the
    // processed scene, still tested against the scene's depth.
    CallRenderHooks(kHookFinalPass);
  }
  DrawOverlays(view, nWidth, nHeight, &frame.lights);
  DrawOcclusionDebug(frame);
  CopySceneToBackBuffer(frame);
  // What the device's frame draws after the world goes to the back buffer,
  // with no depth to test against.
  pDevice->BindRenderTarget(0, 0x1);
  pDevice->BindRenderTarget(0, 0x2);
  pDevice->SetRenderTargetViewport(0);
  ClearCurrentView(*pBlock);
  // The frame's own screenshot point before the interface.
  if (bPrimary)
    m_Frames.ServeScreenshot(m_Requests, 0);
}

// A separate scene target (anti-aliased) is resolved and its view's box
// copied into the same box of the back buffer once the view is drawn.
void ScenePasses::CopySceneToBackBuffer(const SceneFrame& frame)
{
  RenderDevice& device = *m_Engine.GetDevice();
  const int32_t nScene = SceneColourTarget(device);
  RenderTarget* pScene = nScene > 0 ? device.GetRenderTarget(nScene) : nullptr;
  if (!pScene)
    return;
  int32_t nWidth = 0, nHeight = 0;
  device.GetBackBufferSize(nWidth, nHeight);
  const SceneViewport& v = frame.viewport;
  const int32_t x = std::min(int32_t(v.x), nWidth), y = std::min(int32_t(v.y), nHeight);
  const vd3d::RECT box{x, y, std::min(x + int32_t(v.width), nWidth), std::min(y + int32_t(v.height), nHeight)};
  device.BindRenderTarget(nScene, 0x1);
  pScene->ResolveColour(nullptr);
  pScene->ResolveDepth(nullptr);
  if (box.right > box.left && box.bottom > box.top)
    device.StretchRect(0, &box, &box);
}

// The main view's passes in their order: opaque, the water, the solid
// post-processing, the transparent list, the closing hook.
void ScenePasses::DrawViewPasses(SceneFrame& frame, int32_t nDeferred, int32_t nWidth, int32_t nHeight)
{
  if (nDeferred) {
    // The G-buffer pass clears depth and stencil itself; the sun's shadow
    // mask is drawn once the G-buffer holds the scene's depth.
    CallRenderHooks(kHookViewStart);
    DrawDeferredWorld(frame, nDeferred, nWidth, nHeight);
    SetFrameViewport(frame);
    DrawBillboards(frame);
  } else {
    DrawForwardOpaque(frame);
  }
  CallRenderHooks(kHookAfterSky);
  DrawWater(frame);
  // The deferred pass has no solid phase of its own here: both kinds run it
  // over the opaque world and the water.
  RunPostProcess(frame, 0);
  DrawTransparent(frame);
  CallRenderHooks(kHookViewEnd);
  // The scene's stencil is complete: read the tag under the mouse (the
  // deferred pass read it before its light buffer cleared the stencil).
  if (!nDeferred && frame.nViewIndex == 0)
    PreciseSelectionReadBack(nWidth, nHeight);
}

// The transparent list; without sRGB writes for it the fog colours are
// taken to the 0.45th power meanwhile, so fogged glass matches the scene.
void ScenePasses::DrawTransparent(SceneFrame& frame)
{
  RenderDevice& device = *m_Engine.GetDevice();
  vd3d::IDirect3DDevice9* pD3D = RenderDevice::GetDevice();
  StandardParams* pBlock = GetCurrentStandardParams();
  const bool bLinearFog = Pelgin::Var::vistra::TransparentSRGBWrite == 0;
  Corvel::Vec4F fog[2];
  if (pBlock) {
    fog[0] = pBlock->GetVector(kVecFogColor);
    fog[1] = pBlock->GetVector(kVecFogColor2);
  }
  if (pBlock && bLinearFog)
    for (int i = 0; i < 2; ++i) {
      const Corvel::Vec4F& c = fog[i];
      pBlock->SetVector(i ? kVecFogColor2 : kVecFogColor,
                        Corvel::Vec4F{std::pow(c.x, 0.45f), std::pow(c.y, 0.45f), std::pow(c.z, 0.45f), c.w});
    }
  if (pD3D)
    pD3D->SetRenderState(vd3d::D3DRS_SRGBWRITEENABLE, !bLinearFog && Pelgin::Var::vistra::SRGBWrite > 0);
  RenderTranslucentList(device, *frame.mainView.pQueue, ForwardDepth(), m_nSoftDepthRT);
  if (pBlock) {
    pBlock->SetVector(kVecFogColor, fog[0]);
    pBlock->SetVector(kVecFogColor2, fog[1]);
  }
  if (pD3D)
    pD3D->SetRenderState(vd3d::D3DRS_SRGBWRITEENABLE, 0);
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
  // The application's hooks after the interface (stage 9) run only in frames that drew the world.
  m_Frames.m_OnScene = [bDraw] {
    if (bDraw)
      CallRenderHooks(kHookInterface);
  };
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
  Steps steps(*this, frame, record.nGameTime);
  m_nRenderGameTime = record.nGameTime;
  frame.mainView.bRendering = true;
  m_Final.Run(steps, frame.nViewIndex);
  frame.mainView.bRendering = false;
  frame.mainView.bRendered = true;
  if (steps.bReset)
    frame.Reset();
}

} // namespace Vistra
