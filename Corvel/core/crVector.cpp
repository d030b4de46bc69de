// Float vector helpers.
#include "Corvel/core/crVector.h"

#include <cmath>

namespace Corvel {

namespace {

// Implements the vector, plane, matrix, camera and viewport arithmetic as stateless functions, the
// larger ones built from the smaller. Both curves pass four weights to this blend, planes and view
// axes come from cross products and normalisation, and Vec3Project and Vec3Unproject use the same
// combined matrix, one directly and the other through Mat4Inverse. Zero lengths, parallel lines
// and singular matrices are detected by exact comparison with zero, so nearly degenerate values
// still reach the division.
Vec3F Weighted(const Vec3F& a, float wa, const Vec3F& b, float wb, const Vec3F& c, float wc, const Vec3F& d,
               float wd)
{
  return {a.x * wa + b.x * wb + c.x * wc + d.x * wd, a.y * wa + b.y * wb + c.y * wc + d.y * wd,
          a.z * wa + b.z * wb + c.z * wc + d.z * wd};
}

} // namespace

float Vec3Length(const Vec3F& v) { return std::sqrt(Vec3Dot(v, v)); }

Vec2F Vec2Normalize(const Vec2F& v)
{
  float fLen = std::sqrt(v.x * v.x + v.y * v.y);
  if (fLen == 0.0f)
    return {};
  return {v.x / fLen, v.y / fLen};
}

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
  // The weights sum to 1 for every s, so moving all four points moves the curve equally. At s =
  // 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625.
  return Weighted(p0, 0.5f * (-s3 + 2.0f * s2 - s), p1, 0.5f * (3.0f * s3 - 5.0f * s2 + 2.0f), p2,
                  0.5f * (-3.0f * s3 + 4.0f * s2 + s), p3, 0.5f * (s3 - s2));
}

Vec3F Vec3Hermite(const Vec3F& p1, const Vec3F& t1, const Vec3F& p2, const Vec3F& t2, float s)
{
  float s2 = s * s, s3 = s2 * s;
  // The two point weights sum to 1 and the tangent weights vanish at both ends. At s = 0.5 the
  // weights are 0.5, 0.125, 0.5 and -0.125.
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

Mat4F Mat4RotationX(float fAngle)
{
  float s = std::sin(fAngle), c = std::cos(fAngle);
  Mat4F out = Mat4Identity();
  // A quarter turn takes +y to +z.
  out.m[1][1] = c;
  out.m[1][2] = s;
  out.m[2][1] = -s;
  out.m[2][2] = c;
  return out;
}

Mat4F Mat4RotationY(float fAngle)
{
  float s = std::sin(fAngle), c = std::cos(fAngle);
  Mat4F out = Mat4Identity();
  out.m[0][0] = c;
  // The minus sign sits above the diagonal here, unlike in the X and Z rotations, because the
  // cyclic axis order runs from z to x: a quarter turn takes +z to +x.
  out.m[0][2] = -s;
  out.m[2][0] = s;
  out.m[2][2] = c;
  return out;
}

Mat4F Mat4RotationZ(float fAngle)
{
  float s = std::sin(fAngle), c = std::cos(fAngle);
  Mat4F out = Mat4Identity();
  out.m[0][0] = c;
  out.m[0][1] = s;
  out.m[1][0] = -s;
  out.m[1][1] = c;
  return out;
}

Mat4F Mat4Scaling(float x, float y, float z)
{
  Mat4F out;
  out.m[0][0] = x;
  out.m[1][1] = y;
  out.m[2][2] = z;
  out.m[3][3] = 1.0f;
  return out;
}

Vec4F Vec4Transform(const Vec4F& v, const Mat4F& m)
{
  float r[4];
  for (int c = 0; c < 4; ++c)
    r[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c] + v.w * m.m[3][c];
  return {r[0], r[1], r[2], r[3]};
}

Vec3F Vec3TransformNormal(const Vec3F& v, const Mat4F& m)
{
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

Mat4F Mat4RotationAxis(const Vec3F& axis, float fAngle)
{
  // The formula below holds only for a unit axis. For the axis (0, 0, 1) it reduces to
  // Mat4RotationZ: the t terms cancel except in m[2][2], where t + c gives 1.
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
  // For affine matrices w is 1 and the division changes nothing; under a perspective matrix it
  // does the foreshortening. Callers must keep w away from 0, as it isn't checked.
  float w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3];
  Vec3F out{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2]};
  return Vec3Scale(out, 1.0f / w);
}

