// Water in the world frame: the map's lake found when a map is framed, the
// mirrored view filled on the build side after the main view, drawn on the
// render side into "reflection" with clip plane 0 and blurred into
// "reflection_small", then the view copied into "refraction" and the water
// surface drawn over the main view's lists.
#include <algorithm>
#include <cmath>
#include <string>

#include "Corvel/core/crSystem.h"
#include "Corvel/fs/fsUtil.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enFrameStart.h"
#include "Vistra/engine/enRenderHooks.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/postproc/ppDevice.h"
#include "Vistra/postproc/ppReflection.h"
#include "Vistra/postproc/ppReflectionPass.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scSceneSky.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/scene/scWater.h"
#include "Vistra/shader/reShaderStartup.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

namespace {

namespace WVar = Pelgin::Var::vistra;

// The mirrored view's visits are stamped apart from the main view's.
constexpr uint32_t kReflectionMark = 0x8000;
constexpr uint32_t kReflectionMode = 1;
// The application's hook stages around the mirrored view.
constexpr int32_t kHookBeforeReflection = 1, kHookAfterReflection = 2;

bool ReadWaterEffect(const std::string& path, std::string& text)
{
  return !Corvel::FS::ReadFileToString(path.c_str(), text);
}

ReflectionSettings CurrentReflectionSettings()
{
  ReflectionSettings s;
  s.bReflection = WVar::WaterReflection != 0;
  s.bRefraction = WVar::WaterRefraction != 0;
  s.bDeferred = WVar::EnableDeferredReflection != 0;
  s.nReflectionPercent = WVar::ReflectionRenderTargetSize;
  s.nRefractionPercent = WVar::RefractionRenderTargetSize;
  return s;
}

uint32_t ColourFromVector(const Corvel::Vec4F& c)
{
  auto channel = [](float f) { return uint32_t(std::lround(std::fmin(std::fmax(f, 0.0f), 1.0f) * 255.0f)); };
  return 0xFF000000u | channel(c.x) << 16 | channel(c.y) << 8 | channel(c.z);
}

} // namespace

struct SceneWater
{
  SceneWater(RenderDevice& device, vd3d::IDirect3DDevice9& d3d)
    : targets(device), shaders(d3d, ReadWaterEffect), reflection(targets), blur(device, shaders), quad(&shaders)
  {
    for (auto& p : queues)
      p.reset(CreateRenderQueue(&d3d));
  }
  ~SceneWater()
  {
    if (RenderDevice::GetDevice())
      reflection.DeleteAll();
  }

  RenderDeviceTargets targets;
  EffectShaders shaders;
  ReflectionTargets reflection;
  ReflectionBlur blur;
  ReflectionSkip skip;
  WaterQuad quad;
  IWaterSurface* pSurface = &quad; // the landscape's water once it draws its own
  std::unique_ptr<IRenderQueue> queues[2]; // the reflection views' of both frame records
  float fLevel[2] = {};                    // the water level each record was built with
  bool bReflectionDrawn = false;           // "reflection_small" holds a picture
};

void SceneWaterDeleter::operator()(SceneWater* p) const { delete p; }

void ScenePasses::StartWater()
{
  RenderDevice* pDevice = m_Engine.GetDevice();
  vd3d::IDirect3DDevice9* pD3D = RenderDevice::GetDevice();
  if (!pDevice || !pD3D)
    return;
  m_pWater.reset(new SceneWater(*pDevice, *pD3D));
  for (int i = 0; i < 2; ++i) {
    m_SceneFrames[i].reflectionView.pQueue = m_pWater->queues[i].get();
    m_SceneFrames[i].reflectionView.nSlot = i;
  }
}

// Game lock held (the map visit). The one ground slab cannot follow the
// lake's banks: it sinks just under the water so that the lake shows.
void ScenePasses::FindWater(Pelgin::Terrain* pTerrain)
{
  if (!m_pWater)
    return;
  const WaterArea area = pTerrain ? FindWaterArea(*pTerrain, m_MapSize.x, m_MapSize.y) : WaterArea{};
  m_pWater->quad.SetArea(area);
  if (!area.IsEmpty())
    m_fGroundZ = std::min(m_fGroundZ, area.fLevel - 0.5f);
}

