// The renderer's one engine object. Two threads share it: the frame builder
// fills one of two frame records while the render thread (the device's
// creator) draws the other, and one manual-reset event, the build event,
// hands them over. The flags of that hand-over are atomics (release on write,
// acquire on read); everything else is the render thread's unless noted.
// The shell reaches it as an IRenderEngine and is reached only through the
// IRenderHost it hands in.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Corvel/core/crEvent.h"
#include "Vistra/engine/enFrameRecord.h"
#include "Vistra/engine/enRendererServices.h"
#include "Vistra/frame/frRenderEngine.h"
#include "Vistra/render/reRenderEvents.h"
#include "Vistra/scene/scFrameRender.h"

struct lua_State;
namespace Pelgin {
class Entity;
class IClassManager;
}

namespace Vistra {

class IRenderHost;
class RenderDevice;
class FrameRequests;
class ShadowBias;
class RenderObjGC;
class LutTextures;
namespace vd3d {
class IDirect3DDevice9;
class IDirect3DTexture9;
} // namespace vd3d

// The passes of one frame. The engine runs the hand-over around them; the
// scene renderers fill them in. Build-side calls come from the frame builder,
// the others from the render thread. Every pass may do nothing.
class ITerrainConfigTarget;
class DeviceFrames;

class IFramePasses
{
public:
  virtual ~IFramePasses() = default;
  virtual void BuildViews(FrameRecord&) {}
  // The terrain's update around the main view's camera position.
  virtual void UpdateTerrain(FrameRecord&) {}
  virtual void BuildScene(FrameRecord&) {}
  // The build ended and its record went to the render side, which may be
  // drawing it already; the builder does not touch the record any more and
  // holds none of the engine's frame locks.
  virtual void BuildHandedOver() {}
  // Runs on every render tick that draws; null when no frame was built.
  virtual void FrameStart(FrameRecord*) {}
  virtual void SortQueues(FrameRecord&, int32_t /*nPhase*/) {}
  virtual void RenderReflection(FrameRecord&) {}
  virtual void BlurSunShadow(FrameRecord&) {}
  virtual void RenderFinal(FrameRecord&) {}
  // Every game object lets go of its render object; new ones are made as
  // the objects are met again (a change of the deferred rendering type).
  virtual void DropRenderObjects() {}
};

// The start-up block the shell fills from the configuration.
struct EngineInitParams
{
  char title[256] = {};
  int32_t nWidth = 0, nHeight = 0;
  uint32_t uWindowFlags = 0; // 0x5 full screen, 0x8 top, 0x10 bottom, 0x20 left, 0x40 right
  uint32_t uDeviceFlags = 0; // 0x408 full screen, 0x200 vertical sync, 0x100 reference rasteriser
  int32_t nRefresh = 0;      // Hz, 0 = the adapter's
  int32_t nIcon = 0;
  int32_t nMaxVramMb = 0;    // MB left free by the video-memory probe, 0 = no probe
};

struct VideoMode
{
  int32_t nWidth, nHeight, nRefresh;
  bool operator==(const VideoMode&) const = default;
};

class Engine final : public IRenderEngine
{
public:
  // bDraw: the engine opens the window and creates the device at its first
  // frame; without it (unit tests) frames run their hand-over and draw nothing.
  Engine(IRenderHost* pHost, bool bDraw);
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- Start-up and shutdown (enEngine_init.cpp), render thread.
  static void FillInitParams(EngineInitParams& params);
  // The modes tried in order: the requested one (not in safe mode), then three fall-backs.
  static std::vector<VideoMode> ModeCandidates(const EngineInitParams& params, bool bSafeMode);
  // Creates the device and the services; false naming the one that failed (GetInitError).
  bool Init(const EngineInitParams& params);
  const std::string& GetInitError() const { return m_InitError; }
  // Fills video memory with 1 MB targets and frees nMaxVramMb of them;
  // answers the number kept (they stay allocated until Done).
  int32_t ProbeVideoMemory(int32_t nMaxVramMb);
  // Makes sure the build's own shader pack exists, copying the shipped one;
  // answers the pack to open (the shipped one when the copy failed).
  static std::string PrepareShaderPack(uint32_t uBuild);
  // The frame records; both start as the built and the drawn frame.
  bool InitGameResources();
  // The later renderers; a null member keeps the empty one. Done lets them
  // go; a renderer that goes first takes itself out with SetServices.
  void SetServices(const RendererServices& services);
  // Once per run, with a world: the renderers' system resources.
  void LoadSystemResources();
  bool AreSystemResourcesLoaded() const { return m_bSystemResourcesLoaded; }
  // A realm loaded or dropped: the landscape's terrain, the counters and the frame hold start afresh.
  void SetTerrain(void* pTerrain, void* pRealm);
  bool Done();
  RenderDevice* GetDevice() const;
  // The device's frames the world passes draw through (render thread).
  DeviceFrames& GetDeviceFrames();
  // The sizes the start-up gave the device, in order, the last one taken or refused.
  const std::vector<VideoMode>& GetTriedModes() const { return m_TriedModes; }

