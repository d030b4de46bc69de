// Integer world points (100 units per metre). A point without height holds
// InvalidZ in z; every operation says what it does with such a point.
#pragma once

#include <cstdint>

namespace Corvel {

class IPersistStream;

// z of a point that has no height; x and y never use it.
constexpr int32_t InvalidZ = 0x7FFFFFFF;

// Coordinate arithmetic wraps in 32 bits like the engine always did; these
// keep that without signed-overflow undefined behaviour.
inline int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t WrapNeg(int32_t a) { return int32_t(0u - uint32_t(a)); }
// Truncating division that cannot trap (INT32_MIN / -1 wraps).
inline int32_t WrapDiv(int32_t a, int32_t b) { return b == -1 ? WrapNeg(a) : a / b; }

struct Point
{
  int32_t x = 0, y = 0, z = 0;

  constexpr Point() = default;
  constexpr Point(int32_t nX, int32_t nY) : x(nX), y(nY), z(InvalidZ) {}
  constexpr Point(int32_t nX, int32_t nY, int32_t nZ) : x(nX), y(nY), z(nZ) {}

  bool HasZ() const { return z != InvalidZ; }

  // Binary forms: z is InvalidZ when either z is.
  Point operator+(const Point& b) const;
  Point operator-(const Point& b) const;
  // In-place forms: z moves only when both z are set.
  Point& operator+=(const Point& b);
  Point& operator-=(const Point& b);
  Point operator-() const;
  Point operator*(int32_t k) const;
  // Truncates toward zero; k = 0 gives (0, 0, InvalidZ).
  Point operator/(int32_t k) const;
  bool operator==(const Point& b) const { return x == b.x && y == b.y && z == b.z; }
  bool operator!=(const Point& b) const { return !(*this == b); }
  bool Equal2D(const Point& b) const { return x == b.x && y == b.y; }
  bool NotEqual2D(const Point& b) const { return !Equal2D(b); }

  // Component-wise; z is InvalidZ when either z is.
  static Point Min(const Point& a, const Point& b);
  static Point Max(const Point& a, const Point& b);

  // Squared length, 3D when z is set; unsigned, as three squares of 2^31
  // overflow a signed 64-bit sum.
  uint64_t Len2() const;
  int32_t Len() const;
  int32_t Len2D() const;
  // Squared distance; 3D only when both z are set.
  uint64_t Dist2(const Point& b) const;
  uint64_t Dist2D2(const Point& b) const;
  int32_t Dist2D(const Point& b) const;

  // Scales to length nLen (3D when z is set); a zero point becomes (0, nLen).
  void SetLen(int32_t nLen);
  // Drops the height, then scales x and y to length nLen.
  void SetLength2D(int32_t nLen);

  // p rotated about the origin in x and y by nAngle arc-minutes; z kept.
  static void Rotate2D(Point& out, const Point& p, int32_t nAngle);
  // a + (b - a) * n / d per coordinate, in 64-bit intermediates truncated
  // toward zero; z is InvalidZ when a's or b's is; d = 0 gives a's x and y
  // without height.
  static Point Interpolate(const Point& a, const Point& b, int32_t n, int32_t d);
};

// The arithmetic the movement code runs per step, inline.
inline Point Point::operator+(const Point& b) const
{
  return Point(WrapAdd(x, b.x), WrapAdd(y, b.y), z == InvalidZ || b.z == InvalidZ ? InvalidZ : WrapAdd(z, b.z));
}

inline Point Point::operator-(const Point& b) const
{
  return Point(WrapSub(x, b.x), WrapSub(y, b.y), z == InvalidZ || b.z == InvalidZ ? InvalidZ : WrapSub(z, b.z));
}

inline Point Point::operator*(int32_t k) const
{
  return Point(WrapMul(x, k), WrapMul(y, k), z == InvalidZ ? InvalidZ : WrapMul(z, k));
}

inline Point Point::operator/(int32_t k) const
{
  if (k == 0)
    return Point(0, 0, InvalidZ);
  return Point(WrapDiv(x, k), WrapDiv(y, k), z == InvalidZ ? InvalidZ : WrapDiv(z, k));
}

// Persists x, y and z in this order; returns the first error.
const char* PersistPointCoords(IPersistStream* pStream, Point& p);

} // namespace Corvel
