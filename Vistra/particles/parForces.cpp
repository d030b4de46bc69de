// Gravity, random speeds, the gravity well, friction, the tornado and the wind.
#include "Vistra/particles/parForces.h"

#include <algorithm>
#include <cmath>

#include "Corvel/core/crMath.h"
#include "Vistra/particles/parGeometry.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parScript.h"

namespace Vistra::Particles {

namespace {

// Changes particle velocities, at birth through InitParticle and each step through UpdateParticle;
// positions are read but not written. Prepare brings the script values into shape, SetTransform
// derives directions and centres for the frame the script did not use, and ScaleTimes builds the
// tornado's rotation table, so these have to come before the particles are updated. Gravity and
// the well scale their push by the step length, while friction and wind act once per step and so
// depend on the simulation rate. The wind itself is a function of place and time at the end.
constexpr float kPi = 3.14159265f;
constexpr float kRpmToRadiansPerSecond = 0.10471976f; // 2 pi / 60
// 360 degrees of 60 minutes, the unit in which the spray hands its angles to SinCosF.
constexpr int32_t kFullTurn = 21600;                  // arc-minutes

void ReadMetres(const Script::Key& key, const char* pName, Corvel::Vec3F& out)
{
  Corvel::Point pt;
  if (Script::ReadPoint(key, pName, pt))
    out = ToMetres(pt);
}

// A centre point from the description in one frame, the other derived with translation.
void DeriveCentre(bool bWorldSpace, Corvel::Vec3F& local, Corvel::Vec3F& world, const Corvel::Mat4F& m,
                  const Corvel::Mat4F& inverse)
{
  // The script's frame is the source and is never overwritten, so repeated calls do not pile up
  // rounding errors.
  if (bWorldSpace)
    local = TransformPoint(world, inverse);
  else
    world = TransformPoint(local, m);
}

Corvel::Mat4F WithoutTranslation(Corvel::Mat4F m)
{
  // Velocities turned by the result take on the carrier's rotation and scale but not its place.
  m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
  return m;
}

} // namespace

void Gravity::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  const Gravity* pSrc = dynamic_cast<const Gravity*>(&src);
  if (!pSrc)
    return;
  m_LocalDirection = pSrc->m_LocalDirection;
  m_WorldDirection = pSrc->m_WorldDirection;
  m_Direction = pSrc->m_Direction;
  m_Acceleration = pSrc->m_Acceleration;
  m_StartVelocity = pSrc->m_StartVelocity;
  m_MaxVelocity = pSrc->m_MaxVelocity;
  m_LocalAcceleration = pSrc->m_LocalAcceleration;
  m_WorldAcceleration = pSrc->m_WorldAcceleration;
  // The limit is atomic and cannot be assigned from another atomic, so its value is loaded first.
  m_fLimit = pSrc->m_fLimit.load();
}

void Gravity::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  Script::ReadDynamic(key, "direction", m_Direction);
  Script::ReadDynamic(key, "acceleration", m_Acceleration);
  Script::ReadDynamic(key, "start_vel", m_StartVelocity);
  Script::ReadDynamic(key, "max_vel", m_MaxVelocity);
}

// The direction and acceleration vector of the frame the description names.
void Gravity::SetScriptFrame(const Corvel::Vec3F& direction)
{
  // Writes the pair of the script's own frame and leaves the other as it was. The acceleration is
  // stored as a ready vector, which spares UpdateParticle a multiplication by direction.
  Corvel::Vec3F d = Corvel::Vec3Normalize(direction);
  Corvel::Vec3F a = Corvel::Vec3Scale(d, m_Acceleration.Get());
  (m_bWorldSpace ? m_WorldDirection : m_LocalDirection).Set(d);
  (m_bWorldSpace ? m_WorldAcceleration : m_LocalAcceleration).Set(a);
}

void Gravity::Prepare()
{
  SetScriptFrame(m_Direction.Get());
  float fMax = m_MaxVelocity.Get();
  m_fLimit = m_Acceleration.Get() < 0.0f ? -fMax : fMax;
}

