// The particle-system manager: one prototype instance per system name read
// from the scripts' descriptions, the live instances it creates from them,
// and the simulation pass that steps every live instance at its own rate.
// A reload pushes new values into prototypes and live instances without
// destroying them.
//
// Threads: the "Lua" thread refreshes dynamic values (FrameStep); the
// "Particles" thread runs ThreadStep; boot and ParticlesReload reload under
// the global game lock; carriers create and release instances. Locks: see
// parLocks.h. The manager exists from the first Reload or InitManager until
// DestroyManager, which runs after the game's threads have ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <unordered_set>
#include <vector>

#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"

namespace Vistra::Particles {

class IRenderObj;

// The rain of the last simulation pass; written and read on the "Particles"
// thread.
struct RainState
{
  float fOffset = 0.0f;    // -1..1
  int32_t nAngle = 0;      // degrees, heading of the slant
  float fSlant = 1.0f;     // 0..1
  float fIntensity = 1.0f; // 0..1
};
RainState& GetRainState();

class Manager
{
public:
  Manager();
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // A live instance of the system, or null for a name without a prototype.
  // The caller releases it with Release.
  IRenderObj* Place(Corvel::StrID name);
  // True when a prototype is stored under the name.
  bool HasSystem(Corvel::StrID name);
  void AddInstance(IRenderObj* pInstance);
  // The instance goes to deletion; it is still stepped until the next pass.
  void Release(IRenderObj* pInstance);
  // Re-reads the dynamic values of the instances that have any.
  void RefreshDynamic();
  // One simulation pass at the two clocks (ms).
  void Simulate(int32_t nParticleClock, int32_t nGameTime);
  // Reads every description (the caller holds the particle render lock).
  void LoadSystems();
  // Stops stepping every live instance; free-standing ones are released.
  void Reset();
  // Destroys every prototype and instance.
  void Done();
  // A new world's clocks start again from 0: instances placed before its
  // first pass start at 0, not at the old world's last clocks.
  void ClearClocks();

  // A free-standing instance at a point in metres; false for an unknown name.
  bool PlaceFree(Corvel::StrID name, const Corvel::Vec3F& metres);

  int32_t GetDensityPercent() const { return m_nDensityPercent.load(); }
  void SetDensityPercent(int32_t nPercent) { m_nDensityPercent.store(nPercent); }
  // One log line per free-standing instance: its system, its particles,
  // the highest of them (world metres) and the particles its ground
  // displacers ended over water. "Particles" thread.
  void ReportPlaced();
  // Instances stepped and particles alive after the last pass.
  int32_t GetInstanceCount() const { return m_nInstances.load(); }
  int32_t GetParticleCount() const { return m_nParticles.load(); }
  // The clocks (ms) of the last pass, which new instances start at.
  int32_t GetLastParticleClock() const { return m_nLastParticleClock.load(); }
  int32_t GetLastGameTime() const { return m_nLastGameTime.load(); }
  int32_t GetPrototypeCount();
  // The prototype of a system, or null (for tests and reports).
  IRenderObj* GetPrototype(Corvel::StrID name);

  // The camera of the particle passes: the view matrix that the next pass
  // takes for its rain (the current view's camera), and the two it keeps.
  void SetViewMatrix(const Corvel::Mat4F& view);
  // Under the particle render lock: the pass writes it while the render side reads.
  Corvel::Mat4F GetCameraMatrix() const;

private:
  void ComputeRain();
  void DestroyPending();
  void StepInstance(IRenderObj& instance, int32_t nParticleClock, int32_t nGameTime);
  void StoreSystem(Corvel::StrID name, IRenderObj* pInstance);

  std::unordered_set<IRenderObj*> m_Refresh;   // instances with dynamic values to refresh
  std::map<Corvel::StrID, IRenderObj*> m_Prototypes; // owned
  std::unordered_set<IRenderObj*> m_Simulated; // owned: every live instance
  std::vector<IRenderObj*> m_Pending;          // released, destroyed by the next pass
  std::vector<IRenderObj*> m_Free;             // free-standing instances (ParticlePlace)
  std::vector<IRenderObj*> m_Work;             // the pass's copy of the simulated set
  std::atomic<int32_t> m_nLastParticleClock{0}; // ms
  std::atomic<int32_t> m_nLastGameTime{0};      // ms
  std::atomic<int32_t> m_nDensityPercent{100};
  std::atomic<int32_t> m_nInstances{0};
  std::atomic<int32_t> m_nParticles{0};
  Corvel::Mat4F m_Camera = Corvel::Mat4Identity();     // this pass's particle camera
  Corvel::Mat4F m_PrevCamera = Corvel::Mat4Identity(); // the previous pass's
  Corvel::Mat4F m_View = Corvel::Mat4Identity();       // the current view's camera
};

// The manager, or null before the first Reload or InitManager.
Manager* GetManager();
// The manager, created (empty) when there is none.
Manager* EnsureManager();
// Creates the manager when there is none and reads every description.
void Reload();
// The game entered its running state: creates the manager when there is
// none (reading nothing), else stops stepping its instances.
void InitManager();
// A world was changed: the manager's last clocks go back to 0.
void ClearWorldClocks();
// Teardown at renderer shutdown: the manager and the behaviour registry.
void DestroyManager();

// Hands an instance to the manager for deletion; without a manager it goes at once.
void ReleaseInstance(IRenderObj* pInstance);
// The manager's density percent, 100 without a manager.
int32_t GetDensityPercent();
// The particle camera (identity without a manager); particle render lock held.
Corvel::Mat4F GetCameraMatrix();

// The "Lua" thread's per-frame step: publishes the session's clocks for the
// "Particles" thread and refreshes dynamic values.
void FrameStep(int32_t nRealTime, int32_t nGameTime);
// The session's real time (ms) as the last FrameStep published it.
int32_t GetPublishedRealTime();
// What the "Particles" thread keeps between its steps.
struct ThreadClock
{
  int32_t nLastSimulated = 0; // ms of the particle clock
  int32_t nLastReport = 0;    // ms of the last counts line
};
// The "Particles" thread's step after each frame event: the particle clock
// is the real time, or the game time with "vistra.ParticlesGameTime"; a clock
// that went back is adopted without a pass, one that moved forward runs a
// pass unless "vistra.SimulateParticles" is 0; the counts go to the log once
// a second of that clock.
void ThreadStep(ThreadClock& state, int32_t nRealTime, int32_t nGameTime);
// The same with the clocks that FrameStep published.
void ThreadStep();

} // namespace Vistra::Particles
