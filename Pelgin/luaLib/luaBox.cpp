// The script type `box`: its metatable, methods and global functions. The
// max corner is exclusive; a box with either z bound InvalidZ is 2D.
#include <cstdio>

#include "lua.hpp"
#include "Corvel/core/crMath.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaLib/luaUtilInternal.h"

namespace Pelgin {

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::WrapAdd;
using Corvel::WrapSub;

// Implements the box type for scripts: accessors and geometry as methods, constructors and
// box-to-box operations as globals. Boxes are handled as values: operations build a new userdata
// and leave their inputs unchanged. Simple accessors fetch the box with LuaCheckBoxArg, while
// functions with more arguments use LuaReadArgs and on failure report and return a fallback, which
// differs by function. RegisterBoxType ties it together by storing one metatable in the registry
// under kLuaBoxMetaKey.
const Box kInvertedBox(Point(0, 0, InvalidZ), Point(-1, -1, InvalidZ));

// Both bounds have to be set; a box with just one valid z is treated as 2D by the code that asks
// here.
bool Has3D(const Box& b) { return b.min.z != InvalidZ && b.max.z != InvalidZ; }

int ReturnPoint(lua_State* L, const Point& p)
{
  *LuaPushPoint(L) = p;
  return 1;
}

// The push helper leaves the new userdata on the stack and returns its address, so the value is
// filled in place.
int ReturnBox(lua_State* L, const Box& b)
{
  *LuaPushBox(L) = b;
  return 1;
}

// Clamped at zero, so an inverted axis such as 0 to -1 has size 0, not -1.
int32_t SizeOf(int32_t nMin, int32_t nMax)
{
  int32_t n = WrapSub(nMax, nMin);
  return n < 0 ? 0 : n;
}

int l_min(lua_State* L) { return ReturnPoint(L, LuaCheckBoxArg(L, 1)->min); }
int l_max(lua_State* L) { return ReturnPoint(L, LuaCheckBoxArg(L, 1)->max); }
int l_minx(lua_State* L) { return LuaPushInt(L, LuaCheckBoxArg(L, 1)->min.x); }
int l_miny(lua_State* L) { return LuaPushInt(L, LuaCheckBoxArg(L, 1)->min.y); }
int l_maxx(lua_State* L) { return LuaPushInt(L, LuaCheckBoxArg(L, 1)->max.x); }
int l_maxy(lua_State* L) { return LuaPushInt(L, LuaCheckBoxArg(L, 1)->max.y); }

// Gives nil if either z bound is unset, even when min.z itself holds a value; maxz follows the
// same rule.
int l_minz(lua_State* L)
{
  const Box* b = LuaCheckBoxArg(L, 1);
  return Has3D(*b) ? LuaPushInt(L, b->min.z) : LuaPushNil(L);
}

int l_maxz(lua_State* L)
{
  const Box* b = LuaCheckBoxArg(L, 1);
  return Has3D(*b) ? LuaPushInt(L, b->max.z) : LuaPushNil(L);
}

int l_sizex(lua_State* L)
{
  const Box* b = LuaCheckBoxArg(L, 1);
  return LuaPushInt(L, SizeOf(b->min.x, b->max.x));
}

int l_sizey(lua_State* L)
{
  const Box* b = LuaCheckBoxArg(L, 1);
  return LuaPushInt(L, SizeOf(b->min.y, b->max.y));
}

int l_sizez(lua_State* L)
{
  const Box* b = LuaCheckBoxArg(L, 1);
  return Has3D(*b) ? LuaPushInt(L, SizeOf(b->min.z, b->max.z)) : LuaPushNil(L);
}

int l_size(lua_State* L)
{
  const Box* b = nullptr;
  LuaArgsResult r = LuaReadArgs<const Box*>(L, &b);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::lua_BoxGetSize", r.pError);
    return LuaPushNil(L);
  }
  // A 2D box yields a point whose z is InvalidZ, so the result stays 2D as well.
  return ReturnPoint(L, Point(SizeOf(b->min.x, b->max.x), SizeOf(b->min.y, b->max.y),
                              Has3D(*b) ? SizeOf(b->min.z, b->max.z) : InvalidZ));
}

