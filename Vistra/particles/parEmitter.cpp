// The emitter: its render settings, its copy and clamps, the rate with its
// density and fade rules, the count of each step and the new particles.
#include "Vistra/particles/parEmitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/particles/parGeometry.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/particles/parRenderObj.h"

namespace Vistra::Particles {

namespace {

// Turns an emitter's rates into new particles, one step at a time. Emit asks CountFor for a
// number; CountFor refreshes the rate through ComputeRate, takes the larger of the per-second and
// per-metre counts and applies the live cap. SetTransform works apart from that path: it turns the
// fade line left by ComputeFadeLine into m_fFade, which the next ComputeRate multiplies in. The
// live count rises in Emit and falls in OnParticleDied, so the cap holds only while births and
// deaths stay paired.
constexpr int32_t kDensityLiveFloor = 12; // live particles below which density does not thin

// The index of a name is its ShaderMode value, so the order here must follow the enum.
const char* const s_ShaderNames[] = {"Solid", "Blend", "Add", "Add Light", "Blend & Add", "Overlay"};

Corvel::Vec3F ThirdColumn(const Corvel::Mat4F& m)
{
  // Points are row vectors here, so a view matrix keeps the camera's axes in its columns; the
  // third is the viewing axis.
  return {m.m[0][2], m.m[1][2], m.m[2][2]};
}

// The eye of a view matrix: minus its translation row through the transposed rotation.
Corvel::Vec3F CameraPosition(const Corvel::Mat4F& view)
{
  Corvel::Vec3F c;
  float* pOut[3] = {&c.x, &c.y, &c.z};
  // Valid for a view without scale, where the transpose is the inverse. An unrotated view with
  // translation row (0, 0, 5) gives an eye at (0, 0, -5).
  for (int j = 0; j < 3; ++j)
    *pOut[j] = -(view.m[3][0] * view.m[j][0] + view.m[3][1] * view.m[j][1] + view.m[3][2] * view.m[j][2]);
  return c;
}

// lo + (hi - lo) * R / 2^20 in 64 bits, truncating toward zero.
int32_t RandomBetween(int32_t lo, int32_t hi)
{
  // With lo 0, hi 255 and a draw of 524288 the result is 127, the half being cut off.
  return lo + int32_t(int64_t(hi - lo) * Random20() / (1 << 20));
}

} // namespace

// This initializer takes the place of the member's default of 20.
RenderSettings::RenderSettings() : nSimulFps(Pelgin::Var::vistra::DefaultParticleSimulFps)
{
}

bool RenderSettings::Matches(const RenderSettings& a, const RenderSettings& b)
{
  return a.nShaderMode == b.nShaderMode && a.nAlphaTest == b.nAlphaTest && a.bWorldSpace == b.bWorldSpace &&
         a.bFacesConstDirection == b.bFacesConstDirection && a.bDepthWrite == b.bDepthWrite &&
         a.nDrawingOrder == b.nDrawingOrder && a.facingDirection.x == b.facingDirection.x &&
         a.facingDirection.y == b.facingDirection.y && a.facingDirection.z == b.facingDirection.z &&
         a.nSoftness == b.nSoftness && a.bViewDependentOpacity == b.bViewDependentOpacity &&
         a.nFrameColumns == b.nFrameColumns && a.nFrameRows == b.nFrameRows &&
         a.bFilteringNearest == b.bFilteringNearest && a.bSort == b.bSort;
}

int32_t ShaderModeOf(const char* pName)
{
  for (int32_t i = 0; i < int32_t(std::size(s_ShaderNames)); ++i)
    if (std::strcmp(pName, s_ShaderNames[i]) == 0)
      return i;
  return -1;
}

void PlainEmitter::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  // A source of another class hands over its Behavior part and nothing more.
  const PlainEmitter* pSrc = dynamic_cast<const PlainEmitter*>(&src);
  if (!pSrc)
    return;
  m_bEnabled = pSrc->m_bEnabled;
  m_nFadeFrom = pSrc->m_nFadeFrom;
  m_nFadeTo = pSrc->m_nFadeTo;
  // The density goes along with the rates cached for it, so the copy does not recompute them
  // needlessly. The live count is not copied, as it belongs to the particles of one instance.
  m_nDensitySeen = pSrc->m_nDensitySeen;
  m_MaxLiveCount = pSrc->m_MaxLiveCount;
  m_fBaseRate = pSrc->m_fBaseRate;
  m_PartsPerSec = pSrc->m_PartsPerSec;
  m_PartsPerMeter = pSrc->m_PartsPerMeter;
  m_nRateWhole = pSrc->m_nRateWhole;
  m_fRateFraction = pSrc->m_fRateFraction;
  m_fFractionSum = pSrc->m_fFractionSum;
  m_nLifetimeMin = pSrc->m_nLifetimeMin;
  m_nLifetimeMax = pSrc->m_nLifetimeMax;
  m_Position = pSrc->m_Position;
  m_Settings = pSrc->m_Settings;
  m_fSizeMin = pSrc->m_fSizeMin;
  m_fSizeMax = pSrc->m_fSizeMax;
  m_nAlphaFrom = pSrc->m_nAlphaFrom;
  m_nAlphaTo = pSrc->m_nAlphaTo;
  m_fAngleFrom = pSrc->m_fAngleFrom;
  m_fAngleTo = pSrc->m_fAngleTo;
  m_bGameTime = pSrc->m_bGameTime;
  m_fVelocityMin = pSrc->m_fVelocityMin;
  m_fVelocityMax = pSrc->m_fVelocityMax;
  m_fFadeSlope = pSrc->m_fFadeSlope;
  m_fFadeOffset = pSrc->m_fFadeOffset;
}

