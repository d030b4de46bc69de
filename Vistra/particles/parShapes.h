// Shape displacers: birth behaviours that move each new particle once onto
// a shape around its emitter's origin: a ring or annulus in a plane, evenly
// spaced points of a circle, a spherical shell, a segment, or the carrier's
// polyline. Offsets are held twice, relative to the carrier and relative
// to the world: "world_space" tells which one a description fills in,
// SetTransform computes the other, and each particle uses the copy that
// matches its own space.
//
// Threads: InitParticle on the "Particles" thread and SetTransform on the
// render side, both under the particle render lock; ValidateParams on the
// "Lua" thread, so what it refreshes is kept in relaxed atomics. The
// polyline's point lists have a lock of their own.
#pragma once

#include <vector>

#include "Vistra/particles/parBehavior.h"

namespace Vistra::Particles {

class DisplacerCircle final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirth; }
  const char* GetClassName() const override { return "DisplacerCircle"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override;
  bool ValidateParams() override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;
  void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F& view) override;

  DynamicVector m_LocalPosition; // metres, carrier axes
  DynamicVector m_WorldPosition; // metres, world axes
  DynamicVector m_Normal;
  SharedVec3 m_AxisA, m_AxisB; // unit axes of the plane
  DynamicFloat m_InnerRadius{1000.0f};
  DynamicFloat m_OuterRadius{1000.0f};
  float m_fInverseScale = 1.0f;

private:
  void DeriveAxes();
  DynamicVector& ScriptPosition() { return m_bWorldSpace ? m_WorldPosition : m_LocalPosition; }
};

class DisplacerCircleRegular final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirth; }
  const char* GetClassName() const override { return "DisplacerCircleRegular"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override { m_fInverseScale = 1.0f; }
  bool ValidateParams() override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;
  void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F& view) override;

  DynamicVector m_LocalPosition;
  DynamicVector m_WorldPosition;
  DynamicFloat m_Radius{1000.0f};
  DynamicInt m_Segments{0};
  uint32_t m_uNext = 0; // the next segment, runs on across births
  float m_fInverseScale = 1.0f;
};

class DisplacerSphere final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirth; }
  const char* GetClassName() const override { return "DisplacerSphere"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;
  void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F& view) override;

  Corvel::Vec3F m_LocalPosition, m_WorldPosition;
  float m_fInnerRadius = 0.0f, m_fOuterRadius = 0.0f; // metres
  float m_fInverseScale = 1.0f;
};

class DisplacerLine final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirth; }
  const char* GetClassName() const override { return "DisplacerLine"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;
  void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F& view) override;

  Corvel::Vec3F m_LocalPosition1, m_WorldPosition1;
  Corvel::Vec3F m_LocalPosition2, m_WorldPosition2;
};

// Births along a polyline: the carrier's script member "polyline" (world
// points), or a closed polygon of up to four points from its dynamic values
// when value 0 holds their count.
class DisplacerPolyLine final : public Behavior
{
public:
  // The most points a polygon of dynamic values takes.
  static constexpr int32_t kMaxDynamicPoints = 4;

  struct PointRecord
  {
    Corvel::Vec3F local, world; // metres
    float fLength = 0.0f;       // along the line from the first point
  };

  DisplacerPolyLine();
  int32_t GetPhase() const override { return kPhaseBirth; }
  const char* GetClassName() const override { return "DisplacerPolyLine"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  bool ValidateParams() override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;
  void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F& view) override;

  // Builds the points from the source; bScript lets it read the carrier's
  // script table (never on the render thread).
  void RebuildPoints(bool bScript);
  // A copy of the points births use (tests and reports).
  std::vector<PointRecord> GetPoints() const;
  bool IsTransformed() const;

  DynamicFloat m_EmitStart{10000.0f}; // fraction of the length
  DynamicFloat m_EmitEnd{10000.0f};

private:
  void ReadScriptPoints(const IParamSource& source);
  void BuildPolygon(const IParamSource& source, int32_t nCount);
  void AddPoint(std::vector<PointRecord>& list, const Corvel::Vec3F& metres) const;
  Corvel::Vec3F PlaceOnLine(bool bWorld) const;

  std::vector<PointRecord> m_Current;
  std::vector<PointRecord> m_Pending;
  bool m_bPending = false;
  bool m_bReady = false;
  bool m_bTransformed = false;
};

} // namespace Vistra::Particles