PlaneF PlaneFromPoints(const Vec3F& a, const Vec3F& b, const Vec3F& c)
{
  Vec3F n = Vec3Normalize(Vec3Cross(Vec3Sub(b, a), Vec3Sub(c, a)));
  // Choosing d this way puts a on the plane. The points (0,0,5), (1,0,5) and (0,1,5) give the
  // normal (0,0,1) and d = -5.
  return {n.x, n.y, n.z, -Vec3Dot(a, n)};
}

PlaneF PlaneNormalize(const PlaneF& p)
{
  float fLen = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
  if (fLen == 0.0f)
    return {};
  float f = 1.0f / fLen;
  // Scaling d along with the normal keeps the same set of points: (0,0,2,-10) becomes (0,0,1,-5).
  return {p.a * f, p.b * f, p.c * f, p.d * f};
}

float PlaneDotCoord(const PlaneF& p, const Vec3F& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

PlaneF PlaneTransform(const PlaneF& p, const Mat4F& m)
{
  // The result isn't renormalised, so after a scaling matrix PlaneDotCoord no longer gives a true
  // distance until PlaneNormalize is applied.
  Vec4F r = Vec4Transform({p.a, p.b, p.c, p.d}, m);
  return {r.x, r.y, r.z, r.w};
}

bool PlaneIntersectLine(const PlaneF& p, const Vec3F& a, const Vec3F& b, Vec3F& out)
{
  Vec3F dir = Vec3Sub(b, a);
  float fDen = p.a * dir.x + p.b * dir.y + p.c * dir.z;
  if (fDen == 0.0f)
    return false;
  // The normal's length cancels, so the plane needn't be normalised. t isn't limited to 0..1: for
  // the plane z = 5 and points at z = 1 and z = 3, t is 2 and the hit lies beyond b.
  float t = -PlaneDotCoord(p, a) / fDen;
  out = Vec3Add(a, Vec3Scale(dir, t));
  return true;
}

int ClassifyRaySphere(const Vec3F& o, const Vec3F& v, const Vec3F& centre, float fRadius)
{
  constexpr float kEps = 0.001f;
  Vec3F w = Vec3Sub(o, centre);
  float k = Vec3Dot(w, w) - fRadius * fRadius;
  if (k < kEps)
    return 1;
  // Coefficients of a t² + b t + k = 0 for the distance along v. For a unit sphere at the origin
  // and o = (0,0,-3), v = (0,0,1) gives k = 8, b = -6, disc = 4 and returns 0; the opposite v
  // gives b = 6 and returns -1. From (1,0,-3) disc is 0, a touch. disc grows with the squared
  // length of v, so the tolerance depends on that length.
  float a = Vec3Dot(v, v), b = 2.0f * Vec3Dot(v, w), disc = b * b - 4.0f * a * k;
  if (disc > kEps) {
    // With k > 0 and a > 0 the discriminant stays below b squared: a ray
    // pointing away (b > 0) always misses.
    if (a > 0.0f)
      return b < kEps ? 0 : (disc < b * b + kEps ? -1 : 0);
    return b * b + kEps < disc ? -1 : 0;
  }
  if (disc > -kEps && disc < kEps && -b >= -kEps)
    return 2;
  return -1;
}

Mat4F Mat4Multiply(const Mat4F& a, const Mat4F& b)
{
  Mat4F out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c)
      out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
  }
  return out;
}

Mat4F Mat4Transpose(const Mat4F& m)
{
  Mat4F out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c)
      out.m[r][c] = m.m[c][r];
  }
  return out;
}

Mat4F Mat4Translation(float x, float y, float z)
{
  Mat4F out = Mat4Identity();
  out.m[3][0] = x;
  out.m[3][1] = y;
  out.m[3][2] = z;
  return out;
}

