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

Mat4F Mat4Identity()
{
  Mat4F out;
  for (int i = 0; i < 4; ++i)
    out.m[i][i] = 1.0f;
  return out;
}

Mat4F Mat4RotationAxis(const Vec3F& axis, float fAngle)
{
  Vec3F n = Vec3Normalize(axis);
  float s = std::sin(fAngle), c = std::cos(fAngle), t = 1.0f - c;
  Mat4F out;
  out.m[0][0] = t * n.x * n.x + c;
  out.m[0][1] = t * n.y * n.x + s * n.z;
  out.m[0][2] = t * n.z * n.x - s * n.y;
  out.m[1][0] = t * n.x * n.y - s * n.z;
  out.m[1][1] = t * n.y * n.y + c;
  out.m[1][2] = t * n.z * n.y + s * n.x;
  out.m[2][0] = t * n.x * n.z + s * n.y;
  out.m[2][1] = t * n.y * n.z - s * n.x;
  out.m[2][2] = t * n.z * n.z + c;
  out.m[3][3] = 1.0f;
  return out;
}

Vec3F Vec3TransformCoord(const Vec3F& v, const Mat4F& m)
{
  float w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3];
  Vec3F out{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2]};
  return Vec3Scale(out, 1.0f / w);
}

PlaneF PlaneFromPoints(const Vec3F& a, const Vec3F& b, const Vec3F& c)
{
  Vec3F n = Vec3Normalize(Vec3Cross(Vec3Sub(b, a), Vec3Sub(c, a)));
  return {n.x, n.y, n.z, -Vec3Dot(a, n)};
}

} // namespace Corvel
