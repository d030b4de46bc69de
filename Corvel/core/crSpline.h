// Cubic Bezier splines of four control points: the road and curve primitive.
// The curve runs from p[0] (t = 0) to p[3] (t = 4096); t is in 1/4096.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"

namespace Corvel {

struct Spline
{
  Point p[4];
};

// c0 = P0, c1 = 3 P1 - 3 P0, c2 = 3 P0 - 6 P1 + 3 P2, c3 = P3 - 3 P2 + 3 P1 - P0;
// all z are 0 when any control point has no height.
struct SplineCoefs
{
  Point c[4];
};

void BS3_CalcCoefficients(const Spline& s, SplineCoefs& out);
// Integer Horner evaluation, 32-bit products, divisions truncating.
Point BS3_Eval(const SplineCoefs& c, int32_t t);
// The same in x and y; z InvalidZ.
Point BS3_Eval2D(const SplineCoefs& c, int32_t t);
Box BS3_BBox(const Spline& s);

// Float evaluation rounded half away from zero; the 2D form gives z InvalidZ.
Point BS3_GetSplinePos(const Spline& s, int32_t t);
Point BS3_GetSplinePos3D(const Spline& s, int32_t t);
// Derivative scaled to length 4096. Where the curve has no direction the
// result is the zero vector: (0, 0, InvalidZ) for 2D, (0, 0, 0) for 3D.
Point BS3_GetSplineDirF(const Spline& s, int32_t t);
Point BS3_GetSplineDirF3D(const Spline& s, int32_t t);
void BS3_GetSplinePosDirF(const Spline& s, int32_t t, Point& pos, Point& dir);
void BS3_GetSplinePosDirF3D(const Spline& s, int32_t t, Point& pos, Point& dir);
// Finite difference over about 50 units of arc; the two samples are handed
// out when asked. (0, 0, InvalidZ) when the ends coincide in x and y.
Point BS3_GetSplineDir(const Spline& s, int32_t t, Point* pA = nullptr, Point* pB = nullptr);

// Sum of 19 chords.
int32_t BS3_GetSplineLength(const Spline& s);
// Parameter at arc length nLen from the start (or from the end), over 39 chords.
int32_t BS3_GetSplineCoefForLength(const Spline& s, int32_t nLen, bool bFromStart);
// Parameter in t0..t1 and point of the spline nearest to p in x and y.
void BS3_GetSplineClosestPoint(const Spline& s, const Point& p, int32_t t0, int32_t t1, int32_t nPrecision,
                               int32_t& tOut, Point& ptOut);
// 20 evaluations from t0 to t1; out is cleared first.
void BS3_SampleSpline(const Spline& s, int32_t t0, int32_t t1, std::vector<Point>& out);
// n evaluations from t0 to t1 appended to out.
void BS3_SampleSplineN(const Spline& s, int32_t n, int32_t t0, int32_t t1, std::vector<Point>& out);
// Splits at u (0..1) by de Casteljau's construction; either part may be null.
void BS3_CutSpline(const Spline& s, Spline* pFirst, Spline* pSecond, float u);
// The part after u.
void BS3_CutSplineTail(const Spline& s, float u, Spline& out);

// Largest turn between successive chords of about nStep units, arc-minutes.
int32_t BS3_GetSplineCurvature(const Spline& s, int32_t nStep);
// x and y: the largest 3D turn over chords of 300 units; z: the steepest
// chord slope; (0, 0, InvalidZ) for a spline of length 0.
void BS3_GetSplineTurnAndSlope(const Spline& s, Point& out);
// The road system's chord-turn measure: the largest turn over chords of nStep.
int32_t BS3_RoadSplineHelper(const Spline& s, int32_t nStep);

// Each point moved sideways by nWidth along the local tangent's normal; the
// results are appended to out (road edges). Heights are kept.
void OffsetPolyline(const Point* pPoints, int32_t n, int32_t nWidth, bool bLeft, std::vector<Point>& out);

} // namespace Corvel
