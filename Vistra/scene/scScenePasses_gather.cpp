// The main view's objects gathered the way the full renderer does it: the
// map is asked for what stands on each terrain patch the view sees, the
// cell index adds its static objects, and the view's occlusion culler
// drops what hides behind walls, buildings and hills before the rest is
// queued. Everything here runs on the build thread under the game lock,
// which the render side's cell-index rebuild also holds, so the index's
// queries never overlap its rebuilds.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crStats.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/scene/scCellCullerWorld.h"
#include "Vistra/scene/scOcclusionCuller.h"
#include "Vistra/scene/scGatherWorld.h"
#include "Vistra/scene/scIndoorOcclusion.h"
#include "Vistra/scene/scLightOcclusion.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/shader/reGr.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;

namespace {

// The last gathering's figures, for the renderer's script functions.
std::atomic<int32_t> s_nGathered{0}, s_nQueued{0}, s_nOccluded{0};

void RecordGatherCounts(uint32_t uHanded, uint32_t uQueued, const OcclusionCuller* pCuller)
{
  int32_t nOccluded = 0;
  if (auto* p = dynamic_cast<const OutdoorOcclusionCuller*>(pCuller))
    nOccluded = p->IsActive() ? p->m_nOccluded : 0;
  else if (auto* q = dynamic_cast<const IndoorOcclusionCuller*>(pCuller))
    nOccluded = q->m_nOccluded;
  s_nGathered.store(int32_t(uHanded), std::memory_order_relaxed);
  s_nQueued.store(int32_t(uQueued), std::memory_order_relaxed);
  s_nOccluded.store(nOccluded, std::memory_order_relaxed);
}

// The culler's buffer as a line over the screen (x and y from -1 to 1):
// the outdoor horizon where its height changes, the indoor wall depths
// from the bottom (near) to the top (far).
void DescribeOcclusionDebug(const OcclusionCuller& culler, std::vector<Corvel::Vec3F>& line)
{
  if (auto* p = dynamic_cast<const OutdoorOcclusionCuller*>(&culler)) {
    const std::vector<int32_t>& c = p->Horizon().Columns();
    const float n = float(c.size());
    for (size_t i = 0; i < c.size(); ++i)
      if (i == 0 || i + 1 == c.size() || c[i] != c[i - 1])
        line.push_back({2.0f * float(i) / n - 1.0f, float(c[i]) * 0.0001f, 0.0f});
  } else if (auto* q = dynamic_cast<const IndoorOcclusionCuller*>(&culler)) {
    const OcclusionDepthColumns& c = q->Columns();
    const float fFar = std::max(c.fFar, 0.001f);
    for (int32_t i = 0; i < c.n; ++i)
      line.push_back({2.0f * float(i) / float(c.n) - 1.0f, 2.0f * std::min(c.depth[size_t(i)] / fFar, 1.0f) - 1.0f,
                      0.0f});
  }
}

// The main view's last occlusion line among the renderer's statistics
// (order 501); the build thread writes it, the statistics text reads it.
class OcclusionStats final : public Corvel::StatsSender
{
public:
  OcclusionStats() : Corvel::StatsSender(501) {}
  void Set(const OcclusionCuller* pCuller)
  {
    char text[160] = "";
    if (auto* p = dynamic_cast<const OutdoorOcclusionCuller*>(pCuller))
      p->FormatStats(text, sizeof(text));
    else if (auto* q = dynamic_cast<const IndoorOcclusionCuller*>(pCuller))
      q->FormatStats(text, sizeof(text));
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Text = text;
  }
  uint32_t PrintStats(float, uint32_t, int32_t, char* pBuffer, uint32_t uSize) override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    return FormatStats(pBuffer, uSize, "%s", m_Text.c_str());
  }

private:
  std::mutex m_Lock;
  std::string m_Text;
};

} // namespace

void GetSceneGatherCounts(int32_t& nGathered, int32_t& nQueued, int32_t& nOccluded)
{
  nGathered = s_nGathered.load(std::memory_order_relaxed);
  nQueued = s_nQueued.load(std::memory_order_relaxed);
  nOccluded = s_nOccluded.load(std::memory_order_relaxed);
}

struct ScenePasses::Gathering final : SceneGatherWorld
{
  explicit Gathering(ScenePasses& p) : passes(p) {}

