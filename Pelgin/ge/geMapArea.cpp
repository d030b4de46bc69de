// Map areas: circle and capsule.
#include "Pelgin/ge/geMapArea.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "Corvel/core/crGeometry.h"

namespace Pelgin {

using Corvel::InvalidZ;
using Corvel::Point;

CMapAreaBox* CMapAreaBox::Create(const Point& min, const Point& max)
{
  return new (std::nothrow) CMapAreaBox(min, max);
}

CMapAreaCircle::CMapAreaCircle(const Point& centre, int32_t nRadius)
{
  Set(Point(centre.x, centre.y, InvalidZ), nRadius);
}

CMapAreaCircle* CMapAreaCircle::Create(const Point& centre, int32_t nRadius)
{
  return new (std::nothrow) CMapAreaCircle(centre, nRadius);
}

void CMapAreaCircle::Set(const Point& centre, int32_t nRadius)
{
  m_Centre = centre;
  m_nRadius = nRadius;
  m_BBox = Corvel::Box(Point(Corvel::WrapSub(centre.x, nRadius), Corvel::WrapSub(centre.y, nRadius), InvalidZ),
                       Point(Corvel::WrapAdd(centre.x, nRadius), Corvel::WrapAdd(centre.y, nRadius), InvalidZ));
}

int32_t CMapAreaCircle::ClassifyBox(const Corvel::Box& box) const
{
  return Corvel::CircleIntersectsBox(m_Centre, m_nRadius, box);
}

CMapAreaLine::CMapAreaLine(const Point& a, const Point& b, int32_t nRadius)
{
  Set(Point(a.x, a.y, InvalidZ), Point(b.x, b.y, InvalidZ), nRadius);
}

CMapAreaLine* CMapAreaLine::Create(const Point& a, const Point& b, int32_t nRadius)
{
  return new (std::nothrow) CMapAreaLine(a, b, nRadius);
}

void CMapAreaLine::Set(const Point& a, const Point& b, int32_t nRadius)
{
  m_A = a;
  m_B = b;
  m_nRadius = nRadius;
  m_BBox = Corvel::Box(Point(Corvel::WrapSub(std::min(a.x, b.x), nRadius), Corvel::WrapSub(std::min(a.y, b.y), nRadius),
                             InvalidZ),
                       Point(Corvel::WrapAdd(std::max(a.x, b.x), nRadius), Corvel::WrapAdd(std::max(a.y, b.y), nRadius),
                             InvalidZ));
  // A point within the radius of the segment's nearest point (which lies
  // between the ends) is within the radius of the ends' range, each way.
  const int64_t nReach = std::abs(int64_t(nRadius));
  m_nLowX = int64_t(std::min(a.x, b.x)) - nReach;
  m_nHighX = int64_t(std::max(a.x, b.x)) + nReach;
  m_nLowY = int64_t(std::min(a.y, b.y)) - nReach;
  m_nHighY = int64_t(std::max(a.y, b.y)) + nReach;
  m_nDX = int64_t(b.x) - a.x;
  m_nDY = int64_t(b.y) - a.y;
  m_nLen2 = m_nDX * m_nDX + m_nDY * m_nDY;
  m_fInvLen = m_nLen2 > 0 ? 1.0 / std::sqrt(double(m_nLen2)) : 0.0;
  m_bQuick = IsQuickCoord(a.x) && IsQuickCoord(a.y) && IsQuickCoord(b.x) && IsQuickCoord(b.y) && nReach < kQuickLimit;
}

int32_t CMapAreaLine::ClassifyBox(const Corvel::Box& box) const
{
  return Corvel::LineAreaIntersectsBox(m_A, m_B, m_nRadius, box) ? kPartial : kApart;
}

// A box meets the capsule when the segment passes through the box grown by
// the radius on every side: within the band grown the same way, the segment's
// x range grown by the radius bounds such boxes. Worked in doubles with a
// margin of a few units; huge radii or ends take the whole bounds.
bool CMapAreaLine::SpanInBand(int64_t nY0, int64_t nY1, int64_t& nX0, int64_t& nX1) const
{
  constexpr int64_t kFar = int64_t(1) << 29, kSlack = 4;
  const int64_t nReach = std::abs(int64_t(m_nRadius));
  if (nReach > kFar || std::abs(int64_t(m_A.x)) > kFar || std::abs(int64_t(m_A.y)) > kFar ||
      std::abs(int64_t(m_B.x)) > kFar || std::abs(int64_t(m_B.y)) > kFar) {
    nX0 = m_nLowX - kSlack;
    nX1 = m_nHighX + kSlack;
    return true;
  }
  const double fLow = double(nY0 - nReach - kSlack), fHigh = double(nY1 + nReach + kSlack);
  const double ax = m_A.x, ay = m_A.y, dx = double(m_B.x) - ax, dy = double(m_B.y) - ay;
  double t0 = 0, t1 = 1;
  if (dy == 0) {
    if (ay < fLow || ay > fHigh)
      return false;
  } else {
    double u0 = (fLow - ay) / dy, u1 = (fHigh - ay) / dy;
    t0 = std::max(0.0, std::min(u0, u1));
    t1 = std::min(1.0, std::max(u0, u1));
    if (t0 > t1)
      return false;
  }
  const double x0 = ax + dx * t0, x1 = ax + dx * t1;
  nX0 = int64_t(std::floor(std::min(x0, x1))) - nReach - kSlack;
  nX1 = int64_t(std::ceil(std::max(x0, x1))) + nReach + kSlack;
  return true;
}

} // namespace Pelgin
