// Script functions over object collision, unit sweeps and pass-grid moves.
#include "Pelgin/collide/colCollideLua.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lua.hpp"
#include "Corvel/core/crMath.h"
#include "Pelgin/collide/colMapVisitors.h"
#include "Pelgin/collide/colObjectCollide.h"
#include "Pelgin/collide/colSweep.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::StrID;
using std::vector;

// This size is also how GetContainer tells a container from other full userdata.
constexpr size_t kContainerSize = 3 * sizeof(float);
constexpr int32_t kTenthsPerUnit = 10; // the obstacle lists' unit

// Reports the error and lets push choose what the script receives; push's return value is the
// count of results.
int Fail(lua_State* L, const char* pName, const char* pError, int (*push)(lua_State*))
{
  LuaReportFuncError(L, pName, pError);
  return push(L);
}
int PushFalse(lua_State* L) { return LuaPushBool(L, false); }
int PushZeroPoint(lua_State* L) { return LuaReturnPoint(L, Point(0, 0, 0)); }

// The sweeps work in the plane, so heights are dropped here.
Vec2F Flat(const Point& p) { return {float(p.x), float(p.y)}; }
int32_t Trunc(float f) { return Corvel::TruncToInt32(f); }
float Length(const Vec2F& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The three floats of a real position container at the index, or null: a
// full userdata of 12 bytes without metatable (points have one), or a
// light userdata.
float* GetContainer(lua_State* L, int i)
{
  // A light userdata carries no size to test, so it must point at three floats.
  if (lua_islightuserdata(L, i))
    return static_cast<float*>(lua_touserdata(L, i));
  if (lua_type(L, i) != LUA_TUSERDATA || lua_objlen(L, i) != kContainerSize)
    return nullptr;
  // lua_getmetatable pushes something just when there is a metatable, so the pop belongs inside
  // this branch.
  if (lua_getmetatable(L, i)) {
    lua_pop(L, 1);
    return nullptr;
  }
  return static_cast<float*>(lua_touserdata(L, i));
}

// Leaves the new userdata on the stack as the Lua value. The pointer is good for as long as Lua
// still holds that value.
float* NewContainer(lua_State* L)
{
  auto* p = static_cast<float*>(lua_newuserdata(L, kContainerSize));
  p[0] = p[1] = p[2] = 0.0f;
  return p;
}

// The unit flag (boolean) or class (string) form of argument nIndex.
struct UnitArgs
{
  Point from, move;
  int32_t nRadius = 0, nScale = 1;
  bool bUnitFlag = false, bSlide = false;
  StrID unitClass;
};

// Moves a circle from a start point and stops it at the first obstacle. The obstacles are
// gathered, brought to the caller's units and swept; with the slide flag the rest of the move
// follows the obstacle. The exact end goes to the container (argument 7), and the script gets the
// truncated end point plus, after a contact with an owned obstacle, a flag and the object.
int l_Collide(lua_State* L)
{
  const char* pName = "Pelgin::l_Collide";
  UnitArgs a;
  a.unitClass = StrID("");
  const char* pError = LuaReadArgsAtLeast<0, Point, int32_t, Point, int32_t, bool, bool>(
                           L, &a.from, &a.nRadius, &a.move, &a.nScale, &a.bUnitFlag, &a.bSlide)
                           .pError;
  // The fifth argument may be a boolean or a class name. When the boolean reading fails, the
  // arguments are cleared, since some may already have been filled in, and read again with a
  // class.
  if (pError) {
    a = UnitArgs();
    a.unitClass = StrID("");
    pError = LuaReadArgsAtLeast<0, Point, int32_t, Point, int32_t, StrID, bool>(L, &a.from, &a.nRadius, &a.move,
                                                                              &a.nScale, &a.unitClass, &a.bSlide)
                 .pError;
  }
  // The reading above accepts any number of arguments, so the three needed ones are counted here.
  if (!pError && lua_gettop(L) < 3)
    pError = "a start point, a radius and a move are needed";
  // The scale becomes a factor on the obstacle lists below, and 0 would shrink them to nothing.
  if (!pError && a.nScale < 1)
    pError = "the scale must be above 0";
  if (pError)
    return Fail(L, pName, pError, PushZeroPoint);

  // Stands in when the script passes no container. It holds the start point, so the comparison
  // below finds no distance and the later writes need no null test.
  float local[3] = {float(a.from.x), float(a.from.y), 0.0f};
  float* pContainer = GetContainer(L, 7);
  if (!pContainer)
    pContainer = local;
  const bool bFilter = lua_gettop(L) >= 8 && lua_type(L, 8) == LUA_TFUNCTION;
  // Drops whatever follows the filter, so that it is on top of the stack while the obstacles are
  // gathered and the single pop afterwards removes it.
  if (bFilter)
    lua_settop(L, 8);

  vector<ObstacleTriangle> triangles;
  vector<ObstacleCircle> circles;
  GatherCollideObstacles(a.nScale, a.from, a.move, a.nRadius, triangles, circles, a.bUnitFlag, L, bFilter,
                         a.unitClass);
  if (bFilter)
    lua_pop(L, 1);
  // The lists are in tenths of world units; the caller's units are world
  // units times the scale, so any scale but 10 meets the same walls only
  // once the lists are in its units.
  if (a.nScale != kTenthsPerUnit)
    ScaleObstacles(triangles, circles, float(a.nScale) / float(kTenthsPerUnit));

  Vec2F A = Flat(a.from);
  // The container carries the fractions that the returned whole-number points lose, so small moves
  // add up over several calls. For a start of (100, 200) and a container of (100.6, 200.3) at
  // scale 1 the distance is about 0.7, below 3, and the sweep starts from the container. A
  // container farther off belongs to another place and is ignored.
  const Vec2F kept{pContainer[0], pContainer[1]};
  if (Length({kept.x - A.x, kept.y - A.y}) < 3.0f * float(a.nScale))
    A = kept;
  const Vec2F M = Flat(a.move);
  Vec2F B{A.x + M.x, A.y + M.y};
  // The sweep overwrites B with the place it reached, so the wanted end is kept for the second
  // attempt below.
  const Vec2F dest0 = B;
  const float fRadius = float(a.nRadius), fSwept = float(a.nRadius) * float(a.nScale);
  ShrinkOverlappingCircles(circles, A, fRadius);

  Vec2F T;
  int32_t nTriangle = -1, nCircle = -1;
  const bool bContact = SweepCircleAgainstObstacles(A, fSwept, B, T, nTriangle, nCircle, triangles, circles);
  // An index of -1 means no contact of that kind; a circle is asked before a triangle.
  GameObject* pOwner = nCircle >= 0     ? circles[size_t(nCircle)].pObject
                       : nTriangle >= 0 ? triangles[size_t(nTriangle)].pObject
                                        : nullptr;
  bool bSlid = false;
  if (bContact && a.bSlide) {
    const float L2 = Length(M), Dc = Length({B.x - A.x, B.y - A.y}), fT = Length(T);
    // Both lengths divide in the cosine below, so a zero move or a zero contact direction skips
    // the slide.
    if (L2 > 0.0f && fT > 0.0f) {
      const double c = double(T.x * M.x + T.y * M.y) / (double(fT) * L2);
      // Four times the value under the root in the next step; a negative one has no real root, and
      // the slide is left out.
      const double q = 4.0 * c * c * Dc * Dc - 4.0 * (double(Dc) * Dc - double(L2) * L2);
      if (q >= 0.0) {
        // Solves the triangle made of the way already gone (Dc), the slide (s) and the full move
        // (L2). When T is square to the move, c is 0, and Dc = 6 with L2 = 10 gives s = 8, which
        // puts the end of the slide 10 units from the start.
        const double s = std::sqrt(c * c * Dc * Dc - double(Dc) * Dc + double(L2) * L2) - c * Dc;
        if (c < 0.0)
          T = {-T.x, -T.y};
        const Vec2F N = Corvel::Vec2Normalize(T);
        Vec2F Q{float(B.x + s * N.x), float(B.y + s * N.y)}, T2;
        int32_t nT2 = -1, nC2 = -1;
        // The slide is swept as well and may stop short at another obstacle. Its contact goes into
        // separate indices, so the first one stays the reported one.
        SweepCircleAgainstObstacles(B, fSwept, Q, T2, nT2, nC2, triangles, circles);
        B = Q;
        bSlid = true;
      }
    }
  }
  // Without a slide the end must also be clear of the triangles; if it is not, the move is swept
  // again from the start towards the original end, with the unscaled radius.
  if (!bSlid && !IsCircleClearOfTriangles(B, fRadius, triangles)) {
    B = dest0;
    SweepCircleAgainstObstacles(A, fRadius, B, T, nTriangle, nCircle, triangles, circles);
  }
  pContainer[0] = B.x;
  pContainer[1] = B.y;
  pContainer[2] = 0.0f;
  // The point is truncated towards zero and carries no height; the container above keeps the
  // fractions.
  LuaReturnPoint(L, Point(Trunc(B.x), Trunc(B.y), InvalidZ));
  if (!pOwner)
    return 1;
  // True when nCircle holds no circle.
  LuaPushBool(L, nCircle == -1);
  LuaPushGameObject(L, pOwner);
  return 3;
}

// The 75-unit pass cell of a point; a missing height stays missing.
Point PassCell(const Point& p) { return Point(p.x / 75, p.y / 75, p.HasZ() ? p.z / 75 : InvalidZ); }

// A set bit means the cell can be walked on. A missing pass map and a cell outside it both read as
// blocked, so callers need no bounds test.
bool LandBit(const Terrain& t, int32_t x, int32_t y)
{
  if (!t.m_pLandPassMap || x < 0 || y < 0 || x >= t.m_nPassMapWidth || y >= t.m_nPassMapHeight)
    return false;
  return t.m_pLandPassMap->GetBit(uint32_t(x), uint32_t(y));
}

// Walks a straight move over the pass grid in steps of about one cell and returns the last point
// reached before a blocked cell, or the destination.
int l_CollidePF(lua_State* L)
{
  Point from(0, 0, InvalidZ), move(0, 0, InvalidZ);
  LuaGetPoint(L, 1, &from);
  LuaGetPoint(L, 2, &move);
  const Point dest = from + move;
  // A move that stays within one cell is granted without a look at the pass map.
  if (PassCell(from) == PassCell(dest))
    return LuaReturnPoint(L, dest);
  const Terrain* pTerrain = GetTerrain();
  // A move without a horizontal part goes nowhere on the grid.
  if (move.x == 0 && move.y == 0)
    return LuaReturnPoint(L, from);
  if (!pTerrain || !pTerrain->IsInitialised())
    return LuaReturnPoint(L, dest);
  const Terrain& t = *pTerrain;
  const int64_t nLen = move.Len2D();
  const int64_t ax = std::abs(int64_t(move.x)), ay = std::abs(int64_t(move.y));
  // How far the shorter axis moves while the longer one crosses a 75-unit cell; the step is the
  // length of that slanted line. A move of (300, 400) gives 56 and a step of 93, so its 500 units
  // are sampled at 93, 186 and so on up to 465.
  const int64_t m = ax > ay ? ay * 75 / ax : ax * 75 / ay;
  const int64_t nStep = std::max<int64_t>(1, Corvel::ISqrt(uint32_t(m * m + 5625)));
  // The point s units along the move. The products are taken in 64 bits because coordinate times
  // length can exceed 32, and the height follows just when both points have one.
  auto along = [&](int64_t s) {
    return Point(int32_t(from.x + int64_t(move.x) * s / nLen), int32_t(from.y + int64_t(move.y) * s / nLen),
                 from.HasZ() && move.HasZ() ? int32_t(from.z + int64_t(move.z) * s / nLen) : InvalidZ);
  };
  Point prev = PassCell(from);
  for (int64_t s = nStep; s <= nLen; s += nStep) {
    const Point c = PassCell(along(s));
    bool bBlocked = !LandBit(t, c.x, c.y);
    // A step that changes column and row at once passes a corner. It is blocked when both cells
    // beside the corner are closed; one open side is enough to pass.
    if (!bBlocked && c.x != prev.x && c.y != prev.y)
      bBlocked = !LandBit(t, c.x + (c.x - prev.x), c.y) && !LandBit(t, c.x, c.y + (c.y - prev.y));
    // Goes back to the previous sample; when the first step is blocked, that is the start.
    if (bBlocked)
      return LuaReturnPoint(L, along(s - nStep));
    prev = c;
  }
  // The samples seldom fall exactly on the destination, so its cell is tested by itself. If it is
  // closed, the result is the start and not the last sample.
  const Point d = PassCell(dest);
  return LuaReturnPoint(L, LandBit(t, d.x, d.y) ? dest : from);
}

// Sweeps a circle against a given list of units and returns the possible displacement, not a
// position.
int l_CollideUnits(lua_State* L)
{
  const char* pName = "Pelgin::l_CollideUnits";
  vector<GameObject*> objects;
  Point from, move;
  int32_t nRadius = 0;
  bool bSlide = false;
  if (const char* pError =
          LuaReadArgs<vector<GameObject*>, Point, int32_t, Point, bool>(L, &objects, &from, &nRadius, &move, &bSlide)
              .pError)
    return Fail(L, pName, pError, LuaPushNil);
  vector<ObstacleCircle> circles;
  for (GameObject* pObject : objects) {
    // An object that cannot collide ends the query without a result.
    if (!pObject || !(pObject->GetEnumFlags() & efCollision) || !pObject->GetEntity())
      return 0;
    const Point v = pObject->GetVisualTransform(pObject->GetTime(), false);
    // An object exactly at the start is left out, as the moving unit itself would be.
    if (v == from)
      continue;
    const int64_t nCh = pObject->GetLuaInt("collision_height");
    const int64_t dz = int64_t(from.z) - v.z;
    // A unit counts as an obstacle when the start is within 25 units of its base or of its top.
    // For a collision height of 180, a start 190 above the base counts (10 from the top), while
    // one 90 above does not.
    if (std::abs(dz) < 25 || std::abs(dz - nCh) < 25)
      circles.push_back(MakeUnitObstacleCircle(pObject));
  }
  const Vec2F A = Flat(from), M = Flat(move);
  ShrinkOverlappingCircles(circles, A, float(nRadius));
  Vec2F B{A.x + M.x, A.y + M.y}, T;
  int32_t nCircle = -1;
  const bool bContact = SweepCircleAgainstCircles(A, float(nRadius), B, T, nCircle, circles);
  if (bContact && bSlide) {
    // The slide gets the length that the contact cut off: a move of 100 stopped after 60 slides up
    // to 40 along T.
    const float fL = float(move.Len()), Dc = Length({B.x - A.x, B.y - A.y});
    // The contact direction may point either way along the obstacle; turning it to agree with the
    // move keeps the slide going forwards.
    if (T.x * M.x + T.y * M.y < 0.0f)
      T = {-T.x, -T.y};
    const Vec2F N = Corvel::Vec2Normalize(T);
    // The slide's target is rounded to the nearest whole unit before the second sweep, which may
    // still shorten it.
    Vec2F Q{std::floor(B.x + (fL - Dc) * N.x + 0.5f), std::floor(B.y + (fL - Dc) * N.y + 0.5f)};
    SweepCircleAgainstCircles(B, float(nRadius), Q, T, nCircle, circles);
    return LuaReturnPoint(L, Point(Trunc(Q.x - A.x), Trunc(Q.y - A.y), InvalidZ));
  }
  return LuaReturnPoint(L, Point(Trunc(B.x - A.x), Trunc(B.y - A.y), InvalidZ));
}

int PushNormalAndObjects(lua_State* L, const Point& normal, const vector<GameObject*>& objects)
{
  // No contact returns no values at all, not nil or false.
  if (objects.empty())
    return 0;
  LuaReturnPoint(L, normal);
  LuaPushObjList(L, objects);
  return 2;
}

int CollideSpheroidWith(lua_State* L, const Point& centre, int32_t r, int32_t h, const Point& direction)
{
  vector<GameObject*> objects;
  Point normal(0, 0, InvalidZ);
  CollideSphereWithObjects(centre, r, h, direction, objects, normal, false);
  return PushNormalAndObjects(L, normal, objects);
}

int l_CollideSpheroid(lua_State* L)
{
  Point centre, direction;
  int32_t r = 0, h = 0;
  if (const char* pError = LuaReadArgs<Point, int32_t, int32_t, Point>(L, &centre, &r, &h, &direction).pError)
    return Fail(L, "Pelgin::l_CollideSpheroid", pError, PushFalse);
  return CollideSpheroidWith(L, centre, r, h, direction);
}

int l_CollideSphere(lua_State* L)
{
  Point centre, direction;
  int32_t r = 0;
  if (const char* pError = LuaReadArgs<Point, int32_t, Point>(L, &centre, &r, &direction).pError)
    return Fail(L, "Pelgin::l_CollideSphere", pError, PushFalse);
  return CollideSpheroidWith(L, centre, r, r, direction);
}

// Shared by the four segment functions, which differ in mode. The points are start and end pairs;
// an odd number of them, or fewer than two, returns nothing and reports no error.
int CollideSegmentsHelper(lua_State* L, int32_t nMode)
{
  vector<Point> points;
  if (const char* pError = LuaReadArgs<vector<Point>>(L, &points).pError)
    return Fail(L, "Pelgin::LuaCollideSegmentsHelper", pError, PushFalse);
  if (points.size() < 2 || points.size() % 2 != 0)
    return 0;
  int32_t nCount = 0;
  vector<Point> results;
  bool bHit = CollideSegments(points, nMode, nCount, results);
  LuaPushBool(L, bHit);
  LuaPushPointVector(L, results);
  // The any mode returns two values; the others add the count as a third.
  if (nMode == csmAny)
    return 2;
  LuaPushInt(L, nCount);
  return 3;
}

int l_CollideSegmentsAny(lua_State* L) { return CollideSegmentsHelper(L, csmAny); }
int l_CollideSegmentsAll(lua_State* L) { return CollideSegmentsHelper(L, csmAll); }
int l_CollideSegmentsNearest(lua_State* L) { return CollideSegmentsHelper(L, csmNearest); }
int l_CollideSegmentsCamera(lua_State* L) { return CollideSegmentsHelper(L, csmCamera); }

int SpheroidAndObject(lua_State* L, GameObject* pObject, const Point& centre, int32_t r, int32_t h,
                      const Point& direction)
{
  vector<GameObject*> objects;
  EnumCollectCollisionNorm visitor(centre, r, h, direction, 0, objects);
  // The visitor is run directly on the one object, without a search of the map; a list left empty
  // afterwards means no contact.
  visitor.Visit(pObject);
  if (objects.empty())
    return 0;
  return LuaReturnPoint(L, visitor.GetResult());
}

int l_CollideSphereAndObject(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point centre, direction;
  int32_t r = 0;
  const char* pError = LuaReadArgs<GameObject*, Point, int32_t, Point>(L, &pObject, &centre, &r, &direction).pError;
  // Reading can succeed and still leave the object null, so that case gets an error text of its
  // own.
  if (!pError && !pObject)
    pError = "no object given";
  if (pError)
    return Fail(L, "Pelgin::l_CollideSphereAndObject", pError, PushFalse);
  return SpheroidAndObject(L, pObject, centre, r, r, direction);
}

int l_CollideSpheroidAndObject(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point centre, direction;
  int32_t r = 0, h = 0;
  const char* pError =
      LuaReadArgs<GameObject*, Point, int32_t, int32_t, Point>(L, &pObject, &centre, &r, &h, &direction).pError;
  if (!pError && !pObject)
    pError = "no object given";
  if (pError)
    return Fail(L, "Pelgin::l_CollideSpheroidAndObject", pError, PushFalse);
  return SpheroidAndObject(L, pObject, centre, r, h, direction);
}

int l_CollideSpheroidAndObjectBBox(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point centre, motion;
  int32_t r = 0, h = 0;
  // The motion is optional and recognised by the exact number of arguments; without it the box
  // test gets a null pointer.
  const bool bMotion = lua_gettop(L) == 5;
  const char* pError =
      bMotion ? LuaReadArgs<GameObject*, Point, int32_t, int32_t, Point>(L, &pObject, &centre, &r, &h, &motion).pError
              : LuaReadArgs<GameObject*, Point, int32_t, int32_t>(L, &pObject, &centre, &r, &h).pError;
  if (!pError && !pObject)
    pError = "no object given";
  if (pError)
    return Fail(L, "Pelgin::l_CollideSpheroidAndObjectBBox", pError, PushFalse);
  return LuaPushBool(L, SpheroidTouchesObjectBox(pObject, nullptr, centre, r, h, bMotion ? &motion : nullptr));
}

int l_CollideSpheroidAndObjectPredictedBBox(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point predicted, centre, motion;
  int32_t r = 0, h = 0;
  const bool bMotion = lua_gettop(L) == 6;
  const char* pError =
      bMotion ? LuaReadArgs<GameObject*, Point, Point, int32_t, int32_t, Point>(L, &pObject, &predicted, &centre, &r,
                                                                               &h, &motion)
                    .pError
              : LuaReadArgs<GameObject*, Point, Point, int32_t, int32_t>(L, &pObject, &predicted, &centre, &r, &h)
                    .pError;
  if (!pError && !pObject)
    pError = "no object given";
  if (pError)
    return Fail(L, "Pelgin::l_CollideSpheroidAndObjectPredictedBBox", pError, PushFalse);
  return LuaPushBool(L, SpheroidTouchesObjectBox(pObject, &predicted, centre, r, h, bMotion ? &motion : nullptr));
}

int l_NearestCollisionToPoint(lua_State* L)
{
  Point p;
  int32_t nRadius = 0;
  if (const char* pError = LuaReadArgs<Point, int32_t>(L, &p, &nRadius).pError)
    return Fail(L, "Pelgin::l_NearestCollisionToPoint", pError, PushFalse);
  IMap* pMap = GetRealmMap();
  if (!pMap)
    return 0;
  // The search circle is 30000 wider than the radius asked for, but the visitor still gets the
  // radius itself, so the margin affects just which objects are looked at.
  CMapAreaCircle area(p, nRadius + 30000);
  EnumGetNearsetCollisionToPoint visitor(p, nRadius);
  pMap->EnumObjects(&area, visitor);
  // A negative x marks that the visitor found nothing.
  if (visitor.m_Nearest.x < 0.0f)
    return 0;
  LuaReturnPoint(L, Point(Trunc(visitor.m_Nearest.x), Trunc(visitor.m_Nearest.y), Trunc(visitor.m_Nearest.z)));
  Corvel::Vec3F n = Corvel::Vec3Normalize(visitor.m_Normal);
  // The unit normal is scaled to 4096 so that it survives as whole numbers; straight up becomes
  // (0, 0, 4096).
  LuaReturnPoint(L, Point(Trunc(n.x * 4096.0f), Trunc(n.y * 4096.0f), Trunc(n.z * 4096.0f)));
  return 2;
}

// An optional point argument: absent for none, nil or another kind.
const Point* OptionalPoint(lua_State* L, int i, Point& storage)
{
  if (lua_gettop(L) < i || lua_isnil(L, i) || LuaGetPoint(L, i, &storage))
    return nullptr;
  return &storage;
}

int l_DistanceToObjBBox(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (const char* pError = LuaGetGameObject(L, 1, &pObject); pError || !pObject)
    return Fail(L, "Pelgin::l_DistanceToObjBBox", pError ? pError : "no object given", LuaPushNil);
  Point p(0, 0, InvalidZ), delta, growth;
  LuaGetPoint(L, 2, &p);
  const Point* pDelta = OptionalPoint(L, 3, delta);
  const Point* pGrowth = OptionalPoint(L, 4, growth);
  Point q = p;
  // The heights are added just when both points have one; otherwise the first point's height, or
  // its absence, is kept.
  if (pDelta)
    q = Point(p.x + pDelta->x, p.y + pDelta->y, p.HasZ() && pDelta->HasZ() ? p.z + pDelta->z : p.z);
  return LuaPushInt(L, DistanceToObjectBox(pObject, q, nullptr, pGrowth));
}

int l_DistanceToObjPredictedBBox(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point predicted, p, delta, growth;
  // The growth is optional, taken when there are at least five arguments; without it the distance
  // function gets a null pointer.
  const bool bGrowth = lua_gettop(L) >= 5;
  const char* pError =
      bGrowth ? LuaReadArgs<GameObject*, Point, Point, Point, Point>(L, &pObject, &predicted, &p, &delta, &growth)
                    .pError
              : LuaReadArgs<GameObject*, Point, Point, Point>(L, &pObject, &predicted, &p, &delta).pError;
  if (!pError && !pObject)
    pError = "no object given";
  if (pError)
    return Fail(L, "Pelgin::l_DistanceToObjPredictedBBox", pError, LuaPushNil);
  return LuaPushInt(L, DistanceToObjectBox(pObject, p + delta, &predicted, bGrowth ? &growth : nullptr));
}

int l_CollideRealPosContainer(lua_State* L)
{
  NewContainer(L);
  return 1;
}

int l_CloneRealPosContainer(lua_State* L)
{
  const float* pSource = lua_gettop(L) == 1 ? GetContainer(L, 1) : nullptr;
  if (!pSource)
    return 0;
  // The source stays on the stack at index 1 while the new userdata is created, so a garbage
  // collection in between cannot free it.
  std::memcpy(NewContainer(L), pSource, kContainerSize);
  return 1;
}

int l_RealPosContainerToString(lua_State* L)
{
  const float* p = lua_gettop(L) == 1 ? GetContainer(L, 1) : nullptr;
  char text[512] = "";
  // Anything but a container, or a wrong number of arguments, gives an empty text and no error.
  // Three floats of the largest size still fit the buffer.
  if (p)
    std::snprintf(text, sizeof(text), "%.4f, %.4f, %.4f", double(p[0]), double(p[1]), double(p[2]));
  lua_pushstring(L, text);
  return 1;
}

// Looks for a place free of obstacles on the line between a position and the wanted target, and
// returns it as an offset from that position.
int l_GetTeleportPoint(lua_State* L)
{
  const char* pName = "Pelgin::l_GetTeleportPoint";
  Point pos(0, 0, InvalidZ), offset(0, 0, InvalidZ);
  int32_t nRadius = 0;
  bool bUnitFlag = false;
  StrID unitClass("");
  const char* pError =
      LuaReadArgsAtLeast<0, Point, int32_t, Point, bool>(L, &pos, &nRadius, &offset, &bUnitFlag).pError;
  // The same two readings as in l_Collide: first a unit flag, then a class name, with the values
  // cleared in between.
  if (pError) {
    pos = offset = Point(0, 0, InvalidZ);
    nRadius = 0;
    bUnitFlag = false;
    pError = LuaReadArgsAtLeast<0, Point, int32_t, Point, StrID>(L, &pos, &nRadius, &offset, &unitClass).pError;
  }
  if (pError)
    return Fail(L, pName, pError, PushZeroPoint);
  const bool bFilter = lua_gettop(L) >= 6 && lua_type(L, 6) == LUA_TFUNCTION;
  if (bFilter)
    lua_settop(L, 6);
  vector<ObstacleTriangle> triangles;
  vector<ObstacleCircle> circles;
  const Point target = pos + offset;
  const Terrain* pTerrain = GetTerrain();
  // Without a map or a ready terrain both lists stay empty, and the search below runs without
  // obstacles.
  if (IMap* pMap = GetRealmMap(); pMap && pTerrain && pTerrain->IsInitialised()) {
    CMapAreaLine area(pos, target, offset.Len() + nRadius + 1000);
    // The unit flag is turned into the class "Unit", so the visitor handles a single form.
    EnumCollectUnitObstacles visitor(*pTerrain, &area, pos, triangles, circles,
                                     bUnitFlag ? StrID("Unit") : unitClass, bFilter ? L : nullptr);
    pMap->EnumObjects(&area, visitor);
  }
  if (bFilter)
    lua_pop(L, 1);
  // Position, radius and offset are world units, as the map search and the
  // map's bounds in FindClearPointOnLine take them.
  ScaleObstacles(triangles, circles, 1.0f / float(kTenthsPerUnit));
  const Vec2F O = Flat(pos);
  // P goes in as the target and comes back as the place found, so the result is taken from it
  // after the call.
  Vec2F P = Flat(target);
  ShrinkOverlappingCircles(circles, O, float(nRadius));
  FindClearPointOnLine(P, O, float(nRadius), triangles, circles);
  return LuaReturnPoint(L, Point(Trunc(P.x - O.x), Trunc(P.y - O.y), InvalidZ));
}

const luaL_Reg s_Functions[] = {
    {"Collide", &l_Collide},
    {"CollidePF", &l_CollidePF},
    {"CollideUnits", &l_CollideUnits},
    {"CollideSpheroid", &l_CollideSpheroid},
    {"CollideSphere", &l_CollideSphere},
    {"CollideSegmentsAll", &l_CollideSegmentsAll},
    {"CollideSegmentsAny", &l_CollideSegmentsAny},
    {"CollideSegmentsNearest", &l_CollideSegmentsNearest},
    {"CollideSegmentsCamera", &l_CollideSegmentsCamera},
    {"CollideSphereAndObject", &l_CollideSphereAndObject},
    {"CollideSpheroidAndObject", &l_CollideSpheroidAndObject},
    {"CollideSpheroidAndObjectBBox", &l_CollideSpheroidAndObjectBBox},
    {"CollideSpheroidAndObjectPredictedBBox", &l_CollideSpheroidAndObjectPredictedBBox},
    {"NearestCollisionToPoint", &l_NearestCollisionToPoint},
    {"DistanceToObjBBox", &l_DistanceToObjBBox},
    {"DistanceToObjPredictedBBox", &l_DistanceToObjPredictedBBox},
    {"CollideRealPosContainer", &l_CollideRealPosContainer},
    {"CloneRealPosContainer", &l_CloneRealPosContainer},
    {"RealPosContainerToString", &l_RealPosContainerToString},
    {"GetTeleportPoint", &l_GetTeleportPoint},
    {nullptr, nullptr},
};

} // namespace

void RegisterObjectCollisionLua(lua_State* L)
{
  // The entry with the null name ends the loop; each function becomes a global of its own and not
  // a field of a table.
  for (const luaL_Reg* p = s_Functions; p->name; ++p)
    lua_register(L, p->name, p->func);
}

} // namespace Pelgin
