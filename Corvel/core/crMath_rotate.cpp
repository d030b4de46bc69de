// Rotations of points about axes and composition of axis-angle rotations, in
// single-precision floats rounded back to integers.
#include "Corvel/core/crMath.h"

#include <cmath>

#include "Corvel/core/crPersist.h"

namespace Corvel {

namespace {

// Rotates integer points about arbitrary axes and merges two axis-angle rotations into one,
// computing in floats and converting back through Trunc. Angles count 21600 to a full turn, and
// computed axes are scaled to length 4096. RotateAxis applies the matrix from a given sine and
// cosine. ComposeRotations settles simple cases first and otherwise multiplies half-angle
// quaternions; ComposeOrientations narrows its result to 16 bits.
struct Vec3
{
  float x, y, z;
};

Vec3 ToVec(const Point& p) { return {float(p.x), float(p.y), float(p.z)}; }

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 Normalized(const Vec3& v)
{
  float r = RSqrtApprox(Dot(v, v));
  return {v.x * r, v.y * r, v.z * r};
}

// Float to integer truncating toward zero; out-of-range values saturate.
int32_t Trunc(float f)
{
  // Written as a negation so that NaN, which fails the comparison, also lands here and becomes 0.
  if (!(f > -2147483648.0f))
    return f != f ? 0 : INT32_MIN;
  if (f >= 2147483520.0f)
    return INT32_MAX;
  return int32_t(f);
}

int32_t Rem(int64_t a) { return int32_t(a % AngleFullTurn); }

} // namespace

void RotateAxis(const Point& axis, float s, float c, const Point& p, Point& out)
{
  float x = float(p.x), y = float(p.y), z = float(p.z);
  if (axis.x == 0 && axis.y == 0) {
    if (axis.z < 0)
      s = -s;
    out = Point(Trunc(x * c - y * s), Trunc(y * c + x * s), p.z);
    return;
  }
  Vec3 n = Normalized(ToVec(axis));
  float t = 1.0f - c;
  // The coordinates and n were computed beforehand, so out may be the same object as p or axis.
  out.x = Trunc((t * n.x * n.x + c) * x + (t * n.x * n.y - n.z * s) * y + (t * n.x * n.z + n.y * s) * z);
  out.y = Trunc((t * n.x * n.y + n.z * s) * x + (t * n.y * n.y + c) * y + (t * n.y * n.z - n.x * s) * z);
  out.z = Trunc((t * n.x * n.z - n.y * s) * x + (t * n.y * n.z + n.x * s) * y + (t * n.z * n.z + c) * z);
}

void RotateAxisAngle(const Point& axis, int32_t nAngle, const Point& p, Point& out)
{
  RotateAxis(axis, SinF(nAngle), SinF(WrapAdd(nAngle, AngleRight)), p, out);
}

void ComposeRotations(const Point& axis1, int32_t a1, const Point& axis2, int32_t a2,
                      Point& outAxis, int32_t& nOutAngle)
{
  if (axis1.x == 0 && axis1.y == 0 && axis2.x == 0 && axis2.y == 0) {
    outAxis = Point(0, 0, axis1.z);
    // Opposite directions subtract: 5400 about +z, then 1800 about -z, is 3600 about +z.
    bool bOpposite = int64_t(axis1.z) * axis2.z < 1;
    nOutAngle = Rem(bOpposite ? int64_t(a1) - a2 : int64_t(a1) + a2);
    return;
  }
  if (a1 % AngleFullTurn == 0) {
    outAxis = axis2;
    nOutAngle = a2;
    return;
  }
  if (a2 % AngleFullTurn == 0) {
    outAxis = axis1;
    nOutAngle = a1;
    return;
  }
  Vec3 n1 = Normalized(ToVec(axis1)), n2 = Normalized(ToVec(axis2));
  float d = Dot(n1, n2);
  if (d <= -0.9999f || d >= 0.9999f) {
    outAxis = axis2;
    nOutAngle = Rem(d > 0 ? int64_t(a1) + a2 : int64_t(a1) - a2);
    return;
  }
  // Half angles: the product of the two unit quaternions.
  const float k = 0.00014544411f;
  float c1 = std::cos(float(a1) * k), s1 = std::sin(float(a1) * k);
  float c2 = std::cos(float(a2) * k), s2 = std::sin(float(a2) * k);
  float w = c1 * c2 - s1 * s2 * d;
  // Rounding can push w outside the domain of acos; at exactly 1 or -1 nothing rotates and sin(h)
  // below would be zero.
  if (w <= -1.0f || w >= 1.0f) {
    outAxis = axis1;
    nOutAngle = 0;
    return;
  }
  float h = std::acos(w);
  // This is n2 x n1, the order that applies the first rotation before the second.
  Vec3 cross{n2.y * n1.z - n2.z * n1.y, n2.z * n1.x - n2.x * n1.z, n2.x * n1.y - n2.y * n1.x};
  Vec3 v{c2 * s1 * n1.x + c1 * s2 * n2.x + s1 * s2 * cross.x,
         c2 * s1 * n1.y + c1 * s2 * n2.y + s1 * s2 * cross.y,
         c2 * s1 * n1.z + c1 * s2 * n2.z + s1 * s2 * cross.z};
  // A negative h makes f negative too, so axis and angle both flip: the same rotation, with z not
  // negative.
  if (v.z < 0)
    h = -h;
  float f = 4096.0f / std::sin(h);
  // h is half the angle, so pi/4 gives about 5400, a quarter turn.
  nOutAngle = Trunc(float(double(h) * 21600 * 0.318309886183791));
  outAxis = Point(Trunc(f * v.x), Trunc(f * v.y), Trunc(f * v.z));
}

void ComposeOrientations(const Orientation& outer, const Orientation& inner, Orientation& out)
{
  Point axis;
  int32_t nAngle;
  ComposeRotations(Point(inner.x, inner.y, inner.z), inner.angle, Point(outer.x, outer.y, outer.z),
                   outer.angle, axis, nAngle);
  out.x = int16_t(axis.x);
  out.y = int16_t(axis.y);
  out.z = int16_t(axis.z);
  out.angle = int16_t(nAngle);
}

const char* PersistOrientation(IPersistStream* pStream, Orientation& o)
{
  for (int16_t* pValue : {&o.x, &o.y, &o.z, &o.angle})
    if (ErrorCategory err = pStream->PersistShort(*pValue))
      return err;
  return nullptr;
}

// t weights a in 4096ths: 4096 gives a and 0 gives b, up to rounding.
Point SlerpVectors(const Point& a, const Point& b, int32_t t)
{
  Vec3 A{a.x / 4096.0f, a.y / 4096.0f, a.z / 4096.0f};
  Vec3 B{b.x / 4096.0f, b.y / 4096.0f, b.z / 4096.0f};
  float P = Dot(A, A) * Dot(B, B);
  if (P == 0.0f)
    return b;
  float fCos = Dot(A, B) * RSqrtApprox(P);
  // Parallel, opposite or NaN input returns a whatever t is, because fSinW would be no usable
  // divisor.
  if (!(fCos > -1.0f && fCos < 1.0f))
    return a;
  float W = std::acos(fCos), fSinW = std::sin(W);
  float u = float(t) / 4096.0f;
  float wA = std::sin(u * W) / fSinW, wB = std::sin((1.0f - u) * W) / fSinW;
  return Point(Trunc(4096.0f * (wA * A.x + wB * B.x)), Trunc(4096.0f * (wA * A.y + wB * B.y)),
               Trunc(4096.0f * (wA * A.z + wB * B.z)));
}

void NormalizeAxis(const Point& p, Point& out)
{
  Vec3 v = ToVec(p);
  float fLen2 = Dot(v, v);
  // Spares axes already within about one unit of length 4096 another truncation: (0, 0, 4095)
  // differs by 8191 and stays, (0, 0, 4097) is rescaled.
  if (std::fabs(fLen2 - 4096.0f * 4096.0f) < 8192.0f) {
    out = p;
    return;
  }
  float f = 4096.0f * RSqrtApprox(fLen2);
  out = Point(Trunc(v.x * f), Trunc(v.y * f), Trunc(v.z * f));
}

} // namespace Corvel
