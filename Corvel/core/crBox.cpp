// Integer box operations.
#include "Corvel/core/crBox.h"

#include <algorithm>

namespace Corvel {

namespace {

// Combines, scales and tests boxes whose maximum is exclusive and whose height may be unknown. The
// coordinate sums and products go through the Wrap helpers. Add, AddPoint and Intersect settle
// first whether all the z bounds involved are known; if one is not, the result has InvalidZ in
// both, so a box never ends up with a real height on one side only.
bool AllZSet(const Box& a, const Box& b)
{
  return a.min.z != InvalidZ && a.max.z != InvalidZ && b.min.z != InvalidZ && b.max.z != InvalidZ;
}

// InvalidZ is a marker, not a height: multiplied, it would turn into an ordinary-looking number.
int32_t ScaleZ(int32_t z, int32_t k) { return z == InvalidZ ? InvalidZ : WrapMul(z, k); }
int32_t DivZ(int32_t z, int32_t k) { return z == InvalidZ ? InvalidZ : WrapDiv(z, k); }

// Truncating division, as the grid snapping always did.
int32_t AlignDown(int32_t v) { return v / 300 * 300; }
// For positive values 299 carries a remainder over to the next multiple: 300 stays 300, 301
// becomes 600 / 300 * 300 = 600.
int32_t AlignUp(int32_t v) { return WrapMul(WrapAdd(v, 299) / 300, 300); }

} // namespace

Box Box::FromPoint(const Point& p)
{
  return Box(p, Point(WrapAdd(p.x, 1), WrapAdd(p.y, 1), InvalidZ));
}

bool Box::IsValid() const
{
  // Equal bounds pass, so the empty box counts as valid.
  if (min.x > max.x || min.y > max.y)
    return false;
  return min.z == InvalidZ || max.z == InvalidZ || min.z <= max.z;
}

bool Box::Point2DInside(const Point& p) const
{
  return min.x <= p.x && p.x < max.x && min.y <= p.y && p.y < max.y;
}

bool Box::Point3DInside(const Point& p) const
{
  return Point2DInside(p) && min.z <= p.z && p.z < max.z;
}

Point Box::Center() const
{
  int32_t nZ = (min.z == InvalidZ || max.z == InvalidZ) ? InvalidZ : WrapAdd(min.z, max.z) / 2;
  return Point(WrapAdd(min.x, max.x) / 2, WrapAdd(min.y, max.y) / 2, nZ);
}

Point Box::Size() const
{
  int32_t nZ = (min.z == InvalidZ || max.z == InvalidZ) ? InvalidZ : std::max(WrapSub(max.z, min.z), 0);
  return Point(std::max(WrapSub(max.x, min.x), 0), std::max(WrapSub(max.y, min.y), 0), nZ);
}

void Box::Inflate(const Point& d)
{
  min -= d;
  max += d;
}

void Box::ScaleByInt(int32_t k)
{
  min = Point(WrapMul(min.x, k), WrapMul(min.y, k), ScaleZ(min.z, k));
  max = Point(WrapMul(max.x, k), WrapMul(max.y, k), ScaleZ(max.z, k));
}

Box Box::Scale(int32_t k) const
{
  Box b = *this;
  b.ScaleByInt(k);
  return b;
}

Box Box::Divide(int32_t k) const
{
  if (k == 0)
    return Box();
  return Box(Point(WrapDiv(min.x, k), WrapDiv(min.y, k), DivZ(min.z, k)),
             Point(WrapDiv(max.x, k), WrapDiv(max.y, k), DivZ(max.z, k)));
}

void Box::Add(const Box& b)
{
  if (b.IsEmpty())
    return;
  // Without this the default box would drag the union to the world origin.
  if (IsEmpty()) {
    *this = b;
    return;
  }
  bool bZ = AllZSet(*this, b);
  min.x = std::min(min.x, b.min.x);
  min.y = std::min(min.y, b.min.y);
  max.x = std::max(max.x, b.max.x);
  max.y = std::max(max.y, b.max.y);
  min.z = bZ ? std::min(min.z, b.min.z) : InvalidZ;
  max.z = bZ ? std::max(max.z, b.max.z) : InvalidZ;
}

void Box::AddPoint(const Point& p)
{
  if (IsEmpty()) {
    *this = Box(p);
    return;
  }
  bool bZ = min.z != InvalidZ && max.z != InvalidZ && p.z != InvalidZ;
  min.x = std::min(min.x, p.x);
  min.y = std::min(min.y, p.y);
  // The exclusive maximum must lie one past the point: adding x = 5 to 0..3 gives 0..6.
  max.x = std::max(max.x, WrapAdd(p.x, 1));
  max.y = std::max(max.y, WrapAdd(p.y, 1));
  min.z = bZ ? std::min(min.z, p.z) : InvalidZ;
  max.z = bZ ? std::max(max.z, WrapAdd(p.z, 1)) : InvalidZ;
}

// Ranges 0..10 and 20..30 give min 20 and max 10, which IsValid rejects; ranges that just touch
// give equal bounds, which it accepts.
void Box::Intersect(const Box& b)
{
  bool bZ = AllZSet(*this, b);
  min.x = std::max(min.x, b.min.x);
  min.y = std::max(min.y, b.min.y);
  max.x = std::min(max.x, b.max.x);
  max.y = std::min(max.y, b.max.y);
  min.z = bZ ? std::max(min.z, b.min.z) : InvalidZ;
  max.z = bZ ? std::min(max.z, b.max.z) : InvalidZ;
}

Box Box::Intersection(const Box& b) const
{
  Box r = *this;
  r.Intersect(b);
  return r;
}

int Box::Intersects(const Box& b) const
{
  if (IsEmpty() || b.IsEmpty())
    return 0;
  // Only x and y count, and boxes that share just an edge do not overlap.
  if (!(min.x < b.max.x && min.y < b.max.y && max.x > b.min.x && max.y > b.min.y))
    return 0;
  // The last cell of b, not its exclusive maximum; otherwise a box would not lie inside an equal
  // one.
  Point last(WrapSub(b.max.x, 1), WrapSub(b.max.y, 1));
  return (Point2DInside(b.min) && Point2DInside(last)) ? 1 : 2;
}

void Box::AlignTo300()
{
  bool bZ = min.z != InvalidZ && max.z != InvalidZ;
  min.x = AlignDown(min.x);
  min.y = AlignDown(min.y);
  max.x = AlignUp(max.x);
  max.y = AlignUp(max.y);
  if (bZ) {
    min.z = AlignDown(min.z);
    max.z = AlignUp(max.z);
  }
}

} // namespace Corvel
