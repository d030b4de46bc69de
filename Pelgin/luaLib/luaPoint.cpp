// The script type `point`: its metatable, methods and operators. Every
// operation that yields a point makes a new value; operands stay unchanged.
#include "Pelgin/luaLib/luaPoint.h"

#include <cstdio>

#include "lua.hpp"
#include "Corvel/core/crMath.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// Pushes a fresh point userdata and copies p into it. The returned 1 is the result count Lua
// expects from a C function, so callers hand it straight on.
int PointReturn(lua_State* L, const Point& p)
{
  *LuaPushPoint(L) = p;
  return 1;
}

// The script sees the low 32 bits of a squared length or of its root.
int ReturnLow32(lua_State* L, uint64_t n)
{
  // The cast to uint32_t drops the high half and the second cast reads the rest as signed, so a
  // squared length of 3000000000 reaches the script as -1294967296.
  lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(n)));
  return 1;
}

int ReturnSqrt(lua_State* L, uint64_t n) { return ReturnLow32(L, Corvel::ISqrt64(n)); }

// Multiplying in signed 64 bits cannot overflow: even INT32_MIN squared is 2^62.
uint64_t Sq64(int32_t v) { return static_cast<uint64_t>(int64_t(v) * v); }

int32_t Sq32(int32_t v) { return Corvel::WrapMul(v, v); }

int l_x(lua_State* L) { return LuaPushInt(L, LuaCheckPointArg(L, 1)->x); }
int l_y(lua_State* L) { return LuaPushInt(L, LuaCheckPointArg(L, 1)->y); }

// A 2D point gives nil, which lets a script tell it from a 3D point at height 0.
int l_z(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  return p->HasZ() ? LuaPushInt(L, p->z) : LuaPushNil(L);
}

int l_xy(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  lua_pushinteger(L, p->x);
  lua_pushinteger(L, p->y);
  return 2;
}

// Returns two values for a 2D point and three for a 3D one, so the result count itself tells them
// apart.
int l_xyz(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  lua_pushinteger(L, p->x);
  lua_pushinteger(L, p->y);
  if (!p->HasZ())
    return 2;
  lua_pushinteger(L, p->z);
  return 3;
}

// SetX, SetY and SetZ: a copy with one coordinate replaced.
int SetCoord(lua_State* L, int32_t Point::*pCoord, const char* pName)
{
  const Point* p = nullptr;
  int32_t v = 0;
  LuaArgsResult r = LuaReadArgs<const Point*, int32_t>(L, &p, &v);
  // Bad arguments are reported and give nil here, where the functions built on LuaCheckPointArg
  // raise a script error instead.
  if (r.pError) {
    LuaReportFuncError(L, pName, r.pError);
    return LuaPushNil(L);
  }
  // The copy keeps the script's own point unchanged; p points into the argument's userdata.
  Point out = *p;
  out.*pCoord = v;
  return PointReturn(L, out);
}

int l_SetX(lua_State* L) { return SetCoord(L, &Point::x, "Pelgin::lua_PointSetX"); }
int l_SetY(lua_State* L) { return SetCoord(L, &Point::y, "Pelgin::lua_PointSetY"); }
int l_SetZ(lua_State* L) { return SetCoord(L, &Point::z, "Pelgin::lua_PointSetZ"); }

// The higher of terrain and walkable surface at p. The walkable source gets the whole point, so
// the z that p already has can influence its answer, while the terrain source sees only x and y. A
// missing source takes part in the maximum as 0.
int32_t GroundHeight(const Point& p)
{
  const LuaPointHeights& heights = GetLuaPointHeights();
  int32_t nTerrain = heights.pfnTerrainHeight ? heights.pfnTerrainHeight(p.x, p.y) : 0;
  int32_t nWalkable = heights.pfnWalkableZ ? heights.pfnWalkableZ(p) : 0;
  return nTerrain > nWalkable ? nTerrain : nWalkable;
}

