// Footprint overlaps: octagon boxes first, convex polygons after them.
#include "Pelgin/place/plIntersect.h"

#include <algorithm>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crSpline.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/place/plRoads.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// Answers overlap questions by narrowing down: cheap plan boxes reject most distant pairs before
// polygons are compared. Each object is turned into a build shape when it is asked about, and
// nothing is kept between calls. Groups are first merged into one hull shape and then tested like
// a single object, while splines are tested through their closest points to the footprint's
// vertices and to a point within it.
bool OctagonsOverlap(const Octagon& a, const Octagon& b)
{
  return a.axis.Intersects(b.axis) != 0 && a.diagonal.Intersects(b.diagonal) != 0;
}

// The height ranges of a and b overlap by more than 10 units, or one lacks a height.
bool HeightsOverlap(const BuildShape& a, const BuildShape& b)
{
  // A missing height skips the comparison it belongs to. With a reaching up to 100, b starting at
  // 90 does not overlap, since 90 + 10 >= 100, but b starting at 89 does. The sum is taken in 64
  // bits so adding 10 cannot overflow.
  auto has = [](int32_t z) { return z != InvalidZ; };
  if (has(b.zMin) && has(a.zMax) && int64_t(b.zMin) + 10 >= a.zMax)
    return false;
  return !(has(a.zMin) && has(b.zMax) && int64_t(a.zMin) + 10 >= b.zMax);
}

bool IsPlaced(GameObject* pObject) { return pObject && pObject->m_pos != InvalidPos; }

// The hull of the points, grown by g, never degenerate.
Polygon HullOf(const Polygon& points, int32_t nGrow)
{
  Polygon hull;
  Corvel::ConvexHull2D(points.data(), int32_t(points.size()), hull);
  if (nGrow != 0) {
    Polygon grown;
    Corvel::OffsetConvexPoly2D(hull.data(), int32_t(hull.size()), nGrow, grown);
    // If offsetting leaves nothing, the hull becomes a single point at the origin, which the call
    // below then turns into a usable polygon.
    if (grown.empty())
      hull = {Point(0, 0, InvalidZ)};
    else
      Corvel::ConvexHull2D(grown.data(), int32_t(grown.size()), hull);
  }
  MakePolygonNonDegenerate(hull);
  return hull;
}

bool IsVegetation(GameObject* pObject)
{
  static const std::vector<Corvel::StrID> s_Kinds = {Corvel::StrID("Tree"), Corvel::StrID("Bush")};
  return IsKindOfAny(GetPlacementClassName(pObject), s_Kinds);
}

bool IsCrossroadClass(GameObject* pObject)
{
  static const Corvel::StrID s_Crossroad("RoadCrossroad");
  return pObject->m_pClass && IsKindOf(pObject->m_pClass->m_Name, s_Crossroad);
}

Point ClosestOnSpline(const Corvel::Spline& s, const Point& p)
{
  int32_t t = 0;
  Point q;
  Corvel::BS3_GetSplineClosestPoint(s, p, 0, 4096, 5, t, q);
  return q;
}

// The sum is taken in 64 bits so two large coordinates cannot overflow, and the division drops the
// fraction towards zero: -3 and 0 give -1.
int32_t HalfToZero(int64_t a, int64_t b) { return int32_t((a + b) / 2); }

// The footprint's vertices against the spline (steps 5 to 7 of the test).
bool PolygonNearSpline(const Polygon& poly, const Corvel::Spline& s, int32_t nDistance, bool bVegetation)
{
  uint64_t uBest = UINT64_MAX;
  // The polygon must have at least one vertex; both callers see to that.
  Point m = poly[0];
  for (size_t k = 0; k < poly.size(); ++k) {
    const Point& p = poly[k];
    // Vegetation skips the vertex tests and is judged by the single inner point alone.
    if (!bVegetation) {
      const Point q = ClosestOnSpline(s, p);
      if (Corvel::IsPointInsidePoly2D(q, poly.data(), int32_t(poly.size())))
        return true;
      const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
      uBest = std::min(uBest, uint64_t(dx * dx) + uint64_t(dy * dy));
    }
    // This is a running midpoint, not the average, so later vertices weigh more: x values 0, 100,
    // 100, 0 lead to 50, 75 and then 37.
    if (k > 0)
      m = Point(HalfToZero(m.x, p.x), HalfToZero(m.y, p.y), m.HasZ() && p.HasZ() ? HalfToZero(m.z, p.z) : InvalidZ);
  }
  if (!bVegetation && int64_t(Corvel::ISqrt64(uBest)) < nDistance)
    return true;
  Point closest;
  // Finds a spline that passes near the footprint while staying away from its vertices. The
  // comparison is strict, so a distance of exactly nDistance is not near.
  return PolygonPointDistance(poly, ClosestOnSpline(s, m), closest) < nDistance;
}

