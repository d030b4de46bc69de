// The manager's life, its containers and the reading of the descriptions.
#include "Vistra/particles/parManager.h"

#include <cstring>
#include <string>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Vistra/particles/parLocks.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parScript.h"

namespace Vistra::Particles {

// Both locks are taken again by a thread that already holds them: Reload calls EnsureManager under
// the render lock, and Reset calls Release under the container lock. A plain mutex would deadlock
// there.
std::recursive_mutex g_csParticles;
std::recursive_mutex g_csParticleRender;

namespace {

std::atomic<Manager*> s_pManager{nullptr};

// A behaviour without a readable class, or one that CreateBehavior does not make, is left out, so
// the instance can end up with fewer behaviours than its description lists.
void ReadBehavior(RenderObj& instance, const char* pName, int32_t b)
{
  std::string className;
  if (!Script::ReadString(Script::Key{pName, b}, "class", className)) {
    CR_PRINT(Corvel::g_chDebug, "can't read class for behavior %d on system %s", b, pName);
    return;
  }
  Behavior* pBehavior = CreateBehavior(className.c_str());
  if (!pBehavior)
    return;
  pBehavior->ReadParams(pName, b);
  pBehavior->Prepare();
  instance.AddBehavior(pBehavior);
}

// One system: its behaviours in order (at most kMaxBehaviors), times in
// steps, bins and bindings.
RenderObj* LoadSystem(const char* pName)
{
  RenderObj* pInstance = new RenderObj();
  int32_t nCount = 0;
  // A system whose count cannot be read still comes back as an empty instance, so its name gets a
  // prototype and HasSystem answers true for it.
  if (!Script::GetNumBehaviors(pName, nCount)) {
    CR_PRINT(Corvel::g_chDebug, "ParticleSystemGetCount failed for system %s", pName);
    return pInstance;
  }
  for (int32_t b = 1; b <= nCount; ++b) {
    // The limit counts behaviours actually added, not script indices: if entry 1 was skipped,
    // entry kMaxBehaviors + 1 still fits.
    if (pInstance->GetBehaviorCount() == kMaxBehaviors) {
      CR_PRINT(Corvel::g_chDebug, "particle system %s: behaviors past %d skipped", pName, kMaxBehaviors);
      break;
    }
    ReadBehavior(*pInstance, pName, b);
  }
  // Only the first four characters count, case included: "rain_heavy" matches, "Rain" and "train"
  // do not.
  if (std::strncmp(pName, "rain", 4) == 0)
    pInstance->SetRain();
  for (int32_t i = 0; i < pInstance->GetBehaviorCount(); ++i)
    pInstance->GetBehavior(i)->ScaleTimes(pInstance->GetSimulFps());
  pInstance->AssignBins();
  pInstance->BindBehaviors();
  return pInstance;
}

} // namespace

Manager::Manager()
{
  m_Work.reserve(64);
}

Manager::~Manager()
{
  Done();
}

Manager* GetManager()
{
  return s_pManager.load();
}

// Under the render lock so that two first callers make one manager.
Manager* EnsureManager()
{
  ParticleGuard render(g_csParticleRender);
  if (!s_pManager.load())
    s_pManager.store(new Manager());
  return s_pManager.load();
}

void Reload()
{
  ParticleGuard render(g_csParticleRender);
  EnsureManager()->LoadSystems();
}

void InitManager()
{
  // An existing manager keeps its prototypes, so systems can be placed again without another
  // reload.
  if (Manager* pManager = GetManager())
    pManager->Reset();
  else
    EnsureManager();
}

void ClearWorldClocks()
{
  if (Manager* pManager = GetManager())
    pManager->ClearClocks();
}

void DestroyManager()
{
  {
    ParticleGuard render(g_csParticleRender);
    // The exchange clears the pointer before the destructor runs, so GetManager already answers
    // null during the teardown. With no manager this deletes null, which does nothing.
    delete s_pManager.exchange(nullptr);
  }
  ClearRegistry();
}

void ReleaseInstance(IRenderObj* pInstance)
{
  if (Manager* pManager = GetManager())
    pManager->Release(pInstance);
  else
    delete pInstance;
}

int32_t GetDensityPercent()
{
  Manager* pManager = GetManager();
  return pManager ? pManager->GetDensityPercent() : 100;
}

Corvel::Mat4F GetCameraMatrix()
{
  Manager* pManager = GetManager();
  return pManager ? pManager->GetCameraMatrix() : Corvel::Mat4Identity();
}

void Manager::LoadSystems()
{
  ParticleGuard lock(g_csParticles);
  int32_t nCount = 0;
  // On failure the prototypes and live instances stay as they were before the reload.
  if (!Script::GetCount(nCount)) {
    CR_PRINT(Corvel::g_chDebug, "%s", "ParticleSystemGetCount failed");
    return;
  }
  for (int32_t i = 1; i <= nCount; ++i) {
    std::string name;
    if (!Script::GetName(i, name)) {
      CR_PRINT(Corvel::g_chDebug, "ParticleSystemGetName failed on index %d", i);
      continue;
    }
    RenderObj* pInstance = LoadSystem(name.c_str());
    // Nothing is removed from m_Prototypes here, so a system that is gone from the descriptions
    // keeps its old prototype.
    StoreSystem(Corvel::StrID(name.c_str()), pInstance);
  }
  if (!Pelgin::Var::config::Developer)
    Script::Cleanup();
  // This has to wait until every prototype is stored, or live instances would take over old
  // values.
  for (IRenderObj* pInstance : m_Simulated)
    pInstance->ResyncFromPrototype();
  // New values may have made any live instance dynamic, so all are queued again and RefreshDynamic
  // drops those that validate. Released instances are still in m_Simulated, hence the erase.
  m_Refresh = m_Simulated;
  for (IRenderObj* pInstance : m_Pending)
    m_Refresh.erase(pInstance);
}

// A known name keeps its prototype object and takes the new values.
void Manager::StoreSystem(Corvel::StrID name, IRenderObj* pInstance)
{
  auto it = m_Prototypes.find(name);
  if (it == m_Prototypes.end()) {
    m_Prototypes.emplace(name, pInstance);
    return;
  }
  // Copying into the existing object keeps pointers to the prototype valid across a reload; the
  // freshly read instance is then no longer needed.
  it->second->CopyFrom(pInstance);
  delete pInstance;
}

IRenderObj* Manager::Place(Corvel::StrID name)
{
  ParticleGuard lock(g_csParticles);
  auto it = m_Prototypes.find(name);
  if (it == m_Prototypes.end())
    return nullptr;
  IRenderObj* pInstance = it->second->Clone();
  int32_t nClock = pInstance->UsesGameTime() ? m_nLastGameTime.load() : m_nLastParticleClock.load();
  // Turns milliseconds into steps: at 30 steps a second, a clock of 2000 ms gives step 60. The
  // product needs 64 bits, since at 100,000,000 ms it is 3,000,000,000, too large for int32_t.
  pInstance->SetBaseStep(int32_t(int64_t(pInstance->GetSimulFps()) * nClock / 1000));
  AddInstance(pInstance);
  return pInstance;
}

bool Manager::PlaceFree(Corvel::StrID name, const Corvel::Vec3F& metres)
{
  // Place already puts the instance in the stepped set, so the render lock is held until its
  // placement is set. It also has to come before the container lock that Place takes.
  ParticleGuard render(g_csParticleRender);
  IRenderObj* pInstance = Place(name);
  if (!pInstance)
    return false;
  pInstance->SetPlacement(metres.x, metres.y, metres.z);
  ParticleGuard lock(g_csParticles);
  m_Free.push_back(pInstance);
  return true;
}

bool Manager::HasSystem(Corvel::StrID name)
{
  ParticleGuard lock(g_csParticles);
  return m_Prototypes.count(name) != 0;
}

int32_t Manager::GetPrototypeCount()
{
  ParticleGuard lock(g_csParticles);
  return int32_t(m_Prototypes.size());
}

IRenderObj* Manager::GetPrototype(Corvel::StrID name)
{
  ParticleGuard lock(g_csParticles);
  auto it = m_Prototypes.find(name);
  return it == m_Prototypes.end() ? nullptr : it->second;
}

void Manager::AddInstance(IRenderObj* pInstance)
{
  ParticleGuard lock(g_csParticles);
  m_Simulated.insert(pInstance);
  m_Refresh.insert(pInstance);
}

void Manager::Release(IRenderObj* pInstance)
{
  ParticleGuard lock(g_csParticles);
  // The instance stays in m_Simulated, but leaving m_Refresh means its parameters are not
  // validated again.
  m_Pending.push_back(pInstance);
  m_Refresh.erase(pInstance);
}

void Manager::RefreshDynamic()
{
  ParticleGuard lock(g_csParticles);
  for (auto it = m_Refresh.begin(); it != m_Refresh.end();)
    it = (*it)->ValidateParams() ? m_Refresh.erase(it) : std::next(it);
}

void Manager::Reset()
{
  ParticleGuard lock(g_csParticles);
  for (IRenderObj* pInstance : m_Free)
    Release(pInstance);
  m_Free.clear();
  // Instances held by carriers drop out of stepping but are not deleted; their owners still have
  // to release them.
  m_Simulated.clear();
}

void Manager::ClearClocks()
{
  m_nLastParticleClock.store(0);
  m_nLastGameTime.store(0);
}

void Manager::Done()
{
  ParticleGuard lock(g_csParticles);
  for (auto& entry : m_Prototypes)
    delete entry.second;
  m_Prototypes.clear();
  // After a Reset, released instances may be only in m_Pending, while others are in both
  // containers. Merging them into the set deletes each exactly once.
  for (IRenderObj* pInstance : m_Pending)
    m_Simulated.insert(pInstance);
  for (IRenderObj* pInstance : m_Simulated)
    delete pInstance;
  m_Simulated.clear();
  m_Pending.clear();
  m_Refresh.clear();
  m_Free.clear();
  m_Work.clear();
}

} // namespace Vistra::Particles