  // ---- Frame hand-over (enEngine_frame.cpp).
  // The per-tick entry: the render side on the device's thread, else the build side.
  void EngineFrame();
  void RenderSide();
  void BuildSide();
  // Also tells the look-up textures and the delayed debug shapes.
  void SetRenderThread(uint64_t uThreadId);
  // The colour look-up texture's two slots over the texture manager.
  LutTextures& GetLut();
  // The scene renderers' passes; null goes back to the engine's own.
  void SetPasses(IFramePasses* pPasses)
  {
    m_pPasses = pPasses ? pPasses : m_pDrawPasses ? m_pDrawPasses.get() : &m_NoPasses;
  }
  // True when a built frame waits and no build runs; with bWait, yields until so.
  bool WaitForBuild(bool bWait);
  // Drops the built frames; the next render tick draws nothing and the
  // builder holds until it passed. bDiscardAll also drops pending work.
  bool ClearFrames(bool bDiscardAll);
  // The clear a script's reload needs before its releases: made here on the
  // render thread (or before there is one), else by the render thread's next
  // tick, which sees the releases queued.
  void ClearFramesForReload();
  // The game-loop state changed: both records are forgotten.
  void ResetFrames();
  void RequestStep() { m_bStepRequest.store(true, std::memory_order_release); }
  void SetStepMode(bool bOn);
  // The previous build hold; the hold ends once the render side saw the clear.
  bool CheckBuildHold();
  bool NoFrameWaiting() const;
  // A frame is being built right now.
  bool IsBuilding() const { return m_bBuilding.load(std::memory_order_acquire); }
  bool IsRendering() const { return m_bRendering.load(std::memory_order_acquire); }
  bool IsStepMode() const { return m_bStepMode.load(std::memory_order_acquire); }
  Corvel::Event& GetBuildEvent() { return m_BuildEvent; }
  FrameRecord* GetBuildFrame() const { return m_pBuildFrame.load(std::memory_order_acquire); }
  FrameRecord* GetRenderFrame() const { return m_pRenderFrame.load(std::memory_order_acquire); }
  FrameRecord* GetFrameRecord(int32_t n) const { return m_pFrames[n].get(); }
  int32_t GetResourceFailureTicks() const { return m_nResourceFailureTicks; }