bool Gravity::ValidateParams()
{
  bool bStatic = Behavior::ValidateParams();
  if (const IParamSource* pSource = GetParamSource()) {
    m_Direction.Refresh(pSource);
    m_Acceleration.Refresh(pSource);
    m_StartVelocity.Refresh(pSource);
    m_MaxVelocity.Refresh(pSource);
  }
  // The refreshed values take effect only through the normalised direction, acceleration vector
  // and limit, so these are rebuilt here.
  Prepare();
  return bStatic && !m_Direction.IsDynamic() && !m_Acceleration.IsDynamic() && !m_StartVelocity.IsDynamic() &&
         !m_MaxVelocity.IsDynamic();
}

// Rain slants the direction by the rain offset; a world direction also
// gets its counterpart in the carrier's axes.
void Gravity::SetTransform(const Corvel::Mat4F&, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F&)
{
  if (m_pSystem && m_pSystem->IsRain()) {
    Corvel::Vec3F d = Corvel::Vec3Normalize(m_Direction.Get());
    // Replaces x after the first normalisation, and SetScriptFrame normalises again: (0, 0, -1)
    // with an offset of 0.5 becomes about (0.45, 0, -0.89). It has to happen before the local
    // counterpart is derived below, or that would miss the slant.
    d.x = std::clamp(GetRainState().fOffset, -1.0f, 1.0f);
    SetScriptFrame(d);
  }
  if (!m_bWorldSpace)
    return;
  // Normalised again so that a scaled carrier changes the direction but not the strength of the
  // acceleration.
  Corvel::Vec3F local = Corvel::Vec3Normalize(TransformVector(m_WorldDirection.Get(), worldInverse));
  m_LocalDirection.Set(local);
  m_LocalAcceleration.Set(Corvel::Vec3Scale(local, m_Acceleration.Get()));
}

bool Gravity::UsesWorldFrame(const Particle& p) const
{
  // The world vectors are filled just for a world-space script, so a world-space particle under a
  // local script uses the local ones.
  return m_bWorldSpace && p.bWorldSpace;
}

void Gravity::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  float fStart = m_StartVelocity.Get();
  if (fStart == 0.0f)
    return;
  Corvel::Vec3F d = (UsesWorldFrame(p) ? m_WorldDirection : m_LocalDirection).Get();
  p.velocity = Corvel::Vec3Add(p.velocity, Corvel::Vec3Scale(d, fStart));
}

void Gravity::UpdateParticle(Particle& p, RenderObj& system)
{
  bool bWorld = UsesWorldFrame(p);
  Corvel::Vec3F d = (bWorld ? m_WorldDirection : m_LocalDirection).Get();
  // Only speed along the direction counts, not sideways motion. The test comes before the push, so
  // the last step may overshoot: with a limit of 10, an acceleration of 10 and steps of 0.05 s,
  // 9.9 becomes 10.4 and then stays.
  if (m_fLimit.load(std::memory_order_relaxed) <= Corvel::Vec3Dot(p.velocity, d))
    return;
  Corvel::Vec3F a = (bWorld ? m_WorldAcceleration : m_LocalAcceleration).Get();
  p.velocity = Corvel::Vec3Add(p.velocity, Corvel::Vec3Scale(a, system.GetStepLength()));
}

void RandomSpeed::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  if (const RandomSpeed* pSrc = dynamic_cast<const RandomSpeed*>(&src)) {
    m_fMinSpeed = pSrc->m_fMinSpeed;
    m_fMaxSpeed = pSrc->m_fMaxSpeed;
  }
}

void RandomSpeed::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  Script::ReadScaled(key, "vel_min", 0.001f, m_fMinSpeed);
  Script::ReadScaled(key, "vel_max", 0.001f, m_fMaxSpeed);
}

