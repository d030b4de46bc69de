// 2D polygon routines and intersection and distance tests over integer
// points, plus a few float tests for picking. Polygons are arrays of points
// with a count (x and y used), implicitly closed: the last point joins back
// to point 0. Cross and dot products are formed in 64 bits or wider.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"

namespace Corvel {

struct Vec3F
{
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Polygons.
// Gift-wrapping hull starting at the point of greatest y (then least x); out is cleared first.
void ConvexHull2D(const Point* pPoints, int32_t n, std::vector<Point>& out);
// Convex polygon of either winding; false for fewer than 3 points.
bool IsPointInsidePoly2D(const Point& p, const Point* pPoly, int32_t n);
Box Poly2DBoundingBox(const Point* pPoly, int32_t n);
// Average of the vertices, z InvalidZ; (0, 0, InvalidZ) for none.
Point Poly2DGetCenter(const Point* pPoly, int32_t n);
// Moves the polygon so that its centre is the origin; returns the old centre.
Point Poly2DCenter(Point* pPoly, int32_t n);
// Average of the points with 32-bit sums; z from the points that have one,
// InvalidZ when the first has none.
Point PolyCenter3D(const Point* pPoly, int32_t n);
// Centre and radius of a circle around the vertices.
int32_t Poly2DBoundingCircle(const Point* pPoly, int32_t n, Point& centre);
// Each vertex becomes (y s[0] + x c[0], y s[1] + x c[1]) truncated, plus offset.
void Poly2DTransform(Point* pPoly, int32_t n, const Point& offset, const float s[2], const float c[2]);
// The convex polygon grown by d (shrunk for negative d); out is cleared first.
void OffsetConvexPoly2D(const Point* pPoly, int32_t n, int32_t d, std::vector<Point>& out);
bool IntersectPolyWithPoly2D(const Point* pA, int32_t na, const Point* pB, int32_t nb);
// True when segment b0-b1 strictly crosses the line a0-a1 and a0-a1 reaches b0-b1.
bool SegmentsCross2D(const Point& a0, const Point& a1, const Point& b0, const Point& b1);

// Lines and segments.
// Intersection of the infinite lines; false when parallel. z InvalidZ.
bool IntersectLineWithLine2D(const Point& a0, const Point& a1, const Point& b0, const Point& b1, Point& out);
// p within the bounding rectangle of the segment, ends inclusive.
bool PointInSegmentBox(const Point& p, const Point& a, const Point& b);
bool IntersectSegmentWithSegment2D(const Point& a0, const Point& a1, const Point& b0, const Point& b1, Point& out);
// As above, with the hit parameter along the first segment's longer axis.
bool IntersectSegments2DParam(const Point& a0, const Point& a1, const Point& b0, const Point& b1, Point& out,
                              float& fT);
Point ClosestPointOnLine2D(const Point& p, const Point& a, const Point& b);
int32_t DistSegmentToPt2D(const Point& a, const Point& b, const Point& p, Point* pNearest = nullptr);
int64_t DistSegmentToPt2D2(const Point& a, const Point& b, const Point& p, Point* pNearest = nullptr);
// 3D when both ends (and the point) have a height, else 2D.
int32_t DistSegmentToPt(const Point& a, const Point& b, const Point& p, Point* pNearest = nullptr);
int32_t DistSegmentToSegment2D(const Point& a0, const Point& a1, const Point& b0, const Point& b1);

// Circles and boxes.
// Crossing points of the line through a and b with the circle: 0 or 2.
int32_t IntersectLineWithCircle2D(const Point& a, const Point& b, const Point& c, int32_t r, Point out[2]);
// Only the crossings within the segment's rectangle: 0, 1 or 2.
int32_t IntersectSegmentWithCircle2D(const Point& a, const Point& b, const Point& c, int32_t r, Point out[2]);
// Appends every crossing of every edge; true when there is one.
bool IntersectPolyWithCircle2D(const Point* pPoly, int32_t n, const Point& c, int32_t r, std::vector<Point>& out);
// Segment against the vertical cylinder standing on c (radius, height):
// parameters and points where the segment enters and leaves it.
bool IntersectSegmentCylinder(const Point& a, const Point& b, const Point& c, int32_t r, int32_t nHeight,
                              float& t0, float& t1, Point& p0, Point& p1);
bool IsPointInCircle(const Point& p, const Point& c, int32_t r);
// 0: apart, 1: the box lies inside the circle, 2: they overlap.
int CircleIntersectsBox(const Point& c, int32_t r, const Box& box);
// The segment widened by nWidth against a box: 0 apart, 1 inside, 2 overlapping.
int LineAreaIntersectsBox(const Point& a, const Point& b, int32_t nWidth, const Box& box);

// Float volumes.
// Slab test; 0 on a hit (the hit point handed out), -1 on a miss.
int IntersectRayAABB(const Vec3F& origin, const Vec3F& dir, const Vec3F& boxMin, const Vec3F& boxMax, Vec3F& hit);
// Ray (or, with bSegment, the segment origin..origin+dir) against a sphere.
bool IntersectRaySphere(const Vec3F& origin, const Vec3F& dir, const Vec3F& centre, float fRadius, bool bSegment,
                        float& fT, Vec3F& hit);
Vec3F ClosestPointOnTriangle(const Vec3F& p, const Vec3F& a, const Vec3F& b, const Vec3F& c);
bool IsInsideTriangle(const Vec3F& p, const Vec3F& a, const Vec3F& b, const Vec3F& c);
bool IntersectSegmentTriangle(const Vec3F& p0, const Vec3F& p1, const Vec3F& a, const Vec3F& b, const Vec3F& c,
                              Vec3F& hit);

} // namespace Corvel