  SceneObject* Find(const Pelgin::GameObject* pObject) override
  {
    auto it = passes.m_Objects.find(pObject);
    return it == passes.m_Objects.end() ? nullptr : it->second.get();
  }
  // What passed is queued after the game lock is let go, as the other
  // mirrors are: making render objects must not hold up a script tick.
  bool QueueMirror(SceneObject& o, uint32_t uCullFlag, int32_t nStart, int32_t nEnd, uint32_t uRequired) override
  {
    pending.push_back({&o, uCullFlag, nStart, nEnd, uRequired});
    return true;
  }
  struct Pending
  {
    SceneObject* pObject;
    uint32_t uCullFlag;
    int32_t nStart, nEnd;
    uint32_t uRequired;
  };
  std::vector<Pending> pending;
  const OcclusionCuller* pLastCuller = nullptr;

  // Offers the culler every mirror whose object is still in the world and
  // whose sphere the volume reaches (a mirror without one is offered too).
  void FeedMirrors(OcclusionCuller& culler, const ClipVolume& volume)
  {
    Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
    scratch.clear();
    for (auto& [pKey, pMirror] : passes.m_Objects) {
      Pelgin::GameObject* p = pHandles && pMirror->uHandle ? pHandles->Resolve(pMirror->uHandle) : nullptr;
      if (!p || p != pKey || (p->GetGameFlags() & Pelgin::gofWaitingGC))
        continue;
      const SceneRenderObj* r = pMirror->pRenderObj.load(std::memory_order_acquire);
      if (r && r->fRadius > 0.0f && volume.TestSphere(r->centre, r->fRadius) == ClipVolume::Outside)
        continue;
      Fill(p, scratch);
    }
    for (const GatherObject& o : scratch)
      culler.AddObject(o);
  }
  std::vector<GatherObject> scratch;

  ScenePasses& passes;
  ViewGatherer gatherer;
  std::unique_ptr<OcclusionCuller> pOcclusion[2];   // one per frame record's main view
  std::unique_ptr<OcclusionCuller> pReflection[2];  // and one per record's mirrored view
  LightOcclusion light;                             // the light cameras' culler
  ClipVolume working, reduced;
  OcclusionSetup setup;
  // The outdoor horizon as a line over the screen, per frame record, for "vistra.DbgRenderOC".
  std::vector<Corvel::Vec3F> debugLine[2];
  OcclusionStats stats;
};

void ScenePasses::GatheringDeleter::operator()(Gathering* p) const { delete p; }

void ScenePasses::MakeGathering() { m_pGathering.reset(new Gathering(*this)); }

// Build thread, game lock held, the view's patches collected. False when
// there is no realm map or no terrain: the caller queues every mirror then.
bool ScenePasses::GatherMainView(SceneFrame& frame, bool bTerrain)
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  Pelgin::IMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
  if (!pMap || !bTerrain)
    return false;
  Gathering& g = *m_pGathering;
  const size_t uSlot = size_t(&frame - m_SceneFrames);
  SceneView& view = frame.mainView;
  std::unique_ptr<OcclusionCuller>& pCuller = g.pOcclusion[uSlot];
  const OcclusionCuller* pBefore = pCuller.get();
  EnsureOcclusionCuller(pCuller, view.nOcclusionMode, view.nOcclusionRes,
                        [&g](int32_t nMode, int32_t nColumns) { return MakeOcclusionCuller(g, nMode, nColumns); });
  if (pCuller.get() != pBefore)
    g.ForgetOccluderPoints();
  g.pMap = pMap;
  g.camera = view.cameraPos;
  g.setup.eye = view.cameraPos;
  g.setup.forward = view.camera.m_Transform.forward;
  g.setup.proj = view.proj;
  g.setup.bReflection = false;
  GatherView v;
  v.pVolume = &view.cullVolume;
  v.pWorking = &g.working;
  v.pReduced = &g.reduced;
  v.camera = view.cameraPos;
  v.pOcclusion = pCuller.get();
  v.pSetup = &g.setup;
  v.pPatches = &m_TerrainLists[uSlot];
  v.uFrame = m_Engine.GetFrameMark();
  v.uVisitFlags = Var::SceneCuller != 0 ? 0x1000u : 0u;
  g.pending.clear();
  g.gatherer.Gather(v, g, GetSceneCuller());
  g.debugLine[uSlot].clear();
  if (Var::DbgRenderOC != 0 && pCuller && pCuller->IsActive())
    DescribeOcclusionDebug(*pCuller, g.debugLine[uSlot]);
  g.pLastCuller = pCuller && pCuller->IsActive() ? pCuller.get() : nullptr;
  g.stats.Set(g.pLastCuller);
  return true;
}

