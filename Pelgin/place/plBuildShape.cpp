// Build shapes: octagons in their axis and diagonal frames, and the polygon
// operations that move shapes into the world.
#include "Pelgin/place/plBuildShape.h"

#include <algorithm>

#include "Corvel/core/crMath.h"

namespace Pelgin {

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;

// In this frame the 45 degree lines of the plan become lines of constant x or y, so an ordinary
// Box can bound them. The point (3, 1) becomes (4, 2), and the height is carried over unchanged.
Point Diagonal(const Point& p) { return Point(p.x + p.y, p.x - p.y, p.z); }

// A box of points grown with AddPoint back to inclusive maxima.
void MakeInclusive(Box& box)
{
  if (box.IsEmpty())
    return;
  // AddPoint leaves each maximum one past the last point, so points at x 2 and 9 give 2..10 and
  // this brings it back to 2..9. A list with one distinct point ends with minimum equal to
  // maximum, which counts as empty.
  box.max.x -= 1;
  box.max.y -= 1;
  if (box.max.HasZ())
    box.max.z -= 1;
}

// The product is taken in 64 bits so that large coordinates cannot overflow before the division.
// The quotient is cut toward zero: -5 at 50 percent gives -2.
int32_t Scaled(int32_t v, int32_t nPercent) { return int32_t(int64_t(v) * nPercent / 100); }

} // namespace

Octagon Octagon::FromPoint(const Point& p)
{
  // The extra unit keeps both boxes from counting as empty, unlike a single point passed through
  // FromPoints.
  const Point one(1, 1, 1);
  const Point d = Diagonal(p);
  return Octagon{Box(p, p + one), Box(d, d + one)};
}

Octagon Octagon::FromPointGrown(const Point& p, int32_t n)
{
  Octagon o = FromPoint(p);
  o.Grow(n);
  return o;
}

Octagon Octagon::FromPoints(const Polygon& points)
{
  Octagon o;
  for (const Point& p : points) {
    o.axis.AddPoint(p);
    o.diagonal.AddPoint(Diagonal(p));
  }
  MakeInclusive(o.axis);
  MakeInclusive(o.diagonal);
  return o;
}

Box Octagon::DiagonalBox(const Box& box)
{
  // The sum x + y is smallest at the lower left corner and largest at the upper right, while x - y
  // runs from the upper left to the lower right. The box (0, 0)..(10, 4) gives u 0..14 and w
  // -4..10.
  return Box(Point(box.min.x + box.min.y, box.min.x - box.max.y, box.min.z),
             Point(box.max.x + box.max.y, box.max.x - box.min.y, box.max.z));
}

void Octagon::Add(const Octagon& o)
{
  axis.Add(o.axis);
  diagonal.Add(o.diagonal);
}

void Octagon::Grow(int32_t n)
{
  axis.Inflate(Point(n, n, 0));
  // A 45 degree side that moves out by n changes u or w by about 1.41 n, so these sides move less
  // than the axis sides: n = 100 gives k = 114, or about 81 units of real distance.
  const int32_t k = n * 114 / 100;
  diagonal.Inflate(Point(k, k, 0));
  Tighten();
}

void Octagon::GrowBy(const Point& d)
{
  // Slack between the two boxes has to go first, or the growth would start from sides that do not
  // touch the region.
  Tighten();
  axis.Inflate(d);
  // Both components count here, so GrowBy with (100, 100) widens the diagonal box by 228 on each
  // side where Grow(100) widens it by 114.
  const int32_t k = (d.x + d.y) * 114 / 100;
  diagonal.Inflate(Point(k, k, 0));
  Tighten();
}

void Octagon::Tighten()
{
  // The 64-bit copies hold the axis box as it was on entry, so later assignments do not feed back
  // into the limits, and the sums and doubled values below cannot overflow.
  const int64_t x0 = axis.min.x, y0 = axis.min.y, x1 = axis.max.x, y1 = axis.max.y;
  const int64_t u0 = std::max<int64_t>(diagonal.min.x, x0 + y0), u1 = std::min<int64_t>(diagonal.max.x, x1 + y1);
  const int64_t w0 = std::max<int64_t>(diagonal.min.y, x0 - y1), w1 = std::min<int64_t>(diagonal.max.y, x1 - y0);
  diagonal.min.x = int32_t(u0), diagonal.max.x = int32_t(u1);
  diagonal.min.y = int32_t(w0), diagonal.max.y = int32_t(w1);
  // Since u + w = 2x and u - w = 2y, the diagonal limits bound x and y too. The tests compare
  // doubled values to avoid halves: with u0 + w0 = 5, x must be at least 2.5 and the minimum
  // becomes 3.
  if (2 * x0 < u0 + w0)
    axis.min.x = int32_t((u0 + w0 + 1) / 2);
  if (2 * x1 > u1 + w1)
    axis.max.x = int32_t((u1 + w1) / 2);
  if (2 * y0 < u0 - w1)
    axis.min.y = int32_t((u0 - w1 + 1) / 2);
  if (2 * y1 > u1 - w0)
    axis.max.y = int32_t((u1 - w0) / 2);
}

bool Octagon::IsValid() const
{
  if (axis.min.x > axis.max.x || axis.min.y > axis.max.y)
    return false;
  if (axis.min.HasZ() && axis.max.HasZ() && axis.min.z > axis.max.z)
    return false;
  // A negative growth can leave both boxes in order but apart from each other, so each frame is
  // tested against the other. Applying the diagonal transform twice doubles a point, (3, 1) to (4,
  // 2) to (6, 2), hence the axis box scaled by 2.
  return DiagonalBox(axis).Intersects(diagonal) == 1 && DiagonalBox(diagonal).Intersects(axis.Scale(2)) == 1;
}

