// Script functions over pass lines, move checks, slides and passable points.
#include "Pelgin/collide/colPassLua.h"

#include <algorithm>

#include "lua.hpp"
#include "Corvel/core/crMath.h"
#include "Pelgin/collide/colNearestPassable.h"
#include "Pelgin/collide/colPairedSteps.h"
#include "Pelgin/collide/colPassLines.h"
#include "Pelgin/collide/colPassLuaInternal.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

// Gives scripts access to the move checks, slides, passable point searches and pass lines. A
// script function picks its argument reader by the number of arguments, then passes the reader's
// error through the checks of the circle lists and the world, where the first error wins and skips
// the later checks. With no error left the terrain pointer is set and the query runs on it;
// otherwise the error is reported and the script gets false or nil.
const char kNoWorld[] = "no world is loaded";

const Terrain* WorldTerrain()
{
  // A terrain that exists but is not yet initialised counts as no world, so callers have one null
  // test to make.
  const Terrain* pTerrain = GetTerrain();
  return pTerrain && pTerrain->IsInitialised() ? pTerrain : nullptr;
}

int ReportFalse(lua_State* L, const char* pName, const char* pError)
{
  LuaReportFuncError(L, pName, pError);
  return LuaPushBool(L, false);
}

int ReportNil(lua_State* L, const char* pName, const char* pError)
{
  LuaReportFuncError(L, pName, pError);
  return LuaPushNil(L);
}

const char* CircleLists::Check(bool bVectors) const
{
  // Guards the indexing by centre that follows. Longer lists pass, since the centre count decides
  // how many entries are used and the surplus is ignored.
  if (radii.size() < centres.size())
    return "the radius list is shorter than the centre list";
  if (bVectors && vectors.size() < centres.size())
    return "the vector list is shorter than the centre list";
  return nullptr;
}

ObstacleCircles CircleLists::View(bool bVectors) const
{
  // The view points into these vectors, so the lists must outlive it and must not grow while it is
  // in use. Without vectors the third pointer is null.
  return {centres.data(), radii.data(), bVectors ? vectors.data() : nullptr, int32_t(centres.size())};
}

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using std::vector;

// The world's terrain when the reader succeeded: the error otherwise.
const char* NeedWorld(const char* pError, const Terrain*& pTerrain)
{
  pTerrain = pError ? nullptr : WorldTerrain();
  // Reads as (pError || pTerrain) ? pError : kNoWorld. With a terrain found pError is null here,
  // so null means success; an earlier error is handed on unchanged.
  return pError || pTerrain ? pError : kNoWorld;
}

// The circles a slide has to care about: those within reach of the move,
// circles on one centre merged into the first (larger radius, shorter vector).
void ReduceSlideCircles(const Point& pos, const Point& move, const CircleLists& in, CircleLists& out)
{
  // Needs one vector per centre in the input, which PrepareCircles ensures by its check or by
  // filling in zero vectors.
  const int64_t nReach = move.Len2D();
  for (size_t i = 0; i < in.centres.size(); ++i) {
    // A circle that the move could at most touch is dropped: with a move of 1000 and a radius of
    // 200, a centre 1200 away goes and one 1199 away stays. The sum is 64-bit, so large radii
    // cannot overflow it.
    const Point& c = in.centres[i];
    if (pos.Dist2D(c) >= nReach + in.radii[i])
      continue;
    // Centres are matched in 2D, so circles that differ just in height are merged as well.
    auto same = std::find_if(out.centres.begin(), out.centres.end(), [&](const Point& o) { return o.Equal2D(c); });
    if (same == out.centres.end()) {
      out.centres.push_back(c);
      out.radii.push_back(in.radii[i]);
      out.vectors.push_back(in.vectors[i]);
      continue;
    }
    // The three output lists grow together, so the centre's index also finds its radius and
    // vector. Radius 100 with a vector of length 50, merged with radius 80 and length 20, gives
    // radius 100 and the vector of length 20, whichever came first.
    size_t j = size_t(same - out.centres.begin());
    out.radii[j] = std::max(out.radii[j], in.radii[i]);
    if (in.vectors[i].Len() < out.vectors[j].Len())
      out.vectors[j] = in.vectors[i];
  }
}

// After the reader: the lists checked against each other and the world
// found; lists without vectors get zero ones. Returns the error, if any.
const char* PrepareCircles(const char* pError, CircleLists& c, bool bVectors, const Terrain*& pTerrain)
{
  // The lists are compared only after a successful read, so a reader's error is not replaced by
  // one about list lengths.
  if (!pError)
    pError = c.Check(bVectors);
  if ((pError = NeedWorld(pError, pTerrain)))
    return pError;
  // Lets the slide functions ask for a view with vectors whether or not the script passed them.
  if (!bVectors)
    c.vectors.assign(c.centres.size(), Point(0, 0, InvalidZ));
  return nullptr;
}

} // namespace