// Build thread, game lock held, the main view gathered this build.
void ScenePasses::GatherReflectionView(SceneFrame& frame)
{
  Gathering& g = *m_pGathering;
  const SceneView& R = frame.reflectionView;
  GatherView v;
  v.pVolume = &R.cullVolume;
  v.pWorking = &g.working;
  v.pReduced = &g.reduced;
  v.camera = R.cameraPos;
  v.pPatches = &PatchesOf(frame, true);
  v.bReflection = true;
  v.uFrame = m_Engine.GetFrameMark();
  v.uVisitFlags = Var::SceneCuller != 0 ? 0x1000u : 0u;
  // The mirrored view hides what its own occluders cover, in a culler of its own.
  std::unique_ptr<OcclusionCuller>& pCuller = g.pReflection[size_t(&frame - m_SceneFrames)];
  EnsureOcclusionCuller(pCuller, R.nOcclusionMode, R.nOcclusionRes,
                        [&g](int32_t nMode, int32_t nColumns) { return MakeOcclusionCuller(g, nMode, nColumns); });
  g.setup.eye = R.cameraPos;
  g.setup.forward = R.camera.m_Transform.forward;
  g.setup.proj = R.proj;
  g.setup.bReflection = true;
  v.pOcclusion = pCuller.get();
  v.pSetup = &g.setup;
  g.camera = R.cameraPos;
  g.pending.clear();
  g.gatherer.Gather(v, g, GetSceneCuller());
}

// Build thread, game lock let go. A level face's culler is fed every
// mirror the light's volume reaches; the casters it finds visible are the
// view's. Face 0 starts the light's collected planes anew.
bool ScenePasses::CollectUnoccludedCasters(const Lights::LightShadowView& lv, float fRadius, uint32_t uFrame,
                                           std::vector<SceneObject*>& out)
{
  out.clear();
  Gathering& g = *m_pGathering;
  std::unique_lock<std::recursive_mutex> game = TakeGameLock();
  if (!game.owns_lock()) {
    if (lv.nFace == 0)
      g.light.Restart();
    return false;
  }
  // The occludees' shapes are measured from the light.
  const Corvel::Vec3F mainCamera = g.camera;
  g.camera = lv.camera.m_Transform.position;
  g.pending.clear();
  g.light.RunFace(lv, fRadius, uFrame, g, [&g, &lv](OcclusionCuller& c) { g.FeedMirrors(c, lv.volume); });
  g.camera = mainCamera;
  for (const Gathering::Pending& p : g.pending)
    out.push_back(p.pObject);
  g.pending.clear();
  return true;
}

void ScenePasses::AddCollectedLightPlanes(ClipVolume& volume) const
{
  m_pGathering->light.AddPlanes(volume);
}

// Build thread, after the game lock is let go: the gathered mirrors are
// culled, faded and queued. Mirrors are only dropped by the build itself.
// The counts the scripts read are the main view's.
void ScenePasses::QueueGathered(uint32_t uMode)
{
  Gathering& g = *m_pGathering;
  uint32_t uQueued = 0;
  for (const Gathering::Pending& p : g.pending)
    uQueued += m_Culler.CullAndQueue(*p.pObject, p.uCullFlag, p.nStart, p.nEnd, uMode, p.uRequired) ? 1u : 0u;
  if (uMode == SceneCuller::kSelection)
    RecordGatherCounts(g.gatherer.m_uHanded, uQueued, g.pLastCuller);
  g.pending.clear();
}

// Render thread: the view's occlusion buffer as a magenta line in screen space.
void ScenePasses::DrawOcclusionDebug(SceneFrame& frame)
{
  if (Var::DbgRenderOC == 0)
    return;
  const std::vector<Corvel::Vec3F>& line = m_pGathering->debugLine[size_t(&frame - m_SceneFrames)];
  if (line.size() < 2)
    return;
  GrReset();
  GrSetDepthTest(false);
  GrBegin(2, 1, 2 | 4);
  GrColor(0xFFFF00FFu);
  for (const Corvel::Vec3F& p : line)
    GrVertex(p.x, p.y, 0.5f);
  GrFlush();
}

} // namespace Vistra