// The direction is an integer lattice point in a cube, so it is not spread
// evenly over the sphere.
void RandomSpeed::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  int32_t i = RandomRange(-50, 50), j = RandomRange(-50, 50), k = RandomRange(-50, 50);
  // The zero point has no direction and would divide by zero below, so it is moved to the x axis.
  if (i == 0 && j == 0 && k == 0)
    i = 1;
  // Dividing by the point's length makes the result exactly the drawn speed: (3, 4, 0) at speed 10
  // gives a factor of 2 and adds (6, 8, 0).
  float s = RandomUniform(m_fMinSpeed, m_fMaxSpeed) / std::sqrt(float(i * i + j * j + k * k));
  p.velocity = Corvel::Vec3Add(p.velocity, {float(i) * s, float(j) * s, float(k) * s});
}

void RandomSpeedSpray::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  const RandomSpeedSpray* pSrc = dynamic_cast<const RandomSpeedSpray*>(&src);
  if (!pSrc)
    return;
  m_Direction = pSrc->m_Direction;
  m_Cone = pSrc->m_Cone;
  m_fMinAngle = pSrc->m_fMinAngle;
  m_fAngle = pSrc->m_fAngle;
  m_nMinHalfAngle = pSrc->m_nMinHalfAngle;
  m_nMaxHalfAngle = pSrc->m_nMaxHalfAngle;
  m_fMinSpeed = pSrc->m_fMinSpeed;
  m_fMaxSpeed = pSrc->m_fMaxSpeed;
}

void RandomSpeedSpray::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  ReadMetres(key, "direction", m_Direction);
  Script::ReadScaled(key, "spread_angle_min", 0.01f, m_fMinAngle);
  Script::ReadScaled(key, "spread_angle", 0.01f, m_fAngle);
  Script::ReadScaled(key, "vel_min", 0.001f, m_fMinSpeed);
  Script::ReadScaled(key, "vel_max", 0.001f, m_fMaxSpeed);
}

void RandomSpeedSpray::Prepare()
{
  Corvel::Vec3F d = m_Direction = Corvel::Vec3Normalize(m_Direction);
  // The cone is built around +Z and m_Cone turns it onto the direction. The turning axis is the
  // cross product of Z and the direction, which vanishes when they are parallel, so straight up
  // takes the identity and straight down a half turn about X.
  if (d.x == 0.0f && d.y == 0.0f)
    m_Cone = d.z > 0.0f ? Corvel::Mat4Identity() : Corvel::Mat4RotationAxis({1.0f, 0.0f, 0.0f}, kPi);
  else
    m_Cone = Corvel::Mat4RotationAxis({-d.y, d.x, 0.0f}, std::acos(std::clamp(d.z, -1.0f, 1.0f)));
  // InitParticle draws from the difference of the two, which must not be negative.
  if (m_fMinAngle > m_fAngle)
    std::swap(m_fMinAngle, m_fAngle);
  // The script gives the full opening in degrees; half of it is cut to whole degrees and then
  // turned into arc-minutes. 45 degrees give 22.5, then 22, then 1320.
  m_nMinHalfAngle = std::clamp(int32_t(m_fMinAngle * 0.5f), 0, 180) * 60;
  m_nMaxHalfAngle = std::clamp(int32_t(m_fAngle * 0.5f), 0, 180) * 60;
}

void RandomSpeedSpray::SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse,
                                    const Corvel::Mat4F&)
{
  m_Object = WithoutTranslation(world);
  m_ObjectInverse = WithoutTranslation(worldInverse);
}

void RandomSpeedSpray::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  // The angle from the axis is drawn evenly, not the area on the sphere, so particles are denser
  // near the middle of the cone.
  int32_t nTheta = m_nMinHalfAngle + RandomRange(0, m_nMaxHalfAngle - m_nMinHalfAngle);
  int32_t nPhi = RandomRange(0, kFullTurn);
  float fSinT = 0.0f, fCosT = 0.0f, fSinP = 0.0f, fCosP = 0.0f;
  Corvel::SinCosF(nTheta, fSinT, fCosT);
  Corvel::SinCosF(nPhi, fSinP, fCosP);
  Corvel::Vec3F u = TransformVector({fSinT * fCosP, fSinT * fSinP, fCosT}, m_Cone);
  // The direction is in the script's frame and is turned only when the particle lives in the other
  // one. It is not normalised afterwards, so a scaled carrier scales the speed too.
  if (p.bWorldSpace != m_bWorldSpace)
    u = TransformVector(u, m_bWorldSpace ? m_ObjectInverse : m_Object);
  p.velocity = Corvel::Vec3Add(p.velocity, Corvel::Vec3Scale(u, RandomUniform(m_fMinSpeed, m_fMaxSpeed)));
}

