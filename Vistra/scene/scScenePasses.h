// The world frame as the engine draws it until the full scene renderers
// exist: each build picks the view and camera, visits the realm's object
// map into the main view (boxes for game objects, one ground box at the
// terrain's height), and the render side draws the view through the render
// queue inside the device's frame, runs the scripts' post-processing over
// it, then presents and paces it. Shadows, lights, reflection and occlusion
// do nothing yet.
// Build-side calls on the frame builder, the others on the render thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enVistraLua.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/engine/enRenderObjQueues.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scGameRenderObj.h"
#include "Vistra/scene/scGameSpots.h"
#include "Vistra/scene/scDeferred.h"
#include "Vistra/scene/scLightMirror.h"
#include "Vistra/scene/scCuller.h"
#include "Vistra/scene/scFrameBuild.h"
#include "Vistra/scene/scFrameRender.h"
#include "Vistra/scene/scShadowMap.h"
#include "Vistra/scene/scSunShadows.h"

namespace Pelgin {
class GameObject;
class IMap;
class Terrain;
class ViewsLayout;
} // namespace Pelgin

namespace Vistra {

class DeviceFrames;
class FrameRequests;
struct ScenePostProc;
struct PostStageValues;
struct SceneFrame;
// The frame's game time, the view's depth-of-field values and the sun in view
// space, as the post-processing parameter block reads them.
void FillPostSceneValues(PostStageValues& v, SceneFrame& frame, int32_t nGameTime);
// The size of the target the last world frame was drawn into; (0, 0)
// before the first. Any thread.
void GetDrawnSceneSize(int32_t& nWidth, int32_t& nHeight);
// Deletes the post-processing state (scScenePasses_postproc.cpp).
struct ScenePostProcDeleter
{
  void operator()(ScenePostProc* p) const;
};
// Far objects as billboards (scScenePasses_billboards.cpp).
struct SceneBillboards;
struct BillboardDrawInputs;
struct SceneBillboardsDeleter
{
  void operator()(SceneBillboards* p) const;
};
// The volume-light bakes' device side (scScenePasses_volumeLights.cpp).
struct SceneVolumeLights;
struct SceneVolumeLightsDeleter
{
  void operator()(SceneVolumeLights* p) const;
};
// Water's reflection, refraction and surface (scScenePasses_water.cpp).
struct SceneWater;
struct SceneWaterDeleter
{
  void operator()(SceneWater* p) const;
};
class ICodeRenderable;
class TerrainScene;
namespace Minimap {
struct ItemInputs;
}
struct WaterDraw;

class ScenePasses final : public IFramePasses, public ITerrainConfigTarget
{
public:
  // Render thread, with the device made; pMaterial null: no boxes are drawn.
  ScenePasses(Engine& engine, DeviceFrames& frames, FrameRequests& requests, const MaterialRecord* pMaterial);
  ~ScenePasses() override;

  void BuildViews(FrameRecord& record) override;
  void BuildScene(FrameRecord& record) override;
  void FrameStart(FrameRecord* pRecord) override;
  void RenderFinal(FrameRecord& record) override;
  // Any thread: the next build takes every mirror's render object away.
  void DropRenderObjects() override;
  // The configuration check's terrain work, done at the next frame start.
  void RequestBakedRebuild() override;
  void RebuildLodPatches() override;