int l_SetTerrainZ(lua_State* L)
{
  const Point* p = nullptr;
  int32_t nOffset = 0;
  // The offset may be left out only when the point is the sole argument; any other count must
  // supply an integer, so an explicit nil is not taken as 0.
  LuaArgsResult r = lua_gettop(L) == 1 ? LuaReadArgs<const Point*>(L, &p)
                                       : LuaReadArgs<const Point*, int32_t>(L, &p, &nOffset);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::lua_PointSetTerrainZ", r.pError);
    return LuaPushNil(L);
  }
  // The old z is replaced, not added to: ground at 1200 with offset 50 gives z = 1250.
  return PointReturn(L, Point(p->x, p->y, Corvel::WrapAdd(GroundHeight(*p), nOffset)));
}

int l_PointIsValidZ(lua_State* L) { return LuaPushBool(L, LuaCheckPointArg(L, 1)->HasZ()); }

int l_SetInvalidZ(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  return PointReturn(L, Point(p->x, p->y, InvalidZ));
}

// The sum of squares stays in 64 bits until the root is taken, so only the final length is cut to
// 32 bits. (3, 4, 12) gives 13, while Len2D of the same point gives 5.
int l_Len(lua_State* L) { return ReturnSqrt(L, LuaPointLen2(*LuaCheckPointArg(L, 1))); }
int l_Len2D(lua_State* L) { return ReturnSqrt(L, LuaPointLen2D(*LuaCheckPointArg(L, 1))); }
int l_Len2(lua_State* L) { return ReturnLow32(L, LuaPointLen2(*LuaCheckPointArg(L, 1))); }

int l_Len2D2(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  // Wrapping 32-bit sums and products have the same low 32 bits as the 64-bit ones, so this equals
  // the low half of LuaPointLen2D.
  return LuaPushInt(L, Corvel::WrapAdd(Sq32(p->x), Sq32(p->y)));
}

int l_PointDist(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  return ReturnSqrt(L, LuaPointDist2(*p, *LuaCheckPointArg(L, 2)));
}

int l_Dist2(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  return ReturnLow32(L, LuaPointDist2(*p, *LuaCheckPointArg(L, 2)));
}

int l_PointDist2D(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  return ReturnSqrt(L, LuaPointDist2D(*p, *LuaCheckPointArg(L, 2)));
}

int l_Dist2D2(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  const Point* q = LuaCheckPointArg(L, 2);
  return LuaPushInt(L, Corvel::WrapAdd(Sq32(Corvel::WrapSub(p->x, q->x)), Sq32(Corvel::WrapSub(p->y, q->y))));
}

// Half-open test: the minimum edge belongs to the box and the maximum does not. With x from 0 to
// 10, 0 and 9 are in and 10 is out, so boxes sharing an edge never both claim a point, and a box
// with min equal to max holds nothing.
bool InXY(const Point& p, const Corvel::Box& b)
{
  return b.min.x <= p.x && p.x < b.max.x && b.min.y <= p.y && p.y < b.max.y;
}

int l_InBox(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  const Corvel::Box* b = LuaCheckBoxArg(L, 2);
  bool bBox3D = b->min.z != InvalidZ && b->max.z != InvalidZ;
  // luaL_argerror does not return. Past these two checks the point and the box are either both 3D
  // or both 2D; a box with just one valid z bound counts as 2D.
  if (p->HasZ() && (b->min.z == InvalidZ || b->max.z == InvalidZ))
    luaL_argerror(L, 2, "3D 'box' expected instead of 2D 'box'");
  if (!p->HasZ() && bBox3D)
    luaL_argerror(L, 2, "2D 'box' expected instead of 3D 'box'");
  bool bIn = InXY(*p, *b);
  if (bBox3D && p->HasZ())
    bIn = bIn && b->min.z <= p->z && p->z < b->max.z;
  return LuaPushBool(L, bIn);
}

// Unlike InBox this ignores z and accepts any mix of 2D and 3D; unreadable arguments are reported
// and count as outside.
int l_InRect(lua_State* L)
{
  const Point* p = nullptr;
  const Corvel::Box* b = nullptr;
  LuaArgsResult r = LuaReadArgs<const Point*, const Corvel::Box*>(L, &p, &b);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::lua_PointInRect", r.pError);
    return LuaPushBool(L, false);
  }
  return LuaPushBool(L, InXY(*p, *b));
}

int l_add(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  return PointReturn(L, *p + *LuaCheckPointArg(L, 2));
}

