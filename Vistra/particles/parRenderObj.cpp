// The instance's simulation step: velocity, presimulation, the active lists,
// emission, the particles' life and the liveness that follows.
#include "Vistra/particles/parRenderObj.h"

#include <algorithm>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parLocks.h"
#include "Vistra/particles/parManager.h"

namespace Vistra::Particles {

namespace {

// Advances one particle system by fixed steps and owns its behaviours. Step measures the velocity,
// runs any presimulation still due, sorts the behaviours active in this step into emitter, birth
// and life lists, lets the emitters add particles, then ages and moves them all and publishes the
// liveness. Those lists only borrow pointers from m_Behaviors and hold for the current step;
// BirthParticle uses the birth list. Restart moves the schedule to a new time and drops the
// particles.
constexpr size_t kReservedParticles = 128;

Corvel::Vec3F Translation(const Corvel::Mat4F& m)
{
  return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

bool IsZero(const Corvel::Vec3F& v)
{
  return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

} // namespace

RenderObj::RenderObj()
{
  m_Particles.reserve(kReservedParticles);
}

RenderObj::~RenderObj()
{
  DestroyBehaviors();
}

void RenderObj::DestroyBehaviors()
{
  for (Behavior* pBehavior : m_Behaviors)
    delete pBehavior;
  // The three active lists point to the same objects and must be emptied too, or they would
  // dangle.
  m_Behaviors.clear();
  m_Emitters.clear();
  m_Birth.clear();
  m_Life.clear();
}

void RenderObj::Release()
{
  ReleaseInstance(this);
}

void RenderObj::AddBehavior(Behavior* pBehavior)
{
  bool bEmitter = pBehavior->GetPhase() == kPhaseEmit;
  RenderSettings* pSettings = bEmitter ? pBehavior->GetRenderSettings() : nullptr;
  // Ownership passes in even on refusal: an emitter without render settings is deleted here, so
  // the caller must not use it afterwards.
  if (bEmitter && !pSettings) {
    delete pBehavior;
    return;
  }
  if (bEmitter) {
    m_bWorldSpaceEmitter |= pSettings->bWorldSpace;
    SetSimulFps(pSettings->nSimulFps);
  }
  pBehavior->m_pSystem = this;
  pBehavior->m_uIndex = uint32_t(m_Behaviors.size());
  // Index 5 gives bit 32; from index 32 on there is no bit left, and shifting that far would be
  // undefined.
  pBehavior->m_uBit = pBehavior->m_uIndex < 32 ? 1u << pBehavior->m_uIndex : 0;
  m_Behaviors.push_back(pBehavior);
  if (bEmitter) {
    m_nPresimTime = std::max(m_nPresimTime, pBehavior->GetPresimTime());
    m_bUsesGameTime |= pBehavior->UsesGameTime();
    m_bEndless |= pBehavior->IsEndlessEmitter();
  }
}

void RenderObj::SetSimulFps(int32_t nFps)
{
  m_nSimulFps = std::max(nFps, 1);
  m_fStepLength = 1.0f / float(m_nSimulFps);
}

Behavior* RenderObj::GetBehavior(int32_t nIndex) const
{
  return nIndex >= 0 && size_t(nIndex) < m_Behaviors.size() ? m_Behaviors[size_t(nIndex)] : nullptr;
}

void RenderObj::BindBehaviors()
{
  for (Behavior* pBehavior : m_Behaviors)
    pBehavior->Bind(this);
}

bool RenderObj::Step(int32_t nStep, int32_t nTimeMs)
{
  if (!m_bHasTransform)
    return false;
  UpdateVelocity();
  // Has to come before the counters are set: presimulation calls Step itself and overwrites the
  // step count and both step times.
  RunPresimulation(nTimeMs);
  m_nStepsDone = nStep - m_nBaseStep;
  m_nPrevStepTime = m_nLastStepTime;
  m_nLastStepTime = nTimeMs;
  BuildActiveLists();
  if (m_bEmitting)
    for (Behavior* pEmitter : m_Emitters)
      pEmitter->Emit(m_Particles, m_nStepsDone);
  AdvanceParticles();
  m_nLiveness.store(ComputeLiveness(), std::memory_order_relaxed);
  return true;
}

void RenderObj::UpdateVelocity()
{
  Corvel::Vec3F now = Translation(m_Transform);
  // A zero position stands for none yet, so the first step does not take the distance from the
  // origin as velocity.
  if (!IsZero(m_PrevPosition))
    m_Velocity = Corvel::Vec3Sub(now, m_PrevPosition);
  m_PrevPosition = now;
}

void RenderObj::RunPresimulation(int32_t nTimeMs)
{
  int32_t nWanted = m_nPresimTime;
  if (nWanted == 0)
    return;
  int32_t nSince = std::min<int32_t>(nTimeMs - m_nStartTime, Pelgin::Var::vistra::ParticlesMaxPresimTime);
  int32_t nDuration = std::max(nWanted, nSince);
  // Cleared before the call, since each presimulated Step enters this method again and would
  // otherwise recurse without end.
  m_nPresimTime = 0;
  if (nDuration > 1000 / m_nSimulFps)
    Presimulate(nTimeMs, nDuration);
}

void RenderObj::Presimulate(int32_t nNow, int32_t nDuration)
{
  int32_t n = int32_t(int64_t(m_nSimulFps) * nDuration / 1000);
  // With 2000 ms at 30 steps a second n is 60: base step 100 drops to 40, steps 40 to 99 run with
  // counts 0 to 59, timed from 2000 to 33 ms before nNow. Restoring the base afterwards leaves the
  // regular schedule unchanged.
  m_nBaseStep -= n;
  for (int32_t i = 0; i < n; ++i)
    Step(m_nBaseStep + i, nNow + int32_t(int64_t(i - n) * 1000 / m_nSimulFps));
  m_nBaseStep += n;
}

void RenderObj::BuildActiveLists()
{
  m_Emitters.clear();
  m_Birth.clear();
  m_Life.clear();
  uint32_t uOff = uint32_t(ReadDynamicValue(GetParamSource(), 0));
  for (Behavior* pBehavior : m_Behaviors) {
    // The window runs (and may advance its period) also for a masked one.
    if (!pBehavior->IsActiveAt(m_nStepsDone) || pBehavior->IsMaskedOff(uOff))
      continue;
    int32_t nPhase = pBehavior->GetPhase();
    if (nPhase == kPhaseEmit)
      m_Emitters.push_back(pBehavior);
    if (nPhase == kPhaseBirth || nPhase == kPhaseBirthLife)
      m_Birth.push_back(pBehavior);
    if (nPhase == kPhaseLife || nPhase == kPhaseBirthLife)
      m_Life.push_back(pBehavior);
  }
}

void RenderObj::AdvanceParticles()
{
  for (size_t i = 0; i < m_Particles.size();) {
    Particle& p = m_Particles[i];
    if (p.nLifetime != 0 && p.nAge >= p.nLifetime) {
      // The last particle now sits at i, so i stays put and that one is checked next.
      RemoveParticle(i);
      continue;
    }
    ++p.nAge;
    p.position = Corvel::Vec3Add(p.position, Corvel::Vec3Scale(p.velocity, m_fStepLength));
    p.fAngle += p.fAngularVelocity * m_fStepLength;
    p.uFacingFlags = 0;
    for (Behavior* pBehavior : m_Life)
      if (pBehavior->ActsOn(p))
        pBehavior->UpdateParticle(p, *this);
    ++i;
  }
}

// The last particle takes the place; its creator hears of the death.
void RenderObj::RemoveParticle(size_t uIndex)
{
  if (Behavior* pCreator = GetBehavior(m_Particles[uIndex].nCreator))
    pCreator->OnParticleDied();
  m_Particles[uIndex] = m_Particles.back();
  m_Particles.pop_back();
}

int32_t RenderObj::ComputeLiveness() const
{
  int32_t nRemaining = m_Particles.empty() ? kFinished : kAlive;
  if (!m_bEmitting)
    return nRemaining;
  // Goes through all behaviours, not m_Emitters, so that an emitter outside its active window
  // still keeps the instance alive until its stop step.
  for (const Behavior* pBehavior : m_Behaviors) {
    if (pBehavior->GetPhase() != kPhaseEmit)
      continue;
    if (pBehavior->IsEndlessEmitter())
      return kEndless;
    if (m_nStepsDone <= pBehavior->m_TimeStop.Get())
      return kAlive;
  }
  return nRemaining;
}

void RenderObj::BirthParticle(Particle* p)
{
  size_t uRolls = std::min<size_t>(m_Behaviors.size(), 32);
  for (size_t i = 0; i < uRolls; ++i) {
    int32_t nChance = m_Behaviors[i]->m_nProbability;
    // Bits are only added, so a second birth, as from Rename, keeps those rolled before. A chance
    // of 100 draws no random number.
    if (nChance == 100 || RandomPercent() <= nChance)
      p->uBehaviorMask |= 1u << i;
  }
  Behavior* pCreator = GetBehavior(p->nCreator);
  for (Behavior* pBehavior : m_Birth)
    if (pBehavior->ActsOn(*p))
      pBehavior->InitParticle(*p, m_Particles, pCreator);
}

void RenderObj::StopEmitting(bool bFast)
{
  ParticleGuard render(g_csParticleRender);
  m_bEmitting = false;
  for (Particle& p : m_Particles) {
    // Particles without a lifetime would stay forever; age 1 of 1 has the next step remove them.
    // The others live out their time unless bFast.
    if (p.nLifetime == 0) {
      p.nLifetime = 1;
      p.nAge = 1;
    } else if (bFast) {
      p.nAge = p.nLifetime;
    }
  }
}

void RenderObj::Restart(int32_t nTimeMs)
{
  m_nStartTime = nTimeMs;
  // At 30 steps a second, 2010 ms gives base step 60, so the first step falls due at 2033 ms.
  m_nBaseStep = int32_t(int64_t(m_nSimulFps) * nTimeMs / 1000);
  m_nStepsDone = 0;
  for (Behavior* pBehavior : m_Behaviors)
    pBehavior->Reset();
  m_Particles.clear();
}

void RenderObj::SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F& view)
{
  ParticleGuard render(g_csParticleRender);
  m_Transform = world;
  m_bHasTransform = true;
  for (Behavior* pBehavior : m_Behaviors)
    pBehavior->SetTransform(world, worldInverse, view);
}

void RenderObj::SetPlacement(float x, float y, float z)
{
  // Held over the nested SetTransform, which takes the same lock again, so no step sees the new
  // placement with the old transform.
  ParticleGuard render(g_csParticleRender);
  m_Placement = {x, y, z};
  Corvel::Mat4F world = Corvel::Mat4Translation(x, y, z);
  SetTransform(world, Corvel::Mat4Translation(-x, -y, -z), GetCameraMatrix());
}

Corvel::Vec3F& RenderObj::GetVelocity(Corvel::Vec3F& out) const
{
  out = m_Velocity;
  return out;
}

void RenderObj::SetParamSource(const IParamSource* pSource)
{
  ParticleGuard render(g_csParticleRender);
  m_pParamSource.store(pSource);
  for (Behavior* pBehavior : m_Behaviors)
    pBehavior->SetParamSource(pSource);
}

bool RenderObj::ValidateParams()
{
  if (!GetParamSource())
    return true;
  bool bAllStatic = true;
  // The call stands first so that every behaviour is refreshed, even after one has answered false.
  for (Behavior* pBehavior : m_Behaviors)
    bAllStatic = pBehavior->ValidateParams() && bAllStatic;
  return bAllStatic;
}

bool HasEmitters(IRenderObj& instance)
{
  ParticleGuard render(g_csParticleRender);
  for (int32_t i = 0, n = instance.GetBehaviorCount(); i < n; ++i)
    if (instance.GetBehavior(i)->GetPhase() == kPhaseEmit)
      return true;
  return false;
}

} // namespace Vistra::Particles
