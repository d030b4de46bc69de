// A particle system instance: the behaviours of one system and its
// particles, advanced in fixed simulation steps. Prototypes read from the
// descriptions are instances too; live instances are their clones.
//
// Threads: Step, Presimulate, BirthParticle, Restart and Thin run under the
// particle render lock ("Particles" thread, or a reload); SetTransform,
// SetPlacement, StopEmitting and the queries of the carrier side take that
// lock themselves; ValidateParams runs on the "Lua" thread under the
// particle lock; Release hands the instance to the manager, which destroys
// it in its next simulation pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Corvel/core/crVector.h"
#include "Vistra/particles/parBehavior.h"

namespace Vistra::Particles {

// One particle: a plain record that starts all-zero.
struct Particle
{
  Corvel::Vec3F position;  // metres; local space unless world space
  Corvel::Vec3F facing;    // orientation axis
  Corvel::Vec3F velocity;  // metres per second
  float afSize[2] = {};
  float fAngle = 0.0f;           // degrees
  float fAngularVelocity = 0.0f; // degrees per second
  uint32_t uColor = 0;           // ARGB
  int32_t nBirthStep = 0;
  int32_t nLifetime = 0; // steps; 0 never dies of age
  int32_t nAge = 0;      // steps
  float afBirthSize[2] = {};
  uint32_t uColorKey = 0;
  float fSpinChange = 0.0f;
  uint32_t uBins = 0;
  uint32_t uBehaviorMask = 0; // probability bits rolled at birth
  int8_t nCreator = 0;        // index of the creating emitter
  uint8_t uCreatorBin = 0;
  int8_t nFrameColumn = 0, nFrameRow = 0;
  bool bWorldSpace = false;
  float fDisplacement = 0.0f;
  uint32_t uFacingFlags = 0;
};

enum ChangeState : int32_t { kChangeNone = 3, kChangeValues = 4, kChangeRebuilt = 5 };
enum Liveness : int32_t { kFinished = 0, kAlive = 1, kEndless = 2 };

// The most behaviours a system holds: bins are handed out to at most this many.
constexpr int32_t kMaxBehaviors = 80;

// The interface through which the manager and the carrier side see an instance.
class IRenderObj
{
public:
  virtual void Release() = 0;
  virtual ~IRenderObj() = default;
  virtual void AddBehavior(Behavior* pBehavior) = 0;
  virtual IRenderObj* Clone() = 0;
  virtual void CopyFrom(IRenderObj* pSource) = 0;
  virtual void ResyncFromPrototype() = 0;
  virtual bool Step(int32_t nStep, int32_t nTimeMs) = 0;
  virtual void BirthParticle(Particle* p) = 0;
  virtual void SetBaseStep(int32_t nStep) = 0;
  virtual void SetStartTime(int32_t nTimeMs) = 0;
  virtual void SetSimulFps(int32_t nFps) = 0;
  virtual int32_t GetStepsDone() const = 0;
  virtual int32_t GetBaseStep() const = 0;
  virtual int32_t GetStartTime() const = 0;
  virtual int32_t GetSimulFps() const = 0;
  virtual float GetStepLength() const = 0;
  virtual bool UsesGameTime() const = 0;
  virtual void StopEmitting(bool bFast) = 0;
  virtual bool IsEndless() const = 0;
  virtual void Restart(int32_t nTimeMs) = 0;
  virtual ParticleList& GetParticles() = 0;
  virtual int32_t GetLastStepTime() const = 0;
  virtual int32_t GetPrevStepTime() const = 0;
  virtual int32_t GetLiveness() const = 0;
  virtual int32_t GetBehaviorCount() const = 0;
  virtual Behavior* GetBehavior(int32_t nIndex) const = 0;
  virtual void BindBehaviors() = 0;
  virtual int32_t GetChangeState() const = 0;
  virtual void ClearChangeState() = 0;
  virtual int32_t GetParticleCount() const = 0;
  virtual void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse,
                            const Corvel::Mat4F& view) = 0;
  virtual Corvel::Mat4F GetTransform() const = 0;
  virtual Corvel::Vec3F& GetVelocity(Corvel::Vec3F& out) const = 0;
  virtual void AssignBins() = 0;
  virtual int32_t GetBinCount() const = 0;
  virtual int32_t GetBehaviorBin(int32_t nIndex) const = 0;
  virtual int32_t GetBinOf(const Behavior* pBehavior) const = 0;
  virtual void Thin(uint32_t uKeep, uint32_t uOf) = 0;
  virtual void SetParamSource(const IParamSource* pSource) = 0;
  virtual bool ValidateParams() = 0;
  virtual void SetPlacement(float x, float y, float z) = 0;
  virtual void SetRain() = 0;
  virtual bool IsRain() const = 0;
};

// Whether two emitters may be drawn together; installed by the particle
// renderer, none until then (every emitter gets its own bin).
using RenderGroupTest = bool (*)(const Behavior& a, const Behavior& b);
void SetRenderGroupTest(RenderGroupTest pfnTest);

class RenderObj final : public IRenderObj
{
public:
  RenderObj();
  ~RenderObj() override;
  RenderObj(const RenderObj&) = delete;
  RenderObj& operator=(const RenderObj&) = delete;