int l_grow(lua_State* L)
{
  const Box* b = nullptr;
  int32_t n = 0;
  LuaArgsResult r = LuaReadArgs<const Box*, int32_t>(L, &b, &n);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::lua_GrowBox", r.pError);
    return ReturnBox(L, Box());
  }
  Box out = *b;
  out.min.x = WrapSub(out.min.x, n);
  out.min.y = WrapSub(out.min.y, n);
  out.max.x = WrapAdd(out.max.x, n);
  out.max.y = WrapAdd(out.max.y, n);
  // Each z bound is tested on its own, not through Has3D, so InvalidZ is never shifted into an
  // ordinary number. Growing x bounds 10 and 20 by 3 gives 7 and 23; a negative amount shrinks the
  // box and may invert it.
  if (out.min.z != InvalidZ)
    out.min.z = WrapSub(out.min.z, n);
  if (out.max.z != InvalidZ)
    out.max.z = WrapAdd(out.max.z, n);
  return ReturnBox(L, out);
}

int l_IsValidZ(lua_State* L) { return LuaPushBool(L, Has3D(*LuaCheckBoxArg(L, 1))); }

int l_IsValid(lua_State* L)
{
  const Box* b = LuaCheckBoxArg(L, 1);
  // Equal bounds pass, so an empty box counts as valid although its exclusive max leaves no point
  // inside. The z bounds matter only if both are set.
  bool bValid = b->min.x <= b->max.x && b->min.y <= b->max.y && (!Has3D(*b) || b->min.z <= b->max.z);
  return LuaPushBool(L, bValid);
}

int l_Center(lua_State* L)
{
  const Box* b = LuaCheckBoxArg(L, 1);
  // Integer division rounds toward zero: bounds 3 and 4 give 3, and -3 and 0 give -1.
  return ReturnPoint(L, Point(WrapAdd(b->min.x, b->max.x) / 2, WrapAdd(b->min.y, b->max.y) / 2,
                              Has3D(*b) ? WrapAdd(b->min.z, b->max.z) / 2 : InvalidZ));
}

// The offset from the box to the point along one axis.
int32_t AxisOffset(int32_t p, int32_t nMin, int32_t nMax)
{
  if (p < nMin)
    return WrapSub(nMin, p);
  // The max is exclusive, so the last coordinate inside is nMax - 1 and the distance is measured
  // from there. For an axis from 10 to 20, p = 7 gives 3, p = 19 gives 0, p = 20 gives 1 and p =
  // 25 gives 6.
  if (p > WrapSub(nMax, 1))
    return WrapAdd(WrapSub(p, nMax), 1);
  return 0;
}

// All three coordinates must be INT32_MIN; a point with only some of them at that value is
// measured normally.
bool IsInvalidPos(const Point& p) { return p.x == INT32_MIN && p.y == INT32_MIN && p.z == INT32_MIN; }

int32_t BoxDist(const Box& b, const Point& p, bool b2D)
{
  if (IsInvalidPos(p))
    return INT32_MAX;
  Point o(AxisOffset(p.x, b.min.x, b.max.x), AxisOffset(p.y, b.min.y, b.max.y), InvalidZ);
  // Height counts only when the caller wants 3D and both the point and the box have a z.
  if (!b2D && p.z != InvalidZ && Has3D(b))
    o.z = AxisOffset(p.z, b.min.z, b.max.z);
  // Real offsets are zero or more, so a negative one means the subtraction left the int32_t range.
  // The point is then reported as being at the maximum distance.
  if (o.x < 0 || o.y < 0 || o.z < 0)
    return INT32_MAX;
  return static_cast<int32_t>(Corvel::ISqrt64(LuaPointLen2(o)));
}

