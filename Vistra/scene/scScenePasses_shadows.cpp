// The sun's shadow in the world frame: the build prepares a shadow view per
// cascade and queues the casters into it; the render side draws the sun's
// map per cascade and resolves it into the screen's shadow mask, which the
// lighting, the water and (in forward frames) the scene itself read.
#include <algorithm>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trTerrainRenderer.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scLightOcclusion.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/scene/scShadowBias.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

namespace {

namespace Var = Pelgin::Var::vistra;

constexpr uint32_t kShadowMode = 2;       // the culler's mode of shadow views
constexpr uint32_t kCascadeMark = 0x4000; // each cascade's queueing stamp differs from the main view's
static_assert(SceneCuller::LightViewMark(Lights::LightFrame::kShadowViews - 1) <= 0xFF00u,
              "every light shadow view has a mark of its own");
constexpr uint32_t kSingleViewLogged = 0xFFFFFFFEu; // the log key of the sun's one view

// A light camera as the culler and the queue see it: a shadow view of the
// light's own matrices, its casters' volume the light view's clip volume.
void PrepareLightView(const SceneView& main, const Lights::LightShadowView& lv, CascadeView& out)
{
  SceneView& v = out.view;
  v.ResetLists();
  v.nKind = SceneView::kShadow;
  v.bShadow = true;
  v.bPointShadow = true;
  v.camera = lv.camera;
  v.view = lv.lightView;
  v.proj = lv.lightProj;
  v.eye = v.cameraPos = lv.camera.m_Transform.position;
  v.pParams = main.pParams;
  v.uFrameNumber = main.uFrameNumber;
  v.cullVolume = v.volume = lv.volume;
  v.pQueue = out.pQueue.get();
  out.shadowView = lv.lightView;
  out.shadowProj = lv.lightProj;
  std::fill(out.scissor, out.scissor + 4, 0); // the whole map
  v.bPrepared = true;
}

} // namespace

void ScenePasses::QueueShadowCasters(SceneFrame& frame, CascadeView& cv, uint32_t uMark,
                                     const std::vector<SceneObject*>* pOnly)
{
  cv.pQueue->SetPass(3);
  m_Culler.BeginView(cv.view, frame.nViewIndex, m_Engine.GetFrameMark() ^ uMark);
  cv.view.bCollecting = true;
  auto queue = [&](SceneObject& o) {
    int32_t nStart, nEnd;
    SceneObject::UnpackFade(o.uFadeDistances, nStart, nEnd);
    m_Culler.CullAndQueue(o, 0, nStart, nEnd, kShadowMode, 0);
  };
  if (pOnly) {
    for (SceneObject* pObject : *pOnly)
      queue(*pObject);
  } else {
    for (auto& [pSource, pObject] : m_Objects)
      queue(*pObject);
  }
  cv.view.bCollecting = false;
  cv.view.bCollected = true;
}

void ScenePasses::BuildSunShadows(SceneFrame& frame)
{
  SunShadowFrame& sun = m_SunFrames[&frame - m_SceneFrames];
  sun.nPrepared = 0;
  for (auto& p : sun.views)
    p->view.ResetLists();
  sun.bSingle = false;
  const bool bMask = Var::EnableDeferredShadow != 0;
  const SceneView& main = frame.mainView;
  const float fRange = frame.paramResults.fShadowRange;
  if (bMask) {
    // The render side gets the records as they were before this build's
    // update: the ones its cascade boxes were last published from.
    m_SunCascades.Publish();
    sun.records = m_SunCascades.render;
    CascadeCamera camera;
    camera.fFovX = main.camera.m_fFovX;
    camera.fFovY = main.camera.m_fFovY;
    camera.fNear = main.camera.m_fNearZ;
    camera.projection = main.proj;
    SetupCascades(m_SunCascades.build, camera, fRange);
  }
  sun.fRange = fRange;
  sun.uMapSize = uint32_t(std::max<int32_t>(Var::ShadowmapSize, 0));
  if (Var::Shadowmap == 0 || !(fRange > 0.0f) || Var::ShadowmapSize <= 0 || !main.bPrepared)
    return;
  vd3d::IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!pDevice)
    return;
  const Corvel::Vec4F sunDir = frame.stdParams.GetVector(kVecSunDirWorld);
  CascadeInputs in;
  in.pMain = &main;
  in.sunDir = {sunDir.x, sunDir.y, sunDir.z};
  in.nMapSize = Var::ShadowmapSize;
  // Without the mask the sun has one view over its whole range, whose map
  // the scene's shaders read directly.
  CascadeSet& build = bMask ? m_SunCascades.build : m_SunSingle;
  if (!bMask) {
    SetupSingleSunView(m_SunSingle, main.proj, main.camera.m_fNearZ, fRange);
    sun.records = m_SunSingle;
    sun.bSingle = true;
  }
  const int32_t n = CountDrawnCascades(build, fRange);
  const int32_t nSlot = int32_t(&frame - m_SceneFrames);
  for (int32_t i = 0; i < n; ++i) {
    if (size_t(i) >= sun.views.size()) {
      auto p = std::make_unique<CascadeView>();
      p->pQueue.reset(CreateRenderQueue(pDevice));
      sun.views.push_back(std::move(p));
    }
    CascadeView& cv = *sun.views[size_t(i)];
    PrepareCascadeView(build, i, in, cv);
    cv.view.nSlot = nSlot;
    // The casters: every mirror the light's volume of the cascade reaches.
    QueueShadowCasters(frame, cv, kCascadeMark + (uint32_t(i) << 8));
    // The terrain's patches inside the same volume.
    cv.patches.clear();
    {
      std::lock_guard<std::mutex> lock(m_TerrainLock);
      if (m_pTerrainScene) {
        PatchView patches;
        patches.pVolume = &cv.view.cullVolume;
        patches.cameraPos = patches.eye = main.cameraPos;
        patches.fShadowRange = fRange;
        patches.bShadow = true;
        m_pTerrainScene->GetRenderer().CollectVisiblePatches(patches, cv.patches);
      }
    }
    cv.view.bTerrainCollected = true;
    ++sun.nPrepared;
  }
}

