/*
 * Gives scripts the spline functions of Corvel. The query functions read four control points from
 * the Lua stack into a Corvel::Spline, from a table or in some cases from separate arguments, call
 * the matching Corvel function and push its result. The shared readers return false on failure
 * after pushing the answer themselves, and nResult then holds the number of values the caller must
 * return at once. One further function goes the other way and builds four control points from two
 * ends and optional directions. Nothing is kept between calls.
 */
#include "Vistra/engine/enSplineLua.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crSpline.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Vistra {

namespace {

// Reads a table of exactly four points at index 1; otherwise reports and
// pushes the answer scripts get ("table with 4 points expected").
bool ReadSplineTable(lua_State* L, const char* pName, Corvel::Spline& s, int& nResult)
{
  std::vector<Corvel::Point> points;
  // A table that cannot be read is answered through LuaFailZero, but one with the wrong number of
  // points gets a text. Scripts can thus receive different kinds of value for the two failures.
  // nResult is written only on failure.
  if (const char* pError = Pelgin::LuaGetPointVector(L, 1, &points)) {
    nResult = Pelgin::LuaFailZero(L, pName, pError);
    return false;
  }
  if (points.size() != 4) {
    char text[1024];
    std::snprintf(text, sizeof text, "%s: %s", pName, "s_Lua_spline.size() == 4");
    Pelgin::LuaReportError(L, 1, text);
    lua_pushstring(L, "table with 4 points expected");
    nResult = 1;
    return false;
  }
  for (int i = 0; i < 4; ++i)
    s.p[i] = points[size_t(i)];
  return true;
}

// As ReadSplineTable, for the functions whose spline is optional: nothing at
// index 1 is an empty point list, which the four-point check refuses.
bool ReadOptionalSplineTable(lua_State* L, const char* pName, Corvel::Spline& s, int& nResult)
{
  // Anything at index 1, even a nil, goes through the full reader. The rest handles only a call
  // with no arguments at all.
  if (lua_gettop(L) >= 1)
    return ReadSplineTable(L, pName, s, nResult);
  char text[1024];
  std::snprintf(text, sizeof text, "%s: %s", pName, "s_Lua_spline.size() == 4");
  Pelgin::LuaReportError(L, 1, text);
  lua_pushstring(L, "table with 4 points expected");
  nResult = 1;
  return false;
}

// An optional integer argument; false (after the report, answer 0) when it
// is there but no integer.
bool OptionalInt(lua_State* L, const char* pName, int nIndex, int32_t& n, int& nResult)
{
  // Absent and nil are treated alike and leave n as the caller set it, so the caller's initial
  // value is the default.
  if (lua_gettop(L) < nIndex || lua_type(L, nIndex) == LUA_TNIL)
    return true;
  if (const char* pError = Pelgin::LuaGetInt(L, nIndex, &n)) {
    nResult = Pelgin::LuaFailZero(L, pName, pError);
    return false;
  }
  return true;
}

// One point without height is enough to send the whole spline down the flat path, because the
// marker for a missing height must not enter the 3D sums.
bool IsSpline3D(const Corvel::Spline& s)
{
  return s.p[0].HasZ() && s.p[1].HasZ() && s.p[2].HasZ() && s.p[3].HasZ();
}

// The table and an optional parameter t (default 0).
bool ReadSplineAndT(lua_State* L, const char* pName, Corvel::Spline& s, int32_t& t, int& nResult)
{
  t = 0;
  // The integer is checked before the table, and the second reader runs only if the first
  // succeeded. With both arguments wrong only the integer is reported, and just one failure sets
  // nResult.
  return OptionalInt(L, pName, 2, t, nResult) && ReadSplineTable(L, pName, s, nResult);
}

// As ReadSplineAndT for an optional spline, the integer's default left to the caller.
bool ReadOptionalSplineAndInt(lua_State* L, const char* pName, Corvel::Spline& s, int32_t& v, int& nResult)
{
  // Unlike ReadSplineAndT this does not set v first, so callers must initialise it.
  return OptionalInt(L, pName, 2, v, nResult) && ReadOptionalSplineTable(L, pName, s, nResult);
}

int l_BS3_GetSplinePos(lua_State* L)
{
  Corvel::Spline s;
  int32_t t = 0;
  int n = 0;
  if (!ReadSplineAndT(L, "Vistra::l_BS3_GetSplinePos", s, t, n))
    return n;
  // The choice between the 3D and the flat function depends on the points alone, not on anything
  // the script asks for.
  return Pelgin::LuaReturnPoint(L, IsSpline3D(s) ? Corvel::BS3_GetSplinePos3D(s, t) : Corvel::BS3_GetSplinePos(s, t));
}

int l_BS3_GetSplineDir(lua_State* L)
{
  Corvel::Spline s;
  int32_t t = 0;
  int n = 0;
  if (!ReadSplineAndT(L, "Vistra::l_BS3_GetSplineDir", s, t, n))
    return n;
  return Pelgin::LuaReturnPoint(L, IsSpline3D(s) ? Corvel::BS3_GetSplineDirF3D(s, t) : Corvel::BS3_GetSplineDirF(s, t));
}

int l_BS3_GetSplinePosDir(lua_State* L)
{
  Corvel::Spline s;
  int32_t t = 0;
  int n = 0;
  if (!ReadSplineAndT(L, "Vistra::l_BS3_GetSplinePosDir", s, t, n))
    return n;
  // Both values come from one evaluation and are pushed position first, which fixes the order
  // scripts receive them in.
  Corvel::Point pos, dir;
  if (IsSpline3D(s))
    Corvel::BS3_GetSplinePosDirF3D(s, t, pos, dir);
  else
    Corvel::BS3_GetSplinePosDirF(s, t, pos, dir);
  Pelgin::LuaReturnPoint(L, pos);
  Pelgin::LuaReturnPoint(L, dir);
  return 2;
}

int l_BS3_GetSplineLength(lua_State* L)
{
  const char* pName = "Vistra::l_BS3_GetSplineLength";
  Corvel::Spline s;
  // Exactly four arguments mean four separate points; any other count must be a single table. A
  // table is therefore refused if anything follows it.
  if (lua_gettop(L) == 4) {
    Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<Corvel::Point, Corvel::Point, Corvel::Point, Corvel::Point>(
        L, &s.p[0], &s.p[1], &s.p[2], &s.p[3]);
    if (r.pError)
      return Pelgin::LuaFailZero(L, pName, r.pError);
  } else {
    int n = 0;
    if (lua_gettop(L) != 1)
      return Pelgin::LuaFailZero(L, pName, Pelgin::LuaArgError("Invalid number of arguments - %d expected, got %d", 1, lua_gettop(L)));
    if (!ReadSplineTable(L, pName, s, n))
      return n;
  }
  return Pelgin::LuaPushUInt(L, uint32_t(Corvel::BS3_GetSplineLength(s)));
}

int l_BS3_BBox(lua_State* L)
{
  Corvel::Spline s;
  int n = 0;
  if (!ReadSplineTable(L, "Vistra::l_BS3_BBox", s, n))
    return n;
  return Pelgin::LuaReturnBox(L, Corvel::BS3_BBox(s));
}

// Forms by argument count: 2 and 4 (table, point [, from, to]), 5 (four
// points and a point, or a table, point, from, to and steps), 7 and 8 (four
// points, point, from, to [, steps]); any other count answers nil silently.
int l_BS3_GetSplineClosestPoint(lua_State* L)
{
  const char* pName = "Vistra::l_BS3_GetSplineClosestPoint";
  Corvel::Spline s;
  Corvel::Point p;
  // The default range is the whole spline, 0 to 4096, in 5 steps. Each form below overwrites only
  // the values it was given.
  int32_t t0 = 0, t1 = 4096, nSteps = 5;
  int nArgs = lua_gettop(L), n = 0;
  if (nArgs == 2 || nArgs == 4) {
    if (!ReadSplineTable(L, pName, s, n))
      return n;
    if (const char* pError = Pelgin::LuaGetPoint(L, 2, &p))
      return Pelgin::LuaFailNil(L, pName, pError);
    // The second read is skipped once the first fails, and both share one fixed message in place
    // of the reader's own text.
    if (nArgs == 4 && (Pelgin::LuaGetInt(L, 3, &t0) || Pelgin::LuaGetInt(L, 4, &t1)))
      return Pelgin::LuaFailNil(L, pName, "from and to expected");
  } else if (nArgs == 5 && lua_type(L, 1) == LUA_TTABLE) {
    // The table form with from, to and steps.
    if (!ReadSplineTable(L, pName, s, n))
      return n;
    // The typed reader starts at index 1, so it has to read the table again to get to the
    // arguments after it. The points went into s above, where their number was checked, and this
    // copy is dropped.
    std::vector<Corvel::Point> ignored;
    Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<std::vector<Corvel::Point>, Corvel::Point, int32_t, int32_t, int32_t>(
        L, &ignored, &p, &t0, &t1, &nSteps);
    if (r.pError)
      return Pelgin::LuaFailNil(L, pName, r.pError);
  } else if (nArgs == 5 || nArgs == 7 || nArgs == 8) {
    // Five points are required and the rest optional: with 5 arguments the whole range and 5 steps
    // stand, with 7 the range is replaced, with 8 the steps too. The table form with 5 arguments
    // was taken by the branch above, which must stay first.
    Pelgin::LuaArgsResult r =
        Pelgin::LuaReadArgsAtLeast<5, Corvel::Point, Corvel::Point, Corvel::Point, Corvel::Point, Corvel::Point, int32_t,
                                   int32_t, int32_t>(L, &s.p[0], &s.p[1], &s.p[2], &s.p[3], &p, &t0, &t1, &nSteps);
    if (r.pError)
      return Pelgin::LuaFailNil(L, pName, r.pError);
  } else {
    return Pelgin::LuaPushNil(L);
  }
  int32_t t = 0;
  Corvel::Point closest;
  Corvel::BS3_GetSplineClosestPoint(s, p, t0, t1, nSteps, t, closest);
  Pelgin::LuaReturnPoint(L, closest);
  // The second result is the parameter of the closest point, in the same 0 to 4096 scale as from
  // and to.
  Pelgin::LuaPushUInt(L, uint32_t(t));
  return 2;
}

int l_BS3_GetSplineCurvature(lua_State* L)
{
  const char* pName = "Vistra::l_BS3_GetSplineCurvature";
  Corvel::Spline s;
  // Stays 0, the start of the spline, when the script gives no t.
  int32_t t = 0;
  int n = 0;
  if (!ReadOptionalSplineAndInt(L, pName, s, t, n))
    return n;
  return Pelgin::LuaPushUInt(L, uint32_t(Corvel::BS3_GetSplineCurvature(s, t)));
}

int l_BS3_GetSplineCoefForLength(lua_State* L)
{
  const char* pName = "Vistra::l_BS3_GetSplineCoefForLength";
  Corvel::Spline s;
  int32_t nLength = 0;
  int n = 0;
  if (!ReadOptionalSplineAndInt(L, pName, s, nLength, n))
    return n;
  // Without a third argument the length is measured from the start.
  bool bFromStart = true;
  if (lua_gettop(L) >= 3) {
    // Only a real boolean is accepted, so an explicit nil or a 0 is refused instead of being
    // converted.
    if (!lua_isboolean(L, 3)) {
      char text[1024];
      std::snprintf(text, sizeof text, "%s: %s", pName, "lua_isboolean(L, 3)");
      Pelgin::LuaReportError(L, 1, text);
      lua_pushstring(L, "boolean expected");
      return 1;
    }
    bFromStart = lua_toboolean(L, 3) != 0;
  }
  return Pelgin::LuaPushUInt(L, uint32_t(Corvel::BS3_GetSplineCoefForLength(s, nLength, bFromStart)));
}

// Five arguments: four points and t; otherwise a table and t. Answers the
// direction and the two spline points it was taken between.
int l_BS3_GetSplineDirection(lua_State* L)
{
  const char* pName = "Vistra::l_BS3_GetSplineDirection";
  Corvel::Spline s;
  int32_t t = 0;
  if (lua_gettop(L) == 5) {
    Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<Corvel::Point, Corvel::Point, Corvel::Point, Corvel::Point, int32_t>(
        L, &s.p[0], &s.p[1], &s.p[2], &s.p[3], &t);
    if (r.pError)
      return Pelgin::LuaFailZero(L, pName, r.pError);
  } else {
    std::vector<Corvel::Point> points;
    // This reads t and checks that the first argument is a list of points, but not how many there
    // are. ReadSplineTable below reads the table again to enforce four and to fill s.
    Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<std::vector<Corvel::Point>, int32_t>(L, &points, &t);
    if (r.pError)
      return Pelgin::LuaFailZero(L, pName, r.pError);
    int n = 0;
    if (!ReadSplineTable(L, pName, s, n))
      return n;
  }
  Corvel::Point a, b;
  // Fills a and b as well, so it must run before the three pushes.
  Corvel::Point dir = Corvel::BS3_GetSplineDir(s, t, &a, &b);
  Pelgin::LuaReturnPoint(L, dir);
  Pelgin::LuaReturnPoint(L, a);
  Pelgin::LuaReturnPoint(L, b);
  return 3;
}

// A missing, unreadable or zero direction counts as none and raises no error. Zero in x and y has
// to be refused because such a vector cannot be stretched to a length; height plays no part.
bool OptionalDirection(lua_State* L, int nIndex, Corvel::Point& dir)
{
  if (lua_gettop(L) < nIndex || Pelgin::LuaGetPoint(L, nIndex, &dir))
    return false;
  return dir.x != 0 || dir.y != 0;
}

// Integer halves, rounded toward zero: 0 and 5 give 2. The result carries no height.
Corvel::Point HalfWay(const Corvel::Point& a, const Corvel::Point& b) { return Corvel::Point((a.x + b.x) / 2, (a.y + b.y) / 2); }

// Arguments are position, direction, position, direction. A bad position raises a Lua error
// through luaL_argerror, which does not return, where the other functions here answer a value.
int l_BS3_CreateSmoothSpline(lua_State* L)
{
  Corvel::Point pos1, pos2, dir1, dir2;
  if (Pelgin::LuaGetPoint(L, 1, &pos1))
    return luaL_argerror(L, 1, "'point' expected");
  if (Pelgin::LuaGetPoint(L, 3, &pos2))
    return luaL_argerror(L, 3, "'point' expected");
  bool bDir1 = OptionalDirection(L, 2, dir1), bDir2 = OptionalDirection(L, 4, dir2);
  // Heights are dropped. With no usable direction both inner points stay at the middle, which
  // makes the spline straight.
  Corvel::Point c0(pos1.x, pos1.y), c3(pos2.x, pos2.y), c1 = HalfWay(c0, c3), c2 = c1;
  if (bDir1 || bDir2) {
    Corvel::Point d(c3.x - c0.x, c3.y - c0.y);
    // Inner points lie half the distance between the ends away from their end, but at least 10, so
    // that ends on the same spot still get a direction. The squares are taken in double because
    // they could overflow an integer.
    int32_t nLen = std::max(int32_t(std::sqrt(double(d.x) * d.x + double(d.y) * d.y)) / 2, 10);
    auto scaled = [nLen](const Corvel::Point& base, Corvel::Point v) {
      v = Corvel::Point(v.x, v.y);
      v.SetLength2D(nLen);
      return Corvel::Point(base.x + v.x, base.y + v.y);
    };
    // For ends 0, 0 and 1000, 0 with only dir1 = 0, 1 the length is 500, so c1 becomes 0, 500 and
    // c2 below becomes 500, 250, halfway from c1 to c3.
    if (bDir1)
      c1 = scaled(c0, dir1);
    // The direction is added to the end point, so dir2 has to point from the second end back along
    // the curve, not onward past it.
    if (bDir2)
      c2 = scaled(c3, dir2);
    // Filled in only after the given directions are applied, since a missing inner point is set
    // halfway between its own end and the other inner point, which must be final by then.
    if (!bDir1)
      c1 = HalfWay(c0, c2);
    if (!bDir2)
      c2 = HalfWay(c1, c3);
  }
  const Corvel::Point points[4] = {c0, c1, c2, c3};
  return Pelgin::LuaPushPointArray(L, points, 4);
}

// The script names of the functions above; a function left out of this table is not reachable from
// scripts.
const luaL_Reg kSplineFunctions[] = {
    {"BS3_GetSplinePos", l_BS3_GetSplinePos},
    {"BS3_GetSplineDir", l_BS3_GetSplineDir},
    {"BS3_GetSplinePosDir", l_BS3_GetSplinePosDir},
    {"BS3_GetSplineLength", l_BS3_GetSplineLength},
    {"BS3_BBox", l_BS3_BBox},
    {"BS3_GetSplineClosestPoint", l_BS3_GetSplineClosestPoint},
    {"BS3_CreateSmoothSpline", l_BS3_CreateSmoothSpline},
    {"BS3_GetSplineCurvature", l_BS3_GetSplineCurvature},
    {"BS3_GetSplineCoefForLength", l_BS3_GetSplineCoefForLength},
    {"BS3_GetSplineDirection", l_BS3_GetSplineDirection},
};

} // namespace

// Stores each entry as a global of the given Lua state and leaves its stack as it was.
void RegisterSplineFunctions(lua_State* L)
{
  for (const luaL_Reg& fn : kSplineFunctions)
    lua_register(L, fn.name, fn.func);
}

} // namespace Vistra
