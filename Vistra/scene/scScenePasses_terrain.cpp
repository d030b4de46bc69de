// The realm's terrain in the world frame: the terrain scene follows the
// current realm's terrain (made and swapped at the render side's frame
// start, under the game lock so that the terrain cannot go meanwhile), the
// build collects the main view's patches and picks the reflection water
// height, and the render side draws them before the queued objects, the
// sea bed past the borders after them and the water, the sea and the
// influence overlay after the objects.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/terrain/terLua.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enRendererLua.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/landscape/trGrass.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reInfluenceOverlay.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scCellCullerWorld.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scGatherWorld.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/scene/scWater.h"
#include "Vistra/scene/scTerrainAOFeed.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

namespace {

// The terrain table's requests, from the script thread; the next frame
// start hands them to the terrain scene (none is kept without a scene).
std::atomic<bool> s_bRecreateLod{false}, s_bRebake{false}, s_bLayerReload{false};
std::atomic<bool> s_bClearShaders{false}; // the render objects' full reset

void ServeTerrainRequests(TerrainScene* pScene)
{
  const bool bLod = s_bRecreateLod.exchange(false), bBake = s_bRebake.exchange(false);
  const bool bLayers = s_bLayerReload.exchange(false);
  if (!pScene)
    return;
  if (bLod)
    pScene->RequestRecreateLOD();
  if (bBake)
    pScene->RequestRebake();
  if (bLayers)
    pScene->RequestLayerReload();
}

} // namespace

void ScenePasses::RequestTerrainShaderClear() { s_bClearShaders = true; }
void ScenePasses::RequestBakedRebuild() { s_bRebake = true; }
void ScenePasses::RebuildLodPatches() { s_bRecreateLod = true; }

void ScenePasses::ConnectTerrainTable(bool bConnect)
{
  Pelgin::TerrainTableServices& services = Pelgin::GetTerrainTableServices();
  services.pfnRecreateLOD = bConnect ? static_cast<void (*)()>([] { s_bRecreateLod = true; }) : nullptr;
  services.pfnInvalidateBakedTerrain = bConnect ? static_cast<void (*)()>([] { s_bRebake = true; }) : nullptr;
  services.pfnTexturesChanged = bConnect ? static_cast<void (*)()>([] { s_bLayerReload = true; }) : nullptr;
  // The static-object cell index hears of object changes and of the script switch.
  services.pfnEnableSceneCullerInvalidation = bConnect ? &EnableSceneCullerInvalidation : nullptr;
  // The statistics and the gathering counts reach the renderer's script functions.
  SetSceneScriptHooks(bConnect ? SceneScriptHooks{&PrintSceneCullerStats, &GetSceneGatherCounts} : SceneScriptHooks{});
  Pelgin::GetWorldLinks().pfnMarkCullerCell =
      bConnect ? static_cast<void (*)(Pelgin::GameObject*)>([](Pelgin::GameObject* p) {
        MarkSceneCullerObject(*p);
        MarkTerrainAOObject(*p);
      })
               : nullptr;
  // A record given up without the object leaving the world first (a map
  // emptied for a load or a new map, an entity changed in place) takes its
  // darkening of the ground with it.
  Pelgin::GetWorldLinks().pfnForgetRender =
      bConnect ? static_cast<void (*)(Pelgin::GameObject*)>([](Pelgin::GameObject* p) { MarkTerrainAOObject(*p); })
               : nullptr;
}

void ScenePasses::TerrainDeleter::operator()(TerrainScene* p) const { delete p; }