  // ---- Clock, frame hold and marks (enEngine.cpp).
  void ResetClock(uint32_t uNowMs);
  void StepClock(uint32_t uNowMs);
  float GetTime() const { return m_fTime; }
  float GetRealTime() const { return m_fRealTime; }
  float GetLastClockRead() const { return m_fLastClockRead; }
  void ClearFrameHold();
  void SkipFrames(int32_t n);
  void HoldFramesFor(int32_t nMs);
  int32_t GetSkipFrames() const { return m_Hold.Get().nSkip; }
  bool IsHoldingFrames() const { return m_Hold.IsHolding(); }
  // The hold the scripts set and the final pass evaluates; any thread.
  SharedFrameHold& GetFrameHold() { return m_Hold; }
  // The game clock stands still (the host's answer; false without a host). Any thread.
  bool IsGamePaused() const;
  uint32_t NextFrameMark();
  void SetFrameMark(uint32_t u) { m_uFrameMark.store(u); }
  uint32_t GetFrameNumber() const { return m_uFrameNumber.load(); }

  // ---- Render-target textures and generated textures, render thread.
  void SetReflectionTargets(int32_t nBig, int32_t nSmall, int32_t nRefraction);
  // The scene's depth target (the main target at each frame start) and the
  // ambient-occlusion register's target; -1 for none.
  void SetSceneTargets(int32_t nSceneDepth, int32_t nAmbientOcclusion);
  vd3d::IDirect3DTexture9* GetSceneDepthTexture() const;
  vd3d::IDirect3DTexture9* GetAmbientOcclusionTexture() const;
  int32_t GetMainTarget() const { return m_nMainRT; }
  // The clip-volume planes the frame's passes use (all 28 from each frame start).
  uint32_t GetClipPlaneMask() const { return m_uClipPlaneMask; }
  // Metres at which billboards take over: the main target's height x "vistra.BillboardDistanceModifier" / 768.
  float GetBillboardDistance() const { return m_fBillboardDistance; }
  // Model files whose resources are to be made again; any thread.
  void QueueModelReload(const char* pFile);
  std::vector<std::string> TakeModelReloads();
  // Render data of an entity state that a changed file fed, released at the
  // render side's next tick (the scripts' reload functions cleared the frames
  // first); any thread.
  void QueueStateRelease(Pelgin::Entity* pEntity, int32_t nState, bool bMeshes);
  vd3d::IDirect3DTexture9* GetReflectionTexture() const;
  vd3d::IDirect3DTexture9* GetBigReflectionTexture() const;
  vd3d::IDirect3DTexture9* GetRefractionTexture() const;
  // 4x4 A8 ordered-dither pattern, made at the first call; null without a device.
  vd3d::IDirect3DTexture9* GetDitherTexture(vd3d::IDirect3DDevice9* pDevice);
  // 4x4 A8R8G8B8 rotations from the same pattern.
  vd3d::IDirect3DTexture9* GetRotationTexture(vd3d::IDirect3DDevice9* pDevice);

  // ---- IRenderEngine (enEngine_shell.cpp).
  void Tick() override;
  void RenderUIFrame() override;
  void RenderSceneFrame() override;
  void BuildFrame() override { BuildSide(); }
  bool WaitFrameEvent(uint32_t uMilliseconds) override;
  uint32_t GetFrameCounter() const override { return m_uTicks.load(); }
  uint32_t GetFrameMark() const override { return m_uFrameMark.load(); }
  // Frames shown: each presented frame; each tick when nothing draws (headless).
  uint32_t GetPresentCount() const override { return m_uPresents.load(); }
  // The last render tick drew a world frame.
  bool WasFrameDrawn() const { return m_bFrameDrawn.load(std::memory_order_acquire); }
  void GetResolution(int32_t& nWidth, int32_t& nHeight) const override;
  bool IsVSync() const override;
  void SetGameTime(int32_t nGameTime) override { m_nGameTime.store(nGameTime); }
  void SetViews(Pelgin::ViewsLayout* pViews) override { m_pViews.store(pViews); }
  Pelgin::ViewsLayout* GetViews() const { return m_pViews.load(); }
  FrameRequests& GetRequests() override;
  SkyCylinder& GetSky() override;
  SkySprites& GetSkySprites() override;
  ITextureManager& GetTextures() override;
  // Rereads the shadow-bias values; the caller holds the script state.
  void ReloadShadowBias() override;
  // Fills the shadow-bias table for a game and hands it to the render queue;
  // script thread, under the global game lock (enEngine_renderObjs.cpp).
  void SetUpShadowBias(lua_State* L, Pelgin::IClassManager& classes);
  ShadowBias& GetShadowBias();
  // The render-event listeners (shadow maps tell events 3 and 4 around their casters).
  RenderEvents& GetRenderEvents() { return m_RenderEvents; }
  // The render-object collector: every game render object registers with it;
  // render begin collects a slice, the flushes empty it.
  RenderObjGC& GetRenderObjGC();

private:
  struct Services; // the render thread's device-side objects (enEngine_shell.cpp)