void ScenePasses::BuildReflection(SceneFrame& frame, bool bGathered)
{
  SceneView& R = frame.reflectionView;
  const SceneView& M = frame.mainView;
  const int nSlot = int(&frame - m_SceneFrames);
  R.ResetLists();
  R.bCollecting = true;
  // The mirror is gathered through the map under the game lock, which comes
  // before the terrain's lock.
  std::unique_lock<std::recursive_mutex> game;
  if (bGathered && WVar::WaterReflection != 0 && WVar::RenderWater != 0 && R.pQueue)
    game = TakeGameLock();
  // With a terrain its scene settles the level from the main view's
  // patches, after the nearest water object queued in the main view asked
  // for its own; its wet tiles decide which objects the mirror can show.
  std::lock_guard<std::mutex> terrain(m_TerrainLock);
  TerrainScene* pScene = m_pTerrainScene.get();
  float fLevel = m_pWater ? m_pWater->pSurface->VisibleLevel(M.cullVolume) : 0.0f;
  if (pScene) {
    if (m_Culler.water.fNearestSq >= 0.0f)
      pScene->RequestReflectionWaterLevel(m_Culler.water.fLevel, m_Culler.water.fNearestSq);
    pScene->ChooseReflectionWaterLevel(m_TerrainLists[nSlot], M.cameraPos.z);
    fLevel = pScene->GetReflectionWaterHeight();
  }
  m_Culler.pWaterTiles = pScene ? &pScene->GetQuadtree() : nullptr;
  if (m_pWater)
    m_pWater->fLevel[nSlot] = fLevel;
  R.bPrepared = WVar::WaterReflection != 0 && WVar::RenderWater != 0 && fLevel != 0.0f && R.pQueue;
  m_ReflectionLists[nSlot].clear();
  if (R.bPrepared) {
    SetupReflectionView(R, M, fLevel, WVar::WaterClipPlaneOffset);
    CollectReflectionTerrain(frame, fLevel);
  }
  R.bTerrainCollected = true;
  if (R.bPrepared) {
    R.uClearColor = ColourFromVector(frame.stdParams.GetVector(kVecWaterReflectionColor));
    R.uFrameNumber = M.uFrameNumber;
    m_Culler.BeginView(R, frame.nViewIndex, m_Engine.GetFrameMark() ^ kReflectionMark);
    // The ground slab stands in for a terrain only where there is none, in
    // the mirror as in the main view.
    if (BoxStandIn* pGround = pScene ? nullptr : m_pGrounds[nSlot].get())
      pGround->QueueOps(R, 0, 1.0f, frame.nViewIndex);
    const bool bMirrorGathered = game.owns_lock();
    if (bMirrorGathered) {
      GatherReflectionView(frame);
      game.unlock();
      QueueGathered(kReflectionMode);
    } else {
      for (auto& [pSource, pObject] : m_Objects) {
        int32_t nStart, nEnd;
        SceneObject::UnpackFade(pObject->uFadeDistances, nStart, nEnd);
        m_Culler.CullAndQueue(*pObject, 0, nStart, nEnd, kReflectionMode, 0);
      }
    }
  }
  m_Culler.pWaterTiles = nullptr;
  R.bCollecting = false;
  R.bCollected = true;
}

void ScenePasses::RenderReflection(SceneFrame& frame)
{
  RenderDevice* pDevice = m_Engine.GetDevice();
  vd3d::IDirect3DDevice9* pD3D = RenderDevice::GetDevice();
  StandardParams* pBlock = GetEngineStandardParams();
  if (!m_pWater || !pDevice || !pD3D || !pBlock)
    return;
  SceneWater& w = *m_pWater;
  const ReflectionSettings settings = CurrentReflectionSettings();
  if (w.reflection.EnsureReflection(settings))
    w.bReflectionDrawn = false;
  w.reflection.EnsureRefraction(settings);
  m_Engine.SetReflectionTargets(w.reflection.Reflection(), w.reflection.Small(), w.reflection.Refraction());
  SceneView& R = frame.reflectionView;
  const int32_t nTarget = w.reflection.Reflection();
  // A view the builder never filled (no main view this build) stays undrawn.
  if (std::isnan(frame.mainView.camera.m_Transform.position.x) || !R.bPrepared || !R.bCollected || nTarget < 0 ||
      m_Engine.IsHoldingFrames())
    return;
  if (!w.skip.ShouldDraw(R.cameraPos, R.camera.m_Transform.forward, Corvel::GetTimeMs(), WVar::ReflectionSkipFrames,
                         WVar::ReflectionSkipDist)) {
    R.bRendered = true;
    return;
  }
  R.bRendering = true;
  vd3d::D3DVIEWPORT9 viewport;
  pDevice->GetViewport(viewport);
  // The mirrored view's matrices, and its cull mode turned for the mirror.
  SetCurrentView(*pBlock, R);
  pD3D->SetClipPlane(0, R.clipPlane);
  pD3D->SetRenderState(vd3d::D3DRS_CLIPPLANEENABLE, 1);
  pDevice->BindRenderTarget(nTarget, settings.bDeferred ? 0x1 : 0x3);
  pDevice->SetRenderTargetViewport(nTarget);
  pD3D->Clear(0, nullptr, vd3d::D3DCLEAR_TARGET | (settings.bDeferred ? 0 : vd3d::D3DCLEAR_ZBUFFER), R.uClearColor, 1.0f, 0);
  ResetSamplerSettings(pD3D);
  CallRenderHooks(kHookBeforeReflection);
  DrawReflectionPasses(frame);
  CallRenderHooks(kHookAfterReflection);
  pD3D->SetRenderState(vd3d::D3DRS_CLIPPLANEENABLE, 0);
  if (RenderTarget* p = pDevice->GetRenderTarget(nTarget)) {
    p->ResolveColour(nullptr);
    p->ResolveDepth(nullptr);
  }
  pDevice->MarkRenderTargetUsed(nTarget);
  w.bReflectionDrawn = w.blur.Run(nTarget, w.reflection.Small(), w.reflection.Temp());
  pDevice->SetViewport(viewport);
  R.bRendering = false;
  R.bRendered = true;
}

