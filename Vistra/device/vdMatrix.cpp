// Matrix and intersection routines of the renderer.
#include "Vistra/device/vdMatrix.h"

#include <algorithm>
#include <cmath>

namespace Vistra {

using namespace Corvel;

namespace {

// Converts and inverts matrices, builds rotations, and tests rays and boxes, with no state kept
// between calls. The inverse and the box bounds are built in a local and assigned last, so input
// and output may be the same object.
const float kDegToRad = 3.14159265358979323846f / 180.0f;

Vec3F Row(const Mat4F& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

} // namespace

void ToMatrix4x4(const Mat3x4F& src, Mat4F& out)
{
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k)
      out.m[i][k] = src.m[k][i];
    out.m[i][3] = 0.0f;
  }
  out.m[3][0] = src.m[0][3];
  out.m[3][1] = src.m[1][3];
  out.m[3][2] = src.m[2][3];
  out.m[3][3] = 1.0f;
}

void InvertOrthogonalMatrix(const Mat4F& m, Mat4F& out)
{
  Vec3F t = Row(m, 3);
  Mat4F r;
  for (int k = 0; k < 3; ++k) {
    Vec3F row = Row(m, k);
    // Dividing by the squared length undoes the scale as well as the rotation: row (2, 0, 0) gives
    // s = 0.25 and an inverse entry of 0.5. A zero row has no inverse and divides by zero.
    float s = 1.0f / Vec3Dot(row, row);
    r.m[0][k] = row.x * s;
    r.m[1][k] = row.y * s;
    r.m[2][k] = row.z * s;
    r.m[3][k] = -Vec3Dot(t, row) * s;
  }
  r.m[3][3] = 1.0f;
  out = r;
}

Vec4F& DirectionFromAngles(Vec4F& out, float fYawDeg, float fPitchDeg)
{
  float fYaw = std::clamp(fYawDeg, 0.0f, 360.0f) * kDegToRad;
  float fPitch = std::clamp(fPitchDeg, 0.0f, 180.0f) * kDegToRad;
  // With row vectors the left matrix acts first, so pitch is applied before yaw.
  Mat4F r = Mat4Multiply(Mat4RotationY(fPitch), Mat4RotationZ(fYaw));
  out = Vec4Transform({1.0f, 0.0f, 0.0f, 1.0f}, r);
  return out;
}

void ComputeTiltMatrices(const Vec3F& d, const Mat4F& m, Mat4F& t, Mat4F& u)
{
  Vec3F w = Vec3Normalize(Vec3TransformNormal(d, m));
  Vec3F h = Vec3Normalize({w.x, w.y, 0.0f});
  if (Vec3Dot(h, h) == 0.0f) {
    t = Mat4Identity();
    u = Mat4Identity();
    return;
  }
  // Rounding can push the dot product just past 1, where acos would give NaN.
  float fAngle = std::acos(std::clamp(Vec3Dot(h, w), -1.0f, 1.0f));
  Vec3F axis = Vec3Cross(w, h);
  t = Mat4Multiply(m, Mat4RotationAxis(axis, fAngle));
  // Undoes only the tilt; m is not part of it.
  u = Mat4RotationAxis(axis, -fAngle);
}

bool IntersectRayTriangle(const Vec3F& o, const Vec3F& dir, const Vec3F& k0, const Vec3F& k1, const Vec3F& k2,
                          Vec3F* pHit)
{
  Vec3F e1 = Vec3Sub(k1, k0), e2 = Vec3Sub(k2, k0);
  Vec3F p = Vec3Cross(dir, e2);
  float fDet = Vec3Dot(e1, p);
  // Both signs of the determinant pass, so a triangle is hit from either side.
  if (fDet > -0.001f && fDet < 0.001f)
    return false;
  Vec3F s = Vec3Sub(o, k0);
  float u = Vec3Dot(s, p) / fDet;
  if (u < 0.0f || u > 1.0f)
    return false;
  Vec3F q = Vec3Cross(s, e1);
  float w = Vec3Dot(dir, q) / fDet;
  if (w < 0.0f || w > 1.0f || u + w > 1.0f)
    return false;
  // t counts lengths of dir, which need not be normalized: a hit 6 units away along a dir of
  // length 2 gives t = 3.
  float t = Vec3Dot(e2, q) / fDet;
  if (t < 0.0f)
    return false;
  if (pHit)
    *pHit = Vec3Add(o, Vec3Scale(dir, t));
  return true;
}

void TransformBox(const Mat4F& m, BoxF& box)
{
  // Starts inside out so that the first corner sets both bounds.
  BoxF out{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
  for (int i = 0; i < 8; ++i) {
    // Bits of i pick the corner: 5 is binary 101, so max x, min y, max z.
    Vec3F c{(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y, (i & 4) ? box.max.z : box.min.z};
    Vec4F p = Vec4Transform({c.x, c.y, c.z, 1.0f}, m);
    // p.w is ignored, so m must be affine.
    out.min = {std::min(out.min.x, p.x), std::min(out.min.y, p.y), std::min(out.min.z, p.z)};
    out.max = {std::max(out.max.x, p.x), std::max(out.max.y, p.y), std::max(out.max.z, p.z)};
  }
  box = out;
}

void SetIdentity3x4(Mat3x4F& out)
{
  out = Mat3x4F{};
  for (int i = 0; i < 3; ++i)
    out.m[i][i] = 1.0f;
}

void GetEyeFromView(const Mat4F& view, Vec3F& out)
{
  Vec3F t = Row(view, 3);
  // The eye maps to the origin, so eye * R + t = 0 and each component is minus a row of R dotted
  // with t.
  out = {-Vec3Dot(Row(view, 0), t), -Vec3Dot(Row(view, 1), t), -Vec3Dot(Row(view, 2), t)};
}

} // namespace Vistra