void GravityWell::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  const GravityWell* pSrc = dynamic_cast<const GravityWell*>(&src);
  if (!pSrc)
    return;
  m_LocalCentre = pSrc->m_LocalCentre;
  m_WorldCentre = pSrc->m_WorldCentre;
  m_fAcceleration = pSrc->m_fAcceleration;
  m_fStartVelocity = pSrc->m_fStartVelocity;
  m_fMaxVelocity = pSrc->m_fMaxVelocity;
}

void GravityWell::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  // m_bWorldSpace must be settled by now, as it picks the centre that receives the point;
  // SetTransform derives the other.
  ReadMetres(key, "position", m_bWorldSpace ? m_WorldCentre : m_LocalCentre);
  Script::ReadScaled(key, "acceleration", 0.001f, m_fAcceleration);
  Script::ReadScaled(key, "start_vel", 0.001f, m_fStartVelocity);
  Script::ReadScaled(key, "max_vel", 0.001f, m_fMaxVelocity);
}

void GravityWell::SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F&)
{
  DeriveCentre(m_bWorldSpace, m_LocalCentre, m_WorldCentre, world, worldInverse);
}

// A start velocity replaces whatever the particle had.
void GravityWell::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  if (m_fStartVelocity == 0.0f)
    return;
  const Corvel::Vec3F& c = p.bWorldSpace ? m_WorldCentre : m_LocalCentre;
  // Because it replaces, speeds from birth behaviours that ran earlier are lost while those of
  // later ones are added on top.
  p.velocity = Corvel::Vec3Scale(Corvel::Vec3Normalize(Corvel::Vec3Sub(c, p.position)), m_fStartVelocity);
}

void GravityWell::UpdateParticle(Particle& p, RenderObj& system)
{
  const Corvel::Vec3F& c = p.bWorldSpace ? m_WorldCentre : m_LocalCentre;
  Corvel::Vec3F d = Corvel::Vec3Normalize(Corvel::Vec3Sub(c, p.position));
  // The dot product is the speed toward the centre. A particle flying away has a negative one and
  // is therefore pulled, however fast it moves.
  if (m_fMaxVelocity > Corvel::Vec3Dot(p.velocity, d))
    p.velocity = Corvel::Vec3Add(p.velocity, Corvel::Vec3Scale(d, m_fAcceleration * system.GetStepLength()));
}

void Friction::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  if (const Friction* pSrc = dynamic_cast<const Friction*>(&src))
    m_fFactor = pSrc->m_fFactor;
}

void Friction::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::ReadScaled(Script::Key{pSystem, nIndex}, "friction", 0.001f, m_fFactor);
}

void Friction::Prepare()
{
  // There is no upper bound, so a factor above 1 speeds particles up.
  m_fFactor = std::max(m_fFactor, 0.0f);
}

// Per step, whatever the step length.
void Friction::UpdateParticle(Particle& p, RenderObj&)
{
  // The factor is the share of speed kept, so 1 means no friction. At 0.9 and 20 steps per second
  // about 12 percent is left after one second.
  p.velocity = Corvel::Vec3Scale(p.velocity, m_fFactor);
}

