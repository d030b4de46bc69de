// Angles, table trigonometry, integer roots and rotations.
// Angles are signed 32-bit arc-minutes (21600 per turn, 5400 a right angle);
// fractions are fixed point with 4096 = 1.0. Sines, cosines and arc functions
// are table lookups and roots are floored exact roots, so that everything
// that feeds positions gives the same result on every machine.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"

namespace Corvel {

class IPersistStream;

enum : int32_t { AngleFullTurn = 21600, AngleHalfTurn = 10800, AngleRight = 5400 };

// floor(sqrt(x)), exact for every x: the double's square root is correctly
// rounded, and below 2^32 it never rounds up to the next whole number.
inline uint32_t ISqrt(uint32_t x) { return uint32_t(__builtin_sqrt(double(x))); }
// Exact below 2^32; above, the root of the value shortened by pairs of bits.
inline uint64_t ISqrt64(uint64_t v)
{
  uint32_t n = 0;
  while (v >> 32) {
    v >>= 2;
    ++n;
  }
  return uint64_t(ISqrt(uint32_t(v))) << n;
}
// The processor's reciprocal-square-root approximation (about 12 bits).
float RSqrtApprox(float x);
// x times RSqrtApprox(x); 0 for 0.
float FastSqrt(float x);

// Table sine and cosine, -4096..4096; the angle is truncated to whole degrees.
int32_t Sin(int32_t nAngle);
int32_t Cos(int32_t nAngle);
// Sine and cosine from one reduction (Cos(a) = Sin(a + 5400) may differ by
// the truncation to whole degrees).
void SinCos(int32_t nAngle, int32_t& nSin, int32_t& nCos);
void SinCos64(int32_t nAngle, int64_t& nSin, int64_t& nCos);
float SinF(int32_t nAngle);
float CosF(int32_t nAngle);
void SinCosF(int32_t nAngle, float& fSin, float& fCos);
// The angle truncated toward zero to whole arc-minutes first.
void SinCosF(float fAngle, float& fSin, float& fCos);

// Angle of the vector (x, y), -10800..10800.
int32_t ATan2(int32_t y, int32_t x);
// Arctangent of a slope in 1/4096.
int32_t ATan(int32_t nSlope);
// Inverse sine and cosine: v is a fixed-point ratio (4096 = 1), the result
// an angle in arc minutes.
int32_t ASin(int32_t v);
int32_t ACos(int32_t v);
// a brought into -10799..10800.
int32_t NormalizeAngle180(int32_t a);
// Signed whole degrees from the direction of p to that of q, -180..180.
int32_t AngleDiff2D(const Point& p, const Point& q);
// Unsigned angle between two vectors, a multiple of 60 in 0..10800; 2D when
// bFlat is set or neither has a height. 0 for a zero vector.
int32_t CalcAngleBetween(bool bFlat, const Point& p, const Point& q);

// p rotated about an axis through the origin by the rotation of sine s and
// cosine c; results truncated toward zero.
void RotateAxis(const Point& axis, float s, float c, const Point& p, Point& out);
void RotateAxisAngle(const Point& axis, int32_t nAngle, const Point& p, Point& out);
// The single rotation equal to (axis1, a1) followed by (axis2, a2).
void ComposeRotations(const Point& axis1, int32_t a1, const Point& axis2, int32_t a2,
                      Point& outAxis, int32_t& nOutAngle);

// Axis of length 4096 and angle in arc-minutes, 16 bits each.
struct Orientation
{
  int16_t x = 0, y = 0, z = 0, angle = 0;
};
// The 16-bit form of an axis of length 4096 and an angle.
inline Orientation MakeOrientation(const Point& axis, int32_t nAngle)
{
  return Orientation{int16_t(axis.x), int16_t(axis.y), int16_t(axis.z), int16_t(nAngle)};
}
// Inner rotation first, then the outer one.
void ComposeOrientations(const Orientation& outer, const Orientation& inner, Orientation& out);
// Persists the axis and the angle in this order; returns the first error.
const char* PersistOrientation(IPersistStream* pStream, Orientation& o);

// Spherical interpolation of two directions: b at t = 0, a at t = 4096.
Point SlerpVectors(const Point& a, const Point& b, int32_t t);
// Scales p to length 4096 unless it is already close to it.
void NormalizeAxis(const Point& p, Point& out);

// Truncates toward zero; values beyond the range saturate and NaN gives 0.
constexpr int32_t TruncToInt32(long double v)
{
  if (v != v)
    return 0;
  if (v <= -2147483648.0L)
    return INT32_MIN;
  if (v >= 2147483647.0L)
    return INT32_MAX;
  return static_cast<int32_t>(v);
}

} // namespace Corvel
