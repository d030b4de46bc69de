// The world frame's build and render passes over the box stand-ins.
#include "Vistra/scene/scScenePasses.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "Corvel/core/crSystem.h"
#include "Vistra/frame/frLutTexture.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/landscape/trRoadRenderObj.h"
#include "Vistra/landscape/trRoadSystem.h"
#include "Vistra/overlay/ovCodeRenderables.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/scene/scParticleObj.h"
#include "Vistra/scene/scTrailObj.h"
#include "Vistra/scene/scVolumeLightHooks.h"
#include "Vistra/render/reDeviceFrames.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scObjShaderData.h"
#include "Vistra/scene/scCellCullerWorld.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

namespace {

// The fixed view until camera controllers place the views layout's camera:
// over the demo map's houses, looking north and down.
const Corvel::Vec3F kFixedTarget{140.0f, 150.0f, 0.0f};
const Corvel::Vec3F kFixedEyeOffset{0.0f, -60.0f, 45.0f};

} // namespace

ScenePasses::ScenePasses(Engine& engine, DeviceFrames& frames, FrameRequests& requests,
                         const MaterialRecord* pMaterial)
  : m_Engine(engine), m_Frames(frames), m_Requests(requests)
{
  vd3d::IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (pMaterial)
    m_Kit.Start(pDevice, *pMaterial);
  GetRoadResources().Start(pDevice, pMaterial);
  // The model shaders are made here, on the render thread; the builder only looks them up.
  if (pDevice)
    m_Models.Start();
  for (int i = 0; i < 2; ++i) {
    if (pDevice)
      m_pQueues[i].reset(CreateRenderQueue(pDevice));
    m_SceneFrames[i].mainView.pQueue = m_pQueues[i].get();
    m_SceneFrames[i].mainView.nSlot = i;
    if (m_Kit.IsReady())
      m_pGrounds[i] = std::make_unique<BoxStandIn>(m_Kit);
  }
  MakeGathering();
  Camera& fixed = FixedCamera();
  fixed.m_Transform.LookAt(kFixedTarget, Corvel::Vec3Add(kFixedTarget, kFixedEyeOffset), {0.0f, 0.0f, 1.0f});
  fixed.UpdateMatrices();
  m_Culler.pUpdates = &m_Updates;
  m_Culler.maker.make = [this](SceneObject& o) -> SceneRenderObj* {
    if (o.uKind == 2)
      return ParticleSceneObj::Create(o);
    if (o.uKind == Pelgin::rkTrail)
      return TrailSceneObj::Create(o);
    if (o.uKind == Pelgin::rkRoad) {
      std::lock_guard<std::recursive_mutex> roads(GetRoadLock());
      RoadSystem* pRoads = GetCurrentRoadSystem();
      auto* pRoad = const_cast<Pelgin::GameObject*>(static_cast<const Pelgin::GameObject*>(o.pSource));
      // A road deleted since the visit (by the editor, or with its world) is
      // no longer in the road system, and its object may be freed: it is
      // looked for there before it is read.
      return pRoads && pRoads->HasRoad(pRoad) && pRoad->m_handle && !pRoad->IsDone() ? pRoads->CreateRenderObject(pRoad)
                                                                                    : nullptr;
    }
    if (GameRenderObj* p = m_Models.Make(o, m_Builder.GetCameraPos())) {
      // The collector owns the model from here on (see the README).
      p->pOwner = &o;
      p->RegisterWith(m_Models.pCollector, m_Engine.GetFrameNumber());
      // The object's spot handle moves to the new model at once: a map visit
      // skipped for a busy game lock must not leave it without one.
      auto spots = m_Spots.find(static_cast<const Pelgin::GameObject*>(o.pSource));
      if (spots != m_Spots.end())
        p->SetSpots(spots->second.Get());
      return p;
    }
    return m_Kit.IsReady() ? new BoxStandIn(m_Kit) : nullptr;
  };
  // A model that let itself go for a level change may still be drawn by the render side.
  m_Models.retire = [this](SceneRenderObj* p) { LetGo(p); };
  m_Models.pCollector = &engine.GetRenderObjGC();
  // Ops of water, volume and terrain-blended materials take their object's parameters.
  SetObjectLightingUpload(&UploadObjShaderParams);
  m_Final.pHold = &engine.GetFrameHold();
  m_Final.pacer.now = [] { return Corvel::GetTimeMs(); };
  m_Final.pacer.sleep = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  ConnectTerrainTable(true);
  StartWater();
}

ScenePasses::~ScenePasses()
{
  // The baked faces live with the device, as the chain does.
  GetVolumeLightHooks().Release();
  m_pVolumeLights.reset();
  m_pBillboards.reset();
  ConnectTerrainTable(false);
  SetObjectLightingUpload(nullptr);
  DestroySceneCuller();
  m_Objects.clear();
  for (auto& [pSource, pRenderable] : m_CodeRenderables)
    DestroyCodeRenderable(pRenderable);
  m_CodeRenderables.clear();
  for (auto& released : m_Released)
    released.second->Release();
  m_Released.clear();
  m_Kit.Stop();
  GetRoadResources().Stop();
  ReleaseSunMaskShaders();
  Shader::GetFrameTextures().pWhitebuffer = nullptr;
  m_pShadowMap.reset();
}

SceneFrame& ScenePasses::SceneOf(FrameRecord& record)
{
  return m_SceneFrames[&record == m_Engine.GetFrameRecord(1) ? 1 : 0];
}

void ScenePasses::BuildViews(FrameRecord& record)
{
  SceneFrame& frame = SceneOf(record);
  std::unique_lock<std::recursive_mutex> game = TakeGameLock();
  if (game.owns_lock())
    StepCameras();
  FrameBuildInputs in;
  Pelgin::ViewsLayout* pViews = m_Engine.GetViews();
  // The camera controllers place the layout's cameras; until
  // they do, an unplaced layout camera is replaced by the fixed one. A build
  // without the game lock goes by what the last one with it found.
  if (game.owns_lock())
    m_bLayoutCameraPlaced = pViews && !std::isnan(pViews->GetCamera(-1).m_Transform.position.x);
  if (pViews && m_bLayoutCameraPlaced)
    in.pViews = pViews;
  in.bGameLock = game.owns_lock();
  m_Engine.GetResolution(in.nMainWidth, in.nMainHeight);
  in.uFrameNumber = m_Engine.GetFrameNumber();
  in.nGameTime = record.nGameTime;
  in.nRealTime = int32_t(m_Engine.GetRealTime() * 1000.0f);
  in.nMapWidth = m_MapSize.x;
  in.nMapHeight = m_MapSize.y;
  in.pLut = &m_Engine.GetLut();
  // A volume-light bake views its cell through the fixed camera for this build.
  const Camera fixed = FixedCamera();
  const bool bBake = PlaceVolumeLightBake(frame, in);
  m_Builder.Build(frame, in);
  if (bBake)
    FixedCamera() = fixed;
  frame.mainView.pQueue = m_pQueues[&frame - m_SceneFrames].get();
  frame.mainView.uFrameNumber = in.uFrameNumber;
}

} // namespace Vistra