void Tornado::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  const Tornado* pSrc = dynamic_cast<const Tornado*>(&src);
  if (!pSrc)
    return;
  m_LocalCentre = pSrc->m_LocalCentre;
  m_WorldCentre = pSrc->m_WorldCentre;
  m_Axis = pSrc->m_Axis;
  m_fStartRpm = pSrc->m_fStartRpm;
  m_fMidRpm = pSrc->m_fMidRpm;
  m_fEndRpm = pSrc->m_fEndRpm;
  m_fMidPoint = pSrc->m_fMidPoint;
  // With the table copied, the copy can turn particles without its own ScaleTimes call.
  std::copy(std::begin(pSrc->m_Table), std::end(pSrc->m_Table), std::begin(m_Table));
}

void Tornado::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  ReadMetres(key, "position", m_bWorldSpace ? m_WorldCentre : m_LocalCentre);
  ReadMetres(key, "direction", m_Axis);
  Script::ReadScaled(key, "start_rpm", 0.01f, m_fStartRpm);
  Script::ReadScaled(key, "mid_rpm", 0.01f, m_fMidRpm);
  Script::ReadScaled(key, "end_rpm", 0.01f, m_fEndRpm);
  Script::ReadScaled(key, "mid_point", 0.001f, m_fMidPoint);
}

void Tornado::Prepare()
{
  m_fMidPoint = std::clamp(m_fMidPoint, 0.0f, 1.0f);
  // ScaleTimes builds its rotations around this axis, so it must be of unit length before that.
  m_Axis = Corvel::Vec3Normalize(m_Axis);
}

float Tornado::SpeedAt(float fLife) const
{
  // Two straight ramps that meet at the middle point. With 60, 120 and 0 rpm and a middle of 0.5,
  // a life of 0.25 gives 90 and 0.75 gives 60. A middle of 0 skips the first division, and a
  // middle of 1 never reaches the second as long as the life is at most 1.
  if (m_fMidPoint >= fLife && m_fMidPoint > 0.0f)
    return m_fStartRpm + (m_fMidRpm - m_fStartRpm) * fLife / m_fMidPoint;
  return m_fMidRpm + (m_fEndRpm - m_fMidRpm) * (fLife - m_fMidPoint) / (1.0f - m_fMidPoint);
}

// One step's rotation for each twentieth of the lifetime.
void Tornado::ScaleTimes(int32_t nSimulFps)
{
  Behavior::ScaleTimes(nSimulFps);
  float fStepSeconds = 1.0f / float(std::max(nSimulFps, 1));
  for (int32_t k = 0; k < kTableSize; ++k) {
    // 60 rpm at 20 steps per second is about 0.314 radians, or 18 degrees, per step. The table is
    // bound to this rate and to the present axis and speeds, so a change in any of them needs a
    // rebuild.
    float fAngle = SpeedAt(float(k) / float(kTableSize - 1)) * fStepSeconds * kRpmToRadiansPerSecond;
    m_Table[k] = Corvel::Mat4RotationAxis(m_Axis, fAngle);
  }
}

void Tornado::SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F&)
{
  DeriveCentre(m_bWorldSpace, m_LocalCentre, m_WorldCentre, world, worldInverse);
}

// Steers the velocity so that the next move lands on the offset from the
// centre turned by this step's angle, plus the drift along the axis.
void Tornado::UpdateParticle(Particle& p, RenderObj& system)
{
  const Corvel::Vec3F& c = p.bWorldSpace ? m_WorldCentre : m_LocalCentre;
  int32_t k = 0;
  // Age 15 of 30 steps picks entry 10. The 20 counts the same twentieths as the table, so it must
  // change with kTableSize. A lifetime of 0 stays on the first entry.
  if (p.nLifetime != 0)
    k = std::clamp(int32_t(std::floor(20.0f * float(p.nAge) / float(p.nLifetime))), 0, kTableSize - 1);
  float dt = system.GetStepLength();
  Corvel::Vec3F turned = TransformVector(Corvel::Vec3Sub(p.position, c), m_Table[k]);
  Corvel::Vec3F target = Corvel::Vec3Add(turned, Corvel::Vec3Scale(m_Axis, dt * Corvel::Vec3Dot(p.velocity, m_Axis)));
  Corvel::Vec3F next = Corvel::Vec3Sub(Corvel::Vec3Add(p.position, Corvel::Vec3Scale(p.velocity, dt)), c);
  float fRate = float(uint32_t(system.GetSimulFps()));
  // Multiplying by the step rate undoes the step length, so the move ends on the target only while
  // the two are inverses. Speed toward or away from the axis is cancelled: 1 m from the centre,
  // with 18 degrees per step and 20 steps per second, the particle ends up at about 6.26 m/s along
  // the chord, whatever its speed across the axis was.
  p.velocity = Corvel::Vec3Add(p.velocity, Corvel::Vec3Scale(Corvel::Vec3Sub(target, next), fRate));
}