// Cofactors from the 2x2 minors of the upper and lower row pairs.
bool Mat4Inverse(const Mat4F& m, Mat4F& out)
{
  const float(*a)[4] = m.m;
  float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1], s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3], s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3], s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3], c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2], c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2], c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  // Expansion over row pairs: a scaling by 2, 3 and 4 has s0 = 6 and c5 = 4, so the determinant is
  // 24.
  float fDet = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // The finite check also rejects matrices whose determinant overflows or becomes NaN.
  if (fDet == 0.0f || !std::isfinite(fDet))
    return false;
  float f = 1.0f / fDet;
  // The result is built apart because a still points into m; this lets callers pass the same
  // matrix as m and out.
  Mat4F r;
  r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * f;
  r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * f;
  r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * f;
  r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * f;
  r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * f;
  r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * f;
  r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * f;
  r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * f;
  r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * f;
  r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * f;
  r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * f;
  r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * f;
  r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * f;
  r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * f;
  r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * f;
  r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * f;
  out = r;
  return true;
}

Mat4F Mat4LookAtLH(const Vec3F& eye, const Vec3F& at, const Vec3F& up)
{
  Vec3F z = Vec3Normalize(Vec3Sub(at, eye));
  Vec3F x = Vec3Normalize(Vec3Cross(up, z));
  // No normalising is needed, as z and x are already perpendicular unit vectors. If up is parallel
  // to the view direction, x and y both become zero, so callers must avoid that.
  Vec3F y = Vec3Cross(z, x);
  Mat4F out = Mat4Identity();
  const Vec3F axes[3] = {x, y, z};
  for (int c = 0; c < 3; ++c) {
    out.m[0][c] = axes[c].x;
    out.m[1][c] = axes[c].y;
    out.m[2][c] = axes[c].z;
    // Moves the eye to the origin: with the eye at (0,0,-5) looking along +z, m[3][2] is 5, so the
    // world origin gets depth 5.
    out.m[3][c] = -Vec3Dot(axes[c], eye);
  }
  return out;
}

Mat4F Mat4PerspectiveFovLH(float fFovY, float fAspect, float fNearZ, float fFarZ)
{
  float fYScale = 1.0f / std::tan(fFovY * 0.5f);
  Mat4F out;
  out.m[0][0] = fYScale / fAspect;
  out.m[1][1] = fYScale;
  out.m[2][2] = fFarZ / (fFarZ - fNearZ);
  // Copies view depth into w for the later division. With planes at 1 and 101, m[2][2] is 1.01 and
  // m[3][2] is -1.01, so z = 1 gives 0 and z = 101 gives 102.01 - 1.01 over 101, which is 1.
  out.m[2][3] = 1.0f;
  out.m[3][2] = -fNearZ * fFarZ / (fFarZ - fNearZ);
  return out;
}

Mat4F Mat4OrthoLH(float fWidth, float fHeight, float fNearZ, float fFarZ)
{
  Mat4F out;
  out.m[0][0] = 2.0f / fWidth;
  out.m[1][1] = 2.0f / fHeight;
  out.m[2][2] = 1.0f / (fFarZ - fNearZ);
  // w stays 1 here, so depth is linear: planes at 1 and 101 give 0.01 z - 0.01.
  out.m[3][2] = fNearZ / (fNearZ - fFarZ);
  out.m[3][3] = 1.0f;
  return out;
}

Vec3F Vec3Project(const Vec3F& v, const ViewportF& viewport, const Mat4F& projection, const Mat4F& view,
                  const Mat4F& world)
{
  Mat4F m = Mat4Multiply(Mat4Multiply(world, view), projection);
  Vec3F p = Vec3TransformCoord(v, m);
  // y is flipped because pixels count downwards: in an 800 by 600 viewport at 0, p = (0, 0) lands
  // on (400, 300) and p.y = 1 on row 0.
  return {viewport.x + (1.0f + p.x) * viewport.width * 0.5f, viewport.y + (1.0f - p.y) * viewport.height * 0.5f,
          viewport.minZ + p.z * (viewport.maxZ - viewport.minZ)};
}

Vec3F Vec3Unproject(const Vec3F& v, const ViewportF& viewport, const Mat4F& projection, const Mat4F& view,
                    const Mat4F& world)
{
  Mat4F inverse;
  if (!Mat4Inverse(Mat4Multiply(Mat4Multiply(world, view), projection), inverse))
    return {};
  // Needs a nonzero width, height and depth range, since each is a divisor.
  Vec3F ndc{(v.x - viewport.x) * 2.0f / viewport.width - 1.0f, 1.0f - (v.y - viewport.y) * 2.0f / viewport.height,
            (v.z - viewport.minZ) / (viewport.maxZ - viewport.minZ)};
  return Vec3TransformCoord(ndc, inverse);
}

} // namespace Corvel
