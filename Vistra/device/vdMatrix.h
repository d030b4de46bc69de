// Small allocation-free matrix and intersection routines shared by the
// renderer's object, particle and placement code. Row vectors times
// row-major matrices, translation in row 3; any thread may call them.
#pragma once

#include "Corvel/core/crVector.h"

namespace Vistra {

using Corvel::Mat4F;
using Corvel::Vec3F;
using Corvel::Vec4F;

// A 3x4 matrix: three rows of four.
struct Mat3x4F
{
  float m[3][4] = {};
};

// An axis-aligned box, replaced in place by TransformBox.
struct BoxF
{
  Vec3F min, max;
};

// The source's rows become the rotation's columns, its fourth column the translation.
void ToMatrix4x4(const Mat3x4F& src, Mat4F& out);
// The exact inverse of a matrix whose first three rows are orthogonal
// (rotation with scale) and whose fourth row is the translation.
void InvertOrthogonalMatrix(const Mat4F& m, Mat4F& out);
// (1, 0, 0, 1) turned by pitch about y, then yaw about z (degrees, yaw
// clamped to 0..360, pitch to 0..180); returns out.
Vec4F& DirectionFromAngles(Vec4F& out, float fYawDeg, float fPitchDeg);
// T turns d (through m's 3x3) onto the horizontal plane after m; U turns it
// back. A vertical or zero direction gives identity matrices.
void ComputeTiltMatrices(const Vec3F& d, const Mat4F& m, Mat4F& t, Mat4F& u);
// Moller-Trumbore ray test; |det| < 0.001 misses, any t >= 0 hits. pHit
// (optional) receives o + t dir.
bool IntersectRayTriangle(const Vec3F& o, const Vec3F& dir, const Vec3F& k0, const Vec3F& k1, const Vec3F& k2,
                          Vec3F* pHit = nullptr);
// The box becomes the bounds of its eight corners transformed by m.
void TransformBox(const Mat4F& m, BoxF& box);
void SetIdentity3x4(Mat3x4F& out);
// The eye of a view matrix with an orthonormal 3x3.
void GetEyeFromView(const Mat4F& view, Vec3F& out);

} // namespace Vistra