  FrameRecord* BeginBuild();
  void RenderBegin();
  // The frame start's device and render-object steps; false when the
  // render objects were dropped and this tick draws nothing.
  bool StartRenderFrame();
  // True when the deferred setting changed (render thread).
  bool FollowDeferredSetting();
  // The particles' frame start under the record lock (render thread).
  void FlushParticles();
  void ClaimBuiltFrame();
  void UploadInfluenceOverlay();
  void DropAllRenderObjects();
  // The queued reloads' releases, while the frames stand cleared (render thread).
  void ApplyReloads();
  bool CheckResourceFailure();
  void CheckPause();
  void ReleaseBuilder();
  bool InitDevice(const EngineInitParams& params);
  bool InitServices();
  bool Fail(const char* pObject);
  int32_t MainTargetHeight() const;
  void ConnectScriptTextures();
  void DisconnectScriptTextures();
  void StartDrawing();
  void StartMaterials();
  static void DrawBoxGrid(Services& s);
  void FollowLoopState();
  // Render thread, at a tick's start: clears for reload releases queued while the frames stand.
  void ClearForQueuedReloads();
  bool HasReloadsQueued();
  void EndTick(bool bShown);
  // The world's removal and light-creation notifications reach the renderer while an engine exists.
  static void ConnectObjectRemoval(bool bConnect);
  // "GenerateBillboards": the atlases and the index written, the lines logged.
  void RunBillboardGeneration();

  IRenderHost* m_pHost;
  bool m_bDraw;
  IFramePasses m_NoPasses;
  ISceneRenderer m_NoScene;
  ILandscapeRenderer m_NoLandscape;
  IUILayer m_NoUI;
  IParticleRenderer m_NoParticles;
  std::unique_ptr<IParticleRenderer> m_pParticleFrames; // the particle renderer once the device is up
  struct ShadowBiasDeleter
  {
    void operator()(ShadowBias* p) const;
  };
  std::unique_ptr<ShadowBias, ShadowBiasDeleter> m_pShadowBias;
  struct CollectorDeleter
  {
    void operator()(RenderObjGC* p) const;
  };
  std::unique_ptr<RenderObjGC, CollectorDeleter> m_pCollector;
  RenderEvents m_RenderEvents;
  RendererServices m_Renderers{&m_NoScene, &m_NoLandscape, &m_NoUI, &m_NoParticles};
  bool m_bSystemResourcesLoaded = false;
  IFramePasses* m_pPasses = &m_NoPasses;
  std::unique_ptr<IFramePasses> m_pDrawPasses; // the device's own frame, once drawing
  ITerrainConfigTarget* m_pTerrainConfig = nullptr; // the drawing passes' terrain; null before
  std::string m_InitError;

