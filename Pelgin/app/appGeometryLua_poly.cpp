// Polygon functions of the scripts: containment, overlap, circle crossings,
// bounds, centring, affine transforms, convex hulls and outward offsets.
#include "Pelgin/app/appGeometryLua.h"

#include <algorithm>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crGeometry.h"
#include "Pelgin/app/appGeometryLuaInternal.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

using Corvel::Point;
using GeometryLua::Wide;
using Polygon = std::vector<Point>;

// The point an object stands for in a planar question: where it is seen now
// on its own clock, a move under way included.
Point ObjectVertex(const GameObject* pObject)
{
  return pObject->GetVisualTransform(pObject->GetTime(), false);
}

// Argument i as a point array, else as an object list; false for neither.
bool ReadVertices(lua_State* L, int i, Polygon& out)
{
  if (LuaReadPointVector(L, i, &out))
    return true;
  std::vector<GameObject*> objects;
  if (!LuaReadObjList(L, i, &objects))
    return false;
  out.clear();
  for (const GameObject* pObject : objects)
    out.push_back(ObjectVertex(pObject));
  return true;
}

// Argument i as a point, else as an object. Reports the object reader's
// text when it is neither; a missing object (false) gives false quietly.
bool ReadVertex(lua_State* L, int i, Point& out)
{
  if (!LuaGetPoint(L, i, &out))
    return true;
  GameObject* pObject = nullptr;
  if (const char* pError = LuaGetGameObject(L, i, &pObject)) {
    LuaReportError(L, 1, pError);
    return false;
  }
  if (!pObject)
    return false;
  out = ObjectVertex(pObject);
  return true;
}

// False, after the report, for a polygon without vertices.
bool CheckPolygon(lua_State* L, const Polygon& poly)
{
  if (!poly.empty())
    return true;
  LuaReportError(L, 1, "not a polygon");
  return false;
}

// Reads the single polygon argument of the function; false with the
// function's results already pushed (their count in nResults).
bool ReadOnePolygon(lua_State* L, const char* pFunction, Polygon& poly, int& nResults)
{
  nResults = 0;
  if (const char* pError = LuaReadArgs<Polygon>(L, &poly).pError) {
    nResults = LuaFailNil(L, pFunction, pError);
    return false;
  }
  return CheckPolygon(L, poly);
}

int32_t Count(const Polygon& poly)
{
  return static_cast<int32_t>(poly.size());
}

// Interior to the left of every edge: a positive signed area (y up).
bool IsLeftHanded(const Polygon& poly)
{
  Wide area = 0;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
    area += Wide(poly[j].x) * poly[i].y - Wide(poly[i].x) * poly[j].y;
  return area > 0;
}

// Optional argument i as an integer (a number or a numeric text), else the default.
int32_t OptionalInt(lua_State* L, int i, int32_t nDefault)
{
  return lua_isnumber(L, i) ? static_cast<int32_t>(lua_tointeger(L, i)) : nDefault;
}

} // namespace

int l_IsPointInsidePoly2D(lua_State* L)
{
  Point p;
  Polygon poly;
  if (!ReadVertex(L, 1, p) || !ReadVertices(L, 2, poly))
    return LuaPushBool(L, false);
  return LuaPushBool(L, Corvel::IsPointInsidePoly2D(p, poly.data(), Count(poly)));
}

int l_IntersectPolyWithPoly2D(lua_State* L)
{
  Polygon a, b;
  if (const char* pError = LuaReadArgs<Polygon, Polygon>(L, &a, &b).pError)
    return LuaFailNil(L, "Pelgin::l_IntersectPolyWithPoly2D", pError);
  if (!CheckPolygon(L, a) || !CheckPolygon(L, b))
    return 0;
  return LuaPushBool(L, Corvel::IntersectPolyWithPoly2D(a.data(), Count(a), b.data(), Count(b)));
}

// Only the edges between consecutive vertices count: a polygon that means
// to test its closing edge repeats its first vertex at the end.
int l_IntersectPolyWithCircle2D(lua_State* L)
{
  Polygon poly;
  Point c;
  int32_t r = 0;
  if (const char* pError = LuaReadArgs<Polygon, Point, int32_t>(L, &poly, &c, &r).pError)
    return LuaFailNil(L, "Pelgin::l_IntersectPolyWithCircle2D", pError);
  if (!CheckPolygon(L, poly))
    return 0;
  Polygon crossings;
  for (size_t i = 1; i < poly.size(); ++i) {
    Point pts[2];
    int32_t n = GeometryLua::SegmentCircleCrossings(poly[i - 1], poly[i], c, r, pts);
    crossings.insert(crossings.end(), pts, pts + n);
  }
  LuaPushBool(L, !crossings.empty());
  LuaPushPointVector(L, crossings);
  return 2;
}