void PlainEmitter::Prepare()
{
  // Must come before ComputeRate, which divides by this rate when the emitter has no system.
  m_Settings.nSimulFps = std::max(m_Settings.nSimulFps, 1);
  ComputeRate();
  if (m_MaxLiveCount.Get() < 1)
    m_MaxLiveCount.Set(0);
  if (m_PartsPerSec.Get() < 0.0f)
    m_PartsPerSec.Set(0.0f);
  // Keeps the span in ComputeFadeLine at 1 or more, so its divisions have a nonzero span.
  m_nFadeTo = std::max(m_nFadeTo, m_nFadeFrom);
  m_fSizeMin = std::max(m_fSizeMin, 0.0f);
  m_fSizeMax = std::max(m_fSizeMax, 0.0f);
  m_nLifetimeMin = m_nLifetimeMin < 1 ? 0 : m_nLifetimeMin;
  m_nLifetimeMax = m_nLifetimeMax < 1 ? 0 : m_nLifetimeMax;
  m_nAlphaFrom = std::clamp(m_nAlphaFrom, 0, 255);
  m_nAlphaTo = std::clamp(m_nAlphaTo, 0, 255);
  m_Settings.nDrawingOrder = std::clamp(m_Settings.nDrawingOrder, 0, 10);
  m_WorldPosition = m_Position.Get();
}

void PlainEmitter::ScaleTimes(int32_t nSimulFps)
{
  Behavior::ScaleTimes(nSimulFps);
  // From milliseconds to steps: 1500 ms at 20 steps per second become 30, and 40 ms become 0. A
  // second call would scale the steps again, so it must run once per set of read values.
  m_nLifetimeMin = int32_t(int64_t(m_nLifetimeMin) * nSimulFps / 1000);
  m_nLifetimeMax = int32_t(int64_t(m_nLifetimeMax) * nSimulFps / 1000);
  // The base rate was cached with lifetimes in milliseconds.
  m_nDensitySeen = -1;
}

void PlainEmitter::Reset()
{
  m_nPeriodStart = 0;
  // Cleared without any OnParticleDied calls, so the old particles must go at the same time; later
  // deaths would push the count below zero and loosen the cap.
  m_nLiveCount = 0;
  m_fFractionSum = 0.0f;
}

bool PlainEmitter::ValidateParams()
{
  // The result is true when nothing can change between steps; one dynamic parameter is enough to
  // make it false.
  bool bStatic = Behavior::ValidateParams();
  if (const IParamSource* pSource = GetParamSource()) {
    m_Position.Refresh(pSource);
    m_MaxLiveCount.Refresh(pSource);
    m_PartsPerSec.Refresh(pSource);
    m_PartsPerMeter.Refresh(pSource);
  }
  return bStatic && !m_Position.IsDynamic() && !m_MaxLiveCount.IsDynamic() && !m_PartsPerSec.IsDynamic() &&
         !m_PartsPerMeter.IsDynamic();
}

int32_t PlainEmitter::SimulFps() const
{
  // Behaviours of one system share its step rate, so the emitter's own setting counts only while
  // it is unattached.
  return m_pSystem ? m_pSystem->GetSimulFps() : m_Settings.nSimulFps;
}