void ScenePasses::BuildLightShadows(SceneFrame& frame)
{
  const int32_t nSlot = int32_t(&frame - m_SceneFrames);
  std::vector<std::unique_ptr<CascadeView>>& casters = m_LightCasters[nSlot];
  for (auto& p : casters)
    if (p)
      p->view.bPrepared = false;
  const Lights::LightFrame& lights = frame.lights;
  vd3d::IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!pDevice || GetActiveDeferredType() == 0 || !frame.mainView.bPrepared)
    return;
  std::vector<SceneObject*> visible;
  for (int32_t i = 0; i < lights.nCount && i < int32_t(lights.entries.size()); ++i) {
    const Lights::VisibleLight& e = lights.entries[size_t(i)];
    for (int32_t k = 0; k < e.m_shadowViewCount; ++k) {
      const int32_t nView = e.m_firstShadowView + k;
      if (nView < 0 || nView >= int32_t(lights.views.size()) || !lights.views[size_t(nView)].bUsed)
        continue;
      if (casters.size() <= size_t(nView))
        casters.resize(size_t(nView) + 1);
      if (!casters[size_t(nView)]) {
        casters[size_t(nView)] = std::make_unique<CascadeView>();
        casters[size_t(nView)]->pQueue.reset(CreateRenderQueue(pDevice));
      }
      CascadeView& cv = *casters[size_t(nView)];
      const Lights::LightShadowView& lv = lights.views[size_t(nView)];
      PrepareLightView(frame.mainView, lv, cv);
      cv.view.nSlot = nSlot;
      QueueLightViewCasters(frame, e, lv, cv, SceneCuller::LightViewMark(nView), visible);
    }
  }
}

void ScenePasses::QueueLightViewCasters(SceneFrame& frame, const Lights::VisibleLight& e,
                                        const Lights::LightShadowView& lv, CascadeView& cv, uint32_t uMark,
                                        std::vector<SceneObject*>& visible)
{
  // Walls are columns of unlimited height: only a camera looking level
  // sees them as the light's culler does.
  const bool bOccluded = LightOcclusion::Applies(e.light.m_flags);
  if (bOccluded && lv.nFace >= 4) {
    AddCollectedLightPlanes(cv.view.cullVolume);
    cv.view.volume = cv.view.cullVolume;
  }
  if (bOccluded && lv.nFace < 4 &&
      CollectUnoccludedCasters(lv, e.light.m_radius, m_Engine.GetFrameMark() ^ uMark, visible))
    QueueShadowCasters(frame, cv, uMark, &visible);
  else
    QueueShadowCasters(frame, cv, uMark);
}