int DistCall(lua_State* L, bool b2D, const char* pName)
{
  const Box* b = nullptr;
  const Point* p = nullptr;
  LuaArgsResult r = LuaReadArgs<const Box*, const Point*>(L, &b, &p);
  if (r.pError) {
    LuaUtilFail(L, pName, r.pError);
    // A failed read answers 0, the same number as for a point inside the box; only the report
    // tells them apart.
    return LuaPushInt(L, 0);
  }
  return LuaPushInt(L, BoxDist(*b, *p, b2D));
}

int l_Dist(lua_State* L) { return DistCall(L, false, "Pelgin::lua_BoxDist"); }
int l_Dist2D(lua_State* L) { return DistCall(L, true, "Pelgin::lua_BoxDist2D"); }

int l_eq(lua_State* L)
{
  const Box* a = LuaCheckBoxArg(L, 1);
  return LuaPushBool(L, *a == *LuaCheckBoxArg(L, 2));
}

int l_tostring(lua_State* L)
{
  const Box* b = LuaCheckBoxArg(L, 1);
  // Large enough for the longest 3D text: six numbers of up to 11 characters and 13 of punctuation
  // make 79, plus the ending zero.
  char text[128];
  if (Has3D(*b))
    snprintf(text, sizeof(text), "(%d, %d, %d)-(%d, %d, %d)", b->min.x, b->min.y, b->min.z, b->max.x, b->max.y,
             b->max.z);
  else
    snprintf(text, sizeof(text), "(%d, %d)-(%d, %d)", b->min.x, b->min.y, b->max.x, b->max.y);
  lua_pushstring(L, text);
  return 1;
}

// The two corners of box and boxdiag, by argument count.
const char* ReadCorners(lua_State* L, Point* pA, Point* pB)
{
  int nArgs = lua_gettop(L);
  // Five arguments also go to the six-integer reader, as only three or four select the 2D form.
  if (nArgs > 4)
    return LuaReadArgs<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(L, &pA->x, &pA->y, &pA->z, &pB->x,
                                                                              &pB->y, &pB->z).pError;
  if (nArgs >= 3) {
    // The 2D form reads just x and y, so both z values are set here to mark the corners as flat.
    pA->z = pB->z = InvalidZ;
    return LuaReadArgs<int32_t, int32_t, int32_t, int32_t>(L, &pA->x, &pA->y, &pB->x, &pB->y).pError;
  }
  return LuaReadArgs<Point, Point>(L, pA, pB).pError;
}

// Passes the corners on in the order given; boxdiag is the one that sorts them.
int l_box(lua_State* L)
{
  Point a, b;
  if (const char* pError = ReadCorners(L, &a, &b)) {
    LuaUtilFail(L, "Pelgin::lua_BoxNew", pError);
    return LuaPushNil(L);
  }
  return ReturnBox(L, Box(a, b));
}

int32_t MinOf(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t MaxOf(int32_t a, int32_t b) { return a > b ? a : b; }

// Accepts any two opposite corners and orders each axis separately: boxdiag(5, 1, 2, 8) becomes
// (2, 1)-(5, 8).
int l_boxdiag(lua_State* L)
{
  Point a, b;
  if (const char* pError = ReadCorners(L, &a, &b)) {
    LuaUtilFail(L, "Pelgin::lua_BoxDiag", pError);
    return LuaPushNil(L);
  }
  return ReturnBox(L, Box(Point(MinOf(a.x, b.x), MinOf(a.y, b.y), MinOf(a.z, b.z)),
                          Point(MaxOf(a.x, b.x), MaxOf(a.y, b.y), MaxOf(a.z, b.z))));
}

int l_sizebox(lua_State* L)
{
  const Point *pPos = nullptr, *pSize = nullptr;
  LuaArgsResult r = LuaReadArgs<const Point*, const Point*>(L, &pPos, &pSize);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::lua_SizeBox", r.pError);
    return LuaPushNil(L);
  }
  // The second corner is position plus size and is exclusive: position (10, 20) with size (5, 5)
  // ends at (15, 25), so the last covered point is (14, 24).
  return ReturnBox(L, Box(*pPos, *pPos + *pSize));
}

