// Circle, cylinder, box and float picking tests.
#include "Corvel/core/crGeometry.h"

#include <algorithm>
#include <cmath>

namespace Corvel {

namespace {

// Rounds an offset outward: up when positive, down when negative.
int32_t Outward(double v)
{
  v = v >= 0 ? std::ceil(v) : std::floor(v);
  // The limits are tested first because casting an out-of-range double is undefined.
  return v > 2147483647.0 ? INT32_MAX : v < -2147483648.0 ? INT32_MIN : int32_t(v);
}

// Parameters of the crossings of a + t (b - a) with the circle; false when none.
bool CircleParams(const Point& a, const Point& b, const Point& c, int32_t r, double& t0, double& t1)
{
  double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  double fx = double(a.x) - c.x, fy = double(a.y) - c.y;
  // Coefficients of A t^2 + B t + C = 0, from setting the squared distance to c equal to r
  // squared. For a = (0,0), b = (10,0), c = (5,0), r = 3 they are 100, -100 and 16, so disc is
  // 3600 and t is 0.2 and 0.8.
  double A = dx * dx + dy * dy, B = 2 * (fx * dx + fy * dy), C = fx * fx + fy * fy - double(r) * r;
  double disc = B * B - 4 * A * C;
  // A is 0 when a and b coincide, which leaves no line and would divide by zero. Otherwise A is
  // positive, so t0 <= t1; a tangent gives two equal values.
  if (A == 0 || disc < 0)
    return false;
  double s = std::sqrt(disc);
  t0 = (-B - s) / (2 * A);
  t1 = (-B + s) / (2 * A);
  return true;
}

Point AtParam(const Point& a, const Point& b, double t)
{
  // Rounding moves the point away from a, not to the nearest unit: an offset of 2.1 becomes 3 and
  // -2.1 becomes -3.
  return Point(WrapAdd(a.x, Outward((double(b.x) - a.x) * t)), WrapAdd(a.y, Outward((double(b.y) - a.y) * t)),
               InvalidZ);
}

Vec3F Sub(const Vec3F& a, const Vec3F& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3F Add(const Vec3F& a, const Vec3F& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3F Mul(const Vec3F& a, float f) { return {a.x * f, a.y * f, a.z * f}; }
float Dot(const Vec3F& a, const Vec3F& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3F CrossF(const Vec3F& a, const Vec3F& b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Narrows [tEnter, tExit] by one slab; false when the ray misses it.
bool Slab(float o, float d, float lo, float hi, float& tEnter, float& tExit)
{
  // A direction this close to zero counts as parallel to the slab: the start alone decides, and
  // nothing is divided by a tiny number.
  if (d > -0.001f && d < 0.001f)
    return o >= lo && o <= hi;
  float t0 = (lo - o) / d, t1 = (hi - o) / d;
  // A negative direction meets the high side first, so the two are put in order.
  if (t0 > t1)
    std::swap(t0, t1);
  tEnter = std::max(tEnter, t0);
  tExit = std::min(tExit, t1);
  // True doesn't mean that the interval is still non-empty; the caller compares tEnter with tExit
  // after the last slab.
  return true;
}

} // namespace

int32_t IntersectLineWithCircle2D(const Point& a, const Point& b, const Point& c, int32_t r, Point out[2])
{
  double t0, t1;
  if (!CircleParams(a, b, c, r, t0, t1))
    return 0;
  out[0] = AtParam(a, b, t0);
  out[1] = AtParam(a, b, t1);
  return 2;
}

int32_t IntersectSegmentWithCircle2D(const Point& a, const Point& b, const Point& c, int32_t r, Point out[2])
{
  Point pts[2];
  int32_t n = 0;
  if (IntersectLineWithCircle2D(a, b, c, r, pts) == 0)
    return 0;
  // The rectangle test sees the rounded points, and just the first n entries of out are written.
  for (const Point& p : pts)
    if (PointInSegmentBox(p, a, b))
      out[n++] = p;
  return n;
}

bool IntersectPolyWithCircle2D(const Point* pPoly, int32_t n, const Point& c, int32_t r, std::vector<Point>& out)
{
  bool bAny = false;
  // Starting j at the last vertex includes the closing edge. Results are appended, so what out
  // held before stays.
  for (int32_t i = 0, j = n - 1; i < n; j = i++) {
    Point pts[2];
    int32_t k = IntersectSegmentWithCircle2D(pPoly[j], pPoly[i], c, r, pts);
    out.insert(out.end(), pts, pts + k);
    bAny = bAny || k > 0;
  }
  return bAny;
}

bool IntersectSegmentCylinder(const Point& a, const Point& b, const Point& c, int32_t r, int32_t nHeight,
                              float& t0, float& t1, Point& p0, Point& p1)
{
  // lo..hi is the part of the segment still inside; it starts as the whole segment, and the circle
  // and then the heights narrow it.
  double lo = 0, hi = 1;
  double ta, tb;
  // A segment without 2D extent has no crossings for CircleParams to find, so its single 2D
  // position is tested against the circle instead.
  if (a.Equal2D(b)) {
    if (a.Dist2D2(c) > uint64_t(int64_t(r) * r))
      return false;
  } else {
    if (!CircleParams(a, b, c, r, ta, tb))
      return false;
    lo = std::max(lo, ta);
    hi = std::min(hi, tb);
  }
  if (a.HasZ() && b.HasZ() && c.HasZ()) {
    double az = a.z, dz = double(b.z) - a.z, bottom = c.z, top = double(c.z) + nHeight;
    if (dz == 0) {
      if (az < bottom || az > top)
        return false;
    } else {
      // Parameters where the segment meets the bottom and top planes. Rising from 0 to 100 past a
      // cylinder from 20 to 50 gives 0.2 and 0.5; a falling segment swaps their order, hence the
      // min and max below.
      double z0 = (bottom - az) / dz, z1 = (top - az) / dz;
      lo = std::max(lo, std::min(z0, z1));
      hi = std::min(hi, std::max(z0, z1));
    }
  }
  if (lo > hi)
    return false;
  auto at = [&](double t) {
    int32_t z = a.HasZ() && b.HasZ() ? int32_t(std::lround(a.z + (double(b.z) - a.z) * t)) : InvalidZ;
    return Point(int32_t(std::lround(a.x + (double(b.x) - a.x) * t)), int32_t(std::lround(a.y + (double(b.y) - a.y) * t)), z);
  };
  // The outputs are written after the last failure return, so a miss leaves them unchanged.
  t0 = float(lo);
  t1 = float(hi);
  p0 = at(lo);
  p1 = at(hi);
  return true;
}

bool IsPointInCircle(const Point& p, const Point& c, int32_t r)
{
  // Squares in 64 bits: a 32-bit square overflows for large offsets of
  // opposite signs whose sum is small.
  int64_t dx = int64_t(p.x) - c.x, dy = int64_t(p.y) - c.y;
  return dx * dx + dy * dy <= int64_t(r) * r;
}

int CircleIntersectsBox(const Point& c, int32_t r, const Box& box)
{
  int64_t cx = c.x, cy = c.y, rr = r;
  if (cx + rr < box.min.x || cx - rr > box.max.x || cy + rr < box.min.y || cy - rr > box.max.y)
    return 0;
  // Distances to the farther side on both axes, which is the farthest corner. If that is within
  // the radius, so is the whole box.
  int64_t fx = std::max(std::llabs(box.min.x - cx), std::llabs(box.max.x - cx));
  int64_t fy = std::max(std::llabs(box.min.y - cy), std::llabs(box.max.y - cy));
  if (fx * fx + fy * fy <= rr * rr)
    return 1;
  // Distances to the nearer sides, so this tests the nearest corner.
  int64_t nx = std::min(std::llabs(box.min.x - cx), std::llabs(box.max.x - cx));
  int64_t ny = std::min(std::llabs(box.min.y - cy), std::llabs(box.max.y - cy));
  if (nx * nx + ny * ny <= rr * rr)
    return 2;
  // No corner is inside, but the circle can still reach through a side if its centre is level with
  // that side. With a box (0,0)-(100,100) and r = 10, the centre (50,-5) overlaps, while (-8,-8)
  // is apart.
  bool bInX = cx >= box.min.x - rr && cx <= box.max.x + rr && cy >= box.min.y && cy <= box.max.y;
  bool bInY = cy >= box.min.y - rr && cy <= box.max.y + rr && cx >= box.min.x && cx <= box.max.x;
  return bInX || bInY ? 2 : 0;
}

int LineAreaIntersectsBox(const Point& a, const Point& b, int32_t nWidth, const Box& box)
{
  // Growing the box by nWidth lets the rest treat the segment as having no width.
  Box g = box;
  g.Inflate(Point(nWidth, nWidth, InvalidZ));
  bool bA = g.Point2DInside(a), bB = g.Point2DInside(b);
  if (bA && bB)
    return 1;
  if (bA || bB)
    return 2;
  // Both ends beyond the same side means no contact. The corner test below can't tell this, since
  // it looks at the endless line through a and b.
  if ((a.x < g.min.x && b.x < g.min.x) || (a.x >= g.max.x && b.x >= g.max.x) ||
      (a.y < g.min.y && b.y < g.min.y) || (a.y >= g.max.y && b.y >= g.max.y))
    return 0;
  // Corner sides in 64 bits; 32 bits overflow for long segments.
  const Point corners[4] = {g.min, Point(g.max.x, g.min.y), g.max, Point(g.min.x, g.max.y)};
  int nPos = 0, nNeg = 0;
  for (const Point& k : corners) {
    int64_t s = (int64_t(b.x) - a.x) * (int64_t(k.y) - a.y) - (int64_t(b.y) - a.y) * (int64_t(k.x) - a.x);
    nPos += s > 0;
    nNeg += s < 0;
  }
  // Four corners strictly on one side mean that the line misses the box. A corner on the line
  // counts for neither side, so touching is an overlap.
  return (nPos == 4 || nNeg == 4) ? 0 : 2;
}

int IntersectRayAABB(const Vec3F& origin, const Vec3F& dir, const Vec3F& boxMin, const Vec3F& boxMax, Vec3F& hit)
{
  float tEnter = -3.4e38f, tExit = 3.4e38f;
  if (!Slab(origin.z, dir.z, boxMin.z, boxMax.z, tEnter, tExit) ||
      !Slab(origin.y, dir.y, boxMin.y, boxMax.y, tEnter, tExit) ||
      !Slab(origin.x, dir.x, boxMin.x, boxMax.x, tEnter, tExit))
    return -1;
  // The ray misses when it leaves one slab before entering another, or when the box lies wholly
  // behind the origin.
  if (tEnter > tExit || tExit < 0)
    return -1;
  // An origin inside the box has tEnter <= 0, and the hit is then the exit point.
  hit = Add(origin, Mul(dir, tEnter > 0 ? tEnter : tExit));
  return 0;
}

bool IntersectRaySphere(const Vec3F& origin, const Vec3F& dir, const Vec3F& centre, float fRadius, bool bSegment,
                        float& fT, Vec3F& hit)
{
  float a = Dot(dir, dir);
  // A direction this short would make the divisions by 2a unstable.
  if (a < 0.001f)
    return false;
  Vec3F m = Sub(origin, centre);
  float b = 2.0f * Dot(m, dir), c = Dot(m, m) - fRadius * fRadius;
  float disc = b * b - 4.0f * a * c;
  if (disc < 0)
    return false;
  float s = std::sqrt(disc);
  float t = (-b - s) / (2.0f * a);
  if (t < 0)
    t = (-b + s) / (2.0f * a);  // starting inside: the exit
  // t is measured in lengths of dir, which needn't be normalised, so 1 is the segment's end.
  if (t < 0 || (bSegment && t > 1.0f))
    return false;
  fT = t;
  hit = Add(origin, Mul(dir, t));
  return true;
}

// Finds which part of the triangle is nearest by testing corners and edges in turn, and treats p
// as over the face when none matches. The later tests rely on the earlier returns.
Vec3F ClosestPointOnTriangle(const Vec3F& p, const Vec3F& a, const Vec3F& b, const Vec3F& c)
{
  Vec3F ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
  float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0)
    return a;
  Vec3F bp = Sub(p, b);
  float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3)
    return b;
  float vc = d1 * d4 - d3 * d2;
  // d1 / (d1 - d3) is the fraction along ab: with ab 10 long and p level with 4, d1 = 40 and d3 =
  // -60 give 0.4.
  if (vc <= 0 && d1 >= 0 && d3 <= 0)
    return Add(a, Mul(ab, d1 / (d1 - d3)));
  Vec3F cp = Sub(p, c);
  float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6)
    return c;
  float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0)
    return Add(a, Mul(ac, d2 / (d2 - d6)));
  float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return Add(b, Mul(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  // va, vb and vc are the unscaled weights of a, b and c; dividing by their sum makes them add up
  // to 1.
  float denom = 1.0f / (va + vb + vc);
  return Add(a, Add(Mul(ab, vb * denom), Mul(ac, vc * denom)));
}

bool IsInsideTriangle(const Vec3F& p, const Vec3F& a, const Vec3F& b, const Vec3F& c)
{
  // The normal turns with the winding, so both windings work. Points on an edge are inside, and a
  // height above the plane has no effect.
  Vec3F n = CrossF(Sub(b, a), Sub(c, a));
  return Dot(CrossF(Sub(b, a), Sub(p, a)), n) >= 0 && Dot(CrossF(Sub(c, b), Sub(p, b)), n) >= 0 &&
         Dot(CrossF(Sub(a, c), Sub(p, c)), n) >= 0;
}

bool IntersectSegmentTriangle(const Vec3F& p0, const Vec3F& p1, const Vec3F& a, const Vec3F& b, const Vec3F& c,
                              Vec3F& hit)
{
  Vec3F n = CrossF(Sub(b, a), Sub(c, a));
  Vec3F d = Sub(p1, p0);
  float den = Dot(n, d);
  // Zero when the segment runs parallel to the plane or the triangle has no area.
  if (den == 0.0f)
    return false;
  // Solves for the point where the segment meets the plane. Both ends count, and either face can
  // be hit.
  float t = Dot(n, Sub(a, p0)) / den;
  if (t < 0.0f || t > 1.0f)
    return false;
  Vec3F q = Add(p0, Mul(d, t));
  if (!IsInsideTriangle(q, a, b, c))
    return false;
  hit = q;
  return true;
}

} // namespace Corvel
