// Cubic Bezier spline evaluation, measurement and sampling.
#include "Corvel/core/crSpline.h"

#include <algorithm>
#include <cstdlib>

#include "Corvel/core/crMath.h"

namespace Corvel {

namespace {

// Evaluates, measures, samples and splits cubic Bezier curves. Most functions first turn the four
// control points into polynomial coefficients through Coefs. Lengths, turns, samples and the
// nearest point then use the integer BS3_Eval, while the position and derivative getters use the
// float EvalF, so the two paths can differ by rounding. The box and the cut work on the control
// points directly. No state survives a call.
struct SplineVec
{
  float x, y, z;
};

// Gives 3 for 2.5 and -3 for -2.5. The limits make the final cast valid for every input: results
// outside the int32 range saturate and NaN gives 0.
int32_t RoundAway(float f)
{
  f = f >= 0.0f ? f + 0.5f : f - 0.5f;
  // Written as a negation because NaN fails every comparison and so lands here with the values
  // that are too small.
  if (!(f > -2147483648.0f))
    return f != f ? 0 : INT32_MIN;
  return f >= 2147483520.0f ? INT32_MAX : int32_t(f);
}

// Dividing after each product keeps t's scale of 4096 from piling up, at the cost of a truncation
// per step. For coefficients 0, 3000, 0, 0 and t = 2048 the last step gives 3000 * 2048 / 4096 =
// 1500. At t = 4096 the divisions are exact, so the curve ends on P3 while the products fit 32
// bits.
int32_t EvalCoord(int32_t c0, int32_t c1, int32_t c2, int32_t c3, int32_t t)
{
  int32_t v = WrapAdd(WrapMul(c3, t) / 4096, c2);
  v = WrapAdd(WrapMul(v, t) / 4096, c1);
  return WrapAdd(WrapMul(v, t) / 4096, c0);
}

SplineCoefs Coefs(const Spline& s)
{
  SplineCoefs c;
  BS3_CalcCoefficients(s, c);
  return c;
}

SplineVec ToF(const Point& p) { return {float(p.x), float(p.y), float(p.z)}; }

// Float Horner evaluation of the curve and its derivative at u = t / 4096.
void EvalF(const SplineCoefs& c, int32_t t, SplineVec* pPos, SplineVec* pDir)
{
  float u = float(t) * (1.0f / 4096.0f);
  SplineVec a = ToF(c.c[3]), b = ToF(c.c[2]), d = ToF(c.c[1]), e = ToF(c.c[0]);
  if (pPos)
    *pPos = {((a.x * u + b.x) * u + d.x) * u + e.x, ((a.y * u + b.y) * u + d.y) * u + e.y,
             ((a.z * u + b.z) * u + d.z) * u + e.z};
  if (pDir)
    *pDir = {(3.0f * a.x * u + 2.0f * b.x) * u + d.x, (3.0f * a.y * u + 2.0f * b.y) * u + d.y,
             (3.0f * a.z * u + 2.0f * b.z) * u + d.z};
}

// Scales by 4096 over the length, so (3, 4) becomes about (2458, 3277). The zero length is handled
// first because it has no reciprocal.
Point DirToPoint(SplineVec d, bool b3D)
{
  if (!b3D)
    d.z = 0.0f;
  float fLen2 = d.x * d.x + d.y * d.y + d.z * d.z;
  if (fLen2 == 0.0f)
    return b3D ? Point(0, 0, 0) : Point(0, 0, InvalidZ);
  float f = 4096.0f * RSqrtApprox(fLen2);
  return Point(RoundAway(d.x * f), RoundAway(d.y * f), b3D ? RoundAway(d.z * f) : InvalidZ);
}

// Turn between two chords, arc-minutes (the spline measures compare chords
// exactly as the angle between two vectors does).
int32_t Turn(const Point& a, const Point& b, bool b3D)
{
  return std::abs(CalcAngleBetween(!b3D, a, b));
}

bool IsZero(const Point& p, bool b3D) { return p.x == 0 && p.y == 0 && (!b3D || p.z == 0 || p.z == InvalidZ); }

// The angle between a chord and its own horizontal projection; falling and rising chords count
// alike because Turn drops the sign. A vertical chord has no projection to compare with, hence the
// right angle.
int32_t Slope(const Point& chord)
{
  Point flat(chord.x, chord.y, 0);
  if (flat.x == 0 && flat.y == 0)
    return chord.z == 0 ? 0 : AngleRight;
  return Turn(chord, flat, true);
}

// One of the two interleaved sample chains of the turn measures.
struct Chain
{
  Point last, chord;
};

// Compares the new chord with the previous one, then makes it the previous one. A zero chord has
// no direction and is skipped, but it is still stored, so the comparison after it is skipped too.
void Step(Chain& ch, const Point& sample, bool b3D, int32_t& nMaxTurn)
{
  Point chord = sample - ch.last;
  if (!b3D)
    chord.z = InvalidZ;
  if (!IsZero(ch.chord, b3D) && !IsZero(chord, b3D))
    nMaxTurn = std::max(nMaxTurn, Turn(ch.chord, chord, b3D));
  ch.last = sample;
  ch.chord = chord;
}

// Walks both chains with step dt; the first chain's slopes go to pMaxSlope.
int32_t ChainTurns(const SplineCoefs& c, int32_t dt, bool b3D, int32_t* pMaxSlope)
{
  auto eval = [&](int32_t t) { return b3D ? BS3_Eval(c, t) : BS3_Eval2D(c, t); };
  // The second chain runs half a step behind the first sample grid, so a bend that falls between
  // the samples of one chain can show in the other.
  int32_t nHalf = dt / 2, nMaxTurn = 0;
  Chain a{eval(dt), eval(dt) - eval(0)};
  Chain b{eval(dt + nHalf), eval(dt + nHalf) - eval(nHalf)};
  if (pMaxSlope)
    *pMaxSlope = Slope(a.chord);
  // With dt = 1000 this runs for t = 2500 and 3500: the first chain samples 2000 and 3000, the
  // second 2500 and 3500. From dt = 1639 up the body never runs and the turn stays 0.
  for (int32_t t = 2 * dt + nHalf; t <= 4096; t += dt) {
    Step(a, eval(t - nHalf), b3D, nMaxTurn);
    if (pMaxSlope)
      *pMaxSlope = std::max(*pMaxSlope, Slope(a.chord));
    Step(b, eval(t), b3D, nMaxTurn);
  }
  return nMaxTurn;
}

// Converts a chord length into a parameter step; the numerator is that length times 4096. For 300
// units on a spline 3000 long, 1228800 / 3000 = 409. Callers rule out a length of 0 first, and the
// lower bound of 1 keeps the loop in ChainTurns advancing.
int32_t StepFor(int64_t nNumerator, int32_t nLen)
{
  int64_t dt = nNumerator / nLen;
  return int32_t(std::clamp<int64_t>(dt, 1, 4096));
}

// Returns the rounded point but leaves the unrounded one in out, so the next level of the
// construction does not build on rounding errors.
Point Lerp(const SplineVec& a, const SplineVec& b, float u, SplineVec& out)
{
  out = {(1.0f - u) * a.x + u * b.x, (1.0f - u) * a.y + u * b.y, (1.0f - u) * a.z + u * b.z};
  return Point(RoundAway(out.x), RoundAway(out.y), RoundAway(out.z));
}

} // namespace

void BS3_CalcCoefficients(const Spline& s, SplineCoefs& out)
{
  const Point &p0 = s.p[0], &p1 = s.p[1], &p2 = s.p[2], &p3 = s.p[3];
  out.c[0] = p0;
  out.c[1] = p1 * 3 - p0 * 3;
  out.c[2] = p0 * 3 - p1 * 6 + p2 * 3;
  out.c[3] = p3 - p2 * 3 + p1 * 3 - p0;
  // The sums above mean nothing once a height is missing. Clearing z here makes BS3_Eval return
  // height 0 for such a spline, not InvalidZ.
  if (!p0.HasZ() || !p1.HasZ() || !p2.HasZ() || !p3.HasZ())
    for (Point& c : out.c)
      c.z = 0;
}

Point BS3_Eval(const SplineCoefs& c, int32_t t)
{
  const Point* k = c.c;
  return Point(EvalCoord(k[0].x, k[1].x, k[2].x, k[3].x, t), EvalCoord(k[0].y, k[1].y, k[2].y, k[3].y, t),
               EvalCoord(k[0].z, k[1].z, k[2].z, k[3].z, t));
}

Point BS3_Eval2D(const SplineCoefs& c, int32_t t)
{
  const Point* k = c.c;
  return Point(EvalCoord(k[0].x, k[1].x, k[2].x, k[3].x, t), EvalCoord(k[0].y, k[1].y, k[2].y, k[3].y, t),
               InvalidZ);
}

// A Bezier curve stays within the hull of its control points, so their box holds the whole curve,
// though it can be larger than needed.
Box BS3_BBox(const Spline& s)
{
  Box b(s.p[0]);
  for (int i = 1; i < 4; ++i)
    b.AddPoint(s.p[i]);
  return b;
}

Point BS3_GetSplinePos(const Spline& s, int32_t t)
{
  SplineVec v;
  EvalF(Coefs(s), t, &v, nullptr);
  return Point(RoundAway(v.x), RoundAway(v.y), InvalidZ);
}

Point BS3_GetSplinePos3D(const Spline& s, int32_t t)
{
  SplineVec v;
  EvalF(Coefs(s), t, &v, nullptr);
  return Point(RoundAway(v.x), RoundAway(v.y), RoundAway(v.z));
}

Point BS3_GetSplineDirF(const Spline& s, int32_t t)
{
  SplineVec d;
  EvalF(Coefs(s), t, nullptr, &d);
  return DirToPoint(d, false);
}

Point BS3_GetSplineDirF3D(const Spline& s, int32_t t)
{
  SplineVec d;
  EvalF(Coefs(s), t, nullptr, &d);
  return DirToPoint(d, true);
}

void BS3_GetSplinePosDirF(const Spline& s, int32_t t, Point& pos, Point& dir)
{
  SplineVec v, d;
  EvalF(Coefs(s), t, &v, &d);
  pos = Point(RoundAway(v.x), RoundAway(v.y), InvalidZ);
  dir = DirToPoint(d, false);
}

void BS3_GetSplinePosDirF3D(const Spline& s, int32_t t, Point& pos, Point& dir)
{
  SplineVec v, d;
  EvalF(Coefs(s), t, &v, &d);
  pos = Point(RoundAway(v.x), RoundAway(v.y), RoundAway(v.z));
  dir = DirToPoint(d, true);
}

Point BS3_GetSplineDir(const Spline& s, int32_t t, Point* pA, Point* pB)
{
  if (s.p[0].Equal2D(s.p[3]))
    return Point(0, 0, InvalidZ);
  int32_t nLen = std::max((s.p[3] - s.p[0]).Len(), 1);
  // 204800 is 50 * 4096, so for ends 1000 apart h is 204, about 50 units to each side of t. Near
  // an end the clamps below make the difference one-sided.
  int32_t h = std::max(204800 / nLen, 1);
  SplineCoefs c = Coefs(s);
  Point a = BS3_Eval(c, std::max(t - h, 0));
  Point b = BS3_Eval(c, std::min(t + h, 4096));
  if (pA)
    *pA = a;
  if (pB)
    *pB = b;
  return b - a;
}

int32_t BS3_GetSplineLength(const Spline& s)
{
  SplineCoefs c = Coefs(s);
  Point prev = BS3_Eval(c, 0);
  int32_t nLen = 0;
  for (int32_t i = 1; i <= 19; ++i) {
    Point cur = BS3_Eval(c, i * 4096 / 19);
    nLen = WrapAdd(nLen, (cur - prev).Len());
    prev = cur;
  }
  return nLen;
}

// Adds up chords until the next one would pass nLen, then interpolates within it. With 100 units
// summed at t = 1050, a next chord of 50 ending at 1155 and nLen = 120, the result is 1050 + 105 *
// 20 / 50 = 1092. Measured from the end, t falls, but the result still counts from the start.
int32_t BS3_GetSplineCoefForLength(const Spline& s, int32_t nLen, bool bFromStart)
{
  if (s.p[0].Equal2D(s.p[3]))
    return 0;
  SplineCoefs c = Coefs(s);
  auto param = [bFromStart](int32_t i) { return bFromStart ? i * 4096 / 39 : 4096 - i * 4096 / 39; };
  int32_t tPrev = param(0);
  Point prev = BS3_Eval(c, tPrev);
  int64_t nSum = 0;
  for (int32_t i = 1; i <= 39; ++i) {
    int32_t t = param(i);
    Point cur = BS3_Eval(c, t);
    int32_t nChord = (cur - prev).Len();
    if (nSum + nChord > nLen) {
      if (nChord == 0)  // only for a negative length
        return tPrev;
      return int32_t(tPrev + int64_t(t - tPrev) * (nLen - nSum) / nChord);
    }
    nSum += nChord;
    tPrev = t;
    prev = cur;
  }
  // Reached when nLen is at least the summed length; the result is then the far end, 4096 or 0.
  return std::clamp(tPrev, 0, 4096);
}

void BS3_GetSplineClosestPoint(const Spline& s, const Point& p, int32_t t0, int32_t t1, int32_t nPrecision,
                               int32_t& tOut, Point& ptOut)
{
  if (s.p[0].Equal2D(s.p[3])) {
    tOut = 0;
    ptOut = s.p[0];
    return;
  }
  SplineCoefs c = Coefs(s);
  tOut = t0;
  ptOut = BS3_Eval(c, t0);
  if (t0 == t1)
    return;
  // A precision below 1 would never end the refinement.
  int64_t nStop = 8 * int64_t(std::max(nPrecision, 1));
  int64_t lo = t0, hi = t1;
  // Each round tests nine evenly spaced parameters and continues with a tenth of the width on
  // either side of the best. From 0..4096 with precision 1 the widths are at most 4096, 818, 162,
  // 32 and 6, and the last is below the limit of 8. On a tie the lower parameter wins.
  for (;;) {
    uint64_t uBest2 = UINT64_MAX;
    for (int64_t j = 0; j <= 8; ++j) {
      int32_t t = int32_t(lo + j * (hi - lo) / 8);
      Point q = BS3_Eval(c, t);
      uint64_t d2 = q.Dist2D2(p);
      if (d2 < uBest2) {
        uBest2 = d2;
        tOut = t;
        ptOut = q;
      }
    }
    if (hi - lo < nStop)
      return;
    int64_t d = (hi - lo) / 10;
    lo = std::max<int64_t>(tOut - d, t0);
    hi = std::min<int64_t>(tOut + d, t1);
  }
}

void BS3_SampleSpline(const Spline& s, int32_t t0, int32_t t1, std::vector<Point>& out)
{
  out.clear();
  BS3_SampleSplineN(s, 20, t0, t1, out);
}

void BS3_SampleSplineN(const Spline& s, int32_t n, int32_t t0, int32_t t1, std::vector<Point>& out)
{
  if (n <= 0)
    return;
  SplineCoefs c = Coefs(s);
  out.push_back(BS3_Eval(c, t0));
  // Only the inner samples are interpolated; t0 and t1 are evaluated as given, so the ends are
  // exact. For n = 1 just t0 is added.
  for (int32_t k = 1; k < n - 1; ++k)
    out.push_back(BS3_Eval(c, int32_t(t0 + int64_t(k) * (int64_t(t1) - t0) / (n - 1))));
  if (n > 1)
    out.push_back(BS3_Eval(c, t1));
}

void BS3_CutSpline(const Spline& s, Spline* pFirst, Spline* pSecond, float u)
{
  SplineVec P[4], Q[3], R[2], S;
  for (int i = 0; i < 4; ++i)
    P[i] = ToF(s.p[i]);
  Point q[3], r[2];
  for (int i = 0; i < 3; ++i)
    q[i] = Lerp(P[i], P[i + 1], u, Q[i]);
  for (int i = 0; i < 2; ++i)
    r[i] = Lerp(Q[i], Q[i + 1], u, R[i]);
  Point sp = Lerp(R[0], R[1], u, S);
  // Both parts use the same rounded point sp, so they meet without a gap.
  Spline first{{s.p[0], q[0], r[0], sp}}, second{{sp, r[1], q[2], s.p[3]}};
  // Heights are only meaningful when every control point has one.
  if (!s.p[0].HasZ() || !s.p[1].HasZ() || !s.p[2].HasZ() || !s.p[3].HasZ()) {
    // Only the points made by the cut lose their height; the original ends p[0] and p[3] keep
    // theirs.
    for (int i = 1; i < 4; ++i)
      first.p[i].z = InvalidZ;
    for (int i = 0; i < 3; ++i)
      second.p[i].z = InvalidZ;
  }
  // s is not read from here on, so an output may be the same object as s.
  if (pFirst)
    *pFirst = first;
  if (pSecond)
    *pSecond = second;
}

void BS3_CutSplineTail(const Spline& s, float u, Spline& out) { BS3_CutSpline(s, nullptr, &out, u); }

int32_t BS3_GetSplineCurvature(const Spline& s, int32_t nStep)
{
  int32_t nLen = BS3_GetSplineLength(s);
  if (nLen <= 0)
    return 0;
  return ChainTurns(Coefs(s), StepFor(int64_t(nStep) * 4096, nLen), false, nullptr);
}

void BS3_GetSplineTurnAndSlope(const Spline& s, Point& out)
{
  int32_t nLen = BS3_GetSplineLength(s);
  if (nLen <= 0) {
    out = Point(0, 0, InvalidZ);
    return;
  }
  int32_t nSlope = 0;
  int32_t nTurn = ChainTurns(Coefs(s), StepFor(1228800, nLen), true, &nSlope);
  out = Point(nTurn, nTurn, nSlope);
}

int32_t BS3_RoadSplineHelper(const Spline& s, int32_t nStep) { return BS3_GetSplineCurvature(s, nStep); }

// The tangent at a point runs from its previous to its next neighbour, or from the point itself at
// either end. For a tangent along +x and a width of 50 the left side is (0, 50) and the right side
// (0, -50).
void OffsetPolyline(const Point* pPoints, int32_t n, int32_t nWidth, bool bLeft, std::vector<Point>& out)
{
  for (int32_t i = 0; i < n; ++i) {
    Point d = pPoints[std::min(i + 1, n - 1)] - pPoints[std::max(i - 1, 0)];
    d.SetLen(nWidth);
    Point side = bLeft ? Point(WrapNeg(d.y), d.x, InvalidZ) : Point(d.y, WrapNeg(d.x), InvalidZ);
    Point p = pPoints[i];
    p += side;
    out.push_back(p);
  }
}

} // namespace Corvel