// The mirrored view through the main view's passes: the sky (without the
// mirror's clip plane; the clear stays where it is not drawn), the ground
// and the sea bed, far billboards ("vistra.RenderBillboardsReflection"),
// grass, then the queue's opaque and transparent lists (particles among
// them). The ground, billboards and grass are those of the mirror's own
// patches.
void ScenePasses::DrawReflectionPasses(SceneFrame& frame)
{
  SceneView& R = frame.reflectionView;
  vd3d::IDirect3DDevice9* pD3D = RenderDevice::GetDevice();
  pD3D->SetRenderState(vd3d::D3DRS_CLIPPLANEENABLE, 0);
  DrawSceneSky(m_Engine, R, m_nRenderGameTime, true);
  pD3D->SetRenderState(vd3d::D3DRS_CLIPPLANEENABLE, 1);
  DrawTerrainMode(frame, 0, true);
  DrawHorizonWater(frame);
  if (WVar::RenderBillboardsReflection != 0)
    DrawBillboards(frame, true);
  DrawGrass(frame, true);
  R.pQueue->Prepare(0);
  R.pQueue->Prepare(1);
  R.pQueue->Render(0);
  R.pQueue->Render(1);
}

float ScenePasses::WaterLevelOf(const SceneFrame& frame) const
{
  return m_pWater ? m_pWater->fLevel[&frame - m_SceneFrames] : 0.0f;
}

void ScenePasses::DrawWater(SceneFrame& frame)
{
  RenderDevice* pDevice = m_Engine.GetDevice();
  if (!m_pWater || !pDevice)
    return;
  SceneWater& w = *m_pWater;
  const float fLevel = WVar::RenderWater != 0 ? w.fLevel[&frame - m_SceneFrames] : 0.0f;
  // The terrain's overlay is drawn with its water, even on a dry frame.
  if (fLevel == 0.0f && !m_pTerrainScene)
    return;
  const SceneView& M = frame.mainView;
  const SceneView& R = frame.reflectionView;
  const vd3d::RECT rect{frame.rect[0], frame.rect[1], frame.rect[2], frame.rect[3]};
  WaterDraw d;
  d.viewProj = Corvel::Mat4Multiply(M.view, M.proj);
  d.reflectionViewProj = Corvel::Mat4Multiply(R.view, R.proj);
  // "vistra.ForceRefractionCopy" keeps the copy coming on dry frames too.
  const bool bCopy = fLevel != 0.0f || (WVar::RenderWater != 0 && WVar::ForceRefractionCopy != 0);
  if (bCopy && CopyRefraction(*pDevice, w.reflection.Refraction(), rect))
    d.pRefraction = pDevice->GetRenderTargetColorTexture(w.reflection.Refraction());
  // The engine's reflection texture: the blurred small copy, or the whole
  // mirror with "vistra.UseBigReflection".
  if (R.bPrepared && w.bReflectionDrawn)
    d.pReflection = m_Engine.GetReflectionTexture();
  vd3d::IDirect3DDevice9* pD3D = RenderDevice::GetDevice();
  if (pD3D)
    pD3D->SetRenderState(vd3d::D3DRS_SRGBWRITEENABLE, WVar::SRGBWrite > 0);
  if (m_pTerrainScene)
    DrawTerrainWater(frame, d, fLevel);
  else
    w.pSurface->Draw(d);
  if (pD3D)
    pD3D->SetRenderState(vd3d::D3DRS_SRGBWRITEENABLE, 0);
}

} // namespace Vistra