std::array<Point, 8> Octagon::GetVertices() const
{
  const int32_t x0 = axis.min.x, y0 = axis.min.y, x1 = axis.max.x, y1 = axis.max.y;
  const int32_t u0 = diagonal.min.x, w0 = diagonal.min.y, u1 = diagonal.max.x, w1 = diagonal.max.y;
  // Each corner is where an axis side meets a diagonal side: on y = y0 the line x + y = u0 gives x
  // = u0 - y0. With x and y 0..10, u 4..16 and w -6..6, the first two corners are (4, 0) and (6,
  // 0).
  return {Point(u0 - y0, y0), Point(w1 + y0, y0), Point(x1, x1 - w1), Point(x1, u1 - x1),
          Point(u1 - y1, y1), Point(w0 + y1, y1), Point(x0, x0 - w0), Point(x0, u0 - x0)};
}

void ScalePolygon(Polygon& poly, int32_t nPercent)
{
  if (nPercent == 100)
    return;
  for (Point& p : poly) {
    p.x = Scaled(p.x, nPercent);
    p.y = Scaled(p.y, nPercent);
    // Scaling InvalidZ would turn the marker for a missing height into an ordinary number.
    if (p.HasZ())
      p.z = Scaled(p.z, nPercent);
  }
}

void MirrorPolygon(Polygon& poly)
{
  // Negating both coordinates amounts to a half turn in plan, so the winding order of the polygon
  // is kept.
  for (Point& p : poly) {
    p.x = -p.x;
    p.y = -p.y;
  }
}

void RotatePolygon(Polygon& poly, int32_t nAngle, const Point& axis)
{
  // An upright axis needs only the plan rotation. Points without a height take it under a tilted
  // axis as well, as they have no z to turn.
  const bool bPlan = axis.x == 0 && axis.y == 0 && axis.z > 0;
  const float s = Corvel::SinF(nAngle), c = Corvel::CosF(nAngle);
  for (Point& p : poly) {
    const Point q = p;
    if (bPlan || !q.HasZ())
      Point::Rotate2D(p, q, nAngle);
    else
      Corvel::RotateAxis(axis, s, c, q, p);
  }
}

void TranslatePolygon(Polygon& poly, const Point& d)
{
  for (Point& p : poly) {
    p.x += d.x;
    p.y += d.y;
    if (p.HasZ() && d.HasZ())
      p.z += d.z;
  }
}

void MakePolygonNonDegenerate(Polygon& poly)
{
  // An empty polygon becomes a triangle around the origin, so callers that want "none" to stay
  // empty must test for it before calling.
  if (poly.empty())
    poly.push_back(Point(0, 0, InvalidZ));
  // std::unique drops only neighbouring repeats and does not compare the last point with the
  // first, which the next test does.
  poly.erase(std::unique(poly.begin(), poly.end()), poly.end());
  if (poly.size() > 1 && poly.back() == poly.front())
    poly.pop_back();
  if (poly.size() == 2) {
    Point a = poly[0], b = poly[1];
    Point mid((a.x + b.x) / 2, (a.y + b.y) / 2, a.HasZ() && b.HasZ() ? (a.z + b.z) / 2 : InvalidZ);
    // The ends are shifted across the longer extent and the midpoint the other way, which gives
    // the triangle an area. The segment (0, 0)-(10, 0) becomes (0, 1), (10, 1), (5, -1).
    const bool bAlongX = std::abs(int64_t(b.x) - a.x) > std::abs(int64_t(b.y) - a.y);
    const int32_t sx = bAlongX ? 0 : 1, sy = bAlongX ? 1 : 0;
    poly = {Point(a.x + sx, a.y + sy, a.z), Point(b.x + sx, b.y + sy, b.z), Point(mid.x - sx, mid.y - sy, mid.z)};
  } else if (poly.size() == 1) {
    const Point p = poly[0];
    poly = {Point(p.x - 1, p.y - 1, p.z), Point(p.x + 1, p.y - 1, p.z), Point(p.x + 1, p.y + 1, p.z)};
  }
}

Polygon BoxToPolygon(const Box& box)
{
  const Point& a = box.min;
  const Point& b = box.max;
  if (box.IsEmpty())
    return {Point(a.x - 1, a.y - 1, a.z), Point(a.x + 1, a.y - 1, a.z), Point(a.x + 1, a.y + 1, a.z)};
  // Only the first corner carries a height. The order is clockwise with y pointing up, the reverse
  // of Octagon::GetVertices.
  return {a, Point(a.x, b.y, InvalidZ), Point(b.x, b.y, InvalidZ), Point(b.x, a.y, InvalidZ)};
}

Box PolygonBounds(const Polygon& poly)
{
  Box box;
  for (const Point& p : poly)
    box.AddPoint(p);
  MakeInclusive(box);
  return box;
}

void PolygonHeightRange(const Polygon& poly, int32_t& zMin, int32_t& zMax)
{
  if (poly.empty())
    return;
  // The range is seeded only while it is unset, so calls for several polygons in a row widen one
  // common range.
  if (zMin == InvalidZ)
    zMin = poly[0].z;
  if (zMax == InvalidZ)
    zMax = poly[0].z;
  for (const Point& p : poly) {
    if (p.z < zMin)
      zMin = p.z;
    else if (p.z > zMax)
      zMax = p.z;
  }
}

} // namespace Pelgin
