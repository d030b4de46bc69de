// Gizmo axes, handle meshes and the ray tests that pick them.
#include "Pelgin/editor/edGizmoGeometry.h"

#include <cmath>

#include "Pelgin/ge/geGameObject.h"
#include "Vistra/device/vdMatrix.h"

using Corvel::Vec3Add;
using Corvel::Vec3Cross;
using Corvel::Vec3Normalize;
using Corvel::Vec3Scale;
using Corvel::Vec3Sub;

namespace EDIT {

namespace {

// Builds handle meshes as point lists and tests rays against them. The round builders share one
// method: take a unit vector at right angles to the axis, turn it in equal slices, and scale it to
// each rim. Strips alternate between two rims and fans start at their hub, and the ray tests walk
// the points in just that order, so builder and test must change together. Nothing is kept between
// calls.
constexpr float kEnlarged = 1.4f;

// The limit that keeps MakePerpendicular from dividing by a component close to zero.
bool Small(float v) { return -0.001f < v && v < 0.001f; }

// Builds a whole matrix for one vector, which suits a few points; loops over many slices use Turn
// instead.
Vec3F Rotated(const Vec3F& axis, float fRadians, const Vec3F& v)
{
  return Corvel::Vec3TransformNormal(v, Corvel::Mat4RotationAxis(axis, fRadians));
}

// A turn about a unit axis by a known cosine and sine: the same result as
// the axis-rotation matrix (v c + (n x v) s + n (n . v)(1 - c)), without
// building the matrix for every point.
struct Turn
{
  Vec3F n;
  float c = 1.0f, s = 0.0f;

  Turn(const Vec3F& axis, float fRadians) : n(Vec3Normalize(axis)), c(std::cos(fRadians)), s(std::sin(fRadians)) {}
  // Takes the axis as it is, without normalising, so the caller must pass a unit vector. It allows
  // cosines and sines from a table to be reused.
  Turn(const Vec3F& unit, float fCos, float fSin) : n(unit), c(fCos), s(fSin) {}
  // Example: n = (0, 0, 1), v = (1, 0, 0), c = 0, s = 1. The cross product is (0, 1, 0) and d is
  // 0, so the result is (0, 1, 0), a quarter turn.
  Vec3F operator()(const Vec3F& v) const
  {
    Vec3F x = Vec3Cross(n, v);
    float d = Corvel::Vec3Dot(n, v) * (1.0f - c);
    return {v.x * c + x.x * s + n.x * d, v.y * c + x.y * s + n.y * d, v.z * c + x.z * s + n.z * d};
  }
};

// Angles j * 2 pi / n of a slice count, their cosines and sines, for small
// counts on the stack.
class SliceAngles
{
public:
  static constexpr int kMax = 128;
  explicit SliceAngles(int n) : m_n(n)
  {
    // Runs to n inclusive, because the closing slice is asked for by index n. Entries past n stay
    // unset, so j must not exceed n.
    for (int j = 0; j <= n && j < kMax; ++j) {
      float a = float(j) * 2.0f * kGizmoPi / float(n);
      m_c[j] = std::cos(a);
      m_s[j] = std::sin(a);
    }
  }
  // Indices from kMax up are computed on the spot by the table's formula, so large slice counts
  // work too, just slower.
  float Cos(int j) const { return j < kMax ? m_c[j] : std::cos(float(j) * 2.0f * kGizmoPi / float(m_n)); }
  float Sin(int j) const { return j < kMax ? m_s[j] : std::sin(float(j) * 2.0f * kGizmoPi / float(m_n)); }

private:
  int m_n;
  float m_c[kMax], m_s[kMax];
};

// A band zigzagging between the rim around b and the rim around a, ring
// supplying one unit vector per slice (the last slice wraps to the first).
// Slices go in pairs, each giving its b point before its a point, and the
// first two points are repeated at the end so the band closes.
template <class Ring> void StripBetween(const Vec3F& a, const Vec3F& b, float ra, float rb, int n, Ring ring,
                                        PointList& out)
{
  out.clear();
  // For n = 4 the loop makes 8 points and the repeat below brings them to 10. An odd n takes one
  // slice more, at index n, which is a full turn and falls on the first slice again.
  for (int j = 0; j < n; j += 2) {
    Vec3F q0 = ring(j), q1 = ring(j + 1);
    out.push_back(Vec3Add(b, Vec3Scale(q0, rb)));
    out.push_back(Vec3Add(a, Vec3Scale(q0, ra)));
    out.push_back(Vec3Add(b, Vec3Scale(q1, rb)));
    out.push_back(Vec3Add(a, Vec3Scale(q1, ra)));
  }
  // With no slices the list is empty and there is nothing to repeat.
  if (out.size() >= 2) {
    out.push_back(out[0]);
    out.push_back(out[1]);
  }
}

// The added 0.1 lifts values that float rounding left just under a whole number: 0.2995 becomes
// 29.95, then 30.05, and gives 30, while 0.297 becomes 29.8 and gives 29.
int32_t ToUnits(float v) { return int32_t(v * 100.0f + 0.1f); }

} // namespace

Vec3F ToGizmoSpace(const Corvel::Point& p) { return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f}; }

