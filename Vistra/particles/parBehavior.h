// The behaviour interface of a particle system, its shared fields and keys,
// the dynamic parameters that follow the carrier's values, the activity
// window in time and the registry that creates behaviours by class name.
//
// Threads: ReadParams, Prepare, ScaleTimes and Bind run while descriptions
// load (particle render lock and particle lock held); Emit, UpdateParticle,
// InitParticle, OnParticleDied and the activity window are called by the
// "Particles" thread, which holds the particle render lock. ValidateParams
// is the script thread's: it takes the particle lock and refreshes the
// dynamic values, which steps read lock-free, hence relaxed atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crVector.h"

namespace Vistra::Particles {

class RenderObj;
struct Particle;
struct RenderSettings;
using ParticleList = std::vector<Particle>;

// What feeds the dynamic parameters: the carrier's nine extended user
// values. Read from the "Lua" thread and from the "Particles" thread without
// the game lock, so an implementation must be safe to read from any thread.
class IParamSource
{
public:
  virtual ~IParamSource() = default;
  // Value nIndex (0..8) of the carrier.
  virtual int32_t GetDynamicValue(int32_t nIndex) const = 0;
  // The carrier waits for destruction: its script table is left alone.
  virtual bool IsWaitingForDestruction() const { return false; }
  // The carrier's script member as a list of world points; empty when it
  // has none. Script thread only, under the global game lock.
  virtual void GetScriptPoints(const char*, std::vector<Corvel::Point>& out) const { out.clear(); }
};

// Value nIndex of the source; 0 without a source or outside 0..8.
int32_t ReadDynamicValue(const IParamSource* pSource, int32_t nIndex);

// A world point (1/100 m) in metres; a point without height has z 0.
Corvel::Vec3F ToMetres(const Corvel::Point& pt);

// Letters to a bit mask: character c sets bit (c - 'A') mod 32 on the signed
// code, so "a" and "A" share bit 0; "" gives 0.
uint32_t LetterMask(const char* pLetters);

// A script integer, or value[index] of the carrier when the index is not -1.
struct DynamicInt
{
  std::atomic<int32_t> nValue{0};
  int32_t nIndex = -1;

  DynamicInt() = default;
  explicit DynamicInt(int32_t nDefault) : nValue(nDefault) {}
  DynamicInt& operator=(const DynamicInt& other);
  int32_t Get() const { return nValue.load(std::memory_order_relaxed); }
  void Set(int32_t n) { nValue.store(n, std::memory_order_relaxed); }
  bool IsDynamic() const { return nIndex != -1; }
  void Refresh(const IParamSource* pSource);
};

// A script integer divided by the divisor; a carrier value is taken unsigned.
struct DynamicFloat
{
  std::atomic<float> fValue{0.0f};
  int32_t nIndex = -1;
  float fDivisor;

  explicit DynamicFloat(float fDiv) : fDivisor(fDiv) {}
  DynamicFloat& operator=(const DynamicFloat& other);
  float Get() const { return fValue.load(std::memory_order_relaxed); }
  void Set(float f) { fValue.store(f, std::memory_order_relaxed); }
  bool IsDynamic() const { return nIndex != -1; }
  void Refresh(const IParamSource* pSource);
};

// A vector that one thread writes while another reads it (relaxed).
struct SharedVec3
{
  std::atomic<float> afValue[3] = {0.0f, 0.0f, 0.0f};

  SharedVec3() = default;
  SharedVec3(const SharedVec3& other) { Set(other.Get()); }
  SharedVec3& operator=(const SharedVec3& other);
  Corvel::Vec3F Get() const;
  void Set(const Corvel::Vec3F& v);
};

// A script point x 0.01, or values index..index+2 x 0.01.
struct DynamicVector : SharedVec3
{
  int32_t nIndex = -1;

  DynamicVector() = default;
  DynamicVector& operator=(const DynamicVector& other);
  bool IsDynamic() const { return nIndex != -1; }
  void Refresh(const IParamSource* pSource);
};

enum Phase : int32_t { kPhaseEmit = 0, kPhaseLife = 1, kPhaseBirth = 2, kPhaseBirthLife = 3 };

class Behavior
{
public:
  Behavior() = default;
  Behavior(const Behavior&) = delete;
  Behavior& operator=(const Behavior&) = delete;
  virtual ~Behavior() = default;

