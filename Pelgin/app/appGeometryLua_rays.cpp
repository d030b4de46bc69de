// Ray, cylinder, box and rotation functions of the scripts that need no
// world: where a segment leaves a box, how it passes a vertical cylinder,
// where it is cut at a box, and how two rotations combine.
#include "Pelgin/app/appGeometryLua.h"

#include <algorithm>

#include "lua.hpp"
#include "Corvel/core/crBox.h"
#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/app/appGeometryLuaInternal.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

using Corvel::Box;
using Corvel::Point;
using GeometryLua::Saturate;
using GeometryLua::Wide;

// Moves b onto the side x = X when the segment from a leaves the box there:
// b lies beyond the side, a does not, and the crossing lies on the side
// (its ends included, so that a segment through a corner is cut too).
void ClipAtSideX(const Point& a, Point& b, int32_t X, int nOutward, const Box& box)
{
  if (Wide(b.x - Wide(X)) * nOutward <= 0 || Wide(a.x - Wide(X)) * nOutward > 0)
    return;
  Wide y = Wide(a.y) + (Wide(X) - a.x) * (Wide(b.y) - a.y) / (Wide(b.x) - a.x);
  if (box.min.y <= y && y <= box.max.y)
    b = Point(X, static_cast<int32_t>(y), b.z);
}

void ClipAtSideY(const Point& a, Point& b, int32_t Y, int nOutward, const Box& box)
{
  if (Wide(b.y - Wide(Y)) * nOutward <= 0 || Wide(a.y - Wide(Y)) * nOutward > 0)
    return;
  Wide x = Wide(a.x) + (Wide(b.x) - a.x) * (Wide(Y) - a.y) / (Wide(b.y) - a.y);
  if (box.min.x <= x && x <= box.max.x)
    b = Point(static_cast<int32_t>(x), Y, b.z);
}

bool ClosesRadius(const Point& p, const Point& c, int32_t r)
{
  Wide dx = Wide(p.x) - c.x, dy = Wide(p.y) - c.y;
  return dx * dx + dy * dy < Wide(r) * r;
}

// The fraction (in 1/1024 from i to o) where o's coordinate first leaves
// [lo, hi] along the segment; 1024 when it does not.
Wide LeaveFraction(int32_t i, int32_t o, int32_t lo, int32_t hi)
{
  Wide t = 1024;
  if (o == i)
    return t;
  if (o > hi)
    t = std::min(t, (Wide(hi) - i) * 1024 / (Wide(o) - i));
  if (o < lo)
    t = std::min(t, (Wide(lo) - i) * 1024 / (Wide(o) - i));
  return t;
}

int32_t Along(int32_t i, int32_t o, Wide t)
{
  return Saturate(i + (Wide(o) - i) * t / 1024);
}

} // namespace

// b moves to where segment ab leaves the box; the script's b is updated in
// place too. A b inside the box stays where it is.
int l_IntersectRayWithBox(lua_State* L)
{
  const Point *pA = nullptr, *pB = nullptr;
  const Box* pBox = nullptr;
  if (const char* pError = LuaReadArgs<const Point*, const Point*, const Box*>(L, &pA, &pB, &pBox).pError)
    return LuaFailNil(L, "Pelgin::l_IntersectRayWithBox", pError);
  Point b = *pB;
  ClipAtSideX(*pA, b, pBox->min.x, -1, *pBox);
  ClipAtSideX(*pA, b, pBox->max.x, 1, *pBox);
  ClipAtSideY(*pA, b, pBox->min.y, -1, *pBox);
  ClipAtSideY(*pA, b, pBox->max.y, 1, *pBox);
  // The reader hands out the script value's own block.
  *const_cast<Point*>(pB) = b;
  return LuaReturnPoint(L, b);
}

// false; false, true when the segment lies wholly inside; or true and the
// points where it enters and leaves, the lower first.
int l_IntersectSegmentCylinder(lua_State* L)
{
  Point a, b, c;
  int32_t r = 0, h = 0;
  if (const char* pError = LuaReadArgs<Point, Point, Point, int32_t, int32_t>(L, &a, &b, &c, &r, &h).pError)
    return LuaFailFalse(L, "Pelgin::l_IntersectSegmentCylinder", pError);
  bool bHeights = a.HasZ() && b.HasZ() && c.HasZ();
  const Point& lower = bHeights && b.z < a.z ? b : a;
  const Point& upper = &lower == &a ? b : a;
  Wide top = Wide(c.z) + h;
  if (bHeights && (upper.z < c.z || lower.z > top))
    return LuaPushBool(L, false);
  bool bWithinHeight = !bHeights || (lower.z >= c.z && upper.z <= top);
  if (bWithinHeight && ClosesRadius(lower, c, r) && ClosesRadius(upper, c, r)) {
    LuaPushBool(L, false);
    return 1 + LuaPushBool(L, true);
  }
  float t0, t1;
  Point enter, leave;
  bool bVertical = lower.Equal2D(upper);
  if ((!bVertical && !GeometryLua::LineCrossesCircle(lower, upper, c, r)) ||
      !Corvel::IntersectSegmentCylinder(lower, upper, c, r, h, t0, t1, enter, leave))
    return LuaPushBool(L, false);
  LuaPushBool(L, true);
  LuaReturnPoint(L, enter);
  return 2 + LuaReturnPoint(L, leave);
}

// With one end inside the box (x and y, maximum exclusive) and the other
// outside: the point where the segment leaves the box, then the inside end.
// Otherwise both ends unchanged.
int l_BoundSegmentInBox(lua_State* L)
{
  Point a, b;
  const Box* pBox = nullptr;
  if (const char* pError = LuaReadArgs<Point, Point, const Box*>(L, &a, &b, &pBox).pError)
    return LuaFailFalse(L, "Pelgin::l_BoundSegmentInBox", pError);
  bool bA = pBox->Point2DInside(a), bB = pBox->Point2DInside(b);
  if (bA == bB) {
    LuaReturnPoint(L, a);
    return 1 + LuaReturnPoint(L, b);
  }
  const Point& in = bA ? a : b;
  const Point& out = bA ? b : a;
  Wide t = std::min(LeaveFraction(in.x, out.x, pBox->min.x, pBox->max.x),
                    LeaveFraction(in.y, out.y, pBox->min.y, pBox->max.y));
  bool bHeights = in.HasZ() && out.HasZ() && pBox->min.HasZ() && pBox->max.HasZ();
  if (bHeights)
    t = std::min(t, LeaveFraction(in.z, out.z, pBox->min.z, pBox->max.z));
  int32_t z = in.HasZ() && out.HasZ() ? Along(in.z, out.z, t) : Corvel::InvalidZ;
  LuaReturnPoint(L, Point(Along(in.x, out.x, t), Along(in.y, out.y, t), z));
  return 1 + LuaReturnPoint(L, in);
}

int l_ComposeRotation(lua_State* L)
{
  Point axis1, axis2;
  int32_t a1 = 0, a2 = 0;
  if (const char* pError = LuaReadArgs<Point, int32_t, Point, int32_t>(L, &axis1, &a1, &axis2, &a2).pError)
    return LuaFailNil(L, "Pelgin::l_ComposeRotation", pError);
  Point axis(0, 0, Corvel::InvalidZ);
  int32_t nAngle = 0;
  Corvel::ComposeRotations(axis1, a1, axis2, a2, axis, nAngle);
  LuaReturnPoint(L, axis);
  return 1 + LuaPushInt(L, nAngle);
}

} // namespace Pelgin
