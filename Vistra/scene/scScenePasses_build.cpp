// The build side of the world frame: the map visit, the object mirrors and the culling into the main view.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/game/gameClock.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geLookat.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/core/crTerminal.h"
#include "Corvel/os/osWindow.h"
#include "Vistra/camera/camController.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/granny/grnAnimState.h"
#include "Vistra/overlay/ovPicking.h"
#include "Vistra/overlay/ovCodeRenderables.h"
#include "Vistra/overlay/ovPreciseSelection.h"
#include "Vistra/particles/parHandOver.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/scene/scObjectWorld.h"
#include "Vistra/scene/scOrientModes.h"
#include "Vistra/scene/scParticleObj.h"
#include "Vistra/scene/scTrailObj.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

namespace {

constexpr uint32_t kReleaseDelay = 2; // builds before a dropped render object is freed
constexpr int kLockTries = 20; // 1 ms each: a busy script tick leaves the last visit in place
constexpr uint32_t kWaterVisits = 32; // visits between two looks for the map's lake

class ObjectVisit final : public Pelgin::IMapEnum
{
public:
  explicit ObjectVisit(std::function<void(const Pelgin::GameObject&)> fn) : m_Fn(std::move(fn)) {}
  int32_t Visit(Pelgin::GameObject* p) override
  {
    m_Fn(*p);
    return kContinue;
  }
  uint32_t GetRequiredFlags() override { return 0; }

private:
  std::function<void(const Pelgin::GameObject&)> m_Fn;
};

Corvel::Vec3F ToMetres(const Corvel::Point& p)
{
  return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f};
}

// Classes that lie on the terrain or face the camera turn the world matrix's
// rows after placement; its scale stays.
void ApplyClassOrientMode(SceneObject& o, const Pelgin::GameObject& object, const Camera& camera)
{
  if (!(object.GetGameFlags() & Pelgin::gofSpecialOrientMode) || !object.m_pClass)
    return;
  const OrientMode mode = OrientModeFromName(object.m_pClass->m_OrientMode.c_str());
  if (mode == OrientMode::kNone || std::isnan(camera.m_Transform.position.x))
    return;
  ObjectTransform block;
  float* rows[3] = {block.X, block.Y, block.Z};
  const float fScale = Corvel::Vec3Length({o.world.m[0][0], o.world.m[0][1], o.world.m[0][2]});
  const float fInv = fScale > 1e-6f ? 1.0f / fScale : 1.0f;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      rows[r][c] = o.world.m[r][c] * fInv;
  for (int c = 0; c < 3; ++c)
    block.T[c] = o.world.m[3][c];
  OrientInputs in;
  in.eye = camera.m_Transform.position;
  in.viewDir = camera.m_Transform.forward;
  if (const Pelgin::Terrain* pTerrain = Pelgin::GetTerrain()) {
    in.nTerrainWidth = pTerrain->m_nMapWidth;
    in.nTerrainHeight = pTerrain->m_nMapHeight;
    in.terrainNormal = [pTerrain](int32_t x, int32_t y) { return pTerrain->GetNormal({x, y, Corvel::InvalidZ}); };
  }
  ApplyOrientMode(mode, block, in);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      o.world.m[r][c] = rows[r][c] * fScale;
}

} // namespace