// False when the object's reach cannot come within the distance of the spline.
bool MayReachSpline(GameObject* pObject, Entity* pEntity, const Corvel::Spline& s, int32_t nDistance)
{
  const Entity::State* pState = pEntity->GetState(pObject->m_state, true);
  const int32_t nExtent = pState && pState->m_pSurfaces ? pState->m_pSurfaces->m_nExtent : 0;
  // The scale is a percentage: an extent of 300 at scale 150 reaches 450.
  const int64_t r = int64_t(nExtent) * pObject->m_scale / 100;
  const Point pos = pObject->GetVisualTransform(pObject->GetTime(), false);
  // Subtracting the reach makes this a rough filter, used before the more costly build shape is
  // made. Equality passes, leaving the borderline case to the exact test.
  return int64_t(ClosestOnSpline(s, pos).Dist2D(pos)) - r <= nDistance;
}

} // namespace

BuildShape GetObjectShape(GameObject* pObject) { return GetObjectBuildShape(GetBuildPlaceDesc(pObject)); }

bool PolygonsIntersect(const Polygon& a, const Polygon& b)
{
  if (a.empty() || b.empty())
    return false;
  return Corvel::IntersectPolyWithPoly2D(b.data(), int32_t(b.size()), a.data(), int32_t(a.size()));
}

bool ShapesIntersect(const BuildShape& a, const BuildShape& b, bool bHeight, bool bFull)
{
  if (bHeight && !HeightsOverlap(a, b))
    return false;
  if (!OctagonsOverlap(a.octagon, b.octagon))
    return false;
  if (PolygonsIntersect(a.build, b.build))
    return true;
  if (!bFull)
    return false;
  // The mixed pairs take the bounds and terrain from a and never from b against a's build polygon,
  // so the order of the arguments can matter. The list searches pass the candidate as a.
  return PolygonsIntersect(a.bounds, b.bounds) || PolygonsIntersect(a.bounds, b.build) ||
         PolygonsIntersect(a.terrain, b.terrain) || PolygonsIntersect(a.terrain, b.build) ||
         PolygonsIntersect(a.terrain, b.bounds);
}

std::vector<GameObject*> CollectIntersections(const BuildShape& ref, const std::vector<GameObject*>& candidates,
                                              bool bFull)
{
  std::vector<GameObject*> out;
  // A scale of 0 excludes an object before its shape is built.
  for (GameObject* pObject : candidates)
    if (pObject && pObject->m_scale != 0 && ShapesIntersect(GetObjectShape(pObject), ref, false, bFull))
      out.push_back(pObject);
  return out;
}

bool ComposeBuildShape(const std::vector<GameObject*>& objects, BuildShape& out, int32_t nGrow)
{
  if (objects.empty())
    return false;
  // A single object without growth keeps its exact polygons instead of their hulls.
  if (objects.size() == 1 && nGrow == 0) {
    if (!IsPlaced(objects[0]))
      return false;
    out = GetObjectShape(objects[0]);
    return true;
  }
  Polygon build, bounds, walk;
  bool bAny = false;
  for (GameObject* pObject : objects) {
    if (!IsPlaced(pObject))
      continue;
    BuildShape shape = GetObjectShape(pObject);
    // The first placed object supplies the starting shape, so parts not rebuilt below, such as the
    // terrain polygon, stay its own.
    if (!bAny)
      out = shape;
    bAny = true;
    build.insert(build.end(), shape.build.begin(), shape.build.end());
    bounds.insert(bounds.end(), shape.bounds.begin(), shape.bounds.end());
    walk.insert(walk.end(), shape.walk.begin(), shape.walk.end());
  }
  if (!bAny)
    return false;
  out.zMin = out.zMax = InvalidZ;
  PolygonHeightRange(out.build, out.zMin, out.zMax);
  PolygonHeightRange(out.walk, out.zMin, out.zMax);
  if (!build.empty())
    out.build = HullOf(build, nGrow);
  if (!bounds.empty())
    out.bounds = HullOf(bounds, nGrow);
  if (!walk.empty())
    out.walk = HullOf(walk, nGrow);
  // The octagon has to follow the hulls, because it is derived from the finished polygons and the
  // overlap tests consult it first.
  out.octagon = GetBuildShapeOctagon(out, true, true);
  // With no extent at all, the group becomes a 1 by 1 square at the origin, so the result still
  // has a valid octagon and build polygon.
  if (out.octagon.axis.IsEmpty()) {
    const Point origin(0, 0, InvalidZ);
    out.octagon = Octagon::FromPoint(origin);
    out.build = BoxToPolygon(Corvel::Box(origin, Point(1, 1, InvalidZ)));
  }
  return true;
}

int32_t PolygonPointDistance(const Polygon& poly, const Point& p, Point& closest)
{
  int32_t nBest = 0x7fffffff;
  closest = Point(0, 0, InvalidZ);
  const int32_t n = int32_t(poly.size());
  if (Corvel::IsPointInsidePoly2D(p, poly.data(), n)) {
    closest = p;
    return 0;
  }
  auto edge = [&](const Point& a, const Point& b) {
    Point q;
    const int32_t d = Corvel::DistSegmentToPt2D(a, b, p, &q);
    // On a tie the earlier edge keeps the closest point.
    if (d < nBest) {
      nBest = d;
      closest = q;
    }
  };
  for (int32_t i = 0; i + 1 < n; ++i)
    edge(poly[size_t(i)], poly[size_t(i) + 1]);
  // Closes the outline. For a polygon of one point this is the only edge, of zero length, and
  // gives the distance to that point.
  if (n > 0)
    edge(poly[0], poly[size_t(n) - 1]);
  return nBest;
}

