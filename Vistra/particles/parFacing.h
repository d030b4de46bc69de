// Facing behaviours: instead of a camera-facing billboard a particle is
// drawn as a quad oriented by its facing axis (flag bit 0) or stretched
// along its movement (flag bit 1); the instance clears the flags before
// each step's life behaviours, so they are set again every step. The
// constant-direction facing instead gives the emitters sharing its bins a
// fixed facing direction in their render settings.
//
// Threads: InitParticle and UpdateParticle on the "Particles" thread and
// SetTransform on the render side, under the particle render lock; Bind
// while a description loads or an instance is rebuilt.
#pragma once

#include "Vistra/particles/parBehavior.h"

namespace Vistra::Particles {

enum FacingFlags : uint32_t { kFacingAxisSet = 1u, kFacingAlongMovement = 2u };

class FaceMovement final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseLife; }
  const char* GetClassName() const override { return "FaceMovement"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void UpdateParticle(Particle& p, RenderObj& system) override;
};

class FacePoint final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirthLife; }
  const char* GetClassName() const override { return "FacePoint"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;
  void UpdateParticle(Particle& p, RenderObj& system) override;

  Corvel::Vec3F m_Centre; // metres, in the frame the particles are stored in
};

class FaceTerrain final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseLife; }
  const char* GetClassName() const override { return "FaceTerrain"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void UpdateParticle(Particle& p, RenderObj& system) override;
  void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F&, const Corvel::Mat4F&) override
  {
    m_World = world;
  }

  Corvel::Mat4F m_World = Corvel::Mat4Identity();
};

class FaceDirection final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirthLife; }
  const char* GetClassName() const override { return "FaceDirection"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override { m_Direction = Corvel::Vec3Normalize(m_Direction); }
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;
  void UpdateParticle(Particle& p, RenderObj& system) override;

  Corvel::Vec3F m_Direction;
};

class FaceAlongConstDir final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirth; }
  const char* GetClassName() const override { return "FaceAlongConstDir"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override { m_Direction = Corvel::Vec3Normalize(m_Direction); }
  void Bind(RenderObj* pSystem) override;

  Corvel::Vec3F m_Direction;
};

class FaceAlongMovement final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseLife; }
  const char* GetClassName() const override { return "FaceAlongMovement"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void UpdateParticle(Particle& p, RenderObj&) override;
};

} // namespace Vistra::Particles
