// Float vector helpers.
#include "Corvel/core/crVector.h"

#include <cmath>

namespace Corvel {

namespace {

Vec3F Weighted(const Vec3F& a, float wa, const Vec3F& b, float wb, const Vec3F& c, float wc, const Vec3F& d,
               float wd)
{
  return {a.x * wa + b.x * wb + c.x * wc + d.x * wd, a.y * wa + b.y * wb + c.y * wc + d.y * wd,
          a.z * wa + b.z * wb + c.z * wc + d.z * wd};
}

} // namespace

float Vec3Length(const Vec3F& v) { return std::sqrt(Vec3Dot(v, v)); }

Vec3F Vec3Normalize(const Vec3F& v)
{
  float fLen = Vec3Length(v);
  if (fLen == 0.0f)
    return {};
  return {v.x / fLen, v.y / fLen, v.z / fLen};
}

Vec3F Vec3CatmullRom(const Vec3F& p0, const Vec3F& p1, const Vec3F& p2, const Vec3F& p3, float s)
{
  float s2 = s * s, s3 = s2 * s;
  return Weighted(p0, 0.5f * (-s3 + 2.0f * s2 - s), p1, 0.5f * (3.0f * s3 - 5.0f * s2 + 2.0f), p2,
                  0.5f * (-3.0f * s3 + 4.0f * s2 + s), p3, 0.5f * (s3 - s2));
}

Vec3F Vec3Hermite(const Vec3F& p1, const Vec3F& t1, const Vec3F& p2, const Vec3F& t2, float s)
{
  float s2 = s * s, s3 = s2 * s;
  return Weighted(p1, 2.0f * s3 - 3.0f * s2 + 1.0f, t1, s3 - 2.0f * s2 + s, p2, -2.0f * s3 + 3.0f * s2, t2,
                  s3 - s2);
}

} // namespace Corvel