int l_CollideCheckPassability(lua_State* L)
{
  const char* pName = "Pelgin::l_CollideCheckPassability";
  Point pos, dest;
  CircleLists c;
  const char* pError =
      lua_gettop(L) == 2
          ? LuaReadArgs<Point, Point>(L, &pos, &dest).pError
          : LuaReadArgs<Point, Point, vector<Point>, vector<int>>(L, &pos, &dest, &c.centres, &c.radii).pError;
  const Terrain* pTerrain = nullptr;
  if ((pError = PrepareCircles(pError, c, false, pTerrain)))
    return ReportFalse(L, pName, pError);
  ObstacleCircles circles = c.View(false);
  // The value at the start is the bar for the move: it passes when CheckMove returns no less than
  // that, so a start already within circles does not fail by itself.
  int32_t nStart = CirclePenetration(pos, circles);
  return LuaPushBool(L, CheckMove(*pTerrain, pos, dest, circles, nullptr, nStart, nullptr) >= nStart);
}

int l_CollideCheckPoints(lua_State* L)
{
  const char* pName = "Pelgin::l_CollideCheckPoints";
  vector<Point> points;
  CircleLists c;
  const char* pError =
      lua_gettop(L) == 1
          ? LuaReadArgs<vector<Point>>(L, &points).pError
          : LuaReadArgs<vector<Point>, vector<Point>, vector<int>>(L, &points, &c.centres, &c.radii).pError;
  const Terrain* pTerrain = nullptr;
  if ((pError = PrepareCircles(pError, c, false, pTerrain)))
    return ReportFalse(L, pName, pError);
  ObstacleCircles circles = c.View(false);
  int32_t nReached = -1;
  // Fewer than two points leave no leg to test, and the script gets true and -1.
  if (points.size() >= 2) {
    int32_t nClearance = CirclePenetration(points[0], circles);
    for (size_t i = 1; i < points.size() && nReached < 0; ++i) {
      int32_t r = CheckMove(*pTerrain, points[i - 1], points[i], circles, nullptr, nClearance, nullptr);
      // With three points and the second leg blocked, i is 2, which in Lua's counting from 1 is
      // the second point, where that leg began. Setting it also ends the loop.
      if (r < nClearance)
        nReached = int32_t(i); // the script's index of the last point reached
      // Carries the result over as the bar for the next leg, so the legs are checked as one
      // continuous path.
      nClearance = r;
    }
  }
  LuaPushBool(L, nReached < 0);
  // Two values go back, the verdict and the index; the 1 stands for the boolean already pushed.
  return 1 + LuaPushInt(L, nReached);
}

int l_SlidePassability(lua_State* L)
{
  const char* pName = "Pelgin::l_SlidePassability";
  Point pos, move;
  // Stays in force when the script passes just the position and the move.
  int32_t nMaxAngle = 5400;
  CircleLists c;
  const int nArgs = lua_gettop(L);
  const char* pError =
      nArgs == 2   ? LuaReadArgs<Point, Point>(L, &pos, &move).pError
      : nArgs == 3 ? LuaReadArgs<Point, Point, int>(L, &pos, &move, &nMaxAngle).pError
      : nArgs == 5 ? LuaReadArgs<Point, Point, int, vector<Point>, vector<int>>(L, &pos, &move, &nMaxAngle,
                                                                                  &c.centres, &c.radii)
                         .pError
                   : LuaReadArgs<Point, Point, int, vector<Point>, vector<int>, vector<Point>>(
                         L, &pos, &move, &nMaxAngle, &c.centres, &c.radii, &c.vectors)
                         .pError;
  const Terrain* pTerrain = nullptr;
  if ((pError = PrepareCircles(pError, c, nArgs == 6, pTerrain)))
    return ReportNil(L, pName, pError);
  // The reduced lists are a local that lives through the call, as the view handed to Slide points
  // into them.
  CircleLists reduced;
  ReduceSlideCircles(pos, move, c, reduced);
  return LuaReturnPoint(L, Slide(*pTerrain, pos, move, nMaxAngle, reduced.View(true)));
}