// Render thread, at frame start.
void ScenePasses::UpdateTerrain(FrameRecord* pRecord)
{
  // One try: the render thread never waits for a script tick; the edits
  // and a new terrain wait for the next frame start then.
  std::unique_lock<std::recursive_mutex> game(Pelgin::g_GameLock, std::try_to_lock);
  if (!game.owns_lock())
    return;
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  // The grass's load and save requests and its remover are served here, once a frame.
  Grass::Get().ProcessPendingIO();
  Grass::Get().ProcessRemover();
  Pelgin::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
  if (!TerrainScene::Draws(pTerrain))
    pTerrain = nullptr;
  std::lock_guard<std::mutex> lock(m_TerrainLock);
  if (pTerrain != m_pTerrainSource || (pTerrain && pTerrain->m_nSerial != m_nTerrainSerial)) {
    DestroySceneCuller();
    m_pTerrainScene.reset();
    m_pTerrainSource = pTerrain;
    m_nTerrainSerial = pTerrain ? pTerrain->m_nSerial : -1;
    m_nTerrainFrames = 0;
    if (pTerrain && VertexBuffer::GetDevice()) {
      m_pTerrainScene.reset(new TerrainScene(*pTerrain, m_Engine.GetDevice()));
      auto& textures = static_cast<TextureManager&>(m_Engine.GetTextures());
      m_pTerrainScene->GetRenderer().SetMapFolder(pRealm->GetName());
      m_pTerrainScene->GetRenderer().SetTextureHooks(
          {[&textures](const char* pName) { return textures.GetTextureHandle(pName); },
           [&textures](int32_t h) { return textures.GetDeviceTexture(h); },
           [&textures](int32_t h, float fPriority, int32_t nKind) { textures.SetTexturePriority(h, fPriority, nKind); },
           [&textures](int32_t h) { textures.ReleaseTexture(h); }});
      CreateSceneCuller();
    }
  }
  UpdateSceneCuller();
  ServeTerrainRequests(m_pTerrainScene.get());
  if (s_bClearShaders.exchange(false) && m_pTerrainScene)
    m_pTerrainScene->GetRenderer().ClearShaderCache();
  if (!m_pTerrainScene)
    return;
  m_pTerrainScene->Update(pRecord ? pRecord->nGameTime : 0);
  m_pTerrainScene->GetRenderer().RefreshHorizonLevels();
  Corvel::Box occluders;
  const bool bOccludersChanged = TakeTerrainAOBox(occluders);
  m_pTerrainScene->UpdateAOMap(bOccludersChanged, occluders, RealmAOOccluders());
  PrintTerrainStatsOnce();
  const Corvel::Vec3F camera = pRecord ? SceneOf(*pRecord).mainView.cameraPos : m_Builder.GetCameraPos();
  if (!std::isnan(camera.x))
    UpdatePatchSlots(camera.x, camera.y, *pTerrain);
  if (pRecord) {
    int32_t nWidth = 0, nHeight = 0;
    m_Engine.GetResolution(nWidth, nHeight);
    m_pTerrainScene->GetRenderer().RequestTexturePriorities(m_TerrainLists[&SceneOf(*pRecord) - m_SceneFrames],
                                                            nHeight);
  }
}

// The cell index is rebuilt under the game lock here, apart from the build
// thread's walks, which run on the frame record the render side is not
// starting; the pending list is flushed under the same lock.
void ScenePasses::UpdateSceneCuller()
{
  const bool bForce = TakeSceneCullerRebuild();
  if (CellCuller* p = GetSceneCuller()) {
    p->Update(bForce);
    p->FlushPending();
  }
}

// The detailed statistics of the first 120 frames of the first scene, once
// a run, on the renderer's channel.
void ScenePasses::PrintTerrainStatsOnce()
{
  static bool s_bPrinted = false;
  if (s_bPrinted || ++m_nTerrainFrames < 120)
    return;
  s_bPrinted = true;
  char text[1024];
  if (m_pTerrainScene->GetRenderer().PrintStats(0.0f, uint32_t(m_nTerrainFrames), 2, text, sizeof(text)))
    CR_PRINT(Corvel::g_chVistra, "%s", text);
}

// Game lock and terrain lock held: the realm's terrain is still the one the
// scene was made from at the last frame start. A load or a new world may
// have freed that one since, or a new map replaced its grids.
bool ScenePasses::TerrainSceneIsCurrent() const
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  const Pelgin::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
  return TerrainScene::Draws(pTerrain) && pTerrain == m_pTerrainSource && pTerrain->m_nSerial == m_nTerrainSerial;
}

