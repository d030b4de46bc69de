// Heights of triangle planes over grid points, shared by the height editing
// and the placement code: the plane is made in metres and single precision,
// and heights come back as 16-bit terrain heights.
#pragma once

#include <cmath>
#include <cstdint>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crPoint.h"
#include "Corvel/core/crVector.h"

namespace Pelgin {

inline Corvel::Vec3F ToMetres(const Corvel::Point& p)
{
  return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f};
}

// The plane through a triangle of world points, in metres.
inline Corvel::PlaneF PlaneOfTriangle(const Corvel::Point* pTriangle)
{
  return Corvel::PlaneFromPoints(ToMetres(pTriangle[0]), ToMetres(pTriangle[1]), ToMetres(pTriangle[2]));
}

// Height of the plane over the world point (x, y), in world units held in
// 0..65535: 0 below the ground, for a (nearly) vertical plane and where the
// plane can't be evaluated.
inline uint16_t PlaneHeightAt(const Corvel::PlaneF& plane, int32_t x, int32_t y)
{
  if (std::fabs(plane.c) <= 0.0001f)
    return 0;
  float z = -((float(y) * plane.b + float(x) * plane.a) * 0.01f + plane.d) / plane.c;
  if (!(z > 0.0f))
    return 0;
  float h = z * 100.0f;
  return h >= 65535.0f ? uint16_t(65535) : uint16_t(h);
}

} // namespace Pelgin
