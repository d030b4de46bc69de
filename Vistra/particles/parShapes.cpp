// The circle, regular circle, sphere and line displacers.
#include "Vistra/particles/parShapes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Vistra/particles/parGeometry.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parScript.h"

namespace Vistra::Particles {

namespace {

// Moves newborn particles onto a circle, sphere or line by adding an offset and a point of the
// shape to their position. A script read fills the offset in world or carrier space, and
// SetTransform derives the other copy from the carrier's matrices. InitParticle then works from
// those stored results and picks the copy by the particle's own space. Both circle shapes also
// accept values that change at run time, which ValidateParams refreshes; the sphere and the line
// keep what was read.
constexpr float kTwoPi = 6.2831853f;

// The offset a description gave in one frame, derived in the other: world
// offsets through the inverse's 3x3 part, local ones through the matrix's.
template <class Vec> void DeriveOffset(bool bWorldSpace, Vec& local, Vec& world, const Corvel::Mat4F& m,
                                       const Corvel::Mat4F& inverse)
{
  if (bWorldSpace)
    local = TransformVector(world, inverse);
  else
    world = TransformVector(local, m);
}

// Overload resolution prefers this non-template form for DynamicVector, whose value is reached
// through Get and Set instead of plain assignment.
void DeriveOffset(bool bWorldSpace, DynamicVector& local, DynamicVector& world, const Corvel::Mat4F& m,
                  const Corvel::Mat4F& inverse)
{
  if (bWorldSpace)
    local.Set(TransformVector(world.Get(), inverse));
  else
    world.Set(TransformVector(local.Get(), m));
}

// A script point in metres into the world or the local field.
void ReadOffset(const Script::Key& key, const char* pName, bool bWorldSpace, Corvel::Vec3F& local,
                Corvel::Vec3F& world)
{
  // Goes through a local point so that a failed read leaves both offsets as they were.
  Corvel::Point pt;
  if (Script::ReadPoint(key, pName, pt))
    (bWorldSpace ? world : local) = ToMetres(pt);
}

// Inner not above outer, neither below 0 (values and carrier indices move together).
void OrderRadii(DynamicFloat& inner, DynamicFloat& outer)
{
  // The carrier index has to travel with its value, or the next Refresh would load the inner
  // parameter into the outer radius. Inner 3 with index -1 and outer 1 with index 2 become inner 1
  // with index 2 and outer 3 with index -1.
  if (inner.Get() > outer.Get()) {
    float f = inner.Get();
    inner.Set(outer.Get());
    outer.Set(f);
    std::swap(inner.nIndex, outer.nIndex);
  }
  // Clamping after the swap keeps the order: -2 and 5 become 0 and 5.
  inner.Set(std::max(inner.Get(), 0.0f));
  outer.Set(std::max(outer.Get(), 0.0f));
}

float RandomRadius(float fInner, float fOuter, const Particle& p, float fInverseScale)
{
  // Interpolates linearly between the radii, so a draw of 0.25 between 1 and 3 gives 1.5. There is
  // no correction for area, hence births lie denser towards the inner radius. The formula does not
  // depend on which radius is larger.
  float r = RandomUnit() * (fOuter - fInner) + fInner;
  return p.bWorldSpace ? r * fInverseScale : r;
}

} // namespace

void DisplacerCircle::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  // A source of another class hands over its Behavior part only.
  const DisplacerCircle* pSrc = dynamic_cast<const DisplacerCircle*>(&src);
  if (!pSrc)
    return;
  m_LocalPosition = pSrc->m_LocalPosition;
  m_WorldPosition = pSrc->m_WorldPosition;
  m_Normal = pSrc->m_Normal;
  m_InnerRadius = pSrc->m_InnerRadius;
  m_OuterRadius = pSrc->m_OuterRadius;
  // The axes are copied along with the normal because InitParticle reads them and nothing but
  // DeriveAxes computes them. The inverse scale is not copied; it comes from SetTransform.
  m_AxisA = pSrc->m_AxisA;
  m_AxisB = pSrc->m_AxisB;
}

void DisplacerCircle::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  // ScriptPosition() chooses its field by m_bWorldSpace, so that flag must be settled before this
  // read.
  Script::ReadDynamic(key, "position", ScriptPosition());
  Script::ReadDynamic(key, "normal", m_Normal);
  Script::ReadDynamic(key, "inner_radius", m_InnerRadius);
  Script::ReadDynamic(key, "outer_radius", m_OuterRadius);
}

// Two unit axes of the plane; the helper vector avoids one parallel to n.
void DisplacerCircle::DeriveAxes()
{
  Corvel::Vec3F n = m_Normal.Get();
  // A zero normal has no direction to normalize, so the plane falls back to XY.
  if (Corvel::Vec3Length(n) == 0.0f)
    n = {0.0f, 0.0f, 1.0f};
  n = Corvel::Vec3Normalize(n);
  m_Normal.Set(n);
  // The cross product with a nearly parallel helper would be close to zero, so a normal within
  // 0.01 of the X axis, either way, takes Y instead. For n = (0, 0, 1) the helper is X, which
  // gives a = (0, 1, 0) and b = (-1, 0, 0).
  Corvel::Vec3F aux = std::fabs(std::fabs(n.x) - 1.0f) < 0.01f ? Corvel::Vec3F{0.0f, 1.0f, 0.0f}
                                                                : Corvel::Vec3F{1.0f, 0.0f, 0.0f};
  Corvel::Vec3F a = Corvel::Vec3Normalize(Corvel::Vec3Cross(n, aux));
  m_AxisA.Set(a);
  m_AxisB.Set(Corvel::Vec3Normalize(Corvel::Vec3Cross(n, a)));
}