int l_FindPassable(lua_State* L)
{
  const char* pName = "Pelgin::l_FindPassable";
  Point pos;
  int32_t nMaxDist = -1;
  const char* pError = lua_gettop(L) == 2 ? LuaReadArgs<Point, int>(L, &pos, &nMaxDist).pError
                                          : LuaReadArgs<Point>(L, &pos).pError;
  const Terrain* pTerrain = nullptr;
  if ((pError = NeedWorld(pError, pTerrain)))
    return ReportNil(L, pName, pError);
  // A start off the map gives false, whereas bad arguments or a missing world give nil.
  if (!pTerrain->IsInBounds(pos))
    return ReportFalse(L, pName, "terrain->IsInBounds(pt_start)");
  // A point that is already passable under the mask of profile 0 comes back unchanged, without a
  // search.
  if (pTerrain->IsPassable(pos, GetProfilePassMask(0)))
    return LuaReturnPoint(L, pos);
  Point found = FindNearestPassable(*pTerrain, pos, nMaxDist);
  // A negative x means nothing was found; returning 0 then hands the script no value, which reads
  // as nil in an assignment.
  return found.x >= 0 ? LuaReturnPoint(L, found) : 0;
}

int l_FindSlidePosAtDestRadius(lua_State* L)
{
  const char* pName = "Pelgin::l_FindSlidePosAtDestRadius";
  Point pos, dest;
  int32_t nRadius = 0, nMaxAngle = 0;
  CircleLists c;
  const int nArgs = lua_gettop(L);
  const char* pError =
      nArgs == 4   ? LuaReadArgs<Point, Point, int, int>(L, &pos, &dest, &nRadius, &nMaxAngle).pError
      : nArgs == 6 ? LuaReadArgs<Point, Point, int, int, vector<Point>, vector<int>>(L, &pos, &dest, &nRadius,
                                                                                       &nMaxAngle, &c.centres, &c.radii)
                         .pError
                   : LuaReadArgs<Point, Point, int, int, vector<Point>, vector<int>, vector<Point>>(
                         L, &pos, &dest, &nRadius, &nMaxAngle, &c.centres, &c.radii, &c.vectors)
                         .pError;
  const Terrain* pTerrain = nullptr;
  if ((pError = PrepareCircles(pError, c, nArgs == 7, pTerrain)))
    return ReportNil(L, pName, pError);
  // All circles go in as given here, without the reduction that l_SlidePassability makes.
  Point found = SlideOnDestRadius(*pTerrain, pos, dest, nRadius, nMaxAngle, c.View(true));
  return found.x >= 0 ? LuaReturnPoint(L, found) : 0;
}

int l_CollideGetPassLines(lua_State* L)
{
  const char* pName = "Pelgin::l_CollideGetPassLines";
  Point pos;
  int32_t nUnused = 75;
  // The second argument is accepted and read but has no effect on the lines.
  const char* pError = lua_gettop(L) == 1 ? LuaReadArgs<Point>(L, &pos).pError
                                          : LuaReadArgs<Point, int>(L, &pos, &nUnused).pError;
  const Terrain* pTerrain = nullptr;
  if ((pError = NeedWorld(pError, pTerrain)))
    return ReportNil(L, pName, pError);
  PassLineList lines;
  GetPassLines(*pTerrain, pos, lines);
  // The script gets a flat array in which points 1 and 2 form the first line, 3 and 4 the second.
  // It is empty when a side of the pass map is under three cells.
  return LuaPushPointArray(L, lines.points, lines.nCount);
}

void RegisterPassabilityCollisionLua(lua_State* L)
{
  // The script constants are the bits CheckPairedSteps tests as 1 << phase, so 1, 2 and 4 select
  // phases 0, 1 and 2 and may be added together.
  LuaSetConst(L, "const", "CheckPreAction", int32_t(kCheckPreAction));
  LuaSetConst(L, "const", "CheckAction", int32_t(kCheckAction));
  LuaSetConst(L, "const", "CheckPostAction", int32_t(kCheckPostAction));
  lua_register(L, "CollideCheckPassability", &l_CollideCheckPassability);
  lua_register(L, "CollideCheckPoints", &l_CollideCheckPoints);
  lua_register(L, "CollideCheckPointsPaired", &l_CollideCheckPointsPaired);
  lua_register(L, "SlidePassability", &l_SlidePassability);
  lua_register(L, "FindPassable", &l_FindPassable);
  lua_register(L, "FindSlidePosAtDestRadius", &l_FindSlidePosAtDestRadius);
  lua_register(L, "CollideGetPassLines", &l_CollideGetPassLines);
  lua_register(L, "FindGroundOrientedPos", &l_FindGroundOrientedPos);
  lua_register(L, "SlideToPassableGround", &l_SlideToPassableGround);
  lua_register(L, "GetSpotsWeightPos", &l_GetSpotsWeightPos);
}

} // namespace Pelgin