Corvel::Point ToWorldUnits(const Vec3F& v) { return Corvel::Point(ToUnits(v.x), ToUnits(v.y), ToUnits(v.z)); }

// The second axis is opposite to the one GetObjectAxes gives for an object with angle 0, so
// switching frames turns it round.
void GetWorldAxes(Vec3F& x, Vec3F& y, Vec3F& z)
{
  x = {1.0f, 0.0f, 0.0f};
  y = {0.0f, -1.0f, 0.0f};
  z = {0.0f, 0.0f, 1.0f};
}

void GetObjectAxes(const Pelgin::GameObject& object, Vec3F& x, Vec3F& y, Vec3F& z)
{
  Vec3F axis{float(object.m_axis[0]), float(object.m_axis[1]), float(object.m_axis[2])};
  // Angles count 60 to the degree: 5430 is 90.5 degrees, and the axes turn by 90.
  int32_t nAngle = object.m_angle;
  if (object.Ex().m_pParent) {
    const Corvel::Orientation& o = object.Ex().m_cachedAttachOrient;
    axis = {float(o.x), float(o.y), float(o.z)};
    nAngle = o.angle;
  }
  axis = Vec3Normalize(Vec3Scale(axis, 0.01f));
  // Whole degrees: the angle is truncated before it turns the axes.
  float fRadians = float(nAngle / 60) * kGizmoPi / 180.0f;
  Corvel::Mat4F m = Corvel::Mat4RotationAxis(axis, fRadians);
  x = Vec3Normalize(Corvel::Vec3TransformNormal({1.0f, 0.0f, 0.0f}, m));
  y = Vec3Normalize(Corvel::Vec3TransformNormal({0.0f, 1.0f, 0.0f}, m));
  z = Vec3Normalize(Corvel::Vec3TransformNormal({0.0f, 0.0f, 1.0f}, m));
}

// Steps from p by one unit in two coordinates and solves the plane equation for the third, so q
// lies in the plane and q - p is at right angles to m. With p at the origin and m = (0, 0, 1), q
// is (1, 1, 0) and out about (0.707, 0.707, 0).
void MakePerpendicular(const Vec3F& p, const Vec3F& m, Vec3F& out)
{
  float a = m.x, b = m.y, c = m.z, d = -Corvel::Vec3Dot(m, p);
  Vec3F q = out;
  // The divisor is the first component that is not small. A unit normal has at least one of 0.577
  // or more, so one of the branches is taken.
  if (!Small(a))
    q = {-(b * (p.y + 1.0f) + c * (p.z + 1.0f) + d) / a, p.y + 1.0f, p.z + 1.0f};
  else if (!Small(b))
    q = {p.x + 1.0f, -(a * (p.x + 1.0f) + c * (p.z + 1.0f) + d) / b, p.z + 1.0f};
  else if (!Small(c))
    q = {p.x + 1.0f, p.y + 1.0f, -(a * (p.x + 1.0f) + b * (p.y + 1.0f) + d) / c};
  out = Vec3Normalize(Vec3Sub(q, p));
}

void RotateAroundAxis(const Vec3F& axis, float fRadians, Vec3F& v) { v = Rotated(axis, fRadians, v); }

void TranslatePoints(PointList& points, const Vec3F& offset)
{
  for (Vec3F& p : points)
    p = Vec3Add(p, offset);
}

// Any result but -1 counts, so an eye inside the sphere passes as well. Used as a cheap test ahead
// of the triangle tests.
bool RayHitsSphere(const Vec3F& eye, const Vec3F& dir, const Vec3F& centre, const Vec3F& boundCentre,
                   float fBoundRadius)
{
  return ClassifyRaySphere(eye, dir, Vec3Add(centre, boundCentre), fBoundRadius) >= 0;
}

