// The two small interfaces of every spatial query: a map area is a 2D shape
// (box, circle, or a segment widened by a radius) that the object map asks
// for its bounds, whether it holds a point and how it meets a cell; a map
// visitor is called once per matching object and names the enumeration flags
// the objects must carry. Heights are carried but never compared. A visitor
// belongs to its caller; the map never keeps one after the call.
#pragma once

#include <cmath>
#include <cstdint>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crGeometry.h"

namespace Pelgin {

class GameObject;

class IMapArea
{
public:
  enum : int32_t { kApart = 0, kInside = 1, kPartial = 2 };

  virtual ~IMapArea() = default;
  // The bounding box, both z InvalidZ.
  virtual Corvel::Box GetBBox() const = 0;
  // Whether the point's x and y lie inside.
  virtual bool Contains(const Corvel::Point& p) const = 0;
  // kApart, kInside (no object of the box needs a point test) or kPartial.
  virtual int32_t ClassifyBox(const Corvel::Box& box) const = 0;
};

class CMapAreaBox : public IMapArea
{
public:
  CMapAreaBox(const Corvel::Point& min, const Corvel::Point& max) : m_Box(min, max) {}
  explicit CMapAreaBox(const Corvel::Box& box) : m_Box(box) {}
  // A heap area for a caller that keeps it; null when memory is short.
  static CMapAreaBox* Create(const Corvel::Point& min, const Corvel::Point& max);

  Corvel::Box GetBBox() const override { return m_Box; }
  // Box::Point2DInside, written here so that a query's loop inlines it.
  bool Contains(const Corvel::Point& p) const override
  {
    return m_Box.min.x <= p.x && p.x < m_Box.max.x && m_Box.min.y <= p.y && p.y < m_Box.max.y;
  }
  int32_t ClassifyBox(const Corvel::Box& box) const override { return m_Box.Intersects(box); }

private:
  Corvel::Box m_Box;
};

class CMapAreaCircle : public IMapArea
{
public:
  // The centre's z becomes InvalidZ.
  CMapAreaCircle(const Corvel::Point& centre, int32_t nRadius);
  static CMapAreaCircle* Create(const Corvel::Point& centre, int32_t nRadius);
  // Stores the centre as given.
  void Set(const Corvel::Point& centre, int32_t nRadius);

  Corvel::Box GetBBox() const override { return m_BBox; }
  // The squares in 64 bits, as IsPointInCircle; inline for the query loops.
  bool Contains(const Corvel::Point& p) const override
  {
    int64_t dx = int64_t(p.x) - m_Centre.x, dy = int64_t(p.y) - m_Centre.y;
    return dx * dx + dy * dy <= int64_t(m_nRadius) * m_nRadius;
  }
  int32_t ClassifyBox(const Corvel::Box& box) const override;

private:
  Corvel::Point m_Centre;
  int32_t m_nRadius = 0;
  Corvel::Box m_BBox;
};

// The points within a radius of a segment: a capsule.
class CMapAreaLine : public IMapArea
{
public:
  // The ends' z become InvalidZ.
  CMapAreaLine(const Corvel::Point& a, const Corvel::Point& b, int32_t nRadius);
  static CMapAreaLine* Create(const Corvel::Point& a, const Corvel::Point& b, int32_t nRadius);
  void Set(const Corvel::Point& a, const Corvel::Point& b, int32_t nRadius);

  Corvel::Box GetBBox() const override { return m_BBox; }
  // Most points a query tests lie beyond the capsule's bounds, which a few
  // compares tell without the distance to the segment.
  bool Contains(const Corvel::Point& p) const override
  {
    if (p.x < m_nLowX || p.x > m_nHighX || p.y < m_nLowY || p.y > m_nHighY)
      return false;
    return ContainsNear(p);
  }
  // Never kInside: a capsule's objects are always tested.
  int32_t ClassifyBox(const Corvel::Box& box) const override;
  // The x range that a box lying between the heights nY0 and nY1 must reach
  // into (its max.x >= nX0, its min.x <= nX1) for ClassifyBox to meet it;
  // false when no box of that band meets the capsule. A few units wider
  // than the exact range, never narrower.
  bool SpanInBand(int64_t nY0, int64_t nY1, int64_t& nX0, int64_t& nX1) const;
  // The bounds Contains compares first, in 64 bits.
  int64_t GetLowX() const { return m_nLowX; }
  int64_t GetHighX() const { return m_nHighX; }
  int64_t GetLowY() const { return m_nLowY; }
  int64_t GetHighY() const { return m_nHighY; }

private:
  bool ContainsNear(const Corvel::Point& p) const;
  // Coordinates and radii below 2^30 keep the capsule's sums and products
  // within 64 bits.
  static constexpr int64_t kQuickLimit = int64_t(1) << 30;
  static bool IsQuickCoord(int32_t v) { return v > -kQuickLimit && v < kQuickLimit; }

  Corvel::Point m_A, m_B;
  int32_t m_nRadius = 0;
  // For ContainsNear's quick answer: the segment's direction, its squared
  // length and the reciprocal of its length; m_bQuick when the ends and the
  // radius are small enough for it.
  int64_t m_nDX = 0, m_nDY = 0, m_nLen2 = 0;
  double m_fInvLen = 0;
  bool m_bQuick = false;
  Corvel::Box m_BBox;
  // The bounds without wrapping, widened by the radius's size.
  int64_t m_nLowX = 0, m_nHighX = -1, m_nLowY = 0, m_nHighY = -1;
};

// The answer is DistSegmentToPt2D2's, which measures to the nearest point
// with its coordinates truncated. Near the ends that point is an end and
// the square is formed here the same way. Along the segment the truncated
// point lies less than one unit from the true foot each way, so a distance
// to the line more than two units inside or outside the radius settles the
// answer without the divisions; only the band between takes the measure.
inline bool CMapAreaLine::ContainsNear(const Corvel::Point& p) const
{
  const int64_t r2 = int64_t(m_nRadius) * m_nRadius;
  if (m_bQuick && IsQuickCoord(p.x) && IsQuickCoord(p.y)) {
    const int64_t px = int64_t(p.x) - m_A.x, py = int64_t(p.y) - m_A.y;
    const int64_t nDot = px * m_nDX + py * m_nDY;
    if (nDot <= 0 || m_nLen2 == 0)
      return px * px + py * py <= r2;
    if (nDot >= m_nLen2) {
      const int64_t ex = int64_t(p.x) - m_B.x, ey = int64_t(p.y) - m_B.y;
      return ex * ex + ey * ey <= r2;
    }
    const double fLine = std::fabs(double(px * m_nDY - py * m_nDX)) * m_fInvLen;
    const double fRadius = std::abs(double(m_nRadius));
    if (fLine <= fRadius - 2)
      return true;
    if (fLine >= fRadius + 2)
      return false;
  }
  return Corvel::DistSegmentToPt2D2(m_A, m_B, p) <= r2;
}

class IMapEnum
{
public:
  // Visit's answer that ends the whole enumeration; any other goes on.
  enum : int32_t { kStop = 2, kContinue = 1 };

  virtual ~IMapEnum() = default;
  virtual int32_t Visit(GameObject* pObject) = 0;
  // Flags every visited object carries (bit 0x1 is always added).
  virtual uint32_t GetRequiredFlags() { return 1; }
  // At least one of these (0 counts as 1).
  virtual uint32_t GetAnyFlags() { return 0xFFFFFFFF; }
  // True when Visit only reads: it never adds, removes, moves or reflags an
  // object of the map, so a walk need not look at a chunk again after it.
  virtual bool OnlyReads() const { return false; }
};

} // namespace Pelgin