bool ScenePasses::DrawLightShadow(SceneFrame& frame, int32_t nView, Deferred::LightShadowLookup& out)
{
  std::vector<std::unique_ptr<CascadeView>>& casters = m_LightCasters[&frame - m_SceneFrames];
  StandardParams* pBlock = GetCurrentStandardParams();
  if (!m_pShadowMap || !pBlock || nView < 0 || size_t(nView) >= casters.size() || !casters[size_t(nView)])
    return false;
  CascadeView& cv = *casters[size_t(nView)];
  if (!cv.view.bPrepared || !cv.pQueue)
    return false;
  // An empty view casts nothing: its light is drawn unshadowed.
  if (Var::EnableLightShadowCull != 0 && cv.pQueue->GetOpCount() == 0)
    return false;
  m_Models.SetEsmFactor(ShadowMap::EsmExponent());
  cv.pQueue->SetDepthBiasScale(float(Var::LightShadowNearZ) * float(Var::LightShadowBiasFactor));
  SetCurrentView(*pBlock, cv.view);
  ShadowMapDraw draw;
  draw.pQueue = cv.pQueue.get();
  draw.cameraView = frame.mainView.view;
  draw.cameraProj = frame.mainView.proj;
  draw.shadowView = cv.shadowView;
  draw.shadowProj = cv.shadowProj;
  draw.pEvents = &m_Engine.GetRenderEvents();
  const bool bDrawn = m_pShadowMap->RenderMap(draw, 1, *pBlock, 0.0f);
  if (bDrawn) {
    out.lookup = pBlock->GetMatrix(kMatLightViewProjectionPersp);
    out.pMap = pBlock->ShadowMap;
    out.fEsm = Var::Esm != 0 ? ShadowMap::EsmExponent() : 0.0f;
  }
  SetCurrentView(*pBlock, frame.mainView);
  return bDrawn && out.pMap;
}

// One line whenever the count of cascades drawn or the map's storage changes.
void ScenePasses::LogSunShadows(int32_t nApplied)
{
  const ShadowMapTargets& t = m_pShadowMap->Targets();
  const uint32_t uKey = uint32_t(nApplied) | uint32_t(t.nMode) << 8 | uint32_t(Var::Esm & 3) << 10 |
                        t.entries[0].desc.uWidth << 12;
  if (uKey == m_uSunLogged)
    return;
  m_uSunLogged = uKey;
  static const char* const kStorage[3] = {"depth texture", "float colour", "vendor depth texture"};
  CR_PRINT(Corvel::g_chVistra, "sun shadow: %d cascades drawn into \"sun_shadowmap\" %ux%u (%s%s), mask \"whitebuffer\"\n",
           nApplied, t.entries[0].desc.uWidth, t.entries[0].desc.uHeight, kStorage[std::clamp(t.nMode, 0, 2)],
           Var::Esm != 0 ? ", exponential" : "");
}

void ScenePasses::UpdateShadowTargets()
{
  // The mask may be made again below: nothing reads last frame's until this
  // frame's is drawn.
  Shader::GetFrameTextures().pWhitebuffer = nullptr;
  RenderDevice* pDevice = m_Engine.GetDevice();
  if (!pDevice)
    return;
  // The block's published map goes with the targets it came from.
  if (!m_pShadowMap)
    m_pShadowMap = std::make_unique<ShadowMap>(*pDevice);
  else
    m_pShadowMap->CreateTargets(GetEngineStandardParams());
}

bool ScenePasses::DrawSingleSunView(SceneFrame& frame)
{
  m_SunDirect = Deferred::LightShadowLookup{};
  SunShadowFrame& sun = m_SunFrames[&frame - m_SceneFrames];
  StandardParams* pBlock = GetCurrentStandardParams();
  if (!sun.bSingle || !m_pShadowMap || !pBlock)
    return false;
  const SunMaskInputs in = SunInputs(frame, sun);
  Corvel::Mat4F lookup;
  if (!RenderSingleSunView(*m_pShadowMap, in, lookup) || !pBlock->ShadowMap)
    return false;
  m_SunDirect.lookup = lookup;
  m_SunDirect.pMap = pBlock->ShadowMap;
  m_SunDirect.fEsm = Var::Esm != 0 ? ShadowMap::EsmExponent() : 0.0f;
  // Once until the cascades take over again.
  const ShadowMapTargets& t = m_pShadowMap->Targets();
  if (m_uSunLogged != kSingleViewLogged) {
    m_uSunLogged = kSingleViewLogged;
    CR_PRINT(Corvel::g_chVistra,
             "sun shadow: one view over %.0f m drawn into \"sun_shadowmap\" %ux%u, no mask: the scene reads the map\n",
             double(sun.fRange), t.entries[0].desc.uWidth, t.entries[0].desc.uHeight);
  }
  return true;
}

