// Segment, line, ray and circle functions of the scripts: distances,
// crossings and closest points.
#include "Pelgin/app/appGeometryLua.h"

#include "lua.hpp"
#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/app/appGeometryLuaInternal.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace GeometryLua {

int32_t Saturate(Wide v)
{
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// With the ends relative to the centre, the line crosses when
// r^2 |b - a|^2 exceeds the square of the cross product of the ends. Long
// double keeps the products of 33-bit differences exact.
bool LineCrossesCircle(const Corvel::Point& a, const Corvel::Point& b, const Corvel::Point& c, int32_t nRadius)
{
  long double x1 = static_cast<long double>(a.x) - c.x, y1 = static_cast<long double>(a.y) - c.y;
  long double x2 = static_cast<long double>(b.x) - c.x, y2 = static_cast<long double>(b.y) - c.y;
  long double dx = x2 - x1, dy = y2 - y1, r = nRadius;
  long double d = x1 * y2 - x2 * y1;
  return r * r * (dx * dx + dy * dy) - d * d > 0;
}

int32_t SegmentCircleCrossings(const Corvel::Point& a, const Corvel::Point& b, const Corvel::Point& c,
                               int32_t nRadius, Corvel::Point out[2])
{
  if (!LineCrossesCircle(a, b, c, nRadius))
    return 0;
  return Corvel::IntersectSegmentWithCircle2D(a, b, c, nRadius, out);
}

} // namespace GeometryLua

namespace {

using Corvel::Point;
using GeometryLua::Saturate;
using GeometryLua::Wide;

struct SegmentArgs
{
  Point a, b, p;
};

const char* ReadSegmentAndPoint(lua_State* L, SegmentArgs& args)
{
  return LuaReadArgs<Point, Point, Point>(L, &args.a, &args.b, &args.p).pError;
}

// A distance of the point from the segment, read as (a, b, p); 0 on a
// reading failure.
int ReturnPointDistance(lua_State* L, const char* pFunction,
                        int64_t (*pfnDistance)(const Point& a, const Point& b, const Point& p))
{
  SegmentArgs s;
  if (const char* pError = ReadSegmentAndPoint(L, s))
    return LuaFailZero(L, pFunction, pError);
  return LuaPushInt(L, Saturate(pfnDistance(s.a, s.b, s.p)));
}

struct TwoLines
{
  Point a1, a2, b1, b2;
};

const char* ReadTwoLines(lua_State* L, TwoLines& args)
{
  return LuaReadArgs<Point, Point, Point, Point>(L, &args.a1, &args.a2, &args.b1, &args.b2).pError;
}

struct LineAndCircle
{
  Point a, b, c;
  int32_t r = 0;
};

const char* ReadLineAndCircle(lua_State* L, LineAndCircle& args)
{
  return LuaReadArgs<Point, Point, Point, int32_t>(L, &args.a, &args.b, &args.c, &args.r).pError;
}

// false; one point when both are equal; else both.
int ReturnCrossings(lua_State* L, int32_t n, const Point pts[2])
{
  if (n == 0)
    return LuaPushBool(L, false);
  LuaReturnPoint(L, pts[0]);
  if (n == 1 || pts[0] == pts[1])
    return 1;
  return 1 + LuaReturnPoint(L, pts[1]);
}

// The projection of p on the line through a and b as the fraction t of
// a-b. Heights take part when a, b and p all have one.
struct Projection
{
  long double t = 0;
  bool b3D = false;
};

Projection Project(const Point& a, const Point& b, const Point& p)
{
  Projection proj;
  proj.b3D = a.HasZ() && b.HasZ() && p.HasZ();
  Wide dx = Wide(b.x) - a.x, dy = Wide(b.y) - a.y, dz = proj.b3D ? Wide(b.z) - a.z : 0;
  Wide dot = (Wide(p.x) - a.x) * dx + (Wide(p.y) - a.y) * dy + (proj.b3D ? (Wide(p.z) - a.z) * dz : 0);
  Wide len2 = dx * dx + dy * dy + dz * dz;
  if (len2 != 0)
    proj.t = static_cast<long double>(dot) / static_cast<long double>(len2);
  return proj;
}

int32_t Lerp(int32_t a, int32_t b, long double t)
{
  return Corvel::TruncToInt32(static_cast<long double>(a) + t * (static_cast<long double>(b) - a));
}

// a + t (b - a), truncated per coordinate; no height unless a and b have one.
Point PointAt(const Point& a, const Point& b, long double t)
{
  int32_t z = a.HasZ() && b.HasZ() ? Lerp(a.z, b.z, t) : Corvel::InvalidZ;
  return Point(Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), z);
}

} // namespace

int l_DistSegmentToSegment2D(lua_State* L)
{
  TwoLines s;
  if (const char* pError = ReadTwoLines(L, s))
    return LuaFailFalse(L, "Pelgin::l_DistSegmentToSegment2D", pError);
  return LuaPushInt(L, Corvel::DistSegmentToSegment2D(s.a1, s.a2, s.b1, s.b2));
}

int l_DistSegmentToPt2D(lua_State* L)
{
  return ReturnPointDistance(L, "Pelgin::l_DistSegmentToPt2D", [](const Point& a, const Point& b, const Point& p) {
    return int64_t(Corvel::DistSegmentToPt2D(a, b, p));
  });
}

