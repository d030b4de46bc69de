// Polygon routines and line and segment tests.
#include "Corvel/core/crGeometry.h"

#include <algorithm>
#include <cmath>

#include "Corvel/core/crMath.h"

namespace Corvel {

namespace {

using i128 = __int128;

// (b - a) x (p - a); 64 bits overflow for differences beyond 2^31.
i128 Cross(const Point& a, const Point& b, const Point& p)
{
  return (i128(b.x) - a.x) * (i128(p.y) - a.y) - (i128(b.y) - a.y) * (i128(p.x) - a.x);
}

// Gives 1, 0 or -1 without narrowing the 128-bit value, which could lose its sign.
int Sign(i128 v) { return (v > 0) - (v < 0); }

int32_t Clamp32(i128 v)
{
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

int32_t RoundToInt(double v)
{
  // Halves follow the current rounding mode, to even by default: 2.5 becomes 2. The clamp comes
  // before the cast because converting an out-of-range double to an integer is undefined.
  v = std::nearbyint(v);
  return v > 2147483647.0 ? INT32_MAX : v < -2147483648.0 ? INT32_MIN : int32_t(v);
}

// Signed twice-area: positive when the vertices turn counter-clockwise.
int Orientation2(const std::vector<Point>& poly)
{
  // Shoelace sum: j trails i and starts at the last vertex, so the closing edge is included. The
  // square (0,0), (10,0), (10,10), (0,10) sums to 200 and gives 1.
  i128 n = 0;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
    n += i128(poly[j].x) * poly[i].y - i128(poly[i].x) * poly[j].y;
  return Sign(n);
}

// Keeps the part of a convex polygon where Cross(a, b, q) * nSide >= 0.
std::vector<Point> ClipByLine(const std::vector<Point>& poly, const Point& a, const Point& b, int nSide)
{
  std::vector<Point> out;
  for (size_t i = 0; i < poly.size(); ++i) {
    const Point& p = poly[i];
    const Point& q = poly[(i + 1) % poly.size()];
    // The sign of sp and sq tells the side of the line, the size is proportional to the distance
    // from it. A vertex exactly on the line has 0 and is kept.
    double sp = double(Cross(a, b, p)) * nSide, sq = double(Cross(a, b, q)) * nSide;
    if (sp >= 0)
      out.push_back(p);
    if ((sp >= 0) != (sq >= 0) && sp != sq) {
      // Both values change linearly along the edge, so sp = 30 and sq = -10 put the crossing at 30
      // / 40 = 0.75 of the way from p to q.
      double f = sp / (sp - sq);
      out.push_back(Point(RoundToInt(p.x + (double(q.x) - p.x) * f), RoundToInt(p.y + (double(q.y) - p.y) * f),
                          InvalidZ));
    }
  }
  return out;
}

} // namespace

// Scans all points once per hull vertex, so the cost is n times the hull size. Vertices come out
// clockwise with y pointing up: a square starting at (0,10) continues to (10,10).
void ConvexHull2D(const Point* pPoints, int32_t n, std::vector<Point>& out)
{
  out.clear();
  if (!pPoints || n <= 0)
    return;
  if (n < 3) {
    out.push_back(pPoints[0]);
    if (n == 2 && pPoints[1].NotEqual2D(pPoints[0]))
      out.push_back(pPoints[1]);
    return;
  }
  int32_t nStart = 0;
  for (int32_t i = 1; i < n; ++i)
    if (pPoints[i].y > pPoints[nStart].y || (pPoints[i].y == pPoints[nStart].y && pPoints[i].x < pPoints[nStart].x))
      nStart = i;
  Point cur = pPoints[nStart];
  out.push_back(cur);
  // A hull has at most n points; the bound also stops degenerate input.
  for (int32_t nSteps = 0; nSteps < n; ++nSteps) {
    const Point* pCand = nullptr;
    for (int32_t i = 0; i < n; ++i) {
      const Point& p = pPoints[i];
      if (p.Equal2D(cur))
        continue;
      if (!pCand) {
        pCand = &p;
        continue;
      }
      // A positive value puts p left of the line from cur to the candidate, so p takes over and
      // the winner has no point to its left. On a tie the farther point wins, which drops points
      // in the middle of a straight hull edge.
      i128 c = Cross(cur, *pCand, p);
      if (c > 0 || (c == 0 && cur.Dist2D2(p) > cur.Dist2D2(*pCand)))
        pCand = &p;
    }
    // Arriving back at the first vertex closes the hull. No candidate at all means that the input
    // points coincide.
    if (!pCand || pCand->Equal2D(out[0]))
      return;
    cur = *pCand;
    out.push_back(cur);
  }
}

// The point must lie on the same side of all edges, which is valid for convex polygons alone. Zero
// counts as non-negative, so the outline belongs to a counter-clockwise polygon but not to a
// clockwise one: for a square of side 10, (10,5) is inside with the first winding and outside with
// the second.
bool IsPointInsidePoly2D(const Point& p, const Point* pPoly, int32_t n)
{
  if (!pPoly || n < 3)
    return false;
  bool bAllNonNeg = true, bAllNeg = true;
  for (int32_t i = 0, j = n - 1; i < n; j = i++) {
    i128 c = Cross(pPoly[j], pPoly[i], p);
    bAllNonNeg = bAllNonNeg && c >= 0;
    bAllNeg = bAllNeg && c < 0;
  }
  return bAllNonNeg || bAllNeg;
}

Box Poly2DBoundingBox(const Point* pPoly, int32_t n)
{
  // Heights are replaced by InvalidZ, so the box is built from x and y alone.
  Box b;
  for (int32_t i = 0; i < n; ++i)
    b.AddPoint(Point(pPoly[i].x, pPoly[i].y, InvalidZ));
  return b;
}

Point Poly2DGetCenter(const Point* pPoly, int32_t n)
{
  if (n <= 0)
    return Point(0, 0, InvalidZ);
  // With a 32-bit count and 32-bit coordinates the 64-bit sums can't overflow. The division
  // truncates toward zero: a sum of -3 over two points gives -1.
  int64_t sx = 0, sy = 0;
  for (int32_t i = 0; i < n; ++i) {
    sx += pPoly[i].x;
    sy += pPoly[i].y;
  }
  return Point(int32_t(sx / n), int32_t(sy / n), InvalidZ);
}

Point Poly2DCenter(Point* pPoly, int32_t n)
{
  // The centre has to be taken before the loop, which changes the vertices it is computed from.
  Point c = Poly2DGetCenter(pPoly, n);
  for (int32_t i = 0; i < n; ++i)
    pPoly[i] -= c;
  return c;
}

Point PolyCenter3D(const Point* pPoly, int32_t n)
{
  if (n <= 0)
    return Point(0, 0, InvalidZ);
  int32_t sx = 0, sy = 0, sz = 0;
  for (int32_t i = 0; i < n; ++i) {
    sx = WrapAdd(sx, pPoly[i].x);
    sy = WrapAdd(sy, pPoly[i].y);
    if (pPoly[i].HasZ())
      sz = WrapAdd(sz, pPoly[i].z);
  }
  return Point(sx / n, sy / n, pPoly[0].HasZ() ? sz / n : InvalidZ);
}

int32_t Poly2DBoundingCircle(const Point* pPoly, int32_t n, Point& centre)
{
  // The vertex average isn't the centre of the smallest circle: (0,0), (10,0), (10,0) give a
  // centre of x = 20 / 3 = 6 and a radius of 6, where 5 would do.
  centre = Poly2DGetCenter(pPoly, n);
  uint64_t uMax = 0;
  for (int32_t i = 0; i < n; ++i)
    uMax = std::max(uMax, centre.Dist2D2(pPoly[i]));
  return int32_t(ISqrt64(uMax));
}

void Poly2DTransform(Point* pPoly, int32_t n, const Point& offset, const float s[2], const float c[2])
{
  // Saturates before the cast, since converting an out-of-range float is undefined. 2147483520 is
  // the largest float below 2^31; the negated comparison also catches NaN, which becomes 0.
  auto trunc = [](float f) {
    return f >= 2147483520.0f ? INT32_MAX : !(f > -2147483648.0f) ? (f != f ? 0 : INT32_MIN) : int32_t(f);
  };
  for (int32_t i = 0; i < n; ++i) {
    // Both results need the old x and y, so they are copied before pPoly[i].x is overwritten. With
    // s = {0, 1} and c = {1, 0} the vertex is only moved by the offset.
    float x = float(pPoly[i].x), y = float(pPoly[i].y);
    pPoly[i].x = WrapAdd(trunc(y * s[0] + x * c[0]), offset.x);
    pPoly[i].y = WrapAdd(trunc(y * s[1] + x * c[1]), offset.y);
  }
}

void OffsetConvexPoly2D(const Point* pPoly, int32_t n, int32_t d, std::vector<Point>& out)
{
  out.clear();
  if (!pPoly || n < 3)
    return;
  // Starts from the bounding box grown by d and cuts it with each edge's line shifted by d.
  // Corners therefore stay sharp instead of being rounded, and the box limits how far a narrow one
  // can reach.
  Box box = Poly2DBoundingBox(pPoly, n);
  box.Inflate(Point(d, d, InvalidZ));
  if (!box.IsValid())
    return;
  std::vector<Point> cur = {box.min, Point(box.max.x, box.min.y, InvalidZ), box.max,
                            Point(box.min.x, box.max.y, InvalidZ)};
  // The offset below moves along each edge's left normal: that is outward for
  // a clockwise polygon. A counter-clockwise one takes the other side, so the
  // result is grown by d whatever the winding.
  int nWinding = Orientation2(std::vector<Point>(pPoly, pPoly + n));
  int nFlip = nWinding > 0 ? -1 : 1;
  for (int32_t i = 0, j = n - 1; i < n && !cur.empty(); j = i++) {
    // ey is the negated y difference, so (ey, dx) is the edge's left normal.
    int64_t dx = int64_t(pPoly[i].x) - pPoly[j].x, ey = int64_t(pPoly[j].y) - pPoly[i].y;
    int64_t nLen2 = dx * dx + ey * ey;
    // A repeated vertex has no direction and would divide by zero below.
    if (nLen2 == 0)
      continue;
    int64_t d2 = int64_t(d) * d;
    // Computes |d * ey| / length as the root of a rounded quotient, then restores the sign. For
    // the edge (0,0) to (30,40) and d = 10 the squares are 64 and 36, so the offset is (-8, 6)
    // before nFlip.
    int64_t ox = Sign(d * ey) * int64_t(ISqrt64(uint64_t((i128(d2) * ey * ey + nLen2 / 2) / nLen2)));
    int64_t oy = Sign(d * dx) * int64_t(ISqrt64(uint64_t((i128(d2) * dx * dx + nLen2 / 2) / nLen2)));
    Point off(Clamp32(ox * nFlip), Clamp32(oy * nFlip), InvalidZ);
    Point a = Point(pPoly[j].x, pPoly[j].y, InvalidZ) + off, b = Point(pPoly[i].x, pPoly[i].y, InvalidZ) + off;
    // Inside lies to the left of each edge of a counter-clockwise polygon.
    cur = ClipByLine(cur, a, b, nWinding > 0 ? 1 : -1);
  }
  out = std::move(cur);
}

bool SegmentsCross2D(const Point& a0, const Point& a1, const Point& b0, const Point& b1)
{
  // Compared by sign: the product of two 64-bit cross products overflows.
  int sb = Sign(Cross(a0, a1, b0)) * Sign(Cross(a0, a1, b1));
  int sa = Sign(Cross(b0, b1, a0)) * Sign(Cross(b0, b1, a1));
  // The two segments aren't treated alike: b must have its ends strictly on both sides of a, while
  // a may just touch b. Here a = (0,0)-(5,0) and b = (5,-5)-(5,5) cross, but not with the
  // arguments swapped.
  return sb < 0 && sa <= 0;
}

bool IntersectPolyWithPoly2D(const Point* pA, int32_t na, const Point* pB, int32_t nb)
{
  if (!pA || !pB || na < 3 || nb < 3)
    return false;
  for (int32_t i = 0, j = na - 1; i < na; j = i++)
    for (int32_t k = 0, l = nb - 1; k < nb; l = k++)
      if (SegmentsCross2D(pA[j], pA[i], pB[l], pB[k]))
        return true;
  // Without crossing edges the polygons are apart or one contains the other, so one point of each
  // is tested against the other. These tests need convex polygons.
  if (IsPointInsidePoly2D(pA[0], pB, nb))
    return true;
  return IsPointInsidePoly2D(PolyCenter3D(pB, nb), pA, na);
}

bool IntersectLineWithLine2D(const Point& a0, const Point& a1, const Point& b0, const Point& b1, Point& out)
{
  i128 adx = i128(a0.x) - a1.x, ady = i128(a0.y) - a1.y;
  i128 bdx = i128(b0.x) - b1.x, bdy = i128(b0.y) - b1.y;
  // Zero for parallel lines, and also when either pair of points coincides.
  i128 den = adx * bdy - ady * bdx;
  if (den == 0)
    return false;
  i128 ca = i128(a0.x) * a1.y - i128(a0.y) * a1.x;
  i128 cb = i128(b0.x) * b1.y - i128(b0.y) * b1.x;
  // For (0,0)-(10,10) and (0,10)-(10,0), den is -200, ca 0 and cb -100, so both coordinates are
  // -1000 / -200 = 5. The quotient truncates toward zero.
  out = Point(Clamp32((ca * bdx - adx * cb) / den), Clamp32((ca * bdy - ady * cb) / den), InvalidZ);
  return true;
}

bool PointInSegmentBox(const Point& p, const Point& a, const Point& b)
{
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

bool IntersectSegmentWithSegment2D(const Point& a0, const Point& a1, const Point& b0, const Point& b1, Point& out)
{
  // A local point keeps out unchanged when the test fails.
  Point p;
  if (!IntersectLineWithLine2D(a0, a1, b0, b1, p))
    return false;
  if (!PointInSegmentBox(p, a0, a1) || !PointInSegmentBox(p, b0, b1))
    return false;
  out = p;
  return true;
}

bool IntersectSegments2DParam(const Point& a0, const Point& a1, const Point& b0, const Point& b1, Point& out,
                              float& fT)
{
  if (a0.Equal2D(a1) || !IntersectSegmentWithSegment2D(a0, a1, b0, b1, out))
    return false;
  int64_t dx = int64_t(a1.x) - a0.x, dy = int64_t(a1.y) - a0.y;
  // Dividing along the longer axis keeps the divisor non-zero, as a0 and a1 differ.
  if (std::llabs(dx) >= std::llabs(dy))
    fT = float(double(int64_t(out.x) - a0.x) / double(dx));
  else
    fT = float(double(int64_t(out.y) - a0.y) / double(dy));
  return true;
}

Point ClosestPointOnLine2D(const Point& p, const Point& a, const Point& b)
{
  i128 dx = i128(b.x) - a.x, dy = i128(b.y) - a.y;
  i128 nLen2 = dx * dx + dy * dy;
  if (nLen2 == 0)
    return Point(a.x, a.y, InvalidZ);
  // The projection isn't limited to a-b: for a = (0,0), b = (10,0), p = (25,7) it is 250 against a
  // squared length of 100, giving (25,0). Multiplying before dividing keeps the fraction.
  i128 nDot = (i128(p.x) - a.x) * dx + (i128(p.y) - a.y) * dy;
  return Point(Clamp32(a.x + dx * nDot / nLen2), Clamp32(a.y + dy * nDot / nLen2), InvalidZ);
}

namespace {

// v * n / d truncated, where 0 < n < d: 64 bits when the product fits in
// them (the usual case, much cheaper), else 128.
i128 ScaledPart(int64_t v, int64_t n, int64_t d)
{
  int64_t nProduct;
  if (!__builtin_mul_overflow(v, n, &nProduct))
    return nProduct / d;
  return i128(v) * n / d;
}

} // namespace

int64_t DistSegmentToPt2D2(const Point& a, const Point& b, const Point& p, Point* pNearest)
{
  int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
  int64_t nDot = (int64_t(p.x) - a.x) * dx + (int64_t(p.y) - a.y) * dy;
  int64_t nLen2 = dx * dx + dy * dy;
  Point q;
  // nDot / nLen2 is the position along the segment, so the ends are chosen without dividing. The
  // last branch thus has 0 < nDot < nLen2, as ScaledPart requires.
  if (nDot <= 0 || nLen2 == 0)
    q = a;
  else if (nDot >= nLen2)
    q = b;
  else
    q = Point(Clamp32(a.x + ScaledPart(dx, nDot, nLen2)), Clamp32(a.y + ScaledPart(dy, nDot, nLen2)), a.z);
  if (pNearest)
    *pNearest = q;
  // The square is formed in 64 bits: 32 bits overflow past about 463 m.
  int64_t ex = int64_t(p.x) - q.x, ey = int64_t(p.y) - q.y;
  return ex * ex + ey * ey;
}

int32_t DistSegmentToPt2D(const Point& a, const Point& b, const Point& p, Point* pNearest)
{
  return int32_t(ISqrt64(uint64_t(DistSegmentToPt2D2(a, b, p, pNearest))));
}

int32_t DistSegmentToPt(const Point& a, const Point& b, const Point& p, Point* pNearest)
{
  if (!a.HasZ() || !b.HasZ() || !p.HasZ())
    return DistSegmentToPt2D(a, b, p, pNearest);
  // The product of a difference and nDot can exceed 64 bits, hence i128 throughout.
  i128 dx = i128(b.x) - a.x, dy = i128(b.y) - a.y, dz = i128(b.z) - a.z;
  i128 nDot = (i128(p.x) - a.x) * dx + (i128(p.y) - a.y) * dy + (i128(p.z) - a.z) * dz;
  i128 nLen2 = dx * dx + dy * dy + dz * dz;
  Point q;
  if (nDot <= 0 || nLen2 == 0)
    q = a;
  else if (nDot >= nLen2)
    q = b;
  else
    q = Point(Clamp32(a.x + dx * nDot / nLen2), Clamp32(a.y + dy * nDot / nLen2), Clamp32(a.z + dz * nDot / nLen2));
  if (pNearest)
    *pNearest = q;
  return int32_t(ISqrt64(q.Dist2(p)));
}

int32_t DistSegmentToSegment2D(const Point& a0, const Point& a1, const Point& b0, const Point& b1)
{
  Point p;
  if (IntersectSegmentWithSegment2D(a0, a1, b0, b1, p))
    return 0;
  // When the segments don't cross, the shortest distance involves an end of one of them, so four
  // point tests suffice. Collinear overlaps, which the crossing test reports as parallel, get
  // their 0 here.
  int32_t d = DistSegmentToPt2D(a0, a1, b0);
  d = std::min(d, DistSegmentToPt2D(a0, a1, b1));
  d = std::min(d, DistSegmentToPt2D(b0, b1, a0));
  return std::min(d, DistSegmentToPt2D(b0, b1, a1));
}

} // namespace Corvel