int l_sub(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  return PointReturn(L, *p - *LuaCheckPointArg(L, 2));
}

// p * n and n * p; the userdata operand is the point.
int l_mul(lua_State* L)
{
  // Lua calls __mul when either operand has it, so the point can be in second place. With a point
  // first, the other operand must be an integer: point times point raises an error at argument 2.
  if (lua_isuserdata(L, 1)) {
    const Point* p = LuaCheckPointArg(L, 1);
    return PointReturn(L, *p * LuaCheckIntArg(L, 2));
  }
  int32_t n = LuaCheckIntArg(L, 1);
  return PointReturn(L, *LuaCheckPointArg(L, 2) * n);
}

// Division and remainder follow the script numbers: INT_MIN by -1 wraps or
// gives 0 instead of trapping; a zero divisor gives (0, 0, InvalidZ).
int32_t Mod(int32_t a, int32_t n) { return n == -1 ? 0 : a % n; }

int l_div(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  return PointReturn(L, *p / LuaCheckIntArg(L, 2));
}

int l_mod(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  int32_t n = LuaCheckIntArg(L, 2);
  // Must come before Mod, because a % 0 is undefined in C++.
  if (n == 0)
    return PointReturn(L, Point(0, 0, InvalidZ));
  // The remainder takes the sign of the coordinate, so (-7, 7) % 3 gives (-1, 1). InvalidZ is
  // passed through, since reducing it would turn a 2D point into a 3D one.
  return PointReturn(L, Point(Mod(p->x, n), Mod(p->y, n), p->HasZ() ? Mod(p->z, n) : InvalidZ));
}

int l_PointEq(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  return LuaPushBool(L, *p == *LuaCheckPointArg(L, 2));
}

int l_lt(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  const Point* q = LuaCheckPointArg(L, 2);
  // Orders by x, then y, then z, so (1, 9) comes before (2, 0). The z values are compared as
  // stored, InvalidZ included, which gives 2D points a fixed place too.
  bool bLess = p->x != q->x ? p->x < q->x : p->y != q->y ? p->y < q->y : p->z < q->z;
  return LuaPushBool(L, bLess);
}

int l_PointToString(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  char text[64];
  if (p->HasZ())
    snprintf(text, sizeof(text), "(%d, %d, %d)", p->x, p->y, p->z);
  else
    snprintf(text, sizeof(text), "(%d, %d)", p->x, p->y);
  lua_pushstring(L, text);
  return 1;
}

int l_unm(lua_State* L) { return PointReturn(L, -*LuaCheckPointArg(L, 1)); }

// Methods and operators share one table because the metatable is its own __index. The null pair
// ends the list for luaL_register.
const luaL_Reg s_PointMethods[] = {
  {"x", &l_x},
  {"y", &l_y},
  {"z", &l_z},
  {"xy", &l_xy},
  {"xyz", &l_xyz},
  {"SetX", &l_SetX},
  {"SetY", &l_SetY},
  {"SetZ", &l_SetZ},
  {"SetTerrainZ", &l_SetTerrainZ},
  {"IsValidZ", &l_PointIsValidZ},
  {"SetInvalidZ", &l_SetInvalidZ},
  {"Len", &l_Len},
  {"Len2D", &l_Len2D},
  {"Len2", &l_Len2},
  {"Len2D2", &l_Len2D2},
  {"Dist", &l_PointDist},
  {"Dist2", &l_Dist2},
  {"Dist2D", &l_PointDist2D},
  {"Dist2D2", &l_Dist2D2},
  {"InBox", &l_InBox},
  {"InRect", &l_InRect},
  {"__add", &l_add},
  {"__sub", &l_sub},
  {"__mul", &l_mul},
  {"__div", &l_div},
  {"__mod", &l_mod},
  {"__eq", &l_PointEq},
  {"__lt", &l_lt},
  {"__tostring", &l_PointToString},
  {"__unm", &l_unm},
  {nullptr, nullptr},
};

} // namespace

uint64_t LuaPointLen2D(const Point& p) { return Sq64(p.x) + Sq64(p.y); }

uint64_t LuaPointLen2(const Point& p) { return LuaPointLen2D(p) + (p.HasZ() ? Sq64(p.z) : 0); }