void DisplacerCircle::Prepare()
{
  DeriveAxes();
  OrderRadii(m_InnerRadius, m_OuterRadius);
  // Neutral scale until SetTransform supplies the carrier's.
  m_fInverseScale = 1.0f;
}

// Returns true only when the base agrees and no parameter here is dynamic. Without a source the
// last values stay in use.
bool DisplacerCircle::ValidateParams()
{
  bool bStatic = Behavior::ValidateParams();
  const IParamSource* pSource = GetParamSource();
  if (pSource) {
    ScriptPosition().Refresh(pSource);
    m_Normal.Refresh(pSource);
    m_InnerRadius.Refresh(pSource);
    m_OuterRadius.Refresh(pSource);
    // Refresh brings in a raw normal, so it must be normalized again and both axes rebuilt from
    // it; a static normal keeps the axes from Prepare.
    if (m_Normal.IsDynamic())
      DeriveAxes();
  }
  return bStatic && !ScriptPosition().IsDynamic() && !m_Normal.IsDynamic() && !m_InnerRadius.IsDynamic() &&
         !m_OuterRadius.IsDynamic();
}

void DisplacerCircle::SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse,
                                   const Corvel::Mat4F&)
{
  // A position refreshed by ValidateParams reaches the copy in the other space only through this
  // call.
  DeriveOffset(m_bWorldSpace, m_LocalPosition, m_WorldPosition, world, worldInverse);
  m_fInverseScale = InverseScaleOf(world);
}

// Directions come from a square of the plane, so they are not uniform in angle.
void DisplacerCircle::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  float u = RandomUniform(-1.0f, 1.0f), v = RandomUniform(-1.0f, 1.0f);
  // The zero vector cannot be normalized, so this rare draw is nudged along the first axis.
  if (u == 0.0f && v == 0.0f)
    u = 0.2f;
  Corvel::Vec3F d = Corvel::Vec3Normalize(
      Corvel::Vec3Add(Corvel::Vec3Scale(m_AxisA.Get(), u), Corvel::Vec3Scale(m_AxisB.Get(), v)));
  float r = RandomRadius(m_InnerRadius.Get(), m_OuterRadius.Get(), p, m_fInverseScale);
  Corvel::Vec3F offset = p.bWorldSpace ? m_WorldPosition.Get() : m_LocalPosition.Get();
  // Adds to the position instead of replacing it, so whatever placed the particle earlier still
  // counts.
  p.position = Corvel::Vec3Add(p.position, Corvel::Vec3Add(offset, Corvel::Vec3Scale(d, r)));
}

void DisplacerCircleRegular::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  // The birth counter m_uNext is not copied, so the target keeps its own place in the round.
  const DisplacerCircleRegular* pSrc = dynamic_cast<const DisplacerCircleRegular*>(&src);
  if (!pSrc)
    return;
  m_LocalPosition = pSrc->m_LocalPosition;
  m_WorldPosition = pSrc->m_WorldPosition;
  m_Radius = pSrc->m_Radius;
  m_Segments = pSrc->m_Segments;
}

void DisplacerCircleRegular::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  Script::ReadDynamic(key, "position", m_bWorldSpace ? m_WorldPosition : m_LocalPosition);
  Script::ReadDynamic(key, "radius", m_Radius);
  Script::ReadDynamic(key, "segments", m_Segments);
}

bool DisplacerCircleRegular::ValidateParams()
{
  bool bStatic = Behavior::ValidateParams();
  DynamicVector& position = m_bWorldSpace ? m_WorldPosition : m_LocalPosition;
  if (const IParamSource* pSource = GetParamSource()) {
    position.Refresh(pSource);
    m_Radius.Refresh(pSource);
    m_Segments.Refresh(pSource);
  }
  return bStatic && !position.IsDynamic() && !m_Radius.IsDynamic() && !m_Segments.IsDynamic();
}

void DisplacerCircleRegular::SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse,
                                          const Corvel::Mat4F&)
{
  DeriveOffset(m_bWorldSpace, m_LocalPosition, m_WorldPosition, world, worldInverse);
  m_fInverseScale = InverseScaleOf(world);
}