int l_DistSegmentToPt2D2(lua_State* L)
{
  return ReturnPointDistance(L, "Pelgin::l_DistSegmentToPt2D2", [](const Point& a, const Point& b, const Point& p) {
    return Corvel::DistSegmentToPt2D2(a, b, p);
  });
}

int l_DistSegmentToPt(lua_State* L)
{
  return ReturnPointDistance(L, "Pelgin::l_DistSegmentToPt", [](const Point& a, const Point& b, const Point& p) {
    return int64_t(Corvel::DistSegmentToPt(a, b, p));
  });
}

int l_IntersectLineWithLine2D(lua_State* L)
{
  TwoLines s;
  if (const char* pError = ReadTwoLines(L, s))
    return LuaFailFalse(L, "Pelgin::l_IntersectLineWithLine2D", pError);
  Point cross;
  if (!Corvel::IntersectLineWithLine2D(s.a1, s.a2, s.b1, s.b2, cross))
    return LuaPushBool(L, false);
  return LuaReturnPoint(L, cross);
}

// A miss also hands out where the lines cross, (0, 0) for parallel lines.
int l_IntersectSegmentWithSegment2D(lua_State* L)
{
  TwoLines s;
  if (const char* pError = ReadTwoLines(L, s))
    return LuaFailFalse(L, "Pelgin::l_IntersectSegmentWithSegment2D", pError);
  Point cross(0, 0, Corvel::InvalidZ);
  if (Corvel::IntersectSegmentWithSegment2D(s.a1, s.a2, s.b1, s.b2, cross))
    return LuaReturnPoint(L, cross);
  Corvel::IntersectLineWithLine2D(s.a1, s.a2, s.b1, s.b2, cross);
  LuaPushBool(L, false);
  return 1 + LuaReturnPoint(L, cross);
}

// The crossing counts as ahead while (v . d) / |d|^2 truncates to no less
// than 0, so a crossing less than one direction length behind o still does.
int l_IntersectRayWithSegment2D(lua_State* L)
{
  TwoLines s;
  if (const char* pError = ReadTwoLines(L, s))
    return LuaFailFalse(L, "Pelgin::l_IntersectRayWithSegment2D", pError);
  const Point &o = s.a1, &d = s.a2;
  Point ahead(Saturate(Wide(o.x) + d.x), Saturate(Wide(o.y) + d.y), Corvel::InvalidZ);
  Point cross;
  if (!Corvel::IntersectLineWithLine2D(o, ahead, s.b1, s.b2, cross))
    return LuaPushBool(L, false);
  Wide dot = (Wide(cross.x) - o.x) * d.x + (Wide(cross.y) - o.y) * d.y;
  Wide len2 = Wide(d.x) * d.x + Wide(d.y) * d.y;
  if (dot / len2 >= 0 && Corvel::PointInSegmentBox(cross, s.b1, s.b2))
    return LuaReturnPoint(L, cross);
  LuaPushBool(L, false);
  return 1 + LuaReturnPoint(L, cross);
}

int l_IntersectLineWithCircle2D(lua_State* L)
{
  LineAndCircle s;
  if (const char* pError = ReadLineAndCircle(L, s))
    return LuaFailNil(L, "Pelgin::l_IntersectLineWithCircle2D", pError);
  Point pts[2];
  bool bCrosses = GeometryLua::LineCrossesCircle(s.a, s.b, s.c, s.r);
  return ReturnCrossings(L, bCrosses ? Corvel::IntersectLineWithCircle2D(s.a, s.b, s.c, s.r, pts) : 0, pts);
}

int l_IntersectSegmentWithCircle2D(lua_State* L)
{
  LineAndCircle s;
  if (const char* pError = ReadLineAndCircle(L, s))
    return LuaFailNil(L, "Pelgin::l_IntersectSegmentWithCircle2D", pError);
  Point pts[2];
  return ReturnCrossings(L, GeometryLua::SegmentCircleCrossings(s.a, s.b, s.c, s.r, pts), pts);
}

// The fraction is that of the unclamped projection: below 0 before a,
// above 4096 beyond b.
int l_ClosestPtPointSegment(lua_State* L)
{
  SegmentArgs s;
  if (const char* pError = ReadSegmentAndPoint(L, s))
    return LuaFailZero(L, "Pelgin::l_ClosestPtPointSegment", pError);
  Projection proj = Project(s.a, s.b, s.p);
  Point closest = proj.t < 0 ? s.a : proj.t > 1 ? s.b : PointAt(s.a, s.b, proj.t);
  LuaReturnPoint(L, closest);
  return 1 + LuaPushInt(L, Corvel::TruncToInt32(proj.t * 4096));
}

int l_ClosestPtPointRay(lua_State* L)
{
  SegmentArgs s;
  if (const char* pError = ReadSegmentAndPoint(L, s))
    return LuaFailZero(L, "Pelgin::l_ClosestPtPointRay", pError);
  return LuaReturnPoint(L, PointAt(s.a, s.b, Project(s.a, s.b, s.p).t));
}

} // namespace Pelgin