uint64_t LuaPointDist2D(const Point& p, const Point& q)
{
  // A difference past 32 bits wraps before squaring: x values of 2000000000 and -2000000000 count
  // as -294967296 apart.
  return Sq64(Corvel::WrapSub(p.x, q.x)) + Sq64(Corvel::WrapSub(p.y, q.y));
}

uint64_t LuaPointDist2(const Point& p, const Point& q)
{
  uint64_t n = LuaPointDist2D(p, q);
  return p.HasZ() && q.HasZ() ? n + Sq64(Corvel::WrapSub(p.z, q.z)) : n;
}

Point LuaPointWithLen(const Point& p, int32_t nLen)
{
  uint64_t uLen2 = LuaPointLen2(p);
  Point out = p;
  // A zero vector has no direction to scale and would make the divisor d zero, so the length goes
  // to y.
  if (uLen2 == 0) {
    out.y = nLen;
    return out;
  }
  // Short vectors scale by 256 times the lengths for precision; the products
  // stay below 2^62 either way.
  bool bShort = uLen2 < 65536;
  // The root is a whole number, which is too coarse for short vectors. (1, 1) to length 100 has m
  // = 25600 and d = ISqrt(131072) = 362, giving (70, 70); unscaled, a root of 1 would give (100,
  // 100). Below 65536, uLen2 * 65536 still fits in 32 unsigned bits.
  int64_t m = bShort ? int64_t(nLen) * 256 : nLen;
  int64_t d = bShort ? int64_t(Corvel::ISqrt(uint32_t(uLen2 * 65536))) : int64_t(Corvel::ISqrt64(uLen2));
  // A negative nLen turns the vector round: (3, 4) to length -10 gives (-6, -8).
  auto scale = [m, d](int32_t c) { return static_cast<int32_t>(c * m / d); };
  out.x = scale(p.x);
  out.y = scale(p.y);
  if (p.HasZ())
    out.z = scale(p.z);
  return out;
}

LuaPointHeights& GetLuaPointHeights()
{
  // Created on the first call, so a source can be filled in through the reference at any time,
  // without depending on static initialisation order.
  static LuaPointHeights s_Heights;
  return s_Heights;
}

const Corvel::Point* LuaCheckPointArg(lua_State* L, int nArg)
{
  // A null result ends in luaL_argerror, which does not return, so callers may dereference without
  // a test. The pointer leads into the Lua userdata and is good only while Lua keeps that value
  // alive, as it does for an argument on the stack.
  void* p = LuaCheckTypedUserdata(nArg, L, kLuaPointMetaKey);
  if (!p)
    luaL_argerror(L, nArg, "'point' expected");
  return static_cast<const Corvel::Point*>(p);
}

const Corvel::Box* LuaCheckBoxArg(lua_State* L, int nArg)
{
  void* p = LuaCheckTypedUserdata(nArg, L, kLuaBoxMetaKey);
  if (!p)
    luaL_argerror(L, nArg, "'box' expected");
  return static_cast<const Corvel::Box*>(p);
}

int32_t LuaCheckIntArg(lua_State* L, int nArg)
{
  // A lua_Integer wider than 32 bits is narrowed here without a range check.
  return static_cast<int32_t>(luaL_checkinteger(L, nArg));
}

void RegisterPointType(lua_State* L)
{
  lua_rawgeti(L, LUA_REGISTRYINDEX, kLuaPointMetaKey);
  lua_pop(L, 1);
  lua_newtable(L);
  // lua_rawseti and lua_setfield each pop the value they store, so the table is duplicated before
  // both and one reference stays on top for luaL_register.
  lua_pushvalue(L, -1);
  lua_rawseti(L, LUA_REGISTRYINDEX, kLuaPointMetaKey);
  lua_pushvalue(L, -1);
  // Being its own __index makes p:Len() find the methods in the metatable.
  lua_setfield(L, -2, "__index");
  luaL_register(L, nullptr, s_PointMethods);
  RegisterPointFunctions(L);
  LuaSetConst(L, "const", "InvalidZ", InvalidZ);
  lua_pop(L, 1);
}

} // namespace Pelgin