// Successive births take the next of the evenly spaced points in the XY
// plane of the particle's frame; no segments leave the particle alone.
void DisplacerCircleRegular::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  // Read once into a local, because ValidateParams may refresh the count on another thread between
  // the zero test and the modulo below.
  int32_t nSegments = m_Segments.Get();
  if (nSegments == 0)
    return;
  // Unsigned negation gives the magnitude even for the lowest int32_t, where negating the signed
  // value would overflow.
  uint32_t uCount = nSegments < 0 ? 0u - uint32_t(nSegments) : uint32_t(nSegments);
  // The modulo comes before use because the count may have shrunk since the last birth: a stored 5
  // with 4 segments becomes 1.
  uint32_t k = m_uNext % uCount;
  m_uNext = (k + 1) % uCount;
  // Dividing by the signed count lets its sign set the direction: 4 segments step through 0, 90,
  // 180 and 270 degrees, -4 through 0, -90, -180 and -270.
  float fAngle = float(k) * kTwoPi / float(nSegments);
  float r = p.bWorldSpace ? m_Radius.Get() * m_fInverseScale : m_Radius.Get();
  Corvel::Vec3F offset = p.bWorldSpace ? m_WorldPosition.Get() : m_LocalPosition.Get();
  Corvel::Vec3F ring{r * std::cos(fAngle), r * std::sin(fAngle), 0.0f};
  p.position = Corvel::Vec3Add(p.position, Corvel::Vec3Add(offset, ring));
}

void DisplacerSphere::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  const DisplacerSphere* pSrc = dynamic_cast<const DisplacerSphere*>(&src);
  if (!pSrc)
    return;
  m_LocalPosition = pSrc->m_LocalPosition;
  m_WorldPosition = pSrc->m_WorldPosition;
  m_fInnerRadius = pSrc->m_fInnerRadius;
  m_fOuterRadius = pSrc->m_fOuterRadius;
}

void DisplacerSphere::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  ReadOffset(key, "position", m_bWorldSpace, m_LocalPosition, m_WorldPosition);
  // The script gives whole thousandths of a metre, so 1500 becomes 1.5. A failed read keeps the
  // field's value.
  Script::ReadScaled(key, "inner_radius", 0.001f, m_fInnerRadius);
  Script::ReadScaled(key, "outer_radius", 0.001f, m_fOuterRadius);
}

void DisplacerSphere::Prepare()
{
  // These radii are plain floats without carrier indices, so swapping the values is enough.
  if (m_fInnerRadius > m_fOuterRadius)
    std::swap(m_fInnerRadius, m_fOuterRadius);
  m_fInnerRadius = std::max(m_fInnerRadius, 0.0f);
  m_fOuterRadius = std::max(m_fOuterRadius, 0.0f);
  m_fInverseScale = 1.0f;
}

void DisplacerSphere::SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse,
                                   const Corvel::Mat4F&)
{
  DeriveOffset(m_bWorldSpace, m_LocalPosition, m_WorldPosition, world, worldInverse);
  m_fInverseScale = InverseScaleOf(world);
}

// Directions come from a cube, so they are not uniform over the sphere.
void DisplacerSphere::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  Corvel::Vec3F d{RandomUniform(-1.0f, 1.0f), RandomUniform(-1.0f, 1.0f), RandomUniform(-1.0f, 1.0f)};
  // Guards the normalization below against a zero vector.
  if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
    d.x = 1.0f;
  d = Corvel::Vec3Normalize(d);
  float r = RandomRadius(m_fInnerRadius, m_fOuterRadius, p, m_fInverseScale);
  Corvel::Vec3F offset = p.bWorldSpace ? m_WorldPosition : m_LocalPosition;
  p.position = Corvel::Vec3Add(p.position, Corvel::Vec3Add(offset, Corvel::Vec3Scale(d, r)));
}

void DisplacerLine::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  const DisplacerLine* pSrc = dynamic_cast<const DisplacerLine*>(&src);
  if (!pSrc)
    return;
  m_LocalPosition1 = pSrc->m_LocalPosition1;
  m_WorldPosition1 = pSrc->m_WorldPosition1;
  m_LocalPosition2 = pSrc->m_LocalPosition2;
  m_WorldPosition2 = pSrc->m_WorldPosition2;
}

void DisplacerLine::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  ReadOffset(key, "position1", m_bWorldSpace, m_LocalPosition1, m_WorldPosition1);
  ReadOffset(key, "position2", m_bWorldSpace, m_LocalPosition2, m_WorldPosition2);
}

void DisplacerLine::SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F&)
{
  // Both ends are transformed as whole points, so the line needs no separate scale factor.
  DeriveOffset(m_bWorldSpace, m_LocalPosition1, m_WorldPosition1, world, worldInverse);
  DeriveOffset(m_bWorldSpace, m_LocalPosition2, m_WorldPosition2, world, worldInverse);
}

void DisplacerLine::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  float t = RandomUnit();
  const Corvel::Vec3F& a = p.bWorldSpace ? m_WorldPosition1 : m_LocalPosition1;
  const Corvel::Vec3F& b = p.bWorldSpace ? m_WorldPosition2 : m_LocalPosition2;
  // Linear between the ends: t = 0.25 from (0, 0, 0) to (4, 0, 0) adds (1, 0, 0).
  p.position = Corvel::Vec3Add(p.position, Corvel::Vec3Add(a, Corvel::Vec3Scale(Corvel::Vec3Sub(b, a), t)));
}

} // namespace Vistra::Particles