void Wind::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  if (const Wind* pSrc = dynamic_cast<const Wind*>(&src)) {
    m_Velocity = pSrc->m_Velocity;
    m_fFactor = pSrc->m_fFactor;
  }
}

void Wind::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::ReadScaled(Script::Key{pSystem, nIndex}, "friction", 0.001f, m_fFactor);
}

void Wind::Prepare()
{
  m_fFactor = std::clamp(m_fFactor, 0.0f, 1.0f);
  // No wind acts until SetTransform has sampled the field.
  m_Velocity = {};
}

void Wind::SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F&, const Corvel::Mat4F&)
{
  // One sample at the carrier's position serves all particles of the system, however far they have
  // drifted.
  m_Velocity = Corvel::Vec3Scale(WindField(world.m[3][0], world.m[3][1], GetPublishedRealTime()), m_fFactor);
}

// Per step, without the step length; particles in the carrier's axes are left alone.
void Wind::UpdateParticle(Particle& p, RenderObj&)
{
  if (p.bWorldSpace)
    p.velocity = Corvel::Vec3Add(p.velocity, m_Velocity);
}

namespace {

float Frac(float u)
{
  // Rounding down rather than toward zero keeps negative input in range: -0.25 gives 0.75.
  return u - std::floor(u);
}

// Positive halves of sines of a few harmonics, weighted to sum to 1.
template <size_t N> float Gust(float fPhase, const float (&afFreq)[N], const float (&afWeight)[N], float fTotal)
{
  float fSum = 0.0f;
  // Each harmonic is cut at zero before it is added, so a negative one cannot cancel another and
  // the sum stays within 0 and 1. That needs fTotal to equal the sum of the weights, as 5 + 4 + 2
  // = 11 does in Gust3.
  for (size_t i = 0; i < N; ++i)
    fSum += std::max(0.0f, afWeight[i] / fTotal * std::sin(afFreq[i] * fPhase));
  return fSum;
}

float Gust3(float fPhase)
{
  static const float afFreq[] = {1.0f, 4.0f, 7.0f}, afWeight[] = {5.0f, 4.0f, 2.0f};
  return Gust(fPhase, afFreq, afWeight, 11.0f);
}

float Gust2(float fPhase)
{
  static const float afFreq[] = {3.0f, 4.0f}, afWeight[] = {5.0f, 8.0f};
  return Gust(fPhase, afFreq, afWeight, 13.0f);
}

} // namespace

Corvel::Vec3F WindField(float x, float y, int32_t nTimeMs)
{
  float t = 0.001f * float(nTimeMs), a = x / 1024.0f, b = y / 1024.0f;
  // The phase repeats every 20 seconds, and 1024 units of distance shift it by 2.5 cycles. The
  // second phase uses the mirrored coordinate, so its gusts travel the opposite way.
  float u1 = (50.0f * a + t) * 0.05f, u2 = (50.0f * (1.0f - a) + t) * 0.05f;
  float v1 = (50.0f * b + t) * 0.05f, v2 = (50.0f * (1.0f - b) + t) * 0.05f;
  // Each gust lies within 0 and 1, so x and y stay within -0.1 and 0.1, and the wind never blows
  // up or down.
  return {0.1f * (Gust3(Frac(u1)) - Gust2(Frac(u2))), 0.1f * (Gust3(Frac(v1)) - Gust2(Frac(v2))), 0.0f};
}

} // namespace Vistra::Particles