  // Hand-over state; see the frame protocol in enEngine_frame.cpp.
  Corvel::Event m_BuildEvent;
  std::array<std::unique_ptr<FrameRecord>, 2> m_pFrames;
  std::atomic<FrameRecord*> m_pBuildFrame{nullptr};
  std::atomic<FrameRecord*> m_pRenderFrame{nullptr};
  std::atomic<bool> m_bBuilding{false}, m_bRendering{false}, m_bQueuePaused{false}, m_bBuildFrozen{false};
  std::atomic<bool> m_bFramesCleared{false}, m_bBuildHold{false}, m_bFrameDrawn{false};
  std::atomic<bool> m_bStepRequest{false}, m_bStepMode{false};
  // From the claim of a build to the builder's release in the same tick;
  // set and cleared under the record lock, where the builder reads it.
  std::atomic<bool> m_bClaimed{false};
  std::atomic<uint64_t> m_uRenderThread{0};
  // Held by a build, by the frame start's particle flush, by the claim of a
  // build and the builder's release after it, by ClearFrames' flush and
  // reset of the records and by a device reset around its whole run (which
  // clears the frames); never by the rest of a render tick.
  // Taken before the particle locks (parLocks.h).
  std::recursive_mutex m_RecordLock;
  int32_t m_nResourceFailureTicks = 0; // render-side ticks with the failure flag found set
  std::atomic<int32_t> m_nGameTime{0};  // ms, for the frame being built
  std::atomic<Pelgin::ViewsLayout*> m_pViews{nullptr};

  // Clock.
  uint32_t m_uClockStart = 0; // ms
  float m_fTime = 0, m_fTimeDelta = 0, m_fRealTime = 0, m_fRealTimeDelta = 0, m_fLastClockRead = 0;
  float m_fTimeScale = 1.0f, m_fTimeOffset = 0.0f;

  // Frame hold and counters.
  SharedFrameHold m_Hold;
  std::atomic<uint32_t> m_uFrameMark{0};
  std::atomic<uint32_t> m_uFrameNumber{0}; // frames drawn
  std::atomic<uint32_t> m_uTicks{0};       // render ticks, the scripts' frame counter
  std::atomic<uint32_t> m_uPresents{0};    // frames shown
  std::atomic<uint32_t> m_uBuilt{0};       // frames built
  uint32_t m_uFlushedBuilds = 0;           // frames built at the last particle flush; render thread
  uint32_t m_uLastReportMs = 0, m_uBuiltAtReport = 0, m_uDrawnAtReport = 0;
  int32_t m_nLoopState = -1; // the game-loop state the records were made for

  // Device side.
  std::unique_ptr<Services> m_pServices;
  std::vector<VideoMode> m_TriedModes;
  std::vector<int32_t> m_ProbeTargets; // kept by the video-memory probe
  int32_t m_nMainRT = 0;
  int32_t m_nReflectionRT = -1, m_nReflectionSmallRT = -1, m_nRefractionRT = -1;
  int32_t m_nSceneDepthRT = -1, m_nAmbientOcclusionRT = -1;
  std::atomic<bool> m_bRebuildRenderObjects{false}; // drop all render objects at the next frame start
  int32_t m_nDeferredSetting = -1; // deferred type in effect x 2 + exp light; render thread
  uint32_t m_uClipPlaneMask = 0;                     // clip-volume planes in use, set at each frame start
  float m_fBillboardDistance = 0.0f; // metres
  std::mutex m_ReloadLock;
  std::vector<std::string> m_ReloadModelFiles; // guarded by m_ReloadLock
  struct StateRelease
  {
    Pelgin::Entity* pEntity;
    int32_t nState;
    bool bMeshes;
  };
  std::vector<StateRelease> m_StateReleases; // guarded by m_ReloadLock
  vd3d::IDirect3DTexture9* m_pDither = nullptr;
  vd3d::IDirect3DTexture9* m_pRotation = nullptr;
  bool m_bTriedStart = false;
  bool m_bOpenedWindow = false;
  bool m_bHostSet = false; // the device was given this engine's host
};

// Frame start (render thread): the look-up texture's slots swap once the new
// table loaded, and the standard upload binds the current one.
void UpdateEngineLut(Engine& engine);
// The engine goes: the frame work, the UI and the look-up texture forget it.
void UnwireEngine(Engine* pEngine);

} // namespace Vistra