  virtual int32_t GetPhase() const = 0;
  virtual const char* GetClassName() const = 0;
  // A new behaviour of the same class with this one's values.
  virtual Behavior* Clone() const = 0;
  // The base part always; a subclass adds its fields when src has its class.
  virtual void CopyFrom(const Behavior& src);
  // Reads the keys of behaviour nIndex (1-based) of the named system.
  virtual void ReadParams(const char* pSystem, int32_t nIndex);
  virtual void Prepare() {}
  virtual void Emit(ParticleList& particles, int32_t nStepsSinceStart);
  virtual void UpdateParticle(Particle& p, RenderObj& system);
  virtual void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator);
  virtual void OnParticleDied() {}
  virtual void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F& view);
  // Refreshes the dynamic parameters; true when none of them is dynamic.
  virtual bool ValidateParams();
  virtual void Bind(RenderObj* pSystem);
  virtual int32_t GetPresimTime() const { return 0; }
  virtual bool UsesGameTime() const { return false; }
  virtual RenderSettings* GetRenderSettings() { return nullptr; }
  virtual void SetRenderSettings(const RenderSettings& settings);
  // Description milliseconds to steps at the simulation rate.
  virtual void ScaleTimes(int32_t nSimulFps);
  virtual void Reset() { m_nPeriodStart = 0; }

  // The window at t steps since the instance start; may start a new period.
  bool IsActiveAt(int32_t t);
  // An emitter that never ends (no period and time_stop exactly -1000).
  bool IsEndlessEmitter() const;
  // Acts on the particle: shares a bin and passed its probability roll.
  bool ActsOn(const Particle& p) const;
  // Switched off by the carrier's value 0.
  bool IsMaskedOff(uint32_t uOff) const { return (m_uMask & uOff) != 0; }

  void SetParamSource(const IParamSource* pSource) { m_pParamSource.store(pSource); }
  const IParamSource* GetParamSource() const { return m_pParamSource.load(); }

  int32_t m_nPeriodStart = 0;  // steps
  int32_t m_nPeriodJitter = 0; // steps
  DynamicInt m_TimeStart{0};   // ms, steps after ScaleTimes
  DynamicInt m_TimeStop{-1};   // negative: never
  DynamicInt m_TimePeriod{0};  // 0: no repetition
  DynamicInt m_RandomizePeriod{0}; // percent of the period
  uint32_t m_uBins = 0;
  uint32_t m_uMask = 0;
  bool m_bWorldSpace = false;
  int32_t m_nProbability = 100; // percent
  RenderObj* m_pSystem = nullptr;
  uint32_t m_uIndex = 0;
  int32_t m_nBinId = -1;
  uint32_t m_uBit = 0;

private:
  std::atomic<const IParamSource*> m_pParamSource{nullptr};
};

// A new behaviour of T with the values of src (the Clone of each class).
template <class T> Behavior* CloneAs(const T& src)
{
  T* pCopy = new T();
  pCopy->CopyFrom(src);
  return pCopy;
}

// The particle system's random source: R in [0, 2^20) and its fraction.
// Used on the "Particles" thread under the particle render lock; tests seed it.
int32_t Random20();
float RandomUnit();
// lo + (hi - lo) * R / 2^20.
float RandomUniform(float lo, float hi);
// A whole number in [lo, hi); lo when lo >= hi.
int32_t RandomRange(int32_t lo, int32_t hi);
// A whole number in [0, 100].
int32_t RandomPercent();
void SeedRandom(uint32_t uSeed);

// The registry of behaviour classes. Filled by RegisterBehaviors before any
// thread starts and only read afterwards.
using BehaviorFactory = Behavior* (*)();
// A second registration under one name replaces the first.
void Register(const char* pClassName, BehaviorFactory pfnFactory);
// A new behaviour of the class, or null for a class that is not registered.
Behavior* CreateBehavior(const char* pClassName);
// Registers every behaviour class this engine has.
void RegisterBehaviors();
// Frees the registry (renderer shutdown).
void ClearRegistry();

} // namespace Vistra::Particles
