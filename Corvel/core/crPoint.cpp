// Integer point arithmetic.
#include "Corvel/core/crPoint.h"

#include <algorithm>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crPersist.h"

namespace Corvel {

namespace {

// At most 2^62, so three of them still fit in 64 unsigned bits.
uint64_t Sq(int32_t v)
{
  // The sign is removed after widening to 64 bits, so v = -2^31 gives u = 2^31 without signed
  // overflow.
  uint64_t u = v < 0 ? 0u - uint64_t(int64_t(v)) : uint64_t(v);
  return u * u;
}

} // namespace

Point& Point::operator+=(const Point& b)
{
  x = WrapAdd(x, b.x);
  y = WrapAdd(y, b.y);
  // A missing height on either side leaves this z as it is: (1, 1, 5) += (2, 2, InvalidZ) keeps z
  // at 5, where a + b would give InvalidZ.
  if (z != InvalidZ && b.z != InvalidZ)
    z = WrapAdd(z, b.z);
  return *this;
}

Point& Point::operator-=(const Point& b)
{
  x = WrapSub(x, b.x);
  y = WrapSub(y, b.y);
  if (z != InvalidZ && b.z != InvalidZ)
    z = WrapSub(z, b.z);
  return *this;
}

Point Point::operator-() const
{
  // InvalidZ has to pass through unchanged; negated it would become -0x7FFFFFFF, which HasZ takes
  // for a real height.
  return Point(WrapNeg(x), WrapNeg(y), z == InvalidZ ? InvalidZ : WrapNeg(z));
}

Point Point::Min(const Point& a, const Point& b)
{
  // InvalidZ is the largest int32_t, so a plain std::min would return the other point's height
  // instead of marking the result as having none.
  int32_t nZ = (a.z == InvalidZ || b.z == InvalidZ) ? InvalidZ : std::min(a.z, b.z);
  return Point(std::min(a.x, b.x), std::min(a.y, b.y), nZ);
}

Point Point::Max(const Point& a, const Point& b)
{
  int32_t nZ = (a.z == InvalidZ || b.z == InvalidZ) ? InvalidZ : std::max(a.z, b.z);
  return Point(std::max(a.x, b.x), std::max(a.y, b.y), nZ);
}

uint64_t Point::Len2() const
{
  uint64_t n = Sq(x) + Sq(y);
  return z == InvalidZ ? n : n + Sq(z);
}

int32_t Point::Len() const { return int32_t(ISqrt64(Len2())); }

int32_t Point::Len2D() const { return int32_t(ISqrt64(Sq(x) + Sq(y))); }

uint64_t Point::Dist2(const Point& b) const
{
  uint64_t n = Dist2D2(b);
  if (z != InvalidZ && b.z != InvalidZ)
    n += Sq(WrapSub(b.z, z));
  return n;
}

uint64_t Point::Dist2D2(const Point& b) const
{
  return Sq(WrapSub(b.x, x)) + Sq(WrapSub(b.y, y));
}

int32_t Point::Dist2D(const Point& b) const { return int32_t(ISqrt64(Dist2D2(b))); }

void Point::SetLen(int32_t nLen)
{
  uint64_t q = Len2();
  if (q == 0) {
    // q is 0 only when x and y are 0 and z is 0 or InvalidZ, so setting y alone gives the length
    // and no division by zero can follow.
    y = nLen;
    return;
  }
  int64_t m, d;
  if (q < 65536) {
    // 256 times the length, for precision with short vectors.
    m = int64_t(nLen) * 256;
    // The bound on q keeps the product within 32 bits. For (1, 1) and nLen 100, q is 2, d is 362
    // and x becomes 25600 / 362 = 70; the unscaled root 1 would have given 100.
    d = ISqrt(uint32_t(q * 65536));
  } else {
    m = nLen;
    d = int64_t(ISqrt64(q));
  }
  x = int32_t(x * m / d);
  y = int32_t(y * m / d);
  if (z != InvalidZ)
    z = int32_t(z * m / d);
}

void Point::SetLength2D(int32_t nLen)
{
  // Has to precede SetLen, which would otherwise count the height into the length through Len2.
  z = InvalidZ;
  SetLen(nLen);
}

void Point::Rotate2D(Point& out, const Point& p, int32_t nAngle)
{
  if (nAngle == 0) {
    out = p;
    return;
  }
  int32_t s, c;
  SinCos(nAngle, s, c);
  // Both sums are complete before out is written, so out may be the same object as p. s and c
  // carry a factor of 4096, which round divides out again.
  int64_t X = int64_t(p.x) * c - int64_t(p.y) * s;
  int64_t Y = int64_t(p.x) * s + int64_t(p.y) * c;
  // Rounds half away from zero.
  auto round = [](int64_t v) { return int32_t(v >= 0 ? (v + 2048) / 4096 : (v - 2048) / 4096); };
  out = Point(round(X), round(Y), p.z);
}

const char* PersistPointCoords(IPersistStream* pStream, Point& p)
{
  ErrorCategory err = pStream->PersistInt(p.x);
  if (!err)
    err = pStream->PersistInt(p.y);
  if (!err)
    err = pStream->PersistInt(p.z);
  return err;
}

} // namespace Corvel

namespace Corvel {

// The step is computed wide so that coordinates near 2^31 neither overflow
// the difference nor the product; the sum wraps as every point sum does.
Point Point::Interpolate(const Point& a, const Point& b, int32_t n, int32_t d)
{
  if (d == 0)
    return Point(a.x, a.y, InvalidZ);
  // The offset is truncated, not the sum: from 10 to 0 with n = 1 and d = 3 the step is -3 and the
  // result 7.
  auto step = [n, d](int32_t from, int32_t to) {
    return int32_t(static_cast<__int128>(int64_t(to) - int64_t(from)) * n / d);
  };
  const bool bZ = a.HasZ() && b.HasZ();
  return Point(WrapAdd(a.x, step(a.x, b.x)), WrapAdd(a.y, step(a.y, b.y)), bZ ? WrapAdd(a.z, step(a.z, b.z)) : InvalidZ);
}

} // namespace Corvel