void PlainEmitter::ComputeRate()
{
  int32_t nDensity = GetDensityPercent();
  if (nDensity != m_nDensitySeen || m_PartsPerSec.IsDynamic())
    ComputeBaseRate(nDensity, SimulFps());
  ComputeFadeLine();
  // The fade works on the rate after density: a base of 25 at fade 0.5 is 12.5, kept as 12 whole
  // and 0.5 fraction.
  float fRate = m_fFade * m_fBaseRate;
  m_nRateWhole = int32_t(std::floor(fRate));
  m_fRateFraction = fRate - float(m_nRateWhole);
}

// The density percent thins only emitters that keep more than a dozen
// particles alive, and never below a dozen.
void PlainEmitter::ComputeBaseRate(int32_t nDensity, int32_t nRate)
{
  m_nDensitySeen = nDensity;
  float fPerSec = m_PartsPerSec.Get();
  m_fBaseRate = fPerSec;
  // Lifetime in steps times rate over steps per second estimates the live particles. For 40 steps,
  // 100 per second and 20 steps per second that is 200, so density applies. At 5 percent the rate
  // would be 5, but the floor of 20 * 12 / 40 = 6 wins.
  if (m_nLifetimeMax != 0 && float(m_nLifetimeMax) * fPerSec / float(nRate) > float(kDensityLiveFloor)) {
    float fFloor = float(nRate * kDensityLiveFloor / m_nLifetimeMax);
    m_fBaseRate = std::max(float(nDensity) * fPerSec * 0.01f, fFloor);
  }
  m_nRateWhole = int32_t(std::floor(m_fBaseRate));
  m_fRateFraction = m_fBaseRate - float(m_nRateWhole);
  m_fFractionSum = m_fRateFraction;
}

void PlainEmitter::ComputeFadeLine()
{
  float fModifier = Pelgin::Var::vistra::DistanceModifier;
  if (m_anFadeCache[0] == m_nFadeFrom && m_anFadeCache[1] == m_nFadeTo && m_fFadeCacheModifier == fModifier)
    return;
  if (m_nFadeTo == 0) {
    m_fFadeSlope = 1.0f;
    m_fFadeOffset = 0.0f;
  } else {
    // With from 10, to 19 and a modifier of 100, the span is 10, the slope -0.1 and the offset
    // 1.9: full rate up to 9 m, 0.9 at 10 m, nothing from 19 m. A modifier of 50 halves these
    // distances.
    float fSpan = float(m_nFadeTo - m_nFadeFrom + 1);
    m_fFadeSlope = -1.0f / (fModifier * 0.01f * fSpan);
    m_fFadeOffset = float(m_nFadeTo) / fSpan;
  }
  m_anFadeCache[0] = m_nFadeFrom;
  m_anFadeCache[1] = m_nFadeTo;
  m_fFadeCacheModifier = fModifier;
}

int32_t PlainEmitter::CountFor(int32_t s)
{
  ComputeRate();
  int32_t nRate = SimulFps();
  // Both counts must run on each call, because each advances its own state: the fraction sum and
  // the previous position.
  int32_t nCount = std::max(PerSecondCount(s, nRate), PerMetreCount(nRate));
  int32_t nMax = m_MaxLiveCount.Get();
  // With 95 alive, 10 wanted and a cap of 100, 5 are left. A dynamic cap that drops below the live
  // count makes this negative, which the final max turns into 0.
  if (m_nLiveCount + nCount >= nMax)
    nCount = nMax - m_nLiveCount;
  if (m_pSystem && m_pSystem->IsRain())
    nCount = int32_t(float(nCount) * GetRainState().fIntensity);
  return std::max(nCount, 0);
}

// The whole particles of each second spread evenly over its steps; the
// fractions add up across seconds.
int32_t PlainEmitter::PerSecondCount(int32_t s, int32_t nRate)
{
  // The second modulo brings negative steps into range: -1 at 20 steps per second becomes 19.
  int32_t q = (s % nRate + nRate) % nRate;
  int32_t n = m_nRateWhole;
  // A rate of 2.5 starts with a sum of 0.5. Step 0 raises it to 1.0, so that second gives 3
  // particles; the next step 0 takes it back to 0.5 and that second gives 2. The sum moves at step
  // 0, so each step should be counted once.
  if (m_fFractionSum >= 1.0f) {
    if (q == 0)
      m_fFractionSum += m_fRateFraction - 1.0f;
    else
      ++n;
  } else if (q == 0) {
    m_fFractionSum += m_fRateFraction;
  }
  // Differences of a rounded-down running total, so they add up to n over the second. For n = 3
  // and 20 steps, particles appear at q = 6, 13 and 19.
  return int32_t(int64_t(n) * (q + 1) / nRate - int64_t(n) * q / nRate);
}