  // The camera used while the views layout's camera is not placed.
  Camera& FixedCamera() { return m_Builder.FixedCamera(); }
  // The final pass's pacing and frame count (render thread).
  FrameFinal& GetFinalPass() { return m_Final; }
  // Game objects mirrored by the last map visit.
  size_t GetObjectCount() const { return m_Objects.size(); }
  // The terrain patches the record's last build collected for its main
  // view or for its mirrored view.
  const std::vector<TerrainPatchEntry>& GetPatches(FrameRecord& record, bool bReflection)
  {
    return PatchesOf(SceneOf(record), bReflection);
  }
  // The terrain scene the last frame start made (null without one): render
  // thread, or a test between frames.
  TerrainScene* GetTerrainScene() { return m_pTerrainScene.get(); }
  // Render thread: the baked terrain, the influence grid and the last drawn
  // view, for the interface's minimap items (scScenePasses_minimap.cpp).
  void FillMinimapInputs(Minimap::ItemInputs& in);

private:
  struct Steps;
  SceneFrame& SceneOf(FrameRecord& record);
  // Copies the realm's objects under the game lock; false when the lock was busy.
  bool VisitMap();
  SceneObject& Mirror(const Pelgin::GameObject& object);
  void Sync(SceneObject& o, const Pelgin::GameObject& object);
  void DropUnseen();
  // What a mirror holds for its game object beyond the copied values: its
  // render object, spots, light and overlay.
  void ForgetMirrored(const Pelgin::GameObject* pKey, SceneObject& o);
  // A render object taken off its mirror: a collected model detaches at
  // once (the collector frees it), anything else is freed after a delay.
  void LetGo(SceneRenderObj* p);
  void TakeDroppedRenderObjects();
  void FreeReleased();
  void QueueGround(SceneFrame& frame);
  void FrameMap(Pelgin::IMap& map, Pelgin::Terrain* pTerrain);
  void PlaceLayoutCamera(Pelgin::ViewsLayout& views);
  std::unique_lock<std::recursive_mutex> TakeGameLock();
  void StepCameras();
  void UpdateCursorPoints(Pelgin::ViewsLayout& views);
  void DrawWorld(SceneFrame& frame);
  void PrepareWorldTargets(SceneFrame& frame, int32_t nDeferred, int32_t nWidth, int32_t nHeight);
  // The device's viewport to the frame's box of the back buffer.
  void SetFrameViewport(const SceneFrame& frame);
  void CopySceneToBackBuffer(const SceneFrame& frame);
  static uint32_t SceneSamples(RenderDevice& device);
  int32_t ReadableSceneDepth();
  void PrepareSampledDeferred(bool bWanted, int32_t nWidth, int32_t nHeight);
  // The depth bound with the scene's colour for the forward passes.
  int32_t ForwardDepth() const { return m_nSampledDepthRT > 0 && m_nComposeRT > 0 ? m_nSampledDepthRT : m_nDepthRT; }
  void DrawViewPasses(SceneFrame& frame, int32_t nDeferred, int32_t nWidth, int32_t nHeight);
  void DrawForwardOpaque(SceneFrame& frame);
  void DrawTransparent(SceneFrame& frame);
  // One post-processing phase over the drawn world (scScenePasses_postproc.cpp):
  // 0 the solid stages, 1 the final ones.
  void RunPostProcess(SceneFrame& frame, int32_t nPhase);
  ScenePostProc* PreparePostProcess(SceneFrame& frame);
  void DrawOverlays(const SceneView& view, int32_t nWidth, int32_t nHeight, const Lights::LightFrame* pLights = nullptr);
  void PresentWorld(SceneFrame& frame, bool bDraw);
  // Water (scScenePasses_water.cpp): the mirrored view filled after the
  // main one, drawn before it; the refraction copy and the surface after
  // the main view's lists.
  void StartWater();
  // bGathered: the main view was gathered through the map, so the mirror is too.
  void BuildReflection(SceneFrame& frame, bool bGathered);
  void RenderReflection(SceneFrame& frame);
  void DrawReflectionPasses(SceneFrame& frame);
  void DrawWater(SceneFrame& frame);
  // The opaque world through the G-buffer, the light buffer and the
  // composition, then the forward rest (scScenePasses_lights.cpp).
  void DrawDeferredWorld(SceneFrame& frame, int32_t nType, int32_t nWidth, int32_t nHeight);
  Deferred::CloudState m_Clouds; // render thread
  int32_t m_nDeferredLogged = 0;  // the last type whose pass was logged
  void FindWater(Pelgin::Terrain* pTerrain);
  // The sun's shadow (scScenePasses_shadows.cpp): the cascades' views built
  // after the main view, the maps and the mask drawn once the opaque world
  // is in the scene depth. The shadow-map targets follow the settings at
  // each frame start.
  void BuildSunShadows(SceneFrame& frame);
  void UpdateShadowTargets();
  // Answers whether the mask holds this frame's shadow.
  bool DrawSunShadows(SceneFrame& frame);
  void LogSunShadows(int32_t nApplied);
  // Shadow-casting lights: each light shadow view of a frame gets its
  // casters queued after the lights are gathered; the per-light pass has
  // a view's map drawn into "point_shadowmap" right before its volume.
  void BuildLightShadows(SceneFrame& frame);
  // A shadow view's casters: every mirror its volume reaches (or only the
  // listed ones), queued under a queueing stamp of its own (uMark differs
  // per view).
  void QueueShadowCasters(SceneFrame& frame, CascadeView& cv, uint32_t uMark,
                          const std::vector<SceneObject*>* pOnly = nullptr);
  // One light shadow view's casters, behind the light's culler where it applies.
  void QueueLightViewCasters(SceneFrame& frame, const Lights::VisibleLight& e, const Lights::LightShadowView& lv,
                             CascadeView& cv, uint32_t uMark, std::vector<SceneObject*>& visible);
  // A light camera looking level (a point light's side faces, a spot
  // light) where the light's culler applies (LightOcclusion): the casters
  // it finds visible among the mirrors the view's volume reaches
  // (scScenePasses_gather.cpp). False when the game lock stays busy:
  // every mirror is offered then.
  bool CollectUnoccludedCasters(const Lights::LightShadowView& lv, float fRadius, uint32_t uFrame,
                                std::vector<SceneObject*>& out);
  // The planes the level faces of the light collected, for an up or down face.
  void AddCollectedLightPlanes(ClipVolume& volume) const;
  bool DrawLightShadow(SceneFrame& frame, int32_t nView, Deferred::LightShadowLookup& out);
  // Without the mask: the sun's one view into its map, published in the
  // block; m_SunDirect says how the sun light reads it (no map: unshadowed).
  bool DrawSingleSunView(SceneFrame& frame);
  void DrawTerrainShadowPatches(CascadeView& cv, int32_t nCull);
  SunMaskInputs SunInputs(SceneFrame& frame, SunShadowFrame& sun);
  Deferred::LightShadowLookup m_SunDirect; // render thread
  std::vector<std::unique_ptr<CascadeView>> m_LightCasters[2]; // per frame record, by light shadow view
  void ApplyGammaRamp();
  // The realm's terrain (scScenePasses_terrain.cpp). The terrain table's
  // renderer requests reach the scene while the passes exist.
  static void ConnectTerrainTable(bool bConnect);
  void UpdateTerrain(FrameRecord* pRecord);
  bool CollectTerrain(SceneFrame& frame, bool bGameLock);
  bool TerrainSceneIsCurrent() const;
  // The main view's opaque objects of queue list uList that write depth
  // (its depth occluders), then its ground in mode nMode, which does not
  // shade what they hide; with bTags the ground writes the clear stencil
  // tag where it is seen, over the tags the objects wrote.
  void DrawOccludersThenGround(SceneFrame& frame, int32_t nMode, uint32_t uList, bool bTags);
  // nMode 0 forward, 1 the G-buffer, 2 lit by the light buffer; the
  // mirrored view's ground is seen from its own camera.
  void DrawTerrainMode(SceneFrame& frame, int32_t nMode, bool bReflection = false);
  void DrawHorizonWater(SceneFrame& frame);
  void DrawGrass(SceneFrame& frame, bool bReflection = false);
  void PrintTerrainStatsOnce();
  void UpdateSceneCuller();
  // Any thread: the terrain's shader variants are dropped at the next frame start.
  static void RequestTerrainShaderClear();
  // The terrain's water over its wet patches, the sea past the borders and
  // the influence overlay, after the main view's lists.
  void DrawTerrainWater(SceneFrame& frame, const WaterDraw& draw, float fLevel);
  // The water plane the frame was built with, metres; 0 without water.
  float WaterLevelOf(const SceneFrame& frame) const;

