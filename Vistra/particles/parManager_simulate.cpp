// The simulation pass, the rain it sets, and the two threads' steps that
// drive it: the "Lua" thread's refresh and the "Particles" thread's clock rule.
#include <algorithm>
#include <cmath>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/particles/parGeometry.h"
#include "Vistra/particles/parGround.h"
#include "Vistra/particles/parLocks.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/particles/parRenderObj.h"

namespace Vistra::Particles {

namespace {

// Moves the particle instances forward to a clock. FrameStep publishes the real and the game time
// in atomics; ThreadStep loads them, picks the clock and, once it has moved on, calls Simulate. A
// pass deletes released instances and copies the set under g_csParticles, then steps the copy
// under g_csParticleRender, where StepInstance turns elapsed time into whole steps. A view given
// to SetViewMatrix becomes m_Camera only at the end of a pass, so the rain follows it one pass
// later.
constexpr int64_t kBehindLimitMs = 10000; // further behind: restart instead of catching up
constexpr int64_t kAheadLimitMs = 5000;   // further ahead (the clock went back): restart
constexpr int32_t kReportMs = 1000;

RainState s_Rain;
std::atomic<int32_t> s_nPublishedReal{0};
std::atomic<int32_t> s_nPublishedGame{0};

// The time of the instance's next step: steps are 1000 / rate ms apart from
// its base step; 64 bits keep long sessions from wrapping.
int64_t NextStepTime(const IRenderObj& instance)
{
  uint64_t uRate = uint64_t(std::max(instance.GetSimulFps(), 1));
  // At 30 steps a second with base step 60 and none done, this gives 33 and the base gives 2000:
  // the next step is due at 2033 ms.
  uint64_t uNext = uint64_t(uint32_t(instance.GetStepsDone() + 1)) * 1000 / uRate;
  uint64_t uBase = uint64_t(uint32_t(instance.GetBaseStep())) * 1000 / uRate;
  return int64_t(uNext + uBase);
}

// The highest particle in world metres; -1e9 without particles.
float HighestParticle(IRenderObj& instance)
{
  Corvel::Mat4F world = instance.GetTransform();
  float fTop = -1e9f;
  for (const Particle& p : instance.GetParticles())
    fTop = std::max(fTop, p.bWorldSpace ? p.position.z : TransformPoint(p.position, world).z);
  return fTop;
}

int32_t EndedOverWater(const IRenderObj& instance)
{
  int32_t nEnded = 0;
  for (int32_t i = 0, n = instance.GetBehaviorCount(); i < n; ++i)
    if (const GroundDisplacer* pGround = dynamic_cast<const GroundDisplacer*>(instance.GetBehavior(i)))
      nEnded += pGround->GetEndedCount();
  return nEnded;
}

} // namespace

RainState& GetRainState()
{
  return s_Rain;
}

void Manager::SetViewMatrix(const Corvel::Mat4F& view)
{
  ParticleGuard render(g_csParticleRender);
  m_View = view;
}

Corvel::Mat4F Manager::GetCameraMatrix() const
{
  ParticleGuard render(g_csParticleRender);
  return m_Camera;
}

// The rain slants by "vistra.RainOffset" along the camera's right axis.
void Manager::ComputeRain()
{
  float fOffset = std::clamp(float(int32_t(Pelgin::Var::vistra::RainOffset)) * 0.01f, -1.0f, 1.0f);
  const float(*m)[4] = m_Camera.m;
  Corvel::Vec3F x{m[0][0], m[0][1], m[0][2]}, z{m[2][0], m[2][1], m[2][2]};
  // With offset 0.5, x = (1, 0, 0) and z = (0, 0, 1) this is about (0.45, 0, -0.89): a slant of
  // 0.45 and an angle of about 90 degrees.
  Corvel::Vec3F d = Corvel::Vec3Normalize(Corvel::Vec3Sub(Corvel::Vec3Scale(x, fOffset), z));
  float fH2 = d.x * d.x + d.y * d.y;
  // Rain falling straight down has no heading, so the last angle stays and nothing is divided by
  // zero.
  if (fH2 > 1e-6f)
    s_Rain.nAngle = int32_t(std::asin(d.x / std::sqrt(fH2)) * 180.0f / 3.14159265f);
  s_Rain.fOffset = fOffset;
  s_Rain.fSlant = std::sqrt(fH2);
  s_Rain.fIntensity = std::clamp(float(int32_t(Pelgin::Var::vistra::RainIntensity)) * 0.01f, 0.0f, 1.0f);
}

void Manager::DestroyPending()
{
  for (IRenderObj* pInstance : m_Pending) {
    // Must leave the set before the delete: Simulate copies m_Simulated right afterwards and would
    // step a dangling pointer.
    m_Simulated.erase(pInstance);
    delete pInstance;
  }
  m_Pending.clear();
}

void Manager::Simulate(int32_t nParticleClock, int32_t nGameTime)
{
  {
    ParticleGuard lock(g_csParticles);
    ComputeRain();
    DestroyPending();
    m_Work.assign(m_Simulated.begin(), m_Simulated.end());
  }
  int32_t nParticles = 0;
  {
    ParticleGuard render(g_csParticleRender);
    for (IRenderObj* pInstance : m_Work) {
      StepInstance(*pInstance, nParticleClock, nGameTime);
      nParticles += pInstance->GetParticleCount();
    }
    m_PrevCamera = m_Camera;
    m_Camera = m_View;
  }
  m_nInstances.store(int32_t(m_Work.size()));
  m_nParticles.store(nParticles);
  m_nLastParticleClock.store(nParticleClock);
  m_nLastGameTime.store(nGameTime);
}

// Catches the instance up by whole steps, each at its own scheduled time; a
// gap of more than 10 s behind or 5 s ahead restarts it at the clock.
void Manager::StepInstance(IRenderObj& instance, int32_t nParticleClock, int32_t nGameTime)
{
  int64_t t = instance.UsesGameTime() ? nGameTime : nParticleClock;
  int64_t nNext = NextStepTime(instance);
  // With the next step due at 2033, a clock of 12033 is still caught up step by step; 12034
  // restarts.
  if (nNext + kBehindLimitMs < t) {
    instance.Restart(int32_t(t));
    return;
  }
  // At 30 steps a second, from 2033 to a clock of 2100, this runs the steps of 2033, 2066 and
  // 2100.
  while (nNext <= t) {
    int32_t nStep = instance.GetStepsDone() + instance.GetBaseStep() + 1;
    // A refused step (no transform yet) leaves the step count as it was, so going on would loop
    // forever; the next pass tries again.
    if (!instance.Step(nStep, int32_t(nNext)))
      return;
    nNext = NextStepTime(instance);
    if (nNext + kBehindLimitMs < t) {
      instance.Restart(int32_t(t));
      return;
    }
  }
  if (nNext > t + kAheadLimitMs)
    instance.Restart(int32_t(t));
}

void Manager::ReportPlaced()
{
  // The render lock comes first, then the particle lock; code that needs both must keep this
  // order, or two threads can deadlock.
  ParticleGuard render(g_csParticleRender);
  ParticleGuard lock(g_csParticles);
  for (IRenderObj* pInstance : m_Free) {
    const RenderObj* pObj = dynamic_cast<const RenderObj*>(pInstance);
    const char* pName = "?";
    for (const auto& entry : m_Prototypes)
      if (pObj && entry.second == pObj->GetPrototype())
        pName = entry.first.c_str();
    Corvel::Vec3F at = Corvel::Vec3TransformCoord({}, pInstance->GetTransform());
    int32_t nCount = pInstance->GetParticleCount();
    float fTop = nCount > 0 ? HighestParticle(*pInstance) : at.z;
    CR_PRINT(Corvel::g_chDebug, "Particles: %s at (%.0f, %.0f): %d particles, highest %.2f m, %d ended over water",
             pName, double(at.x), double(at.y), nCount, double(fTop), EndedOverWater(*pInstance));
  }
}

void FrameStep(int32_t nRealTime, int32_t nGameTime)
{
  s_nPublishedReal.store(nRealTime);
  s_nPublishedGame.store(nGameTime);
  if (Manager* pManager = GetManager())
    pManager->RefreshDynamic();
}

int32_t GetPublishedRealTime()
{
  return s_nPublishedReal.load();
}

void ThreadStep(ThreadClock& state, int32_t nRealTime, int32_t nGameTime)
{
  Manager* pManager = GetManager();
  if (!pManager)
    return;
  int32_t t = Pelgin::Var::vistra::ParticlesGameTime != 0 ? nGameTime : nRealTime;
  if (t < state.nLastSimulated) {
    state.nLastSimulated = t;
    // Pulled back with the clock, or reports would stop until it caught up: with the last report
    // at 8800 and a clock now at 500, the next one comes at 1500.
    state.nLastReport = std::min(state.nLastReport, t);
    return;
  }
  if (t == state.nLastSimulated)
    return;
  state.nLastSimulated = t;
  // The time is recorded even while this is off, so instances fall behind; once it is on again,
  // StepInstance catches them up or restarts them.
  if (Pelgin::Var::vistra::SimulateParticles != 0)
    pManager->Simulate(t, nGameTime);
  if (t - state.nLastReport >= kReportMs) {
    state.nLastReport = t;
    CR_PRINT(Corvel::g_chDebug, "Particles: %d instances, %d particles", pManager->GetInstanceCount(),
             pManager->GetParticleCount());
    pManager->ReportPlaced();
  }
}

void ThreadStep()
{
  // Kept between calls without a lock, so only one thread may call this overload.
  static ThreadClock s_Clock;
  ThreadStep(s_Clock, s_nPublishedReal.load(), s_nPublishedGame.load());
}

} // namespace Vistra::Particles