// Particles for the distance moved since the last count, more with speed
// between the two velocities when they are given.
int32_t PlainEmitter::PerMetreCount(int32_t nRate)
{
  float fPerMetre = m_PartsPerMeter.Get();
  if (fPerMetre <= 0.0f)
    return 0;
  float fMoved = 0.0f;
  // An x of exactly 0 stands for no previous position, which keeps the first count from measuring
  // the way from the origin.
  if (m_PrevWorldPosition.x != 0.0f)
    fMoved = Corvel::Vec3Length(Corvel::Vec3Sub(m_WorldPosition, m_PrevWorldPosition));
  m_PrevWorldPosition = m_WorldPosition;
  int32_t m = int32_t(fMoved * fPerMetre);
  if ((m_fVelocityMin > 0.0f || m_fVelocityMax > 0.0f) && m_fVelocityMin != m_fVelocityMax) {
    // With velocities 2 and 6, a move of 0.2 m at 20 steps per second is 4 m/s, so half of the
    // particles remain. The test for unequal velocities guards this division.
    float fSpeed = (float(nRate) * fMoved - m_fVelocityMin) / (m_fVelocityMax - m_fVelocityMin);
    m = int32_t(float(m) * std::clamp(fSpeed, 0.0f, 1.0f));
  }
  return m;
}

void PlainEmitter::Emit(ParticleList& particles, int32_t s)
{
  if (!m_bEnabled)
    return;
  int32_t nCount = CountFor(s);
  if (nCount == 0)
    return;
  size_t uFirst = particles.size();
  particles.resize(uFirst + size_t(nCount));
  Corvel::Vec3F velocity;
  if (m_pSystem)
    m_pSystem->GetVelocity(velocity);
  for (size_t i = uFirst; i < uFirst + size_t(nCount); ++i) {
    InitNew(particles[i], s);
    if (m_pSystem)
      m_pSystem->BirthParticle(&particles[i]);
    Particle& p = particles[i];
    // A random share of the velocity moves each new particle back, so a moving carrier leaves a
    // trail instead of clumps. It happens after birth handling, which sees the unshifted position.
    if (p.bWorldSpace)
      p.position = Corvel::Vec3Sub(p.position, Corvel::Vec3Scale(velocity, RandomUnit()));
  }
  m_nLiveCount += nCount;
}

void PlainEmitter::InitNew(Particle& p, int32_t s) const
{
  p.nCreator = int8_t(m_uIndex);
  p.uCreatorBin = uint8_t(m_nBinId);
  p.nBirthStep = s;
  p.uBins = m_uBins;
  p.nLifetime = RandomBetween(m_nLifetimeMin, m_nLifetimeMax);
  p.bWorldSpace = m_Settings.bWorldSpace;
  p.position = p.bWorldSpace ? m_WorldPosition : m_Position.Get();
  p.facing = {0.0f, 0.0f, 1.0f};
  float fSize = m_fSizeMin + (m_fSizeMax - m_fSizeMin) * RandomUnit();
  p.afSize[0] = p.afSize[1] = fSize;
  // The alpha takes the top byte over white; the clamp to 0..255 in Prepare keeps it inside that
  // byte.
  p.uColor = (uint32_t(RandomBetween(m_nAlphaFrom, m_nAlphaTo)) << 24) | 0xFFFFFFu;
  bool bRain = m_pSystem && m_pSystem->IsRain();
  p.fAngle = bRain ? float(GetRainState().nAngle) : m_fAngleFrom + (m_fAngleTo - m_fAngleFrom) * RandomUnit();
  p.uColorKey = p.uColor;
}

void PlainEmitter::SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F&, const Corvel::Mat4F& view)
{
  m_Transform = world;
  m_WorldPosition = TransformPoint(m_Position.Get(), world);
  // World-space particles need just the view, while local ones also pass through the carrier's
  // matrix.
  m_ViewAxis = m_Settings.bWorldSpace ? ThirdColumn(view) : ThirdColumn(Corvel::Mat4Multiply(world, view));
  if (m_nFadeTo <= 0) {
    m_fFade = 1.0f;
    return;
  }
  Corvel::Vec3F eye = CameraPosition(view);
  float fDistance = std::sqrt(Corvel::Vec3Dot(Corvel::Vec3Sub(eye, m_WorldPosition), Corvel::Vec3Sub(eye, m_WorldPosition)));
  // Relies on an earlier ComputeRate, normally through Prepare, for the slope and offset.
  m_fFade = std::clamp(fDistance * m_fFadeSlope + m_fFadeOffset, 0.0f, 1.0f);
}

} // namespace Vistra::Particles