// Build thread, holding the game lock when bGameLock: false without a
// terrain scene (the ground slab stands in).
bool ScenePasses::CollectTerrain(SceneFrame& frame, bool bGameLock)
{
  std::vector<TerrainPatchEntry>& list = m_TerrainLists[&frame - m_SceneFrames];
  std::lock_guard<std::mutex> lock(m_TerrainLock);
  list.clear();
  if (!m_pTerrainScene)
    return false;
  const SceneView& view = frame.mainView;
  ClipVolume volume;
  volume.BuildFrustum(view.camera);
  PatchView patches;
  patches.pVolume = &volume;
  patches.cameraPos = patches.eye = view.cameraPos;
  patches.fShadowRange = std::max(frame.paramResults.fShadowRange, 0.0f);
  m_pTerrainScene->GetRenderer().CollectVisiblePatches(patches, list);
  // The splat lists are made from the terrain's type grid, which the script
  // thread edits and frees under the game lock: without it, or with the
  // scene's terrain gone, the lists wait for a later build.
  TerrainSplats* pSplats = m_pTerrainScene->GetRenderer().GetSplats();
  if (pSplats && bGameLock && TerrainSceneIsCurrent())
    pSplats->Update(view.cameraPos.x, view.cameraPos.y);
  return true;
}

// Build thread, terrain lock held, the mirrored view set up: the walk sees
// from the mirrored camera and keeps the nodes the water can show, judged
// from the main camera's eye.
void ScenePasses::CollectReflectionTerrain(SceneFrame& frame, float fLevel)
{
  std::vector<TerrainPatchEntry>& list = m_ReflectionLists[&frame - m_SceneFrames];
  list.clear();
  if (!m_pTerrainScene)
    return;
  const SceneView& R = frame.reflectionView;
  PatchView patches;
  patches.pVolume = &R.cullVolume;
  patches.cameraPos = R.cameraPos;
  patches.eye = frame.mainView.cameraPos;
  patches.fReflectionWater = fLevel;
  patches.bReflection = true;
  m_pTerrainScene->GetRenderer().CollectVisiblePatches(patches, list);
}

std::vector<TerrainPatchEntry>& ScenePasses::PatchesOf(const SceneFrame& frame, bool bReflection)
{
  const size_t uSlot = size_t(&frame - m_SceneFrames);
  return bReflection ? m_ReflectionLists[uSlot] : m_TerrainLists[uSlot];
}

namespace {

void SetGroundTags(bool bOn)
{
  vd3d::IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  if (!pDevice || Pelgin::Var::vistra::TurnOffStencil != 0)
    return;
  pDevice->SetRenderState(vd3d::D3DRS_STENCILENABLE, bOn ? 1 : 0);
  pDevice->SetRenderState(vd3d::D3DRS_STENCILFUNC, vd3d::D3DCMP_ALWAYS);
  pDevice->SetRenderState(vd3d::D3DRS_STENCILPASS, bOn ? vd3d::D3DSTENCILOP_REPLACE : vd3d::D3DSTENCILOP_KEEP);
  pDevice->SetRenderState(vd3d::D3DRS_STENCILREF, 0);
  pDevice->SetRenderState(vd3d::D3DRS_STENCILWRITEMASK, 0xFF);
}

} // namespace

// Render thread, inside the world's frame with the view's matrices set. An
// object behind the ground leaves no tag: drawn first, its tag is put back.
void ScenePasses::DrawOccludersThenGround(SceneFrame& frame, int32_t nMode, uint32_t uList, bool bTags)
{
  if (frame.mainView.pQueue)
    frame.mainView.pQueue->RenderPart(uList, ListPart::kDepthOccluders);
  if (bTags)
    SetGroundTags(true);
  DrawTerrainMode(frame, nMode);
  if (bTags)
    SetGroundTags(false);
}

namespace {
// Draws with the device's cull mode set to uCull, then puts the old one back.
template <class Draw>
void DrawWithCulling(vd3d::DWORD uCull, Draw&& draw)
{
  vd3d::IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  if (!pDevice)
    return;
  vd3d::DWORD uBefore = vd3d::D3DCULL_CCW;
  pDevice->GetRenderState(vd3d::D3DRS_CULLMODE, &uBefore);
  pDevice->SetRenderState(vd3d::D3DRS_CULLMODE, uCull);
  draw();
  pDevice->SetRenderState(vd3d::D3DRS_CULLMODE, uBefore);
}
// The ground's patches are wound the other way round from the models: the
// mode a view culls its models' back faces with would cull the ground's
// front faces.
vd3d::DWORD GroundCullMode(const SceneView& view)
{
  return ViewCullMode(view.view, view.proj) == int32_t(vd3d::D3DCULL_CW) ? vd3d::D3DCULL_CCW : vd3d::D3DCULL_CW;
}
} // namespace