bool ScenePasses::VisitMap()
{
  std::unique_lock<std::recursive_mutex> game(Pelgin::g_GameLock, std::defer_lock);
  for (int i = 0; i < kLockTries && !game.try_lock(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!game.owns_lock())
    return false;
  ++m_uVisit;
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  Pelgin::IMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
  if (pMap)
    FrameMap(*pMap, pRealm->GetTerrain());
  // Loads and edits change the water under the same map size.
  if (pMap && m_uVisit % kWaterVisits == 0)
    FindWater(pRealm->GetTerrain());
  if (pMap) {
    ObjectVisit visit([this](const Pelgin::GameObject& object) { Mirror(object); });
    pMap->EnumAllObjects(visit);
  }
  return true;
}

// The fixed camera looks over the whole map from its south side, and the
// ground slab covers the map at the terrain's height in its middle.
void ScenePasses::FrameMap(Pelgin::IMap& map, Pelgin::Terrain* pTerrain)
{
  Corvel::Point size = map.GetSize();
  if (size.x == m_MapSize.x && size.y == m_MapSize.y)
    return;
  m_MapSize = size;
  Corvel::Point middle{size.x / 2, size.y / 2, 0};
  m_fGroundZ = pTerrain ? float(pTerrain->GetHeight(middle)) * 0.01f : 0.0f;
  FindWater(pTerrain);
  m_GroundCentre = {float(middle.x) * 0.01f, float(middle.y) * 0.01f, m_fGroundZ};
  m_fGroundHalfSide = float(std::max(size.x, size.y)) * 0.01f * 0.75f;
  float fSide = float(std::max(size.x, size.y)) * 0.01f;
  Camera& camera = FixedCamera();
  camera.m_Transform.LookAt(m_GroundCentre, Corvel::Vec3Add(m_GroundCentre, {0.0f, -0.8f * fSide, 0.55f * fSide}),
                            {0.0f, 0.0f, 1.0f});
  camera.m_fFarZ = std::max(camera.m_fFarZ, 3.0f * fSide);
  camera.UpdateMatrices();
}

// While no controller drives the current view, the map's overview camera
// stands in for it, transform included (the layout copies the transform
// into the camera each step), so that the scripts' camera conversions
// (GameToScreen) see what the frame shows. Game lock held.
void ScenePasses::PlaceLayoutCamera(Pelgin::ViewsLayout& views)
{
  if (m_MapSize.x <= 0 || views.GetControllerKind(-1) != 0)
    return;
  Camera& camera = views.GetCamera(-1);
  Camera fixed = FixedCamera();
  fixed.m_fAspect = camera.m_fAspect;
  fixed.SetHorizontalFov(camera.m_fFovX);
  fixed.m_fFarZ = camera.m_fFarZ;
  fixed.UpdateMatrices();
  camera = fixed;
  views.GetView(-1).transform = camera.m_Transform;
}

// Holds the game lock the scripts' camera calls run under while the build
// steps the cameras and sets up the view's camera; a busy script tick
// leaves the cameras unstepped for this build.
std::unique_lock<std::recursive_mutex> ScenePasses::TakeGameLock()
{
  std::unique_lock<std::recursive_mutex> game(Pelgin::g_GameLock, std::defer_lock);
  for (int i = 0; i < kLockTries && !game.try_lock(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return game;
}

// The build thread's tick steps the camera controllers before the frame is
// built. Game lock held.
void ScenePasses::StepCameras()
{
  Pelgin::ViewsLayout* pViews = m_Engine.GetViews();
  if (!pViews)
    return;
  // The wall clock: the engine's own clock is not stepped per build.
  uint32_t uNow = Corvel::GetTimeMs();
  float fDt = m_bCameraStepped ? std::min(float(uNow - m_uCameraMs) * 0.001f, 1.0f) : 0.0f;
  m_uCameraMs = uNow;
  m_bCameraStepped = true;
  pViews->UpdateCameras(fDt, false);
  PlaceLayoutCamera(*pViews);
  UpdateCursorPoints(*pViews);
}

// The terrain points under the mouse and the screen's centre, while a
// strategy or max camera drives the current view. The client area is the
// window's, or the back buffer's without a window (headless runs).
void ScenePasses::UpdateCursorPoints(Pelgin::ViewsLayout& views)
{
  int nKind = views.GetControllerKind(-1);
  if (nKind != kRtsCamKind && nKind != kMaxCamKind)
    return;
  Corvel::OS::Window::Rect client;
  int32_t nWidth = 0, nHeight = 0;
  if (Corvel::OS::Window::GetClientRect(client) && client.Width() > 0 && client.Height() > 0) {
    nWidth = client.Width();
    nHeight = client.Height();
  } else {
    client = {};
    m_Engine.GetResolution(nWidth, nHeight);
  }
  if (nWidth <= 0 || nHeight <= 0)
    return;
  // The terminal's record is in client pixels and follows SetMousePos even
  // without a display.
  const Corvel::Point mouse = Corvel::Terminal::GetMousePos();
  UpdateTerrainCursor(views.GetTerrainCursor(), views.GetCamera(-1), !Corvel::OS::Window::IsMinimized(), mouse.x,
                      mouse.y, nWidth, nHeight);
}

namespace {

// The base channel of an object without its own extension record plays its state.
void CopyChannels(SceneObject& o, const Pelgin::GameObject& object)
{
  for (int32_t c = 0; c < int32_t(o.channels.size()); ++c) {
    const Pelgin::AnimState* p = object.GetAnimChannel(c);
    o.channels[size_t(c)] = p ? *p : Pelgin::AnimState();
  }
  o.channels[0].state = int16_t(object.GetChannelState(0));
  o.nAnimSpeed = object.OwnsEx() ? object.Ex().m_animSpeedModifier : 100;
}

// The look-at turn a game record asks for: about its up axis first, then
// about up x forward, with the record's two limit pairs.
BoneController LookAtDesc(const Pelgin::LookatTarget& r, int32_t nStartTime)
{
  BoneController d;
  d.bLookAt = true;
  d.nStartTime = nStartTime;
  d.nBlendLength = std::max(r.m_blendTime, 0);
  std::copy(r.m_point, r.m_point + 3, d.fPoint);
  d.hTarget = r.m_hTarget;
  d.nTargetSpot = r.m_targetSpot;
  std::copy(r.m_up, r.m_up + 3, d.fAxis1);
  d.fAxis2[0] = r.m_up[1] * r.m_forward[2] - r.m_up[2] * r.m_forward[1];
  d.fAxis2[1] = r.m_up[2] * r.m_forward[0] - r.m_up[0] * r.m_forward[2];
  d.fAxis2[2] = r.m_up[0] * r.m_forward[1] - r.m_up[1] * r.m_forward[0];
  std::copy(r.m_limits, r.m_limits + 2, d.fRange1);
  std::copy(r.m_limits + 2, r.m_limits + 4, d.fRange2);
  return d;
}

// The object's look-at records as its model takes them, under the look-at
// lock: records marked for removal go for good here, a changed record gets
// a new serial (its blend starts at its own start time, or now), and an
// object target's point is read now, under the game lock. A target going
// away drops its record from the copy, so that the bone turns back.
void CopyLookAts(SceneObject& o, Pelgin::GameObject& object)
{
  auto* pData = object.OwnsEx() ? dynamic_cast<Pelgin::LookatData*>(object.Ex().m_pLookatData) : nullptr;
  if (!pData) {
    o.lookAts.clear();
    return;
  }
  LookAtRecords next;
  std::lock_guard<std::recursive_mutex> lock(Pelgin::g_LookatLock);
  pData->RemoveFlagged();
  for (Pelgin::LookatTarget& r : pData->m_records) {
    auto old =
        std::find_if(o.lookAts.begin(), o.lookAts.end(), [&](const LookAtRecord& a) { return a.bone == r.m_name; });
    LookAtRecord rec;
    rec.bone = r.m_name;
    if (r.m_changed || old == o.lookAts.end()) {
      rec.uSerial = ++o.uLookAtSerial;
      rec.desc = LookAtDesc(r, r.m_startTime >= 0 ? r.m_startTime : o.nTime);
      r.m_changed = 0;
    } else {
      rec.uSerial = old->uSerial;
      rec.desc = LookAtDesc(r, old->desc.nStartTime);
    }
    float point[3];
    const LookAtAim eAim = ResolveLookAtPoint(rec.desc, point);
    if (eAim == LookAtAim::kRelease)
      continue;
    rec.desc.bHold = eAim == LookAtAim::kKeep;
    if (eAim == LookAtAim::kPoint)
      std::copy(point, point + 3, rec.desc.fPoint);
    rec.desc.hTarget = 0;
    next.push_back(rec);
  }
  o.lookAts = std::move(next);
}

// The draw class of an object: the class's "vis_order" when it names one
// of the eight classes the ops' words can carry; the object has no class
// of its own to fall back on, so any other value draws in class 0.
uint32_t RenderClassOf(const Pelgin::GameObject& object)
{
  const int32_t n = object.m_pClass ? object.m_pClass->m_nVisOrder : -1;
  return n >= 0 && n <= 7 ? uint32_t(n) : 0;
}

} // namespace

SceneObject& ScenePasses::Mirror(const Pelgin::GameObject& object)
{
  std::unique_ptr<SceneObject>& p = m_Objects[&object];
  // A game object deleted between two visits may leave its memory to a new
  // one (a loaded game's objects take the blocks the old ones freed): the
  // mirror then stands for another object, which gets a render object and
  // overlay of its own.
  const bool bNewObject = !p || p->uHandle != object.m_handle;
  if (p && bNewObject)
    ForgetMirrored(&object, *p);
  if (!p)
    p = std::make_unique<SceneObject>();
  // Under the game lock: the object's class decides whether it draws an overlay.
  if (bNewObject)
    m_CodeRenderables[&object] = CreateCodeRenderable(const_cast<Pelgin::GameObject*>(&object));
  Sync(*p, object);
  p->uSeen = m_uVisit;
  return *p;
}

void ScenePasses::Sync(SceneObject& o, const Pelgin::GameObject& object)
{
  auto& g = const_cast<Pelgin::GameObject&>(object); // the height cache; the game lock is held
  o.uKind = object.m_renderKind;
  o.uGameFlags = object.GetGameFlags();
  o.uEnumFlags = object.GetEnumFlags();
  o.uClassFlags = object.m_pClass ? object.m_pClass->m_uClassFlags : 0;
  o.nClassTexFrames = object.m_pClass ? object.m_pClass->m_nTexScrollTime : 0;
  o.uRenderClass = RenderClassOf(object);
  o.className = object.m_pClass ? object.m_pClass->m_Name : Corvel::StrID();
  o.nHeight = object.GetHeight();
  if (Pelgin::IGameClock* pClock = Pelgin::g_pGameClock.load(std::memory_order_acquire))
    o.uRealTime = uint32_t(pClock->GetRealTime());
  o.uFadeDistances = object.m_fadeDistances;
  o.uBaseOpacity = uint8_t(object.m_colorModifier >> 24);
  o.uViewOpacity[0] = object.m_viewOpacity[0];
  o.uViewOpacity[1] = object.m_viewOpacity[1];
  o.bDefaultEx = !object.OwnsEx();
  o.nAnimatedOpacity = object.GetOpacityAt(object.GetTime());
  o.uColor = object.GetColorModifier(object.GetTime()) & 0xFFFFFF;
  o.nScale = object.m_scale;
  o.nEffectiveScale = object.Ex().m_WorldScalePercent;
  o.pos = {object.m_pos.x, object.m_pos.y, g.GetPosZ()};
  o.nGroundZ = Corvel::InvalidZ;
  o.nAngle = object.m_angle;
  o.axis = {float(object.m_axis[0]) / 4096.0f, float(object.m_axis[1]) / 4096.0f, float(object.m_axis[2]) / 4096.0f};
  Pelgin::Entity* pEntity = object.GetEntity();
  o.bHasEntity = pEntity != nullptr;
  o.bHasState = o.bHasRenderData = pEntity && pEntity->GetState(object.m_state) != nullptr;
  if (o.bHasState) {
    Corvel::Point min, max, centre;
    int32_t nRadius = 0;
    pEntity->GetStateBBox(object.m_state, min, max);
    pEntity->GetStateBSphere(object.m_state, centre, nRadius);
    bool bEmpty = min.x >= max.x || min.y >= max.y || min.z >= max.z;
    o.boxMin = bEmpty ? Corvel::Vec3F{-0.5f, -0.5f, 0.0f} : ToMetres(min);
    o.boxMax = bEmpty ? Corvel::Vec3F{0.5f, 0.5f, 1.0f} : ToMetres(max);
    o.fEntityRadius = nRadius > 0 ? float(nRadius) * 0.01f : 1.0f;
  }
  // Only a parent met earlier in this visit is linked: a dropped mirror is never pointed at.
  const Pelgin::GameObject* pParent = object.Ex().m_pParent;
  {
    std::lock_guard<std::recursive_mutex> attach(Pelgin::g_AttachLock);
    o.bHasAttaches = object.OwnsEx() && !object.Ex().m_attaches.empty();
  }
  auto parent = pParent ? m_Objects.find(pParent) : m_Objects.end();
  o.pParent = parent != m_Objects.end() && parent->second->uSeen == m_uVisit ? parent->second.get() : nullptr;
  o.pSource = &object;
  o.uHandle = object.m_handle;
  o.bEmittersStopped = o.uKind == 2 && object.AreEmittersStopped();
  o.pEntity = pEntity;
  o.nState = object.m_state;
  o.nTime = object.GetTime();
  o.visualPos = object.GetVisualTransform(o.nTime, false);
  // A position on the ground carries no height: the ground's, as the boxes have it.
  if (!o.visualPos.HasZ())
    o.visualPos.z = o.pos.z;
  o.nVisualAngle = object.GetVisualAngle(o.nTime);
  CopyChannels(o, object);
  CopyLookAts(o, g);
  o.world = GetObjectWorldMatrix(object, true);
  ApplyClassOrientMode(o, object, m_Builder.GetCullCamera());
  // A carrier is drawn once the particle manager knows its system.
  o.bParticleHandle = o.uKind == 2 && !ParticleSystemOf(o).IsEmpty();
  o.bParticleAccepted = o.bParticleHandle && Particles::GetManager() &&
                        Particles::GetManager()->HasSystem(ParticleSystemOf(o));
  if (auto* pParticles = dynamic_cast<ParticleSceneObj*>(o.pRenderObj.load()))
    pParticles->RefreshValues(object);
  if (auto* pTrail = dynamic_cast<TrailSceneObj*>(o.pRenderObj.load()))
    pTrail->Refresh(object);
  // A model made for another entity state is let go; the culler makes the new one.
  auto* pModel = dynamic_cast<GameRenderObj*>(o.pRenderObj.load());
  if (pModel && !pModel->Follows(o.pEntity, o.nState)) {
    SceneRenderObj* pExpected = pModel;
    if (o.pRenderObj.compare_exchange_strong(pExpected, nullptr))
      LetGo(pModel);
  }
  RegisterSpots(o, g);
  if (o.uKind == Pelgin::rkLight)
    m_Lights.Sync(g, o);
}

void ScenePasses::DropUnseen()
{
  for (auto it = m_Objects.begin(); it != m_Objects.end();) {
    if (it->second->uSeen == m_uVisit) {
      ++it;
      continue;
    }
    ForgetMirrored(it->first, *it->second);
    it = m_Objects.erase(it);
  }
}

void ScenePasses::ForgetMirrored(const Pelgin::GameObject* pKey, SceneObject& o)
{
  // First out of the render thread's wait list (which waits for the render
  // thread to finish serving it), so that no render object is made for it
  // after the one it holds is let go below.
  m_Updates.Remove(&o);
  // The render side may still draw it in the frame it holds.
  if (SceneRenderObj* p = o.pRenderObj.exchange(nullptr))
    LetGo(p);
  m_Spots.erase(pKey);
  m_Lights.Drop(pKey);
  auto cr = m_CodeRenderables.find(pKey);
  if (cr != m_CodeRenderables.end()) {
    DestroyCodeRenderable(cr->second);
    m_CodeRenderables.erase(cr);
  }
}

void ScenePasses::LetGo(SceneRenderObj* p)
{
  auto* pModel = dynamic_cast<GameRenderObj*>(p);
  if (pModel && pModel->IsRegistered())
    pModel->Release();
  else
    m_Released.emplace_back(m_uBuilds, p);
}

void ScenePasses::FreeReleased()
{
  auto keep = m_Released.begin();
  for (auto& released : m_Released) {
    if (m_uBuilds - released.first >= kReleaseDelay)
      released.second->Release();
    else
      *keep++ = released;
  }
  m_Released.erase(keep, m_Released.end());
}

void ScenePasses::QueueGround(SceneFrame& frame)
{
  BoxStandIn* pGround = m_pGrounds[&frame - m_SceneFrames].get();
  if (!pGround)
    return;
  const float s = m_fGroundHalfSide;
  const Corvel::Vec3F h[3] = {{s, 0.0f, 0.0f}, {0.0f, s, 0.0f}, {0.0f, 0.0f, 0.05f}};
  // A thin slab whose top is the terrain's height: the landscape's one quad.
  pGround->Place({m_GroundCentre.x, m_GroundCentre.y, m_fGroundZ - 0.05f}, h);
  pGround->PrepareFrame(m_Builder.GetCameraPos());
  pGround->QueueOps(frame.mainView, 0, 1.0f, frame.nViewIndex);
}

void ScenePasses::BuildScene(FrameRecord& record)
{
  SceneFrame& frame = SceneOf(record);
  SceneView& view = frame.mainView;
  // A record built without a view shows no cascades of an earlier build,
  // nor the materials it copied.
  m_SunFrames[&frame - m_SceneFrames].nPrepared = 0;
  frame.forcedMaterials.clear();
  if (!view.bPrepared)
    return;
  ++m_uBuilds;
  TakeDroppedRenderObjects();
  // Under deferred lighting the queue sorts ops into its G-buffer and lit lists.
  if (view.pQueue)
    view.pQueue->SetDeferredSplit(GetActiveDeferredType() != 0);
  view.bCollecting = true;
  m_Culler.BeginView(view, frame.nViewIndex, m_Engine.GetFrameMark());
  m_Culler.fMinScreenSizeForOBB = m_Builder.GetMinScreenSizeForOBB();
  m_Culler.fGameTime = float(record.nGameTime) * 0.001f;
  m_Culler.fRealTime = m_Engine.GetRealTime();
  m_Culler.water = WaterLevel{};
  m_Culler.maker.uPresentCount = m_Engine.GetPresentCount();
  m_Culler.maker.pActiveCamera = &m_Builder.GetCullCamera();
  m_Culler.maker.pMainVolume = &view.cullVolume;
  m_Culler.pLights = &m_Lights.Seen();
  // The visit and the gathering share one hold of the game lock: the render
  // side rebuilds the cell index under it, never during a query. Queueing
  // (which makes render objects) runs after it, as before.
  std::unique_lock<std::recursive_mutex> game = TakeGameLock();
  if (game.owns_lock() && VisitMap()) {
    DropUnseen();
    CopyForcedMaterials(frame);
  }
  const bool bTerrain = CollectTerrain(frame, game.owns_lock());
  if (!bTerrain)
    QueueGround(frame);
  const bool bGathered = game.owns_lock() && GatherMainView(frame, bTerrain);
  if (game.owns_lock())
    game.unlock();
  if (bGathered) {
    QueueGathered(SceneCuller::kSelection);
  } else {
    // Without a map's terrain (or with the lock busy) every mirror is offered.
    for (auto& [pSource, pObject] : m_Objects) {
      int32_t nStart, nEnd;
      SceneObject::UnpackFade(pObject->uFadeDistances, nStart, nEnd);
      m_Culler.CullAndQueue(*pObject, 0, nStart, nEnd, SceneCuller::kSelection, 0);
    }
  }
  // The particle systems the visit met build their vertices and queue their
  // ops, sorted and placed by this view's camera.
  Particles::SubmitPending(0, 1, view.view, view.cameraPos, view.nSlot);
  // The candidates met while filling this frame become the table the
  // read-back under the mouse consults.
  PreciseSelection::Instance().SwapTables();
  // The lights the culling met become the frame's visible lights.
  m_Lights.EndBuild(frame.lights, view, record.nGameTime, int32_t(m_Engine.GetRealTime() * 1000.0f));
  view.bCollecting = false;
  view.bCollected = true;
  BuildReflection(frame, bGathered);
  BuildSunShadows(frame);
  BuildLightShadows(frame);
  FreeReleased();
}

} // namespace Vistra
