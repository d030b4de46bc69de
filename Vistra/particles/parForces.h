// Force and velocity behaviours: they only change velocities, which the
// instance's step turns into motion. A constant acceleration with a speed
// limit and a kick at birth, random speeds in all directions or in a cone,
// attraction to a point, damping, a swirl about an axis and a wind field.
// Directions are held twice, relative to the carrier and relative to the
// world; "world_space" tells which of the two a description fills in, and
// SetTransform computes the other.
//
// Threads: InitParticle and UpdateParticle on the "Particles" thread and
// SetTransform on the render side, both under the particle render lock;
// Gravity's ValidateParams runs on the "Lua" thread and repeats Prepare,
// so what that writes is kept in relaxed atomics.
#pragma once

#include "Vistra/particles/parBehavior.h"

namespace Vistra::Particles {

class Gravity final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirthLife; }
  const char* GetClassName() const override { return "ParticleBehaviorGravityWind"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override;
  bool ValidateParams() override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;
  void UpdateParticle(Particle& p, RenderObj& system) override;
  void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F& view) override;

  SharedVec3 m_LocalDirection, m_WorldDirection; // unit
  DynamicVector m_Direction;
  DynamicFloat m_Acceleration{1000.0f}; // metres per second squared
  DynamicFloat m_StartVelocity{1000.0f};
  DynamicFloat m_MaxVelocity{1000.0f};
  SharedVec3 m_LocalAcceleration, m_WorldAcceleration;
  // The limit the step compares with: the max velocity, negated for a
  // negative acceleration (recomputed, never flipped in place).
  std::atomic<float> m_fLimit{0.0f};

private:
  // The world frame serves world-space particles of a world-space gravity.
  bool UsesWorldFrame(const Particle& p) const;
  void SetScriptFrame(const Corvel::Vec3F& direction);
};

class RandomSpeed final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirth; }
  const char* GetClassName() const override { return "ParticleBehaviorRandomSpeedSphere"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;

  float m_fMinSpeed = 0.0f, m_fMaxSpeed = 0.0f;
};

class RandomSpeedSpray final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirth; }
  const char* GetClassName() const override { return "ParticleBehaviorRandomSpeedSpray"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;
  void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F& view) override;

  Corvel::Vec3F m_Direction;
  Corvel::Mat4F m_Cone = Corvel::Mat4Identity(); // turns +Z onto the direction
  Corvel::Mat4F m_Object = Corvel::Mat4Identity();
  Corvel::Mat4F m_ObjectInverse = Corvel::Mat4Identity();
  float m_fMinAngle = 0.0f, m_fAngle = 0.0f;    // degrees, full cone
  int32_t m_nMinHalfAngle = 0, m_nMaxHalfAngle = 0; // arc-minutes
  float m_fMinSpeed = 0.0f, m_fMaxSpeed = 0.0f;
};

class GravityWell final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirthLife; }
  const char* GetClassName() const override { return "ParticleBehaviorGravityWell"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;
  void UpdateParticle(Particle& p, RenderObj& system) override;
  void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F& view) override;

  Corvel::Vec3F m_LocalCentre, m_WorldCentre;
  float m_fAcceleration = 0.0f, m_fStartVelocity = 0.0f, m_fMaxVelocity = 0.0f;
};

class Friction final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseLife; }
  const char* GetClassName() const override { return "ParticleBehaviorFriction"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override;
  void UpdateParticle(Particle& p, RenderObj& system) override;

  float m_fFactor = 0.0f; // per step
};

class Tornado final : public Behavior
{
public:
  static constexpr int32_t kTableSize = 21;

  int32_t GetPhase() const override { return kPhaseLife; }
  const char* GetClassName() const override { return "ParticleBehaviorTornado"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override;
  void ScaleTimes(int32_t nSimulFps) override;
  void UpdateParticle(Particle& p, RenderObj& system) override;
  void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F& view) override;
  // Turns per minute at the fraction of the lifetime.
  float SpeedAt(float fLife) const;

  Corvel::Vec3F m_LocalCentre, m_WorldCentre;
  Corvel::Vec3F m_Axis;
  float m_fStartRpm = 0.0f, m_fMidRpm = 0.0f, m_fEndRpm = 0.0f;
  float m_fMidPoint = 0.0f; // fraction of the lifetime
  Corvel::Mat4F m_Table[kTableSize]; // one step's turn, by twentieths of the life
};

class Wind final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseLife; }
  const char* GetClassName() const override { return "ParticleBehaviorWind"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override;
  void UpdateParticle(Particle& p, RenderObj& system) override;
  void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F& view) override;

  Corvel::Vec3F m_Velocity; // metres per second added per step
  float m_fFactor = 1.0f;
};

// The wind at (x, y) metres and the real time in ms: a sum of sines that
// drifts across the map, up to about 0.1 m/s per axis.
Corvel::Vec3F WindField(float x, float y, int32_t nTimeMs);

} // namespace Vistra::Particles