bool PointsTouchPolygon(const Polygon& poly, const Point* pPoints, int32_t nCount)
{
  // A lone point is no polygon and would meet nothing in the polygon test, so it needs the inside
  // test.
  if (nCount == 1)
    return Corvel::IsPointInsidePoly2D(pPoints[0], poly.data(), int32_t(poly.size()));
  return Corvel::IntersectPolyWithPoly2D(poly.data(), int32_t(poly.size()), pPoints, nCount);
}

bool IsIntersect(GameObject* pA, GameObject* pB)
{
  const BuildShape a = GetObjectShape(pA), b = GetObjectShape(pB);
  return OctagonsOverlap(a.octagon, b.octagon) && PolygonsIntersect(a.build, b.build);
}

std::vector<GameObject*> GetIntersections(GameObject* pObject, const std::vector<GameObject*>& candidates, bool bFull)
{
  return CollectIntersections(GetObjectShape(pObject), candidates, bFull);
}

std::vector<GameObject*> GetCompositeIntersections(const std::vector<GameObject*>& parts,
                                                   const std::vector<GameObject*>& candidates, int32_t nGrow,
                                                   bool bHeight, bool bFull)
{
  std::vector<GameObject*> out;
  BuildShape composite;
  // If no part is placed there is no shape to compare, and the result is empty.
  if (!ComposeBuildShape(parts, composite, nGrow))
    return out;
  for (GameObject* pObject : candidates)
    if (pObject && ShapesIntersect(GetObjectShape(pObject), composite, bHeight, bFull))
      out.push_back(pObject);
  return out;
}

bool IntersectObjectWithPoly(GameObject* pObject, const Polygon& points)
{
  const Polygon build = GetObjectShape(pObject).build;
  return Corvel::IntersectPolyWithPoly2D(build.data(), int32_t(build.size()), points.data(), int32_t(points.size()));
}

bool IntersectObjectWithSpline(GameObject* pObject, const Point (&spline)[4], int32_t nDistance)
{
  const Corvel::Spline s{{spline[0], spline[1], spline[2], spline[3]}};
  // Crossroads are settled here from their four control points, before the entity and reach tests,
  // which they do not need.
  if (IsCrossroadClass(pObject)) {
    IRoadSystem* pRoads = GetRoadSystem();
    if (!pRoads)
      return false;
    Point corners[4];
    std::fill(std::begin(corners), std::end(corners), Point(0, 0, InvalidZ));
    pRoads->GetControlPoints(pObject, corners);
    return PolygonNearSpline(Polygon(std::begin(corners), std::end(corners)), s, nDistance, false);
  }
  Entity* pEntity = pObject->GetEntity();
  if (!pEntity || !MayReachSpline(pObject, pEntity, s, nDistance))
    return false;
  const Polygon build = GetObjectShape(pObject).build;
  // The spline test reads the first vertex, so an empty footprint must stop here.
  if (build.empty())
    return false;
  return PolygonNearSpline(build, s, nDistance, IsVegetation(pObject));
}

bool IsPointInsideObject(GameObject* pObject, const Point& p, int32_t nGrow, bool bTerrain)
{
  BuildShape shape = GetObjectShape(pObject);
  if (nGrow != 0)
    shape.octagon.Grow(nGrow);
  const Corvel::Box& a = shape.octagon.axis;
  const Corvel::Box& d = shape.octagon.diagonal;
  // The diagonal box is measured along x + y and x - y: the point (30, 10) is tested as 40 and 20.
  // Both are 64-bit because the sum can exceed 32 bits.
  const int64_t u = int64_t(p.x) + p.y, w = int64_t(p.x) - p.y;
  // The lower limits belong to the box and the upper ones do not.
  if (!(a.min.x <= p.x && p.x < a.max.x && a.min.y <= p.y && p.y < a.max.y && d.min.x <= u && u < d.max.x &&
        d.min.y <= w && w < d.max.y))
    return false;
  std::vector<Point> test;
  // Growing the point into an octagon stands in for growing the polygons, which stay as they are.
  // A negative nGrow affects the octagon test only.
  if (nGrow > 0) {
    const auto v = Octagon::FromPointGrown(p, nGrow).GetVertices();
    test.assign(v.begin(), v.end());
  } else {
    test.push_back(p);
  }
  if (PointsTouchPolygon(shape.build, test.data(), int32_t(test.size())))
    return true;
  return bTerrain && PointsTouchPolygon(shape.terrain, test.data(), int32_t(test.size()));
}

int32_t GetBuildingSurfacesDist(const Point& p, GameObject* pObject, Point& closest)
{
  return PolygonPointDistance(GetObjectShape(pObject).build, p, closest);
}

} // namespace Pelgin
