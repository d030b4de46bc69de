// The engine as the shell's loops see it: the device made at the first frame
// on the render thread, the UI frame, the world frame through the hand-over,
// and what the scripts ask of frames.
#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enRenderConfig.h"
#include "Vistra/engine/enRendererLua.h"
#include "Vistra/engine/enVideoMode.h"
#include "Vistra/engine/enVistraLua.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/core/crTerminal.h"
#include "Corvel/os/osThread.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enEngineServices.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/landscape/trGrass.h"
#include "Vistra/landscape/trMinimapState.h"
#include "Vistra/landscape/trRoadRenderObj.h"
#include "Vistra/overlay/ovCodeRenderables.h"
#include "Vistra/overlay/ovCRPainter.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"
#include "Vistra/scene/scBillboardGen.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/luaLib/luaTexture.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnStartup.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/camera/camLua.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/shader/reShaderStartup.h"
#include "Vistra/shader/reTechniqueTable.h"
#include "Vistra/texture/txDtmLua.h"
#include "Vistra/texture/txReloadLua.h"
#include "Vistra/texture/txTextureQuads.h"
#include "Vistra/ui/uiImages.h"
#include "Vistra/ui/uiLayer.h"
// Statistics text, cursor and world labels.
#include "Vistra/engine/enStatsText.h"
#include "Vistra/overlay/ovTextLabels.h"
#include "Vistra/ui/uiCursor.h"

