// Behaviours tied to the ground and to other particles: ground displacers
// that keep a particle at its own height above the terrain, the water or
// the highest walkable surface (at birth only, or on every step), the
// terrain gradient that lets world-space particles slide down slopes, and
// emanation, which makes a new particle copy a living one.
//
// Ground heights come from the current realm and are read without the
// terrain lock; with no realm (between maps) particles are left alone.
// Threads: InitParticle and UpdateParticle on the "Particles" thread,
// SetTransform on the render side, both under the particle render lock.
#pragma once

#include <atomic>

#include "Corvel/core/crPoint.h"
#include "Vistra/particles/parRenderObj.h"

namespace Pelgin {
class Terrain;
}

namespace Vistra::Particles {

// Height getters: the height (world units) to stand on at the point, or -1
// when there is none.
struct TGetTerrainHeight
{
  // The land, unless water covers it.
  static int32_t Get(const Pelgin::Terrain& terrain, const Corvel::Point& p);
};
struct TGetWaterHeight
{
  // The water surface, 0 where there is no water.
  static int32_t Get(const Pelgin::Terrain& terrain, const Corvel::Point& p);
};
struct TGetSurfaceHeight
{
  // The highest of land, water and walkable surfaces.
  static int32_t Get(const Pelgin::Terrain& terrain, const Corvel::Point& p);
};

// When a ground displacer acts.
struct TBirthOnly
{
  static constexpr int32_t kPhase = kPhaseBirth;
};
struct TLifeTime
{
  static constexpr int32_t kPhase = kPhaseBirthLife;
};

// The fields and the snap that the six ground displacers share.
class GroundDisplacer : public Behavior
{
public:
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F&, const Corvel::Mat4F&) override
  {
    m_World = world;
  }
  // Particles this behaviour ended for want of ground (over water).
  int32_t GetEndedCount() const { return m_nEnded.load(std::memory_order_relaxed); }

  Corvel::Mat4F m_World = Corvel::Mat4Identity();
  float m_fRangeMin = 0.0f, m_fRangeMax = 0.0f; // metres above the ground

protected:
  using HeightGetter = int32_t (*)(const Pelgin::Terrain&, const Corvel::Point&);
  // Puts the particle at its displacement above the ground at its (x, y);
  // where there is no ground it ends the particle instead.
  void Snap(Particle& p, HeightGetter pfnHeight);

private:
  std::atomic<int32_t> m_nEnded{0};
};

template <class THeight, class TPhase> class Displacer : public GroundDisplacer
{
public:
  int32_t GetPhase() const override { return TPhase::kPhase; }
  const char* GetClassName() const override { return "Displacer"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void InitParticle(Particle& p, ParticleList&, Behavior*) override
  {
    p.fDisplacement = RandomUniform(m_fRangeMin, m_fRangeMax);
    Snap(p, &THeight::Get);
  }
  void UpdateParticle(Particle& p, RenderObj&) override { Snap(p, &THeight::Get); }
};

#define VISTRA_GROUND_DISPLACER(Name, Height, Phase)                                 \
  class Name final : public Displacer<Height, Phase>                                  \
  {                                                                                   \
  public:                                                                             \
    const char* GetClassName() const override { return #Name; }                       \
    Behavior* Clone() const override { return CloneAs(*this); }                       \
  }

VISTRA_GROUND_DISPLACER(DisplacerTerrainBirth, TGetTerrainHeight, TBirthOnly);
VISTRA_GROUND_DISPLACER(DisplacerWaterBirth, TGetWaterHeight, TBirthOnly);
VISTRA_GROUND_DISPLACER(DisplacerSurfaceBirth, TGetSurfaceHeight, TBirthOnly);
VISTRA_GROUND_DISPLACER(DisplacerTerrain, TGetTerrainHeight, TLifeTime);
VISTRA_GROUND_DISPLACER(DisplacerWater, TGetWaterHeight, TLifeTime);
VISTRA_GROUND_DISPLACER(DisplacerSurface, TGetSurfaceHeight, TLifeTime);

#undef VISTRA_GROUND_DISPLACER

// World-space particles slide down the terrain: per step the velocity is
// damped by the previous-speed factor and gains the slope times the speed.
class TerrainGradient final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseLife; }
  const char* GetClassName() const override { return "TerrainGradientVelocity"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override;
  void UpdateParticle(Particle& p, RenderObj& system) override;

  float m_fPrevSpeed = 1.0f;
  float m_fGradSpeed = 0.0f;
};

// A new particle copies chosen properties of a random living particle of
// the instance that carries one of the target bins; none ends it.
class Emanate final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirth; }
  const char* GetClassName() const override { return "Emanate"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;

  uint32_t m_uTargetBins = 0;
  bool m_bCopyPosition = true;
  bool m_bCopyRotation = true;
  bool m_bCopySize = false;
  bool m_bCopyVelocity = false;
  bool m_bCopyRotationSpeed = false;
  bool m_bCopyColor = false;
  bool m_bCopyAlpha = false;

private:
  void CopyParticle(Particle& p, const Particle& source) const;
};

} // namespace Vistra::Particles
