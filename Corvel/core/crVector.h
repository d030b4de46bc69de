// Small float vector and matrix helpers with the results of the Direct3D
// extension library's routines: normalisation, Catmull-Rom and Hermite
// curves, planes through three points, row-vector transforms, rotations
// about an axis, left-handed look-at and projection matrices, and the
// projection of points to a viewport and back.
#pragma once

#include "Corvel/core/crGeometry.h"

namespace Corvel {

inline Vec3F Vec3Add(const Vec3F& a, const Vec3F& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3F Vec3Sub(const Vec3F& a, const Vec3F& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3F Vec3Scale(const Vec3F& a, float f) { return {a.x * f, a.y * f, a.z * f}; }
inline float Vec3Dot(const Vec3F& a, const Vec3F& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3F Vec3Cross(const Vec3F& a, const Vec3F& b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Vec3Length(const Vec3F& v);

struct Vec2F
{
  float x = 0.0f, y = 0.0f;
};
// Unit length; a zero vector stays zero.
Vec2F Vec2Normalize(const Vec2F& v);
// Unit length; a zero vector stays zero.
Vec3F Vec3Normalize(const Vec3F& v);
// Uniform Catmull-Rom through p1 (s = 0) and p2 (s = 1).
Vec3F Vec3CatmullRom(const Vec3F& p0, const Vec3F& p1, const Vec3F& p2, const Vec3F& p3, float s);
// Cubic Hermite from p1 with tangent t1 (s = 0) to p2 with tangent t2 (s = 1).
Vec3F Vec3Hermite(const Vec3F& p1, const Vec3F& t1, const Vec3F& p2, const Vec3F& t2, float s);

// A row-vector 4x4 matrix: a point is the row (x, y, z, 1) times the matrix,
// so the translation lies in row 3.
struct Mat4F
{
  float m[4][4] = {};
};

// A plane a x + b y + c z + d = 0 with a unit normal (a, b, c).
struct PlaneF
{
  float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
};

// A four-component row vector.
struct Vec4F
{
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

Mat4F Mat4Identity();
// Rotations by fAngle radians about one axis, left-handed: Rz = [c s; -s c].
Mat4F Mat4RotationX(float fAngle);
Mat4F Mat4RotationY(float fAngle);
Mat4F Mat4RotationZ(float fAngle);
Mat4F Mat4Scaling(float x, float y, float z);
// The row v times the matrix, all four components.
Vec4F Vec4Transform(const Vec4F& v, const Mat4F& m);
// (v, 0) times the matrix: a direction, translation left out.
Vec3F Vec3TransformNormal(const Vec3F& v, const Mat4F& m);
// Rotation by fAngle radians about the axis (normalised first; a zero axis
// leaves only the cosine on the diagonal).
Mat4F Mat4RotationAxis(const Vec3F& axis, float fAngle);
// (v, 1) times the matrix, divided by the resulting w.
Vec3F Vec3TransformCoord(const Vec3F& v, const Mat4F& m);
// The plane through the three points, its normal along (b - a) x (c - a);
// collinear points give the zero normal.
PlaneF PlaneFromPoints(const Vec3F& a, const Vec3F& b, const Vec3F& c);

// The plane scaled so that its normal is unit length; a zero normal gives
// the zero plane.
PlaneF PlaneNormalize(const PlaneF& p);
// a x + b y + c z + d for the point.
float PlaneDotCoord(const PlaneF& p, const Vec3F& v);
// The plane as a row times m; to move a plane by a transform, pass the
// inverse transpose of that transform.
PlaneF PlaneTransform(const PlaneF& p, const Mat4F& m);
// Where the line through a and b meets the plane; false when the line is
// parallel to it (out unchanged).
bool PlaneIntersectLine(const PlaneF& p, const Vec3F& a, const Vec3F& b, Vec3F& out);

// Where a ray from o along v stands to a sphere: 1 when o lies inside (or
// within 0.001 of its surface squared), 0 when the ray meets it ahead, 2
// when it only touches, -1 when it misses or the sphere lies behind.
int ClassifyRaySphere(const Vec3F& o, const Vec3F& v, const Vec3F& centre, float fRadius);

// a times b: a's transform first, then b's.
Mat4F Mat4Multiply(const Mat4F& a, const Mat4F& b);
Mat4F Mat4Transpose(const Mat4F& m);
Mat4F Mat4Translation(float x, float y, float z);
// The inverse; false and m unchanged in out's place when m is singular.
bool Mat4Inverse(const Mat4F& m, Mat4F& out);
// World to view for an eye looking at a target: rows of the basis right =
// normalise(up x forward), up' = forward x right, forward = normalise(at - eye).
Mat4F Mat4LookAtLH(const Vec3F& eye, const Vec3F& at, const Vec3F& up);
// Perspective of a vertical field of view (radians), mapping depth nearZ..farZ to 0..1.
Mat4F Mat4PerspectiveFovLH(float fFovY, float fAspect, float fNearZ, float fFarZ);
// Orthographic of a view width and height, depth nearZ..farZ to 0..1.
Mat4F Mat4OrthoLH(float fWidth, float fHeight, float fNearZ, float fFarZ);

// A viewport in pixels with its depth range.
struct ViewportF
{
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f, minZ = 0.0f, maxZ = 1.0f;
};

// The point through world, view and projection onto the viewport: pixels in
// x (right) and y (down), depth within minZ..maxZ for points between the planes.
Vec3F Vec3Project(const Vec3F& v, const ViewportF& viewport, const Mat4F& projection, const Mat4F& view,
                  const Mat4F& world);
// The reverse of Vec3Project; a singular product gives the zero vector.
Vec3F Vec3Unproject(const Vec3F& v, const ViewportF& viewport, const Mat4F& projection, const Mat4F& view,
                    const Mat4F& world);

} // namespace Corvel