// Mode 0 forward, 1 into the G-buffer, 2 lit by the light buffer. From the
// main view, which stays above the ground, a back face of the ground (the
// far side of a hill, a LOD patch's skirt turned away) lies behind a front
// face: culled, it costs no rasterising, most of it on small far
// triangles. The water's mirror looks at gentle ground from below the
// water's plane, so the back faces are what it shows: it keeps both.
void ScenePasses::DrawTerrainMode(SceneFrame& frame, int32_t nMode, bool bReflection)
{
  if (!m_pTerrainScene)
    return;
  const SceneView& view = bReflection ? frame.reflectionView : frame.mainView;
  const vd3d::DWORD uCull = bReflection ? vd3d::D3DCULL_NONE : GroundCullMode(view);
  DrawWithCulling(uCull, [&] {
    m_pTerrainScene->GetRenderer().Render(PatchesOf(frame, bReflection), {view.cameraPos, bReflection}, nMode);
  });
}

// The sea bed is seen from both sides.
void ScenePasses::DrawHorizonWater(SceneFrame& frame)
{
  if (!m_pTerrainScene)
    return;
  DrawWithCulling(vd3d::D3DCULL_NONE, [&] {
    TerrainWaterFrame water;
    water.fReflectionWater = WaterLevelOf(frame);
    m_pTerrainScene->GetRenderer().RenderHorizonWater(water, 1);
  });
}

// Render thread, after the ground: the grass of the cells under the
// view's visible patches, in the frame's one colour pass.
void ScenePasses::DrawGrass(SceneFrame& frame, bool bReflection)
{
  if (m_pTerrainScene)
    Grass::Get().Render(PatchesOf(frame, bReflection));
}

void ScenePasses::DrawTerrainWater(SceneFrame& frame, const WaterDraw& draw, float fLevel)
{
  TerrainScene* pScene = m_pTerrainScene.get();
  TerrainWaterFrame w;
  w.cameraPos = frame.mainView.cameraPos;
  w.bHasWater = fLevel != 0.0f;
  w.fReflectionWater = fLevel;
  w.fShadowRange = frame.paramResults.fShadowRange;
  w.pReflection = draw.pReflection;
  w.pRefraction = draw.pRefraction;
  w.pSunShadow = Shader::GetFrameTextures().pWhitebuffer;
  w.reflectionViewProj = draw.reflectionViewProj;
  std::copy(frame.rect, frame.rect + 4, w.viewport);
  w.nGameMs = m_nRenderGameTime;
  w.nRealMs = Corvel::GetTimeMs();
  w.patchWaterLevel = [pScene](int32_t c, int32_t r, int32_t nShift) { return pScene->GetPatchWaterLevel(c, r, nShift); };
  w.pNormalTexture = pScene->GetNormalTexture().GetTexture();
  InfluenceOverlay& overlay = GetInfluenceOverlay();
  const int32_t nTextureSize = Pelgin::Var::vistra::TerrainInfluenceTextureSize;
  auto& textures = static_cast<TextureManager&>(m_Engine.GetTextures());
  w.influence.pGrid = overlay.GetTexture();
  w.influence.pPalette = overlay.GetPaletteHandle() >= 0 ? textures.GetDeviceTexture(overlay.GetPaletteHandle()) : nullptr;
  w.influence.fCoverage = overlay.GetCoverage(nTextureSize);
  w.influence.bPointFilter = overlay.GetUploadedFlag1();
  w.influence.bWaterMode = overlay.GetFlag2();
  TerrainRenderer& renderer = pScene->GetRenderer();
  const std::vector<TerrainPatchEntry>& list = m_TerrainLists[&frame - m_SceneFrames];
  renderer.RenderWaterAndOverlay(list, w);
  renderer.RenderHorizonWater(w, 0);
}

} // namespace Vistra