int l_AddRects(lua_State* L)
{
  // Works on a copy, so the script's first box is not altered.
  Box out = *LuaCheckBoxArg(L, 1);
  out.Add(*LuaCheckBoxArg(L, 2));
  return ReturnBox(L, out);
}

int l_IntersectRects(lua_State* L)
{
  Box out = *LuaCheckBoxArg(L, 1);
  out.Intersect(*LuaCheckBoxArg(L, 2));
  return ReturnBox(L, out);
}

int l_IsBox(lua_State* L) { return LuaPushBool(L, LuaCheckTypedUserdata(1, L, kLuaBoxMetaKey) != nullptr); }

// Offset, Resize, MoveTo and AddPoint: (box, point) and the inverted box
// after a failure.
template <Box (*Make)(const Box&, const Point&)> int BoxPointCall(lua_State* L, const char* pName)
{
  const Box* b = nullptr;
  const Point* p = nullptr;
  LuaArgsResult r = LuaReadArgs<const Box*, const Point*>(L, &b, &p);
  if (r.pError) {
    LuaUtilFail(L, pName, r.pError);
    return ReturnBox(L, kInvertedBox);
  }
  // Make is a template argument, so each operation gets its own instance and the wrappers below
  // differ only in the function and the reported name.
  return ReturnBox(L, Make(*b, *p));
}

Box MakeOffset(const Box& b, const Point& d) { return Box(b.min + d, b.max + d); }
// Keeps the min corner and replaces the size, so a negative size gives an inverted box.
Box MakeResize(const Box& b, const Point& size) { return Box(b.min, b.min + size); }
// Puts the min corner at p and keeps the extent: (10, 10)-(15, 18) moved to (0, 0) becomes (0,
// 0)-(5, 8).
Box MakeMoveTo(const Box& b, const Point& p) { return Box(p, p + (b.max - b.min)); }
Box MakeAddPoint(const Box& b, const Point& p)
{
  Box out = b;
  out.AddPoint(p);
  return out;
}

int l_Offset(lua_State* L) { return BoxPointCall<&MakeOffset>(L, "Pelgin::lua_BoxOffset"); }
int l_Resize(lua_State* L) { return BoxPointCall<&MakeResize>(L, "Pelgin::lua_BoxResize"); }
int l_MoveTo(lua_State* L) { return BoxPointCall<&MakeMoveTo>(L, "Pelgin::lua_BoxMoveTo"); }
int l_AddPoint(lua_State* L) { return BoxPointCall<&MakeAddPoint>(L, "Pelgin::lua_AddPoint"); }

// The per-mille factors of ScaleBox, by argument count.
const char* ReadBoxScale(lua_State* L, const Box** pp, int32_t s[3])
{
  int nArgs = lua_gettop(L);
  // With two factors the z size stays as it is, since 1000 per mille means unchanged.
  s[2] = 1000;
  if (nArgs == 4)
    return LuaReadArgs<const Box*, int32_t, int32_t, int32_t>(L, pp, &s[0], &s[1], &s[2]).pError;
  if (nArgs == 3)
    return LuaReadArgs<const Box*, int32_t, int32_t>(L, pp, &s[0], &s[1]).pError;
  // Two arguments may be a number or a point. The number is tried first and its error dropped;
  // only a failure of the point read below reaches the caller.
  if (!LuaReadArgs<const Box*, int32_t>(L, pp, &s[0]).pError) {
    s[1] = s[2] = s[0];
    return nullptr;
  }
  const Point* pFactor = nullptr;
  if (const char* pError = LuaReadArgs<const Box*, const Point*>(L, pp, &pFactor).pError)
    return pError;
  s[0] = pFactor->x;
  s[1] = pFactor->y;
  s[2] = pFactor->z;
  return nullptr;
}

