// Overlap questions of placement: does a building's footprint meet another
// building, a group of objects, a polygon or a road spline, does a point fall
// on it, and its distance from a point. Every test compares the plan octagons
// first and the convex polygons only after them.
//
// Rules: script thread, under the global game lock; nothing here changes the
// world. Null entries of object lists are skipped; a polygon of fewer than
// three points meets nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "Pelgin/place/plBuildShape.h"

namespace Pelgin {

class GameObject;

// The object's build shape in the world.
BuildShape GetObjectShape(GameObject* pObject);

// False when either polygon is empty.
bool PolygonsIntersect(const Polygon& a, const Polygon& b);
// With the height test, ranges overlapping by 10 units or less do not meet;
// the full test also tries the bounds and terrain polygons.
bool ShapesIntersect(const BuildShape& a, const BuildShape& b, bool bHeight, bool bFull);
// The candidates, in order, with a scale that meet the shape.
std::vector<GameObject*> CollectIntersections(const BuildShape& ref, const std::vector<GameObject*>& candidates,
                                              bool bFull);
// One shape around the placed objects, grown by g; false when none is placed.
bool ComposeBuildShape(const std::vector<GameObject*>& objects, BuildShape& out, int32_t nGrow);
// Plan distance from the point to the polygon (0 and the point inside it);
// 0x7fffffff and (0, 0, InvalidZ) for an empty polygon.
int32_t PolygonPointDistance(const Polygon& poly, const Corvel::Point& p, Corvel::Point& closest);
// One point: inside the polygon; several: the two polygons meet.
bool PointsTouchPolygon(const Polygon& poly, const Corvel::Point* pPoints, int32_t nCount);

// The tests behind the script functions.
bool IsIntersect(GameObject* pA, GameObject* pB);
std::vector<GameObject*> GetIntersections(GameObject* pObject, const std::vector<GameObject*>& candidates, bool bFull);
std::vector<GameObject*> GetCompositeIntersections(const std::vector<GameObject*>& parts,
                                                   const std::vector<GameObject*>& candidates, int32_t nGrow,
                                                   bool bHeight, bool bFull);
bool IntersectObjectWithPoly(GameObject* pObject, const Polygon& points);
// The spline is the four control points; a crossroad uses its own corners.
bool IntersectObjectWithSpline(GameObject* pObject, const Corvel::Point (&spline)[4], int32_t nDistance);
bool IsPointInsideObject(GameObject* pObject, const Corvel::Point& p, int32_t nGrow, bool bTerrain);
int32_t GetBuildingSurfacesDist(const Corvel::Point& p, GameObject* pObject, Corvel::Point& closest);

} // namespace Pelgin