bool RayHitsScaledTriangle(const Vec3F& eye, const Vec3F& dir, const Vec3F& a, const Vec3F& b, const Vec3F& c,
                           float fScale, Vec3F* pHit)
{
  // The centroid stays put while the corners move away from it. For (0,0), (3,0), (0,3) it is
  // (1,1), and a scale of 1.4 takes the first corner to (-0.4, -0.4) and the second to (3.8,
  // -0.4).
  Vec3F m = Vec3Scale(Vec3Add(Vec3Add(a, b), c), 1.0f / 3.0f);
  auto scaled = [&](const Vec3F& k) { return Vec3Add(Vec3Scale(Vec3Sub(k, m), fScale), m); };
  return Vistra::IntersectRayTriangle(eye, dir, scaled(a), scaled(b), scaled(c), pHit);
}

bool RayHitsStrip(const Vec3F& eye, const Vec3F& dir, const Vec3F& centre, const PointList& strip, bool bEnlarged,
                  Vec3F* pHit)
{
  float fScale = bEnlarged ? kEnlarged : 1.0f;
  // Each point from the third on closes a triangle with the two before it; fewer than three points
  // give none.
  for (size_t i = 0; i + 2 < strip.size(); ++i) {
    Vec3F a = Vec3Add(strip[i], centre), b = Vec3Add(strip[i + 1], centre), c = Vec3Add(strip[i + 2], centre);
    // Winding flips with each step along a strip, so odd triangles swap their first two corners to
    // face the same way as the even ones.
    bool bHit = (i & 1) ? RayHitsScaledTriangle(eye, dir, b, a, c, fScale, pHit)
                        : RayHitsScaledTriangle(eye, dir, a, b, c, fScale, pHit);
    // The search stops in strip order, so pHit need not be the point nearest to the eye.
    if (bHit)
      return true;
  }
  return false;
}

bool RayHitsFan(const Vec3F& eye, const Vec3F& dir, const Vec3F& centre, const PointList& fan, bool bEnlarged,
                Vec3F* pHit)
{
  float fScale = bEnlarged ? kEnlarged : 1.0f;
  if (fan.size() < 2)
    return false;
  Vec3F o = Vec3Add(fan[0], centre);
  for (size_t i = 0; i + 1 < fan.size(); ++i)
    if (RayHitsScaledTriangle(eye, dir, o, Vec3Add(fan[i], centre), Vec3Add(fan[i + 1], centre), fScale, pHit))
      return true;
  return false;
}

// a and b must differ, since their difference gives the axis. One ring of unit vectors serves both
// rims, each scaled by its own radius.
void BuildTruncatedCone(const Vec3F& a, const Vec3F& b, float ra, float rb, int nSlices, PointList& out)
{
  Vec3F k = Vec3Normalize(Vec3Sub(b, a));
  // MakePerpendicular reads this as well as writing it, so it needs a value beforehand.
  Vec3F p{};
  MakePerpendicular(a, k, p);
  SliceAngles angles(nSlices);
  StripBetween(a, b, ra, rb, nSlices, [&](int j) { return Turn(k, angles.Cos(j), angles.Sin(j))(p); }, out);
}

void BuildCone(const Vec3F& base, const Vec3F& tip, float fRadius, int nSlices, PointList& out)
{
  out.clear();
  Vec3F k = Vec3Normalize(Vec3Sub(tip, base));
  Vec3F p{};
  MakePerpendicular(base, k, p);
  Vec3F r = Vec3Scale(p, fRadius);
  out.push_back(tip);
  for (int j = 0; j < nSlices; ++j)
    out.push_back(Vec3Add(base, Rotated(k, float(j) * 2.0f * kGizmoPi / float(nSlices), r)));
  // The first rim point is repeated as it is, not turned through a full circle, so rounding leaves
  // no gap at the seam.
  out.push_back(Vec3Add(base, r));
}