  Engine& m_Engine;
  DeviceFrames& m_Frames;
  FrameRequests& m_Requests;
  BoxKit m_Kit;
  GameModelKit m_Models; // objects with render data draw their model, the others a box
  SceneFrame m_SceneFrames[2];
  std::unique_ptr<IRenderQueue> m_pQueues[2];
  FrameBuilder m_Builder;
  SceneCuller m_Culler;
  LightMirror m_Lights; // light objects met by the map visit
  Deferred::Targets m_DeferredTargets;
  std::unique_ptr<ShadowMap> m_pShadowMap; // render thread, made with the device
  SunCascades m_SunCascades;               // build thread
  CascadeSet m_SunSingle;                  // build thread: the sun's one view without the mask
  SunShadowFrame m_SunFrames[2];           // per frame record
  uint32_t m_uSunLogged = ~0u;             // the last sun-shadow line's inputs, render thread
  int32_t m_nBillboardCascadesLogged = 0;  // cascades the billboards last cast into, as logged
  RenderObjectUpdates m_Updates;
  FrameFinal m_Final;
  GammaRamp m_Gamma;
  std::unique_ptr<BoxStandIn> m_pGrounds[2]; // one per record: the render side draws one while the other is built
  // Build thread only.
  std::unordered_map<const Pelgin::GameObject*, std::unique_ptr<SceneObject>> m_Objects;
  // The code renderable (label, bar, area shape) made with each mirror; null for other classes.
  std::unordered_map<const Pelgin::GameObject*, ICodeRenderable*> m_CodeRenderables;
  std::vector<std::pair<uint32_t, SceneRenderObj*>> m_Released; // build number, render object
  uint32_t m_uBuilds = 0, m_uVisit = 0;
  float m_fGroundZ = 0.0f;
  Corvel::Vec3F m_GroundCentre{140.0f, 150.0f, 0.0f};
  float m_fGroundHalfSide = 200.0f; // metres
  Corvel::Point m_MapSize{0, 0, 0};
  uint32_t m_uCameraMs = 0; // wall clock of the last camera step; build thread
  bool m_bCameraStepped = false;
  // Whether the layout's current camera was placed when a build last held
  // the game lock (the scripts move it under that lock); build thread.
  bool m_bLayoutCameraPlaced = false;
  int32_t m_nDepthRT = -1; // the world's depth target, render thread
  int32_t m_nSoftDepthRT = -1; // its copy for soft particles, render thread
  int32_t m_nResolvedDepthRT = -1; // its resolved copy when multisampled, render thread
  // An anti-aliased deferred frame: the depth at the scene's sample count that
  // the forward passes after the composition draw over (the G-buffer's depth
  // copied in); -1 otherwise. Render thread.
  int32_t m_nSampledDepthRT = -1;
  int32_t m_nComposeRT = -1; // the plain colour target its composition draws into; render thread
  std::unique_ptr<ScenePostProc, ScenePostProcDeleter> m_pPostProc; // made on the first drawn world
  bool m_bPostPrepared = false; // the solid phase checked the stages this frame; render thread
  int32_t m_nRenderGameTime = 0; // ms, the game time of the frame being drawn, render thread
  std::unique_ptr<SceneWater, SceneWaterDeleter> m_pWater; // made with the device; null without one
  const FrameRecord* m_pPosedFrame = nullptr; // the last frame whose model poses were handed over; render thread
  // The render-object work lists' drain makes objects through the culler (scScenePasses_objects.cpp).
  struct ObjectMaker final : IRenderObjectMaker
  {
    explicit ObjectMaker(ScenePasses& passes) : m_Passes(passes) {}
    void Create(Pelgin::GameObject* pObject) override;
    void UpdateWorldMatrix(void* pRenderObject) override;
    ScenePasses& m_Passes;
  } m_ObjectMaker{*this};
  // Render thread, once per handed frame: flips the frame parity and drains the work lists.
  void HandOverObjectWork();
  // Build thread, under the game lock: the materials the models of the
  // objects streaming keeps at full size draw with, into the frame.
  void CopyForcedMaterials(SceneFrame& frame);
  // The spot handle of each game object drawn by a model; build thread, under the game lock.
  std::unordered_map<const Pelgin::GameObject*, Corvel::RCPtr<GameSpots>> m_Spots;
  void RegisterSpots(SceneObject& o, Pelgin::GameObject& object);
  std::atomic<bool> m_bDropRenderObjects{false}; // set by the render thread, taken by the next build
  std::thread::id m_RenderThread = std::this_thread::get_id(); // the passes are made on the render thread
  // The terrain drawn: swapped by the render thread's frame start; the
  // lock keeps the build's collection apart from the swap and the edits.
  struct TerrainDeleter
  {
    void operator()(TerrainScene* p) const;
  };
  std::unique_ptr<TerrainScene, TerrainDeleter> m_pTerrainScene;
  const Pelgin::Terrain* m_pTerrainSource = nullptr;
  int32_t m_nTerrainSerial = -1;
  int32_t m_nTerrainFrames = 0; // frame starts since the scene was made
  std::mutex m_TerrainLock;
  std::vector<TerrainPatchEntry> m_TerrainLists[2]; // per frame record
  // The mirrored view's own patches, per frame record: what the water can
  // show of the shores, seen from the mirrored camera.
  std::vector<TerrainPatchEntry> m_ReflectionLists[2];
  // The patches a view of the frame draws: the main view's or the mirror's.
  std::vector<TerrainPatchEntry>& PatchesOf(const SceneFrame& frame, bool bReflection);
  // Build thread, terrain lock held: the mirror's patches for its prepared view.
  void CollectReflectionTerrain(SceneFrame& frame, float fLevel);
  // The main view's objects through its terrain patches, the cell index and
  // its occlusion culler (scScenePasses_gather.cpp). False without a map or
  // a terrain: every mirror is queued then. Build thread, game lock held.
  struct Gathering;
  struct GatheringDeleter
  {
    void operator()(Gathering* p) const;
  };
  // Made with the passes and kept for their life: the render thread's debug
  // line reads it while the builder gathers.
  std::unique_ptr<Gathering, GatheringDeleter> m_pGathering;
  void MakeGathering();
  bool GatherMainView(SceneFrame& frame, bool bTerrain);
  // The mirrored view's objects through its own patches: only those
  // visible in reflections, behind the view's own occlusion culler.
  // Game lock held.
  void GatherReflectionView(SceneFrame& frame);
  // Queues what the last gathering found, the game lock let go; uMode is
  // the culler's mode of the view gathered.
  void QueueGathered(uint32_t uMode);
  // Render thread: the occlusion buffer's debug line ("vistra.DbgRenderOC").
  void DrawOcclusionDebug(SceneFrame& frame);
  // Volume-light bakes (scScenePasses_volumeLights.cpp): the face textures
  // at frame start; on the build thread the bake camera and an r x r main
  // view for the cell being baked; after a bake frame's world, its
  // reduction into the cell.
  void VolumeLightsFrameStart();
  bool PlaceVolumeLightBake(SceneFrame& frame, FrameBuildInputs& in);
  void VolumeLightBakeStep(SceneFrame& frame);
  // What a volume light shows while its faces are missing or being baked; null before the first frame start.
  vd3d::IDirect3DBaseTexture9* VolumeLightNeutral() const;
  std::unique_ptr<SceneVolumeLights, SceneVolumeLightsDeleter> m_pVolumeLights; // render thread
  // Billboards (scScenePasses_billboards.cpp), render thread: the buffers
  // made for each new terrain once the index loads, the patches the map's
  // changed box reaches rebuilt at frame start, and the quads drawn under
  // the main view's terrain patches after the ground.
  void UpdateBillboards();
  void RebuildBillboards(Pelgin::IMap& map, const int32_t lo[2], const int32_t hi[2]);
  void DrawBillboards(SceneFrame& frame, bool bReflection = false);
  // Shadow views (pass 2, facing the light) over the terrain patches the view casts from.
  bool HasShadowBillboards(const std::vector<TerrainPatchEntry>& patches) const;
  // Answers the patch draws made.
  int32_t DrawShadowBillboards(const std::vector<TerrainPatchEntry>& patches);
  Shader* BillboardShader(bool bEsm);
  // The atlases and switches; false when nothing can be drawn.
  bool BillboardDrawInputsFor(BillboardDrawInputs& in);
  std::unique_ptr<SceneBillboards, SceneBillboardsDeleter> m_pBillboards;
};

} // namespace Vistra