namespace Vistra {

namespace {

// A quad per texture format in every UI frame until the scene renderer draws
// (DXT1, DXT5, TGA, PNG, a normal map, and a missing file's atlas substitute).
const char* const kDemoTextures[] = {"Textures/Demo/checker_dxt1.dds", "Textures/Demo/checker_dxt5.dds",
                                     "Textures/StatueMarble.tga",      "Textures/Demo/photo.png",
                                     "Textures/Demo/bump.norm.tga",    "Textures/Demo/missing.dds"};
constexpr uint32_t kReportPeriodMs = 1000;

// Once a script switched streaming on ("DTM.Enable"), the demo's checker DDS
// files are streamed: asked for under the streaming mode, then wanted each
// frame they are drawn at a demand of 2048 pixels, so their whole top level
// takes a slot of the pool.
void StreamDemoTextures(TextureManager& textures)
{
  if (!textures.IsStreaming())
    return;
  for (const char* pName : {kDemoTextures[0], kDemoTextures[1]})
    textures.SetTexturePriority(textures.GetTextureHandle(pName, 1), 2048.0f, 0);
}

// The engine's material sets as the scripts' material functions see them:
// a name the sets do not hold is no material (not the error material).
class EngineScriptMaterials final : public IScriptMaterials
{
public:
  const MaterialManager* pMaterials = nullptr;
  TextureManager* pTextures = nullptr;
  const MaterialRecord* Find(const char* pName) override
  {
    const MaterialRecord* pRecord = pMaterials && pName ? pMaterials->FindMaterial(pName) : nullptr;
    return pRecord == &pMaterials->GetErrorMaterial() ? nullptr : pRecord;
  }
  std::string GetTextureName(int32_t nHandle) override
  {
    return pTextures && nHandle != -1 ? std::string(pTextures->GetTextureName(nHandle)) : std::string();
  }
  // The manager's call lock, then the streamer's own inside.
  void ForceHiResTextures(const void* pObject, bool bForce) override
  {
    const auto* pObj = static_cast<const Pelgin::GameObject*>(pObject);
    if (pTextures && bForce)
      pTextures->AddHiResObject(pObj);
    else if (pTextures)
      pTextures->RemoveHiResObject(pObj);
  }
};
EngineScriptMaterials g_ScriptMaterials;

// The engine whose frames a device reset drops (one engine per process).
std::atomic<Engine*> g_pResetEngine{nullptr};

} // namespace

// A reset releases what the built frames would draw with.
void ClearFramesOnReset()
{
  if (Engine* pEngine = g_pResetEngine.load())
    pEngine->ClearFrames(false);
}


Engine::Engine(IRenderHost* pHost, bool bDraw)
  : m_pHost(pHost), m_bDraw(bDraw), m_pServices(std::make_unique<Services>())
{
  m_BuildEvent.Create();
  g_pResetEngine.store(this);
  SetScriptEngine(this);
  ResetClock(Corvel::GetTimeMs());
  ReserveFrameWork();
  ConnectObjectRemoval(true);
  InitGameResources();
  ConnectScriptTextures();
  m_pServices->sky.SetTextures(&m_pServices->skyTextures);
  m_pServices->sky.SetClock({[pHost] { return pHost ? pHost->GetGameTime() : 0; },
                             [pHost] { return pHost && pHost->IsGamePaused(); }});
}

Engine::~Engine()
{
  DisconnectScriptTextures();
  RenderDevice::RemoveLostCallback(ClearFramesOnReset);
  Engine* pSelf = this;
  g_pResetEngine.compare_exchange_strong(pSelf, nullptr);
  ClearScriptEngine(this);
  ConnectObjectRemoval(false);
  Done();
  UnwireEngine(this);
  m_BuildEvent.Close();
}

// The scripts' texture, streaming and reload functions reach this engine's
// texture manager; the streaming table posts its events through the host.
void Engine::ConnectScriptTextures()
{
  Services& s = *m_pServices;
  GlobalBlendImages().SetFileAccess(s.textures.Store().Files());
  Pelgin::SetLuaTextures(&s.luaTextures);
  DtmLuaContext& dtm = GetDtmLuaContext();
  dtm.pTextures = &s.textures;
  dtm.postEvent = [pHost = m_pHost](const char* pName) {
    if (pHost)
      pHost->PostScriptEvent(pName);
  };
  ReloadLuaContext& reload = GetReloadLuaContext();
  reload.pTextures = &s.textures;
  reload.uiReloadTexture = [](const std::string& name) { UIL::OnTextureReloaded(name.c_str()); };
  reload.clearFrames = [this] { ClearFramesForReload(); };
  reload.releaseState = [this](Pelgin::Entity* pEntity, int32_t nState, bool bMeshes) {
    QueueStateRelease(pEntity, nState, bMeshes);
  };
  reload.queueModelReload = [this](const std::string& file) { QueueModelReload(file.c_str()); };
  InstallReloadRenderDataHooks(reload);
}

void Engine::DisconnectScriptTextures()
{
  Pelgin::SetLuaTextures(nullptr);
  GetDtmLuaContext() = DtmLuaContext();
  GetReloadLuaContext() = ReloadLuaContext();
  GlobalBlendImages().FreeAll();
}

RenderDevice* Engine::GetDevice() const { return m_pServices->frames.GetDevice(); }
DeviceFrames& Engine::GetDeviceFrames() { return m_pServices->frames; }
FrameRequests& Engine::GetRequests() { return m_pServices->requests; }
SkyCylinder& Engine::GetSky() { return m_pServices->sky; }
SkySprites& Engine::GetSkySprites() { return m_pServices->skySprites; }
ITextureManager& Engine::GetTextures() { return m_pServices->textures; }

void Engine::GetResolution(int32_t& nWidth, int32_t& nHeight) const
{
  if (RenderDevice* pDevice = GetDevice())
    return pDevice->GetBackBufferSize(nWidth, nHeight);
  nWidth = Pelgin::Var::config::Width;
  nHeight = Pelgin::Var::config::Height;
}

bool Engine::IsVSync() const
{
  RenderDevice* pDevice = GetDevice();
  return pDevice ? pDevice->IsVSync() : Pelgin::Var::config::VSync != 0;
}

bool Engine::WaitFrameEvent(uint32_t uMilliseconds)
{
  // Frames cleared: the builder holds until the render side saw the clear.
  if (CheckBuildHold()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  }
  return m_BuildEvent.Wait(uMilliseconds);
}

// The sky loads what the scripts prefetched, a little each frame.
void Engine::Tick() { m_pServices->sky.LoadTextures(); }

// The device is made on the render thread at its first frame, whichever thread made the engine.
void Engine::StartDrawing()
{
  if (!m_bDraw || m_bTriedStart)
    return;
  m_bTriedStart = true;
  EngineInitParams params;
  FillInitParams(params);
  params.nIcon = 101;
  if (!Init(params))
    return;
  Services& s = *m_pServices;
  StartMaterials();
  // The minimap's object layer; its markers are the UI lock's.
  if (RenderDevice* pDevice = GetDevice())
    Minimap::Init(*pDevice, Pelgin::Var::vistra::MiniMapSize, &UIL::Lock());
  // The packed models of the boot packs; the main asset folder is their root.
  SetMeshUploader(FrameMeshUploader(&IsEngineRenderThread));
  StartGrannyAssets(RenderDevice::GetDevice(), "");
  s.bGrannyAssets = true;
  s.textures.LoadTextureLists();
  s.textures.ApplyTextureSet("");
  StartStatsText();
  InitCursor(&s.textures);
  InitTextBillboards(&s.textures);
  for (const char* pName : kDemoTextures)
    s.demoQuads.push_back(s.textures.GetTextureHandle(pName));
  s.frames.SetOverlay([&s] {
    StreamDemoTextures(s.textures);
    // The UI list goes over everything: in a world frame after its final
    // post-processing, which runs inside the world's draw.
    StepStatsText(Corvel::GetTimeMs());
    // The renderer's own samples (the immediate renderer's line box and fan,
    // the instanced box grid and the texture-format swatches) belong to the
    // interface-only frames, between the full-screen movie and the items; a
    // world frame keeps its view clear.
    UIL::RenderBackdrop();
    if (!s.frames.m_OnWorld) {
      DrawUIShapes();
      DrawBoxGrid(s);
      DrawTextureQuads(s.textures, RenderDevice::GetDevice(), s.demoQuads, 128, 8, 48, 8);
    }
    UIL::RenderItems();
    // The game cursor: applied, or drawn over everything, once per presented frame.
    if (Cursor* pCursor = GetEngineCursor())
      pCursor->Update();
  });
  // The world frame: the scene's passes over the box stand-ins.
  const MaterialRecord* pBox = s.materials ? s.materials->FindMaterial("demo/box") : nullptr;
  InitCodeRenderables();
  auto pScene = std::make_unique<ScenePasses>(*this, s.frames, s.requests, pBox);
  // Roads take the "RoadSpline" entity's materials from the engine's sets (the scene started the road resources).
  GetRoadResources().SetMaterialLookup([pSets = s.materials.get()](const char* pName) -> const MaterialRecord* {
    if (!pSets)
      return nullptr;
    const MaterialRecord* pRecord = pSets->FindMaterial(pName);
    return pRecord == &pSets->GetErrorMaterial() ? nullptr : pRecord;
  });
  // Grass classes take their meshes' textures from the same sets.
  Grass::Get().SetMaterialLookup([pSets = s.materials.get()](const char* pName) -> const MaterialRecord* {
    if (!pSets)
      return nullptr;
    const MaterialRecord* pRecord = pSets->FindMaterial(pName);
    return pRecord == &pSets->GetErrorMaterial() ? nullptr : pRecord;
  });
  // Minimap items of the interface draw over what the last world frame drew.
  Minimap::SetItemSource([p = pScene.get()](Minimap::ItemInputs& in) { p->FillMinimapInputs(in); });
  // camera.GetSceneSize: the target the world is drawn into, once it has been.
  SetSceneSizeSource([](int32_t& nWidth, int32_t& nHeight) {
    GetDrawnSceneSize(nWidth, nHeight);
    if (nWidth <= 0 || nHeight <= 0) {
      nWidth = Corvel::Terminal::GetClientWidth();
      nHeight = Corvel::Terminal::GetClientHeight();
    }
  });
  m_pTerrainConfig = pScene.get();
  m_pDrawPasses = std::move(pScene);
  if (m_pPasses == &m_NoPasses)
    m_pPasses = m_pDrawPasses.get();
}

namespace {
// The manager the render queue's material texture requests go to.
std::atomic<TextureManager*> g_pRequestedTextures{nullptr};

void RequestTexturesOfMaterial(const MaterialRecord* pMaterial, float fPriority)
{
  if (TextureManager* pManager = g_pRequestedTextures.load())
    pManager->RequestMaterialTextures(pMaterial, fPriority);
}
} // namespace

// Effect parameters bind textures by handle through these (particle and
// trail textures, material maps); null and the whole image without a manager.
static vd3d::IDirect3DBaseTexture9* EffectTextureOf(int32_t nHandle)
{
  TextureManager* pManager = g_pRequestedTextures.load();
  return pManager ? pManager->GetDeviceTexture(nHandle) : nullptr;
}

static Corvel::Vec4F EffectTextureRectOf(int32_t nHandle)
{
  TextureManager* pManager = g_pRequestedTextures.load();
  const float* r = pManager ? pManager->GetTexCoordRect(nHandle) : nullptr;
  return r ? Corvel::Vec4F{r[0], r[1], r[2], r[3]} : Corvel::Vec4F{0.0f, 0.0f, 1.0f, 1.0f};
}

static int32_t EffectTextureNamed(const char* pName)
{
  TextureManager* pManager = g_pRequestedTextures.load();
  return pManager && pName ? pManager->GetTextureHandle(pName) : -1;
}

// The labels' and bars' textures by name, from the engine's manager.
static vd3d::IDirect3DBaseTexture9* CRTextureByName(const char* pName)
{
  TextureManager* pManager = g_pRequestedTextures.load();
  return pManager && pName ? pManager->GetDeviceTexture(pManager->GetTextureHandle(pName)) : nullptr;
}

void StopMaterialTextureRequests()
{
  Shader::SetTextureHooks(nullptr, nullptr, nullptr);
  SetCRTextureLookup(nullptr);
  SetMaterialTextureRequester(nullptr);
  g_pRequestedTextures.store(nullptr);
}

// The material sets load once the shader cache is open; the render queue
// learns its thread and instance cap, and material kinds their effects.
void Engine::StartMaterials()
{
  Services& s = *m_pServices;
  SetQueueRenderThread(std::this_thread::get_id());
  InitQueueInstanceCap(true);
  InstallRenderConfigHooks();
  SetMaterialKindEffects(
      [](Corvel::StrID kind, int nPass, ShaderKey& key) { return GetTechniqueEffect(key, nPass, kind); });
  s.materialTextures = MaterialTexturesOver(s.textures);
  g_pRequestedTextures.store(&s.textures);
  SetMaterialTextureRequester(RequestTexturesOfMaterial);
  SetCRTextureLookup(&CRTextureByName);
  Shader::SetTextureHooks(&EffectTextureOf, &EffectTextureRectOf, &EffectTextureNamed);
  s.materials = Vistra::StartMaterials(s.materialTextures.get(), int32_t(GetQueueInstanceCap()));
  // Entity states made from now on take their material sets from the manager.
  s.materialSource = std::make_unique<ManagerMaterialSource>(*s.materials, &s.materials->GetErrorMaterial());
  SetMaterialSource(s.materialSource.get());
  g_ScriptMaterials.pMaterials = s.materials.get();
  g_ScriptMaterials.pTextures = &s.textures;
  SetScriptMaterials(&g_ScriptMaterials);
  if (const MaterialRecord* pBox = s.materials->FindMaterial("demo/box"))
    s.bBoxGrid = s.boxGrid.Start(RenderDevice::GetDevice(), *pBox);
}

// The demo's 4x4 boxes through the render queue, one instanced run; the
// first frame says how many draw calls they took.
void Engine::DrawBoxGrid(Services& s)
{
  StandardParams* pBlock = GetEngineStandardParams();
  if (!s.bBoxGrid || !pBlock)
    return;
  uint32_t uDraws = s.boxGrid.Draw(*pBlock);
  if (!s.bBoxGridLogged)
    CR_PRINT(Corvel::g_chVistra, "box grid: %d boxes in %u draw call(s)\n", BoxGridDemo::kSide * BoxGridDemo::kSide,
             uDraws);
  s.bBoxGridLogged = true;
}

// A change of the game-loop state forgets both records; state 3 steps frames one at a time.
void Engine::FollowLoopState()
{
  int32_t nState = m_pHost ? m_pHost->GetGameLoopState() : 0;
  if (nState == m_nLoopState)
    return;
  m_nLoopState = nState;
  ResetFrames();
  SetStepMode(nState == 3);
}

// A script's reload runs under the game lock while the render thread draws
// the claimed record and commits the frame work's uploads without it: the
// script thread must not empty them. What the reload lets go of is queued
// and applied only while the frames stand cleared, so a reload off the
// render thread leaves the clear to the render thread's next tick and goes
// on at once (waiting for that tick, it could hold a lock the tick needs).
void Engine::ClearFramesForReload()
{
  const uint64_t uRender = m_uRenderThread.load(std::memory_order_acquire);
  if (uRender == 0 || uRender == Corvel::OS::GetCurrentThreadId())
    ClearFrames(false);
}

// Render thread, at a tick's start, where it draws nothing yet.
void Engine::ClearForQueuedReloads()
{
  if (!m_bFramesCleared.load(std::memory_order_acquire) && HasReloadsQueued())
    ClearFrames(false);
}

void Engine::RenderUIFrame()
{
  StartDrawing();
  ClearForQueuedReloads();
  ApplyVideoModeChange(this, RenderDevice::GetCurrent(), m_pHost);
  ApplyRenderConfig(m_pTerrainConfig);
  FollowLoopState();
  ShaderFrameStep();
  m_pServices->textures.Update();
  m_pServices->textures.ProcessQueuedRequests();
  m_pServices->synth.Process(RenderDevice::GetDevice());
  UIL::Update(true);
  bool bShown = !m_pServices->frames.IsStarted() || m_pServices->frames.RenderFrame(m_pServices->requests);
  m_BuildEvent.Set();
  EndTick(bShown);
}

void Engine::RenderSceneFrame()
{
  StartDrawing();
  ClearForQueuedReloads();
  ApplyVideoModeChange(this, RenderDevice::GetCurrent(), m_pHost);
  ApplyRenderConfig(m_pTerrainConfig);
  FollowLoopState();
  if (m_pServices->requests.TakeOneFrame())
    RequestStep();
  ShaderFrameStep();
  m_pServices->textures.Update();
  m_pServices->textures.ProcessQueuedRequests();
  m_pServices->synth.Process(RenderDevice::GetDevice());
  m_bFrameDrawn.store(false, std::memory_order_release);
  // A minimised window shows no world frame; the builder waits meanwhile.
  if (m_pHost && m_pHost->IsMinimized()) {
    EndTick(false);
    return;
  }
  CommitBufferUploads(false);
  // RenderFrame waits for a running tick before it asks for its frame.
  m_pServices->requests.SetBuildingFrame(true);
  RenderSide();
  m_pServices->requests.SetBuildingFrame(false);
  EndTick(!m_pServices->frames.IsStarted() || WasFrameDrawn());
}

void Engine::RunBillboardGeneration()
{
  RenderDevice* pDevice = RenderDevice::GetCurrent();
  StandardParams* pBlock = GetEngineStandardParams();
  if (!pDevice || !pBlock)
    return;
  std::vector<std::string> log;
  {
    std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
    GenerateBillboards(*pDevice, *pBlock, log);
  }
  for (const std::string& line : log)
    CR_PRINT(Corvel::g_chVistra, "%s\n", line.c_str());
}

// A rendered tick serves the requests no drawn frame served, and lets the
// script thread's once-per-frame work go on.
void Engine::EndTick(bool bShown)
{
  FrameRequests& requests = m_pServices->requests;
  requests.TakeOneFrame();
  // The scripts' atlas request runs here, between frames, the game lock held.
  if (requests.TakeBillboards())
    RunBillboardGeneration();
  ScreenshotRequest screenshot;
  if (!m_pServices->frames.IsStarted() && requests.GetScreenshotRequest(screenshot)) {
    if (screenshot.nKind == 0)
      CR_PRINT_ERROR(Corvel::g_chVistra, "screenshot %s not written: no frame is drawn\n", screenshot.file.c_str());
    requests.ScreenshotServed(screenshot.nKind == 0 ? "no frame is drawn" : nullptr);
  }
  if (bShown)
    m_uPresents.fetch_add(1);
  m_uTicks.fetch_add(1);
  uint32_t uNow = Corvel::GetTimeMs();
  if (!m_bDraw || uNow - m_uLastReportMs < kReportPeriodMs)
    return;
  CR_PRINT(Corvel::g_chVistra, "frames: %u built, %u drawn\n", m_uBuilt.load() - m_uBuiltAtReport,
           m_uFrameNumber.load() - m_uDrawnAtReport);
  m_uLastReportMs = uNow;
  m_uBuiltAtReport = m_uBuilt.load();
  m_uDrawnAtReport = m_uFrameNumber.load();
}

} // namespace Vistra