int l_Poly2DBoundingBox(lua_State* L)
{
  Polygon poly;
  int nResults = 0;
  if (!ReadOnePolygon(L, "Pelgin::l_Poly2DBoundingBox", poly, nResults))
    return nResults;
  return LuaReturnBox(L, Corvel::Poly2DBoundingBox(poly.data(), Count(poly)));
}

// The radius travels in the z field of the centre.
int l_Poly2DBoundingCircle(lua_State* L)
{
  Polygon poly;
  int nResults = 0;
  if (!ReadOnePolygon(L, "Pelgin::l_Poly2DBoundingCircle", poly, nResults))
    return nResults;
  Point centre;
  int32_t r = Corvel::Poly2DBoundingCircle(poly.data(), Count(poly), centre);
  return LuaReturnPoint(L, Point(centre.x, centre.y, r));
}

int l_Poly2DGetCenter(lua_State* L)
{
  Polygon poly;
  int nResults = 0;
  if (!ReadOnePolygon(L, "Pelgin::l_Poly2DGetCenter", poly, nResults))
    return nResults;
  return LuaReturnPoint(L, Corvel::Poly2DGetCenter(poly.data(), Count(poly)));
}

int l_Poly2DCenter(lua_State* L)
{
  Polygon poly;
  int nResults = 0;
  if (!ReadOnePolygon(L, "Pelgin::l_Poly2DCenter", poly, nResults))
    return nResults;
  Point centre = Corvel::Poly2DCenter(poly.data(), Count(poly));
  LuaPushPointVector(L, poly);
  LuaReturnPoint(L, centre);
  return 2;
}

// Arguments 2..11: numerator and denominator of m11, m12, m21 and m22, then
// dx and dy. A rotation passes cos, -sin, sin, cos over one denominator.
int l_Poly2DTransform(lua_State* L)
{
  Polygon poly;
  if (const char* pError = LuaReadArgsAtLeast<1, Polygon>(L, &poly).pError)
    return LuaFailNil(L, "Pelgin::l_Poly2DTransform", pError);
  if (!CheckPolygon(L, poly))
    return 0;
  float m[4];
  for (int k = 0; k < 4; ++k)
    m[k] = static_cast<float>(OptionalInt(L, 2 + 2 * k, 0)) / static_cast<float>(OptionalInt(L, 3 + 2 * k, 1));
  Point offset(OptionalInt(L, 10, 0), OptionalInt(L, 11, 0), Corvel::InvalidZ);
  // The core routine takes the y factors (m12, m22) and the x factors (m11, m21).
  const float yFactors[2] = {m[1], m[3]}, xFactors[2] = {m[0], m[2]};
  Corvel::Poly2DTransform(poly.data(), Count(poly), offset, yFactors, xFactors);
  return LuaPushPointVector(L, poly);
}

int l_ConvexHull2D(lua_State* L)
{
  Polygon points;
  if (!ReadVertices(L, 1, points))
    return LuaPushBool(L, false);
  if (points.empty()) {
    LuaReportError(L, 1, "no points for convex hull");
    return 0;
  }
  Polygon hull;
  Corvel::ConvexHull2D(points.data(), Count(points), hull);
  return LuaPushPointVector(L, hull);
}

// Grows a right-handed polygon (interior to the right of its edges, as
// ConvexHull2D makes them); one of the other winding leaves nothing.
int l_OffsetConvexPoly2D(lua_State* L)
{
  Polygon poly;
  int32_t d = 0;
  if (const char* pError = LuaReadArgs<Polygon, int32_t>(L, &poly, &d).pError)
    return LuaFailNil(L, "Pelgin::l_OffsetConvexPoly2D", pError);
  if (!CheckPolygon(L, poly))
    return 0;
  Polygon grown;
  if (!IsLeftHanded(poly))
    Corvel::OffsetConvexPoly2D(poly.data(), Count(poly), d, grown);
  // The core routine winds its result counter-clockwise; the script gets the
  // polygon's own winding back, from the same first vertex.
  if (grown.size() > 2 && IsLeftHanded(grown))
    std::reverse(grown.begin() + 1, grown.end());
  return LuaPushPointVector(L, grown);
}

} // namespace Pelgin