// What the sun's maps draw with; the casters' shadow variants take this
// frame's exponent first.
SunMaskInputs ScenePasses::SunInputs(SceneFrame& frame, SunShadowFrame& sun)
{
  m_Models.SetEsmFactor(ShadowMap::EsmExponent());
  for (bool bEsm : {false, true})
    if (Shader* p = m_Kit.ShadowShader(bEsm))
      p->SetFloatByName("EsmFactor", ShadowMap::EsmExponent());
  SunMaskInputs in;
  in.pFrame = &frame;
  in.pSun = &sun;
  in.nSceneDepth = m_nDepthRT;
  in.pBias = &m_Engine.GetShadowBias();
  in.drawTerrain = [this](CascadeView& cv, int32_t nCull) { DrawTerrainShadowPatches(cv, nCull); };
  in.drawBillboards = [this](CascadeView& cv) { DrawShadowBillboards(cv.patches); };
  in.hasBillboards = [this](const CascadeView& cv) { return HasShadowBillboards(cv.patches); };
  in.pEvents = &m_Engine.GetRenderEvents();
  return in;
}

void ScenePasses::DrawTerrainShadowPatches(CascadeView& cv, int32_t nCull)
{
  if (!m_pTerrainScene)
    return;
  const ShadowBias& bias = m_Engine.GetShadowBias();
  const ShadowBiasRecord* pTerrain = bias.GetRecordCount() > 1 ? &bias.GetRecord(1) : nullptr;
  m_pTerrainScene->GetRenderer().DrawShadowPatches(cv.patches, nCull, pTerrain ? pTerrain->m_ssdb : 0.0f,
                                                   pTerrain ? pTerrain->m_sssb : 0.0f,
                                                   Var::Esm != 0 ? ShadowMap::EsmExponent() : 0.0f);
}

bool ScenePasses::DrawSunShadows(SceneFrame& frame)
{
  RenderDevice* pDevice = m_Engine.GetDevice();
  SunShadowFrame& sun = m_SunFrames[&frame - m_SceneFrames];
  Shader::GetFrameTextures().pWhitebuffer = nullptr;
  const int32_t nMask = ShadowWhiteBufferIndex();
  if (!pDevice || !m_pShadowMap || nMask < 0)
    return false;
  SunMaskInputs in = SunInputs(frame, sun);
  in.nSceneDepth = ReadableSceneDepth();
  int32_t nBillboardCascades = 0;
  in.drawBillboards = [this, &nBillboardCascades](CascadeView& cv) {
    nBillboardCascades += DrawShadowBillboards(cv.patches) > 0;
  };
  const int32_t nApplied = RenderSunShadowMask(*pDevice, *m_pShadowMap, in);
  LogSunShadows(nApplied);
  if (nBillboardCascades != m_nBillboardCascadesLogged) {
    m_nBillboardCascadesLogged = nBillboardCascades;
    CR_PRINT(Corvel::g_chVistra, "sun shadow: billboards cast into %d of %d cascades\n", nBillboardCascades, nApplied);
  }
  // The lighting and the water read the mask while the sun has a range and
  // sun shadows are on.
  const bool bShadow = Var::Shadowmap != 0 && frame.paramResults.fShadowRange > 0.0f;
  if (bShadow)
    Shader::GetFrameTextures().pWhitebuffer = pDevice->GetRenderTargetColorTexture(nMask);
  // Back to the scene's own targets, in the view's box.
  BindSceneDepth(*pDevice, m_nDepthRT);
  SetFrameViewport(frame);
  return bShadow && nApplied > 0;
}

uint32_t ScenePasses::SceneSamples(RenderDevice& device)
{
  const int32_t nScene = SceneColourTarget(device);
  const RenderTargetDesc* pScene = nScene > 0 ? device.GetRenderTargetDesc(nScene) : nullptr;
  return pScene ? pScene->uMultisample : 0;
}

// The world's depth as a texture the mask passes can bind beside their own
// single-sampled colour: the depth target itself, or a resolved copy of a
// multisampled one (-1 when the copy cannot be made).
int32_t ScenePasses::ReadableSceneDepth()
{
  RenderDevice* pDevice = m_Engine.GetDevice();
  const RenderTargetDesc* pDepth = pDevice ? pDevice->GetRenderTargetDesc(m_nDepthRT) : nullptr;
  if (!pDepth || pDepth->uMultisample == 0)
    return m_nDepthRT;
  return pDevice->CopyDepth(m_nDepthRT, m_nResolvedDepthRT, "SceneDepthResolved") ? m_nResolvedDepthRT : -1;
}

} // namespace Vistra
