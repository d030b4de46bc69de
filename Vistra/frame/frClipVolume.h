// A convex clip volume: up to 28 planes whose normals point inwards,
// optionally with a bounding sphere, and the box and sphere tests the
// culling runs against it. The classifying tests answer a mask of the
// planes the shape crosses so that children need only be tested against
// those; every test answers Outside as soon as one plane rejects the shape.
// A volume is a plain value in metres.
#pragma once

#include <cstdint>

#include "Corvel/core/crVector.h"

namespace Vistra {

class Camera;

// Which side of a plane a box lies on: 1 inside, 0 crossing, -1 outside.
// Inline, with ClassifyBox, for the culling loops.
inline int ClassifyBoxPlane(const Corvel::Vec3F& lo, const Corvel::Vec3F& hi, const Corvel::PlaneF& p)
{
  // The corner least far along the normal, then the one farthest.
  float fNear = p.a * (p.a >= 0.0f ? lo.x : hi.x) + p.b * (p.b >= 0.0f ? lo.y : hi.y) +
                p.c * (p.c >= 0.0f ? lo.z : hi.z) + p.d;
  if (fNear > -0.001f)
    return 1;
  float fFar = p.a * (p.a >= 0.0f ? hi.x : lo.x) + p.b * (p.b >= 0.0f ? hi.y : lo.y) +
               p.c * (p.c >= 0.0f ? hi.z : lo.z) + p.d;
  return fFar < 0.001f ? -1 : 0;
}

class ClipVolume
{
public:
  static constexpr uint32_t Outside = 0x40000000u;
  static constexpr uint32_t kMaxPlanes = 28;
  static constexpr uint32_t kAllPlanes = 0x0FFFFFFFu;

  Corvel::PlaneF m_Planes[kMaxPlanes];
  uint32_t m_uCount = 0;
  uint8_t m_bFrustum = 0;       // 1 when built from a camera
  Corvel::Vec3F m_SphereCentre;
  float m_fSphereRadius = 0.0f; // 0 or less: no bounding sphere

  void Clear();
  // The six planes of the camera in world space (near, right, left, top,
  // bottom, far); no planes at all while vistra.Ortho is set.
  void BuildFrustum(const Camera& camera);
  // The planes of the source whose bit is set, in order, with its sphere.
  void SelectPlanes(const ClipVolume& source, uint32_t uMask);
  // Appends all of the source's planes; the caller keeps the total within 28.
  void AppendPlanes(const ClipVolume& source);
  // Appends one plane; the caller keeps the total within 28.
  void AddPlane(const Corvel::PlaneF& plane);

  // 0 or Outside.
  uint32_t TestBox(const Corvel::Vec3F& boxMin, const Corvel::Vec3F& boxMax) const;
  uint32_t TestSphere(const Corvel::Vec3F& centre, float fRadius) const;
  // A box turned about the z axis by the angle of the sine and cosine; its
  // extents are relative to the centre.
  uint32_t TestRotatedBox(const Corvel::Vec3F& centre, float fSin, float fCos, const Corvel::Vec3F& extMin,
                          const Corvel::Vec3F& extMax) const;
  // A box in the space of the matrix.
  uint32_t TestTransformedBox(const Corvel::Mat4F& m, const Corvel::Vec3F& boxMin, const Corvel::Vec3F& boxMax) const;

  // The mask of the asked planes the shape crosses, or Outside.
  uint32_t ClassifySphere(const Corvel::Vec3F& centre, float fRadius, uint32_t uMask) const;
  inline uint32_t ClassifyBox(const Corvel::Vec3F& boxMin, const Corvel::Vec3F& boxMax, uint32_t uMask) const;
  // A local box placed by a rotation about the axis (radians) and a position.
  uint32_t ClassifyOrientedBox(const Corvel::Vec3F& boxMin, const Corvel::Vec3F& boxMax,
                               const Corvel::Vec3F& position, const Corvel::Vec3F& axis, float fAngle,
                               uint32_t uMask) const;

private:
  bool SphereOutsideBound(const Corvel::Vec3F& centre, float fRadius) const;
  template <uint32_t N>
  uint32_t ClassifyAllPlanes(const Corvel::Vec3F& lo, const Corvel::Vec3F& hi) const;
};

// Every plane of a volume of N planes, the common case of a full frustum:
// the count is known to the compiler so that the loop unrolls.
template <uint32_t N>
uint32_t ClipVolume::ClassifyAllPlanes(const Corvel::Vec3F& lo, const Corvel::Vec3F& hi) const
{
  uint32_t uBits = 0;
  for (uint32_t i = 0; i < N; ++i) {
    int nSide = ClassifyBoxPlane(lo, hi, m_Planes[i]);
    if (nSide < 0)
      return Outside;
    uBits |= nSide == 0 ? 1u << i : 0u;
  }
  return uBits;
}

uint32_t ClipVolume::ClassifyBox(const Corvel::Vec3F& lo, const Corvel::Vec3F& hi, uint32_t uMask) const
{
  if (uMask == 0)
    return 0;
  if (m_uCount == 6 && (uMask & 0x3F) == 0x3F)
    return ClassifyAllPlanes<6>(lo, hi);
  uint32_t uBits = 0;
  uint32_t uLeft = uMask & ((1u << m_uCount) - 1u);
  // Only the asked planes are visited, lowest first.
  while (uLeft) {
    uint32_t i = uint32_t(__builtin_ctz(uLeft));
    uLeft &= uLeft - 1u;
    int nSide = ClassifyBoxPlane(lo, hi, m_Planes[i]);
    if (nSide < 0)
      return Outside;
    uBits |= nSide == 0 ? 1u << i : 0u;
  }
  return uBits;
}

} // namespace Vistra