  void Release() override;
  void AddBehavior(Behavior* pBehavior) override;
  IRenderObj* Clone() override;
  void CopyFrom(IRenderObj* pSource) override;
  void ResyncFromPrototype() override;
  bool Step(int32_t nStep, int32_t nTimeMs) override;
  void BirthParticle(Particle* p) override;
  void SetBaseStep(int32_t nStep) override { m_nBaseStep = nStep; }
  void SetStartTime(int32_t nTimeMs) override { m_nStartTime = nTimeMs; }
  void SetSimulFps(int32_t nFps) override;
  int32_t GetStepsDone() const override { return m_nStepsDone; }
  int32_t GetBaseStep() const override { return m_nBaseStep; }
  int32_t GetStartTime() const override { return m_nStartTime; }
  int32_t GetSimulFps() const override { return m_nSimulFps; }
  float GetStepLength() const override { return m_fStepLength; }
  bool UsesGameTime() const override { return m_bUsesGameTime; }
  void StopEmitting(bool bFast) override;
  bool IsEndless() const override { return m_bEndless; }
  void Restart(int32_t nTimeMs) override;
  ParticleList& GetParticles() override { return m_Particles; }
  int32_t GetLastStepTime() const override { return m_nLastStepTime; }
  int32_t GetPrevStepTime() const override { return m_nPrevStepTime; }
  int32_t GetLiveness() const override { return m_nLiveness.load(std::memory_order_relaxed); }
  int32_t GetBehaviorCount() const override { return int32_t(m_Behaviors.size()); }
  Behavior* GetBehavior(int32_t nIndex) const override;
  void BindBehaviors() override;
  int32_t GetChangeState() const override { return m_nChangeState; }
  void ClearChangeState() override { m_nChangeState = kChangeNone; }
  int32_t GetParticleCount() const override { return int32_t(m_Particles.size()); }
  void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse,
                    const Corvel::Mat4F& view) override;
  Corvel::Mat4F GetTransform() const override { return m_Transform; }
  Corvel::Vec3F& GetVelocity(Corvel::Vec3F& out) const override;
  void AssignBins() override;
  int32_t GetBinCount() const override { return m_nBinCount; }
  int32_t GetBehaviorBin(int32_t nIndex) const override;
  int32_t GetBinOf(const Behavior* pBehavior) const override;
  void Thin(uint32_t uKeep, uint32_t uOf) override;
  void SetParamSource(const IParamSource* pSource) override;
  bool ValidateParams() override;
  // Places a free-standing instance: its transform becomes the translation,
  // seen from the manager's camera.
  void SetPlacement(float x, float y, float z) override;
  void SetRain() override { m_bRain = true; }
  bool IsRain() const override { return m_bRain; }

  // Runs nDuration ms of steps ending before nNow.
  void Presimulate(int32_t nNow, int32_t nDuration);
  const IParamSource* GetParamSource() const { return m_pParamSource.load(); }
  const RenderObj* GetPrototype() const { return m_pPrototype; }
  // Same behaviour classes and bins, and emitters drawn alike.
  bool HasSameLayout(const RenderObj& other) const;

private:
  void UpdateVelocity();
  void RunPresimulation(int32_t nTimeMs);
  void BuildActiveLists();
  void AdvanceParticles();
  void RemoveParticle(size_t uIndex);
  int32_t ComputeLiveness() const;
  void DestroyBehaviors();
  void RebuildFrom(const RenderObj& src);

  std::vector<Behavior*> m_Behaviors; // owned, description order
  std::vector<Behavior*> m_Emitters;  // active emitters of the step
  std::vector<Behavior*> m_Birth;     // active birth behaviours
  std::vector<Behavior*> m_Life;      // active life behaviours
  RenderObj* m_pPrototype = nullptr;
  ParticleList m_Particles;
  int32_t m_nBaseStep = 0;
  int32_t m_nStartTime = 0;    // ms
  int32_t m_nLastStepTime = 0; // ms
  int32_t m_nPrevStepTime = 0; // ms
  int32_t m_nStepsDone = 0;
  int32_t m_nSimulFps = 1;
  float m_fStepLength = 1.0f; // seconds
  bool m_bEmitting = true;
  bool m_bEndless = false;
  int32_t m_nChangeState = kChangeNone;
  int32_t m_nBinCount = 0;
  bool m_bWorldSpaceEmitter = false;
  Corvel::Mat4F m_Transform = Corvel::Mat4Identity();
  Corvel::Vec3F m_PrevPosition;
  Corvel::Vec3F m_Velocity; // metres per step
  bool m_bHasTransform = false;
  int32_t m_nPresimTime = 0; // ms, used once
  bool m_bUsesGameTime = false;
  std::atomic<const IParamSource*> m_pParamSource{nullptr};
  Corvel::Vec3F m_Placement;
  bool m_bRain = false;
  std::atomic<int32_t> m_nLiveness{kAlive}; // the render side reads it while a pass steps
};

// The carrier side's questions about an instance (each takes the particle
// render lock): at least one emitter; stops the emitters.
bool HasEmitters(IRenderObj& instance);

} // namespace Vistra::Particles