int l_ScaleBox(lua_State* L)
{
  const Box* b = nullptr;
  int32_t s[3] = {1000, 1000, 1000};
  if (const char* pError = ReadBoxScale(L, &b, s)) {
    LuaUtilFail(L, "Pelgin::lua_BoxScale", pError);
    return ReturnBox(L, kInvertedBox);
  }
  auto scaled = [](int32_t nMin, int32_t nMax, int32_t k) {
    // The min stays fixed and only the size is scaled. Multiplying before dividing keeps the
    // fraction: bounds 10 and 30 with factor 1500 give 20 * 1500 / 1000 = 30, so the new max is
    // 40. An inverted axis has size 0 and collapses onto its min.
    return WrapAdd(nMin, Corvel::WrapDiv(Corvel::WrapMul(SizeOf(nMin, nMax), k), 1000));
  };
  Box out = *b;
  out.max.x = scaled(b->min.x, b->max.x, s[0]);
  out.max.y = scaled(b->min.y, b->max.y, s[1]);
  if (Has3D(*b))
    out.max.z = scaled(b->min.z, b->max.z, s[2]);
  else
    out.min.z = out.max.z = InvalidZ;
  return ReturnBox(L, out);
}

// Copied into the metatable by luaL_register, which stops at the null pair; new entries go above
// it.
const luaL_Reg s_Methods[] = {
  {"min", &l_min},
  {"max", &l_max},
  {"minx", &l_minx},
  {"miny", &l_miny},
  {"minz", &l_minz},
  {"maxx", &l_maxx},
  {"maxy", &l_maxy},
  {"maxz", &l_maxz},
  {"sizex", &l_sizex},
  {"sizey", &l_sizey},
  {"sizez", &l_sizez},
  {"size", &l_size},
  {"grow", &l_grow},
  {"IsValidZ", &l_IsValidZ},
  {"IsValid", &l_IsValid},
  {"Center", &l_Center},
  {"Dist", &l_Dist},
  {"Dist2D", &l_Dist2D},
  {"__eq", &l_eq},
  {"__tostring", &l_tostring},
  {nullptr, nullptr},
};

// Has no null pair because RegisterBoxType walks it with a range loop, which would try to register
// such an entry as a global.
const luaL_Reg s_Functions[] = {
  {"box", &l_box},
  {"boxdiag", &l_boxdiag},
  {"sizebox", &l_sizebox},
  {"AddRects", &l_AddRects},
  {"IntersectRects", &l_IntersectRects},
  {"IsBox", &l_IsBox},
  {"Offset", &l_Offset},
  {"Resize", &l_Resize},
  {"ScaleBox", &l_ScaleBox},
  {"MoveTo", &l_MoveTo},
  {"AddPoint", &l_AddPoint},
};

} // namespace

void RegisterBoxType(lua_State* L)
{
  lua_rawgeti(L, LUA_REGISTRYINDEX, kLuaBoxMetaKey);
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  // Stored through a copy, so the table stays on the stack for the steps below.
  lua_rawseti(L, LUA_REGISTRYINDEX, kLuaBoxMetaKey);
  lua_pushvalue(L, -1);
  // The metatable is its own __index, so a call such as b:size() finds the method in the same
  // table that holds __eq and __tostring.
  lua_setfield(L, -2, "__index");
  luaL_register(L, nullptr, s_Methods);
  for (const luaL_Reg& reg : s_Functions) {
    lua_pushcfunction(L, reg.func);
    lua_setglobal(L, reg.name);
  }
  // Removes the metatable and leaves the stack at the height it had on entry.
  lua_pop(L, 1);
}

} // namespace Pelgin
