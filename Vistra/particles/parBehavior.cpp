// The shared part of every behaviour: dynamic parameters, letter masks, the
// base keys, the activity window, the random source and the class registry.
#include "Vistra/particles/parBehavior.h"

#include <map>
#include <memory>
#include <string>

#include "Corvel/core/crRandom.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parScript.h"

namespace Vistra::Particles {

namespace {

// Gives behaviours their shared timing, filtering, parameter and random helpers, and creates them
// by class name through a registry of factories. ReadParams fills the fields from the script,
// ScaleTimes converts the times in place from milliseconds to steps and so must run once per
// reading, and IsActiveAt and ActsOn then decide when and on which particles a behaviour works.
// Parameters tied to a carrier value are renewed by ValidateParams. All random helpers draw from
// one generator, so each call shifts the results of the next.
Corvel::RandomGenMercenneTwister& Generator()
{
  static Corvel::RandomGenMercenneTwister s_Generator;
  return s_Generator;
}

// Returns the pointer by reference so that Register can create the map and ClearRegistry can null
// it. The function static makes it usable from other static initialisers.
std::map<std::string, BehaviorFactory>*& Registry()
{
  static std::map<std::string, BehaviorFactory>* s_pRegistry = nullptr;
  return s_pRegistry;
}

} // namespace

int32_t ReadDynamicValue(const IParamSource* pSource, int32_t nIndex)
{
  if (!pSource || nIndex < 0 || nIndex > 8)
    return 0;
  return pSource->GetDynamicValue(nIndex);
}

Corvel::Vec3F ToMetres(const Corvel::Point& pt)
{
  // The marker for a missing height must not be scaled, or it would become a real and absurd z.
  float fZ = pt.z == Corvel::InvalidZ ? 0.0f : float(pt.z) * 0.01f;
  return {float(pt.x) * 0.01f, float(pt.y) * 0.01f, fZ};
}

uint32_t LetterMask(const char* pLetters)
{
  uint32_t uMask = 0;
  for (const char* p = pLetters; *p; ++p) {
    // The remainder can be negative, so 32 is added before the shift: "0" is 48 - 65 = -17, which
    // becomes bit 15, while "a" is 32 and becomes bit 0.
    int32_t nBit = (int32_t(static_cast<signed char>(*p)) - 'A') % 32;
    uMask |= 1u << ((nBit + 32) % 32);
  }
  return uMask;
}

// Atomics cannot be copied, so the value goes through a load and a store. The index is a plain
// field and is not published together with the value.
DynamicInt& DynamicInt::operator=(const DynamicInt& other)
{
  Set(other.Get());
  nIndex = other.nIndex;
  return *this;
}

void DynamicInt::Refresh(const IParamSource* pSource)
{
  if (IsDynamic())
    Set(ReadDynamicValue(pSource, nIndex));
}

// The divisor is not copied; the target keeps the one it was built with.
DynamicFloat& DynamicFloat::operator=(const DynamicFloat& other)
{
  Set(other.Get());
  nIndex = other.nIndex;
  return *this;
}

void DynamicFloat::Refresh(const IParamSource* pSource)
{
  // The cast makes a negative carrier value a very large number. A value of 250 with divisor 100
  // gives 2.5.
  if (IsDynamic())
    Set(float(uint32_t(ReadDynamicValue(pSource, nIndex))) / fDivisor);
}

SharedVec3& SharedVec3::operator=(const SharedVec3& other)
{
  Set(other.Get());
  return *this;
}

DynamicVector& DynamicVector::operator=(const DynamicVector& other)
{
  Set(other.Get());
  nIndex = other.nIndex;
  return *this;
}

Corvel::Vec3F SharedVec3::Get() const
{
  // Each component is atomic but the vector is not, so a reader may combine components of two
  // successive writes.
  return {afValue[0].load(std::memory_order_relaxed), afValue[1].load(std::memory_order_relaxed),
          afValue[2].load(std::memory_order_relaxed)};
}

void SharedVec3::Set(const Corvel::Vec3F& v)
{
  afValue[0].store(v.x, std::memory_order_relaxed);
  afValue[1].store(v.y, std::memory_order_relaxed);
  afValue[2].store(v.z, std::memory_order_relaxed);
}

void DynamicVector::Refresh(const IParamSource* pSource)
{
  if (!IsDynamic())
    return;
  // A component whose index passes 8 reads as 0, so a start index of 7 leaves z at 0.
  Set({float(ReadDynamicValue(pSource, nIndex)) * 0.01f, float(ReadDynamicValue(pSource, nIndex + 1)) * 0.01f,
       float(ReadDynamicValue(pSource, nIndex + 2)) * 0.01f});
}

// Copies the description only. The period state, the owning system, the probability bit and the
// parameter source keep the target's own values, so a clone starts unbound.
void Behavior::CopyFrom(const Behavior& src)
{
  m_uBins = src.m_uBins;
  m_uMask = src.m_uMask;
  m_TimeStart = src.m_TimeStart;
  m_TimeStop = src.m_TimeStop;
  m_TimePeriod = src.m_TimePeriod;
  m_RandomizePeriod = src.m_RandomizePeriod;
  m_uIndex = src.m_uIndex;
  m_nBinId = src.m_nBinId;
  m_bWorldSpace = src.m_bWorldSpace;
  m_nProbability = src.m_nProbability;
}

void Behavior::ReadParams(const char* pSystem, int32_t nIndex)
{
  Script::Key key{pSystem, nIndex};
  Script::ReadDynamic(key, "time_start", m_TimeStart);
  Script::ReadDynamic(key, "time_stop", m_TimeStop);
  Script::ReadDynamic(key, "time_period", m_TimePeriod);
  Script::ReadDynamicUnsigned(key, "randomize_period", m_RandomizePeriod);
  Script::ReadBool(key, "world_space", m_bWorldSpace);
  Script::ReadMask(key, "bins", m_uBins);
  Script::ReadMask(key, "mask", m_uMask);
  Script::ReadInt(key, "probability", m_nProbability);
}

void Behavior::Emit(ParticleList&, int32_t)
{
}

void Behavior::UpdateParticle(Particle&, RenderObj&)
{
}

void Behavior::InitParticle(Particle&, ParticleList&, Behavior*)
{
}

void Behavior::SetTransform(const Corvel::Mat4F&, const Corvel::Mat4F&, const Corvel::Mat4F&)
{
}

bool Behavior::ValidateParams()
{
  const IParamSource* pSource = GetParamSource();
  if (pSource) {
    m_TimeStart.Refresh(pSource);
    m_TimeStop.Refresh(pSource);
    m_TimePeriod.Refresh(pSource);
    m_RandomizePeriod.Refresh(pSource);
  }
  // Refreshing does not clear an index, so a behaviour with a carrier value keeps answering false,
  // whether or not a source is set.
  return !m_TimeStart.IsDynamic() && !m_TimeStop.IsDynamic() && !m_TimePeriod.IsDynamic() &&
         !m_RandomizePeriod.IsDynamic();
}

void Behavior::Bind(RenderObj*)
{
}

void Behavior::SetRenderSettings(const RenderSettings&)
{
}

void Behavior::ScaleTimes(int32_t nSimulFps)
{
  // The product is taken in 64 bits because long times would overflow 32. At 30 steps a second,
  // 500 ms become 15 steps.
  m_TimeStart.Set(int32_t(int64_t(m_TimeStart.Get()) * nSimulFps / 1000));
  // Negative stops stay as they are: -1 would be scaled to 0 and end the window at once, and
  // IsEndlessEmitter compares with exactly -1000.
  if (m_TimeStop.Get() >= 0)
    m_TimeStop.Set(int32_t(int64_t(m_TimeStop.Get()) * nSimulFps / 1000));
  m_TimePeriod.Set(int32_t(int64_t(m_TimePeriod.Get()) * nSimulFps / 1000));
}

bool Behavior::IsActiveAt(int32_t t)
{
  int32_t nPeriod = m_TimePeriod.Get();
  if (nPeriod != 0) {
    // With a period of 100, the second period starts at step 100. If its jitter comes out as 10,
    // the third starts at 210. A call advances by one period at most, so t is expected to grow in
    // small steps.
    int32_t nNext = m_nPeriodStart + m_nPeriodJitter + nPeriod;
    if (nNext <= t) {
      m_nPeriodStart = nNext;
      float fJitter = RandomUnit() * float(m_RandomizePeriod.Get()) * 0.01f * float(nPeriod);
      m_nPeriodJitter = int32_t(fJitter + 0.5f);
    }
    t -= m_nPeriodStart;
  }
  int32_t nStop = m_TimeStop.Get();
  // The start is included and the stop is not: 10 and 20 give steps 10 to 19, counted from the
  // start of the period if there is one.
  return m_TimeStart.Get() <= t && (nStop < 0 || t < nStop);
}

bool Behavior::IsEndlessEmitter() const
{
  return m_TimePeriod.Get() == 0 && m_TimeStop.Get() == -1000;
}

bool Behavior::ActsOn(const Particle& p) const
{
  // Without a bit of its own, a behaviour needs only a common bin; with no bins it acts on
  // nothing.
  return (p.uBins & m_uBins) != 0 && (m_uBit == 0 || (p.uBehaviorMask & m_uBit) != 0);
}

int32_t Random20()
{
  return Generator().Range(0, 1 << 20);
}

float RandomUnit()
{
  // A float holds every 20-bit integer exactly, so the result stays below 1.
  return float(Random20()) * (1.0f / float(1 << 20));
}

float RandomUniform(float lo, float hi)
{
  return lo + (hi - lo) * RandomUnit();
}

int32_t RandomRange(int32_t lo, int32_t hi)
{
  return Generator().Range(lo, hi);
}

int32_t RandomPercent()
{
  // The upper bound is excluded, hence 101 to make 100 possible.
  return Generator().Range(0, 101);
}

void SeedRandom(uint32_t uSeed)
{
  Generator().Seed(uSeed);
}

void Register(const char* pClassName, BehaviorFactory pfnFactory)
{
  auto*& pRegistry = Registry();
  if (!pRegistry)
    pRegistry = new std::map<std::string, BehaviorFactory>();
  (*pRegistry)[pClassName] = pfnFactory;
}

Behavior* CreateBehavior(const char* pClassName)
{
  auto* pRegistry = Registry();
  // A null name must stop here, since building the std::string key from it would be undefined.
  if (!pRegistry || !pClassName)
    return nullptr;
  auto it = pRegistry->find(pClassName);
  return it == pRegistry->end() ? nullptr : it->second();
}

void ClearRegistry()
{
  delete Registry();
  // Cleared after the delete so that later lookups find no registry and a new registration builds
  // a fresh one.
  Registry() = nullptr;
}

} // namespace Vistra::Particles