void BuildSphereBands(const Vec3F& s, float fRadius, int nBands, int nSlices, StripList& out)
{
  out.resize(size_t(nBands > 0 ? nBands : 0));
  // Radius of the sphere's cross-section at x: a ray leaves the x axis line of the sphere at right
  // angles, and the length to the surface is the answer. With radius 5 and x 3 from the centre it
  // is 4.
  auto crossRadius = [&](float x) {
    float t = 0.0f;
    Vec3F hit{};
    Vec3F from{x, s.y, s.z};
    // A miss gives radius 0, so an end band closes to a point.
    if (!Corvel::IntersectRaySphere(from, {0.0f, 0.0f, 1.0f}, s, fRadius, false, t, hit))
      return 0.0f;
    return Corvel::Vec3Length(Vec3Sub(hit, from));
  };
  // Every band turns about x: one ring of unit vectors serves them all.
  const Vec3F k{1.0f, 0.0f, 0.0f};
  Vec3F p{};
  MakePerpendicular({s.x - fRadius, s.y, s.z}, k, p);
  SliceAngles angles(nSlices);
  auto ring = [&](int j) { return Turn(k, angles.Cos(j), angles.Sin(j))(p); };
  for (int i = 0; i < nBands; ++i) {
    // Four bands on a radius of 2 about 0 have edges at -2, -1, 0, 1 and 2. A band's end uses the
    // same expression as the next one's start, so neighbours meet.
    float x0 = s.x + float(i) * 2.0f * fRadius / float(nBands) - fRadius;
    float x1 = s.x + float(i + 1) * 2.0f * fRadius / float(nBands) - fRadius;
    StripBetween({x0, s.y, s.z}, {x1, s.y, s.z}, crossRadius(x0), crossRadius(x1), nSlices, ring, out[size_t(i)]);
  }
}

void BuildTorus(const Vec3F& centre, const Vec3F& second, float fRingRadius, float fTubeRadius, int nSides,
                int nSegments, StripList& out)
{
  out.resize(size_t(nSegments > 0 ? nSegments : 0));
  Vec3F k = Vec3Normalize(Vec3Sub(second, centre));
  Vec3F p{};
  MakePerpendicular(centre, k, p);
  // The tube's circle starts on the ring's axis direction and is turned about the ring's tangent,
  // which sweeps it round the ring line.
  Vec3F tube = Vec3Scale(k, fTubeRadius);
  SliceAngles ringAngles(nSegments), sideAngles(nSides);
  // The ring point and the ring's tangent at the start of segment i.
  auto ringAt = [&](int i, Vec3F& o, Vec3F& t) {
    o = Turn(k, ringAngles.Cos(i), ringAngles.Sin(i))(Vec3Scale(p, fRingRadius));
    t = Vec3Normalize(Vec3Cross(o, k));
  };
  Vec3F o0, t0, o1, t1;
  ringAt(0, o0, t0);
  for (int i = 0; i < nSegments; ++i) {
    // For the last segment this asks for index nSegments, a full turn, which brings the ring back
    // to its start.
    ringAt(i + 1, o1, t1);
    Vec3F a0 = Vec3Add(centre, o0), a1 = Vec3Add(centre, o1);
    PointList& list = out[size_t(i)];
    list.clear();
    for (int j = 0; j < nSides; j += 2) {
      float c0 = sideAngles.Cos(j), s0 = sideAngles.Sin(j), c1 = sideAngles.Cos(j + 1), s1 = sideAngles.Sin(j + 1);
      list.push_back(Vec3Add(a1, Turn(t1, c0, s0)(tube)));
      list.push_back(Vec3Add(a0, Turn(t0, c0, s0)(tube)));
      list.push_back(Vec3Add(a1, Turn(t1, c1, s1)(tube)));
      list.push_back(Vec3Add(a0, Turn(t0, c1, s1)(tube)));
    }
    if (list.size() >= 2) {
      list.push_back(list[0]);
      list.push_back(list[1]);
    }
    // The end of this segment becomes the start of the next, so each ring point is worked out once
    // and neighbouring segments share it exactly.
    o0 = o1;
    t0 = t1;
  }
}

// The base corners lie sqrt(3) a from the origin, 120 degrees apart, which makes the base edges 3
// a long. The apex is the first corner turned up onto the z axis and then raised, to about 2.65 a.
void BuildPyramid(float a, Vec3F (&out)[4])
{
  const float r3 = std::sqrt(3.0f);
  Vec3F p0{0.0f, r3 * a, 0.0f};
  out[0] = p0;
  out[1] = Rotated({0.0f, 0.0f, 1.0f}, 2.0f * kGizmoPi / 3.0f, p0);
  out[2] = Rotated({0.0f, 0.0f, 1.0f}, -2.0f * kGizmoPi / 3.0f, p0);
  Vec3F apex = Rotated({1.0f, 0.0f, 0.0f}, kGizmoPi / 2.0f, p0);
  apex.z += (3.0f - std::sqrt(2.0f)) * a / r3;
  out[3] = apex;
}

} // namespace EDIT
