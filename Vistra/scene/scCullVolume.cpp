// The frustum planes of a view and the shape tests against them.
#include "Vistra/scene/scCullVolume.h"

#include <cmath>

namespace Vistra {

CullVolume CullVolume::FromViewProjection(const Corvel::Mat4F& m)
{
  // Row-vector clip space: a plane of clip space is a combination of the
  // matrix's columns (x >= -w, x <= w, y >= -w, y <= w, z >= 0, z <= w).
  auto column = [&](int c) { return Corvel::PlaneF{m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]}; };
  Corvel::PlaneF x = column(0), y = column(1), z = column(2), w = column(3);
  auto add = [](const Corvel::PlaneF& a, const Corvel::PlaneF& b, float s) {
    return Corvel::PlaneF{a.a + s * b.a, a.b + s * b.b, a.c + s * b.c, a.d + s * b.d};
  };
  CullVolume v;
  const Corvel::PlaneF raw[6] = {add(w, x, 1.0f), add(w, x, -1.0f), add(w, y, 1.0f),
                                 add(w, y, -1.0f), z,               add(w, z, -1.0f)};
  for (const Corvel::PlaneF& p : raw)
    v.planes[v.nPlanes++] = Corvel::PlaneNormalize(p);
  return v;
}

bool CullVolume::IsSphereOutside(const Corvel::Vec3F& c, float fRadius) const
{
  for (int i = 0; i < nPlanes; ++i)
    if (Corvel::PlaneDotCoord(planes[i], c) < -fRadius)
      return true;
  return false;
}

bool CullVolume::IsBoxOutside(const Corvel::Vec3F& c, const Corvel::Vec3F (&h)[3]) const
{
  for (int i = 0; i < nPlanes; ++i) {
    const Corvel::PlaneF& p = planes[i];
    Corvel::Vec3F n{p.a, p.b, p.c};
    float fReach = std::fabs(Corvel::Vec3Dot(h[0], n)) + std::fabs(Corvel::Vec3Dot(h[1], n)) +
                   std::fabs(Corvel::Vec3Dot(h[2], n));
    if (Corvel::PlaneDotCoord(p, c) < -fReach)
      return true;
  }
  return false;
}

} // namespace Vistra
