// Clip volumes: the camera frustum and the box and sphere tests of culling.
#include "Vistra/frame/frClipVolume.h"

#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frCamera.h"

namespace Vistra {

using Corvel::PlaneF;
using Corvel::Vec3F;

namespace {

// Slack for rounding: a shape must lie more than this beyond a plane to be rejected. It is a
// distance in metres only while the plane's normal has unit length.
constexpr float kClipEpsilon = 0.001f;

// The plane's value at a point, inline for the culling loops.
inline float Dot(const PlaneF& p, const Vec3F& v)
{
  return p.a * v.x + p.b * v.y + p.c * v.z + p.d;
}

PlaneF PlaneFromPointNormal(const Vec3F& p, const Vec3F& n)
{
  // d is chosen so that the plane's value at p is zero. Through z = 1 with normal (0, 0, 1), d is
  // -1 and a point at z = 3 gets 2.
  return {n.x, n.y, n.z, -Corvel::Vec3Dot(p, n)};
}

// The corner of the box farthest along the normal.
inline Vec3F PositiveCorner(const PlaneF& p, const Vec3F& lo, const Vec3F& hi)
{
  return {p.a >= 0.0f ? hi.x : lo.x, p.b >= 0.0f ? hi.y : lo.y, p.c >= 0.0f ? hi.z : lo.z};
}

inline bool BoxOutsidePlane(const PlaneF& p, const Vec3F& lo, const Vec3F& hi)
{
  // If even the farthest corner along the normal is behind the plane, the whole box is, so one
  // corner decides.
  return Dot(p, PositiveCorner(p, lo, hi)) + kClipEpsilon < 0.0f;
}

// Classifies against the planes of the mask, each brought into the box's
// space by the matrix first.
uint32_t ClassifyMovedBox(const ClipVolume& v, const Corvel::Mat4F& toBox, const Vec3F& lo, const Vec3F& hi,
                          uint32_t uMask)
{
  uint32_t uBits = 0;
  for (uint32_t i = 0; i < v.m_uCount; ++i) {
    if (!(uMask & (1u << i)))
      continue;
    // The plane is moved instead of the box, which keeps the box axis-aligned for
    // ClassifyBoxPlane. Normalizing first makes that function's tolerance a true distance.
    PlaneF p = Corvel::PlaneTransform(Corvel::PlaneNormalize(v.m_Planes[i]), toBox);
    int nSide = ClassifyBoxPlane(lo, hi, p);
    if (nSide < 0)
      return ClipVolume::Outside;
    if (nSide == 0)
      uBits |= 1u << i;
  }
  return uBits;
}

} // namespace

void ClipVolume::Clear()
{
  // Old planes and the sphere centre stay in memory but go unread while the count and the radius
  // are 0.
  m_uCount = 0;
  m_fSphereRadius = 0.0f;
}

void ClipVolume::BuildFrustum(const Camera& camera)
{
  Clear();
  // With no planes and no sphere, the tests answer 0, so nothing is culled.
  if (Pelgin::Var::vistra::Ortho != 0)
    return;
  // The side planes pass through the eye. At a fovX of 90 degrees the first is (0.707, 0, 0.707):
  // the view point (-1, 0, 1) lies on it and (-2, 0, 1) is outside. The camera's fields of view
  // and m_View must be up to date, so UpdateMatrices comes first.
  float hx = camera.m_fFovX * 0.5f, hy = camera.m_fFovY * 0.5f;
  float cx = std::cos(hx), sx = std::sin(hx), cy = std::cos(hy), sy = std::sin(hy);
  // This order fixes the mask bits: bit 0 is the near plane, bit 5 the far one.
  const PlaneF view[6] = {
    PlaneFromPointNormal({0.0f, 0.0f, camera.m_fNearZ}, {0.0f, 0.0f, 1.0f}),
    PlaneFromPointNormal({}, {cx, 0.0f, sx}),
    PlaneFromPointNormal({}, {-cx, 0.0f, sx}),
    PlaneFromPointNormal({}, {0.0f, cy, sy}),
    PlaneFromPointNormal({}, {0.0f, -cy, sy}),
    PlaneFromPointNormal({0.0f, 0.0f, camera.m_fFarZ}, {0.0f, 0.0f, -1.0f}),
  };
  // A view-space plane p seen in world space is p times the view's transpose.
  Corvel::Mat4F toWorld = Corvel::Mat4Transpose(camera.m_View);
  for (int i = 0; i < 6; ++i)
    m_Planes[i] = Corvel::PlaneTransform(Corvel::PlaneNormalize(view[i]), toWorld);
  m_uCount = 6;
  m_bFrustum = 1;
}

void ClipVolume::SelectPlanes(const ClipVolume& source, uint32_t uMask)
{
  // The source must be another volume, as its count would be cleared here. Planes are packed, so
  // bits change meaning: mask 0b1010 puts source planes 1 and 3 into slots 0 and 1.
  m_uCount = 0;
  for (uint32_t i = 0; i < source.m_uCount; ++i)
    if (uMask & (1u << i))
      m_Planes[m_uCount++] = source.m_Planes[i];
  m_SphereCentre = source.m_SphereCentre;
  m_fSphereRadius = source.m_fSphereRadius;
  m_bFrustum = 0;
}

void ClipVolume::AppendPlanes(const ClipVolume& source)
{
  // The source must not be this volume, or the count would grow with each pass and the loop never
  // end. The source's sphere is not taken over.
  for (uint32_t i = 0; i < source.m_uCount; ++i)
    AddPlane(source.m_Planes[i]);
}

void ClipVolume::AddPlane(const PlaneF& plane)
{
  m_Planes[m_uCount++] = plane;
}

bool ClipVolume::SphereOutsideBound(const Vec3F& centre, float fRadius) const
{
  if (m_fSphereRadius <= 0.0f)
    return false;
  // Squares are compared to save the root. Radii 2 and 3 with centres 6 apart give 36 > 25, a
  // rejection; at 5 apart they touch and are kept.
  Vec3F d = Corvel::Vec3Sub(m_SphereCentre, centre);
  float fReach = fRadius + m_fSphereRadius;
  return Corvel::Vec3Dot(d, d) > fReach * fReach;
}

uint32_t ClipVolume::TestBox(const Vec3F& lo, const Vec3F& hi) const
{
  // A 0 means only that no single plane rejects the box; one near an edge of the volume may pass
  // though it is outside. The bounding sphere is not consulted.
  for (uint32_t i = 0; i < m_uCount; ++i)
    if (BoxOutsidePlane(m_Planes[i], lo, hi))
      return Outside;
  return 0;
}

uint32_t ClipVolume::TestSphere(const Vec3F& centre, float fRadius) const
{
  for (uint32_t i = 0; i < m_uCount; ++i)
    if (Dot(m_Planes[i], centre) + fRadius + kClipEpsilon < 0.0f)
      return Outside;
  return SphereOutsideBound(centre, fRadius) ? Outside : 0;
}

uint32_t ClipVolume::TestRotatedBox(const Vec3F& centre, float fSin, float fCos, const Vec3F& extMin,
                                    const Vec3F& extMax) const
{
  // Turning each normal backwards saves rotating the box. For a quarter turn (sine 1, cosine 0)
  // the normal (1, 0, 0) becomes (0, -1, 0). The extents are relative to the centre, so d is the
  // plane's value there.
  for (uint32_t i = 0; i < m_uCount; ++i) {
    const PlaneF& p = m_Planes[i];
    // The plane turned into the box's frame, kept at the box's centre.
    PlaneF r{p.a * fCos + p.b * fSin, p.b * fCos - p.a * fSin, p.c, Dot(p, centre)};
    if (BoxOutsidePlane(r, extMin, extMax))
      return Outside;
  }
  return 0;
}

uint32_t ClipVolume::TestTransformedBox(const Corvel::Mat4F& m, const Vec3F& lo, const Vec3F& hi) const
{
  // A plane times the transpose has the same value at a local point as the original has at the
  // moved point, so no inverse is needed.
  Corvel::Mat4F t = Corvel::Mat4Transpose(m);
  for (uint32_t i = 0; i < m_uCount; ++i)
    if (BoxOutsidePlane(Corvel::PlaneTransform(m_Planes[i], t), lo, hi))
      return Outside;
  return 0;
}

uint32_t ClipVolume::ClassifySphere(const Vec3F& centre, float fRadius, uint32_t uMask) const
{
  uint32_t uBits = 0;
  for (uint32_t i = 0; i < m_uCount; ++i) {
    if (!(uMask & (1u << i)))
      continue;
    // For radius 2, a distance of 5 is inside and sets no bit, 1 crosses and sets it, and -3
    // rejects the sphere.
    float fDist = Dot(m_Planes[i], centre);
    if (fDist > fRadius + kClipEpsilon)
      continue;
    if (fDist < -fRadius - kClipEpsilon)
      return Outside;
    uBits |= 1u << i;
  }
  // The bounding sphere has no mask bit, so it is tested even when uMask is 0.
  return SphereOutsideBound(centre, fRadius) ? Outside : uBits;
}

uint32_t ClipVolume::ClassifyOrientedBox(const Vec3F& lo, const Vec3F& hi, const Vec3F& position, const Vec3F& axis,
                                         float fAngle, uint32_t uMask) const
{
  // Rotation comes first, so the box turns about its own origin; the other order would swing its
  // position around the axis.
  Corvel::Mat4F place = Corvel::Mat4Multiply(Corvel::Mat4RotationAxis(axis, fAngle),
                                             Corvel::Mat4Translation(position.x, position.y, position.z));
  return ClassifyMovedBox(*this, Corvel::Mat4Transpose(place), lo, hi, uMask);
}

} // namespace Vistra
