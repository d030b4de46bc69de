// The global point functions: construction, lengths, rotations, angles,
// products, multiply-divide and the camera blend.
#include <cmath>

#include "lua.hpp"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaLib/luaUtilInternal.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::Vec3F;
using Corvel::WrapAdd;
using Corvel::WrapMul;
using Corvel::WrapSub;

int FuncsReturnPoint(lua_State* L, const Point& p)
{
  *LuaPushPoint(L) = p;
  return 1;
}

int l_point(lua_State* L)
{
  int32_t x = LuaCheckIntArg(L, 1), y = LuaCheckIntArg(L, 2);
  // Decided by argument count, not by nil: point(1, 2) is 2D, while point(1, 2, nil) raises a type
  // error at argument 3.
  int32_t z = lua_gettop(L) >= 3 ? LuaCheckIntArg(L, 3) : InvalidZ;
  return FuncsReturnPoint(L, Point(x, y, z));
}

int ReturnWithLen(lua_State* L, const Point& p, int32_t nLen) { return FuncsReturnPoint(L, LuaPointWithLen(p, nLen)); }

// Len of the point as the script sees it: the low 32 bits of the root.
int32_t ScriptLen(const Point& p) { return static_cast<int32_t>(static_cast<uint32_t>(Corvel::ISqrt64(LuaPointLen2(p)))); }

int l_SetLen(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  return ReturnWithLen(L, *p, LuaCheckIntArg(L, 2));
}

// The new length is the current one minus the argument and may pass zero, which reverses the
// vector: (3, 4) shortened by 7 is scaled to length -2 and truncates to (-1, -1).
int l_Shorten(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  return ReturnWithLen(L, *p, WrapSub(ScriptLen(*p), LuaCheckIntArg(L, 2)));
}

// A zero point has no direction, so LuaPointWithLen sends the whole length to y: (0, 0) lengthened
// by 10 becomes (0, 10).
int l_Lengthen(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  return ReturnWithLen(L, *p, WrapAdd(ScriptLen(*p), LuaCheckIntArg(L, 2)));
}

int l_LimitLen(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  int32_t n = LuaCheckIntArg(L, 2);
  // Comparing squares in 64 bits avoids the root and its rounding. A point within the limit is
  // returned as the very same userdata, not a copy, so a later RotateXYZ on the result also
  // changes the argument.
  if (LuaPointLen2(*p) <= static_cast<uint64_t>(int64_t(n) * n)) {
    lua_pushvalue(L, 1);
    return 1;
  }
  return ReturnWithLen(L, *p, n);
}

// The factor readers of ScalePoint, by argument count; the per-mille
// factors go to pScale.
const char* ReadScaleArgs(lua_State* L, const Point** pp, int32_t pScale[3])
{
  int nArgs = lua_gettop(L);
  // The three-argument form gives only x and y factors, so z keeps 1000, which is a factor of one.
  pScale[2] = 1000;
  if (nArgs == 4)
    return LuaReadArgs<const Point*, int32_t, int32_t, int32_t>(L, pp, &pScale[0], &pScale[1], &pScale[2]).pError;
  if (nArgs == 3)
    return LuaReadArgs<const Point*, int32_t, int32_t>(L, pp, &pScale[0], &pScale[1]).pError;
  // Two arguments can mean one factor for all axes or a point holding a factor per axis. The
  // integer reading is tried first and its error dropped; if the point reading fails as well, that
  // second error is the one reported. Other argument counts also end up here.
  if (!LuaReadArgs<const Point*, int32_t>(L, pp, &pScale[0]).pError) {
    pScale[1] = pScale[2] = pScale[0];
    return nullptr;
  }
  const Point* pFactor = nullptr;
  if (const char* pError = LuaReadArgs<const Point*, const Point*>(L, pp, &pFactor).pError)
    return pError;
  pScale[0] = pFactor->x;
  pScale[1] = pFactor->y;
  pScale[2] = pFactor->z;
  return nullptr;
}

int l_ScalePoint(lua_State* L)
{
  const Point* p = nullptr;
  int32_t scale[3] = {1000, 1000, 1000};
  // Failure is reported and yields (-1, -1, -1) instead of nil, so callers still receive a point.
  if (const char* pError = ReadScaleArgs(L, &p, scale)) {
    LuaUtilFail(L, "Pelgin::lua_PointScale", pError);
    return FuncsReturnPoint(L, Point(-1, -1, -1));
  }
  // The product is formed in 32 bits before the division, so c * s has to stay within the int32_t
  // range for a true result. 3000 at 1500 per mille gives 4500000 / 1000 = 4500.
  auto scaled = [](int32_t c, int32_t s) { return Corvel::WrapDiv(WrapMul(c, s), 1000); };
  return FuncsReturnPoint(L, Point(scaled(p->x, scale[0]), scaled(p->y, scale[1]),
                              p->HasZ() ? scaled(p->z, scale[2]) : InvalidZ));
}

int l_Rotate(lua_State* L)
{
  const Point* p = LuaCheckPointArg(L, 1);
  Point out;
  // The result goes to a separate point, so the argument keeps its value, unlike in RotateXYZ.
  Point::Rotate2D(out, *p, LuaCheckIntArg(L, 2));
  return FuncsReturnPoint(L, out);
}

Point RotateAbout(const Point& axis, int32_t nAngle, const Point& p)
{
  Point out;
  // The second factor is the cosine, taken as the sine of the angle plus a right angle. WrapAdd
  // keeps that sum defined for angles near INT32_MAX.
  Corvel::RotateAxis(axis, Corvel::SinF(nAngle), Corvel::SinF(WrapAdd(nAngle, Corvel::AngleRight)), p, out);
  return out;
}

int l_RotateAxis(lua_State* L)
{
  const Point *p = nullptr, *pAxis = nullptr;
  int32_t nAngle = 0;
  LuaArgsResult r = LuaReadArgs<const Point*, const Point*, int32_t>(L, &p, &pAxis, &nAngle);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::lua_PointRotateAxis", r.pError);
    return FuncsReturnPoint(L, Point(0, 0, 0));
  }
  // The script passes point, axis, angle, while RotateAbout takes axis, angle, point.
  return FuncsReturnPoint(L, RotateAbout(*pAxis, nAngle, *p));
}

// Rotates the argument's own value as well as returning the result.
int l_RotateXYZ(lua_State* L)
{
  const Point* p = nullptr;
  int32_t angles[3] = {};
  LuaArgsResult r = LuaReadArgs<const Point*, int32_t, int32_t, int32_t>(L, &p, &angles[0], &angles[1], &angles[2]);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::lua_PointRotateXYZ", r.pError);
    return FuncsReturnPoint(L, Point(0, 0, 0));
  }
  // Writing through the cast pointer changes the userdata itself, so every script variable that
  // holds this point sees the rotation.
  Point* pValue = const_cast<Point*>(p);
  static const Point s_Axes[3] = {Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)};
  // Turns about the fixed x, y and z axes in that order, each starting from the previous result.
  // Rotations about different axes do not commute, so the order is part of the result.
  for (int i = 0; i < 3; ++i)
    *pValue = RotateAbout(s_Axes[i], angles[i], *pValue);
  return FuncsReturnPoint(L, *pValue);
}

int l_CalcOrientation(lua_State* L)
{
  static const Point s_Origin(0, 0, InvalidZ);
  // With one argument the direction runs from the origin to that point, with two from the first to
  // the second. Only x and y are used.
  const Point *a = &s_Origin, *b = nullptr;
  LuaArgsResult r = lua_gettop(L) == 2 ? LuaReadArgs<const Point*, const Point*>(L, &a, &b)
                                       : LuaReadArgs<const Point*>(L, &b);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::lua_CalcOrientation", r.pError);
    return LuaPushInt(L, 0);
  }
  int32_t nAngle = Corvel::ATan2(WrapSub(b->y, a->y), WrapSub(b->x, a->x));
  // A negative angle gets a full turn added, so a quarter turn clockwise comes back as three
  // quarters. The atan2 function leaves the sign alone.
  return LuaPushInt(L, nAngle < 0 ? nAngle + Corvel::AngleFullTurn : nAngle);
}

int l_CalcSignedAngleBetween(lua_State* L)
{
  const Point* a = LuaCheckPointArg(L, 1);
  return LuaPushInt(L, Corvel::AngleDiff2D(*a, *LuaCheckPointArg(L, 2)));
}

// The size of CalcSignedAngleBetween's result, without the direction of the turn.
int l_CalcAngleBetween(lua_State* L)
{
  const Point* a = LuaCheckPointArg(L, 1);
  int32_t n = Corvel::AngleDiff2D(*a, *LuaCheckPointArg(L, 2));
  return LuaPushInt(L, n < 0 ? -n : n);
}

int l_IsPoint(lua_State* L)
{
  // Calls the userdata check directly, because LuaCheckPointArg would raise an error where a plain
  // false is wanted.
  return LuaPushBool(L, LuaCheckTypedUserdata(1, L, kLuaPointMetaKey) != nullptr);
}

int l_IsInsideTriangle(lua_State* L)
{
  Vec3F v[4];
  // Argument 1 is the tested point and arguments 2 to 4 are the corners. For four 2D points the
  // equal z values cancel in the subtractions below.
  for (int i = 0; i < 4; ++i) {
    const Point* p = LuaCheckPointArg(L, i + 1);
    v[i] = {static_cast<float>(p->x), static_cast<float>(p->y), static_cast<float>(p->z)};
  }
  // Takes the vectors from the point to the corners and crosses neighbouring pairs. The point is
  // inside when the three normals do not oppose each other, whichever way the corners wind; a zero
  // product, as on an edge, passes. For (1, 1) in (0, 0), (4, 0), (0, 4) the normals have z = 8, 4
  // and 4, so it is inside.
  Vec3F u = Corvel::Vec3Sub(v[1], v[0]), w1 = Corvel::Vec3Sub(v[2], v[0]), w2 = Corvel::Vec3Sub(v[3], v[0]);
  Vec3F c1 = Corvel::Vec3Cross(w1, w2), c2 = Corvel::Vec3Cross(w2, u), c3 = Corvel::Vec3Cross(u, w1);
  bool bInside = Corvel::Vec3Dot(c1, c2) >= 0.0f && Corvel::Vec3Dot(c2, c3) >= 0.0f && Corvel::Vec3Dot(c1, c3) >= 0.0f;
  return LuaPushBool(L, bInside);
}

int32_t Dot32(const Point& a, const Point& b)
{
  int32_t n = WrapAdd(WrapMul(a.x, b.x), WrapMul(a.y, b.y));
  // z takes part only when both points are 3D; otherwise this is the 2D product. Sums and products
  // keep their low 32 bits.
  return a.HasZ() && b.HasZ() ? WrapAdd(n, WrapMul(a.z, b.z)) : n;
}

// Reads both z values as stored, with no HasZ test, so it is meant for 3D operands: (1, 0, 0) and
// (0, 1, 0) give (0, 0, 1).
Point Cross32(const Point& a, const Point& b)
{
  return Point(WrapSub(WrapMul(a.y, b.z), WrapMul(a.z, b.y)), WrapSub(WrapMul(a.z, b.x), WrapMul(a.x, b.z)),
               WrapSub(WrapMul(a.x, b.y), WrapMul(a.y, b.x)));
}

int l_Dot(lua_State* L)
{
  const Point *a = nullptr, *b = nullptr;
  LuaArgsResult r = LuaReadArgs<const Point*, const Point*>(L, &a, &b);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::lua_Dot", r.pError);
    return LuaPushInt(L, 0);
  }
  return LuaPushInt(L, Dot32(*a, *b));
}

int l_Cross(lua_State* L)
{
  const Point *a = nullptr, *b = nullptr;
  LuaArgsResult r = LuaReadArgs<const Point*, const Point*>(L, &a, &b);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::lua_Cross", r.pError);
    return FuncsReturnPoint(L, Point(0, 0, 0));
  }
  return FuncsReturnPoint(L, Cross32(*a, *b));
}

enum class MulDivKind { Trunc, Round, Add };

int32_t MulDiv(int32_t c, int32_t m, int32_t d, int32_t nAdd, MulDivKind kind)
{
  // The 64-bit product keeps c * m exact where 32 bits would overflow, as with 100000 * 100000.
  // The added value goes in before the division: c = 10, m = 3, d = 4 with 5 added gives 35 / 4 =
  // 8.
  int64_t n = int64_t(c) * m + (kind == MulDivKind::Add ? nAdd : 0);
  int64_t q = n / d;
  // Twice the remainder over d is 1 or -1 once the remainder reaches half of d, so halves round
  // away from zero: 7 / 2 gives 3 + 1 = 4 and -7 / 2 gives -3 - 1 = -4.
  if (kind == MulDivKind::Round)
    q += 2 * (n % d) / d;
  // A quotient beyond 32 bits keeps its low 32 bits.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
}

// The three argument forms: (point, m, d), (m, point, d) and (a, m, d), each
// followed by the added value for MulDivAdd.
int MulDivCall(lua_State* L, MulDivKind kind)
{
  const Point* p = nullptr;
  int32_t a = 0, m = 0;
  // The position of the userdata picks the form. Arguments are checked from left to right, so an
  // error names the first bad one. p stays null in the plain number form, which later selects the
  // kind of result.
  if (lua_isuserdata(L, 1)) {
    p = LuaCheckPointArg(L, 1);
    m = LuaCheckIntArg(L, 2);
  } else if (lua_isuserdata(L, 2)) {
    m = LuaCheckIntArg(L, 1);
    p = LuaCheckPointArg(L, 2);
  } else {
    a = LuaCheckIntArg(L, 1);
    m = LuaCheckIntArg(L, 2);
  }
  int32_t d = LuaCheckIntArg(L, 3);
  int32_t nAdd = kind == MulDivKind::Add ? LuaCheckIntArg(L, 4) : 0;
  // Has to precede the divisions in MulDiv. The result is the number 0 even when the call was
  // given a point.
  if (d == 0) {
    LuaReportError(L, 1, "division by zero in MulDiv");
    return LuaPushInt(L, 0);
  }
  if (!p)
    return LuaPushInt(L, MulDiv(a, m, d, nAdd, kind));
  return FuncsReturnPoint(L, Point(MulDiv(p->x, m, d, nAdd, kind), MulDiv(p->y, m, d, nAdd, kind),
                              p->HasZ() ? MulDiv(p->z, m, d, nAdd, kind) : InvalidZ));
}

int l_MulDivTrunc(lua_State* L) { return MulDivCall(L, MulDivKind::Trunc); }
int l_MulDivRound(lua_State* L) { return MulDivCall(L, MulDivKind::Round); }
int l_MulDivAdd(lua_State* L) { return MulDivCall(L, MulDivKind::Add); }

int l_atan2(lua_State* L)
{
  int32_t y = 0, x = 0;
  LuaArgsResult r = LuaReadArgs<int32_t, int32_t>(L, &y, &x);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::lua_atan2", r.pError);
    return LuaPushNil(L);
  }
  return LuaPushInt(L, Corvel::ATan2(y, x));
}

int l_GetAxisAngle(lua_State* L)
{
  const Point *a = nullptr, *b = nullptr;
  LuaArgsResult r = LuaReadArgs<const Point*, const Point*>(L, &a, &b);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::lua_GetAxisAngle", r.pError);
    return LuaPushNil(L);
  }
  // Results return in push order: first the rotation axis, which is the cross product and not
  // normalised, then the angle. Bad arguments give a single nil instead.
  FuncsReturnPoint(L, Cross32(*a, *b));
  lua_pushinteger(L, Corvel::CalcAngleBetween(false, *a, *b));
  return 2;
}

int l_GetAngle(lua_State* L)
{
  const Point* a = LuaCheckPointArg(L, 1);
  return LuaPushInt(L, Corvel::CalcAngleBetween(false, *a, *LuaCheckPointArg(L, 2)));
}

int l_InvalidPos(lua_State* L)
{
  return FuncsReturnPoint(L, Point(INT32_MIN, INT32_MIN, INT32_MIN));
}

// Maps progress 0..1 onto 0..1. Curve 1 is slow at both ends, curve 2 starts slowly and curve 3
// ends slowly; at t = 0.5 they give about 0.5, 0.29 and 0.71. Any other number leaves t linear.
float Ease(float t, int32_t nCurve)
{
  switch (nCurve) {
  case 1: return (std::sin((t - 0.5f) * 3.141592f) + 1.0f) * 0.5f;
  case 2: return 1.0f + std::sin((t - 1.0f) * 1.570796f);
  case 3: return std::sin(t * 1.570796f);
  default: return t;
  }
}

Vec3F Lerp(const Vec3F& a, const Vec3F& b, float t) { return Corvel::Vec3Add(a, Corvel::Vec3Scale(Corvel::Vec3Sub(b, a), t)); }

// Rounding can push the dot product of two unit vectors just past 1, where acos would return NaN.
float ClampedAcos(float f) { return std::acos(f < -1.0f ? -1.0f : f > 1.0f ? 1.0f : f); }

// The look direction at t: mode 1 blends the directions on the sphere,
// mode 2 blends their polar and azimuth angles.
Vec3F BlendDirection(const Vec3F& d0, const Vec3F& d1, float t, int32_t nMode)
{
  if (nMode == 1) {
    float fDot = Corvel::Vec3Dot(d0, d1);
    // Below roughly 5.7 degrees the sine in the divisor nears zero, so a straight blend, almost
    // the same at such angles, replaces the spherical one.
    if (fDot > 0.995f)
      return Lerp(d0, d1, t);
    float fTheta = ClampedAcos(fDot), fSin = std::sin(fTheta);
    // The weights keep the result at unit length: for directions 90 degrees apart, t = 0.5 gives
    // both a weight of about 0.707.
    return Corvel::Vec3Add(Corvel::Vec3Scale(d0, std::sin((1.0f - t) * fTheta) / fSin),
                           Corvel::Vec3Scale(d1, std::sin(t * fTheta) / fSin));
  }
  // acos(z) is the angle from the z axis only for unit vectors, which is why CameraLerp normalises
  // both directions first.
  float p0 = ClampedAcos(d0.z), p1 = ClampedAcos(d1.z), p = p0 + (p1 - p0) * t;
  float a0 = std::atan2(d0.y, d0.x), a1 = std::atan2(d1.y, d1.x);
  // Azimuths of -170 and 170 degrees are 340 apart; moving the second to -190 makes the blend
  // cross the 20 degree gap instead.
  if (std::fabs(a1 - 6.283184f - a0) < std::fabs(a1 - a0))
    a1 -= 6.283184f;
  float a = a0 + (a1 - a0) * t;
  return {std::sin(p) * std::cos(a), std::sin(p) * std::sin(a), std::cos(p)};
}

int l_CameraLerp(lua_State* L)
{
  const Point *pPos0, *pLook0, *pPos1, *pLook1;
  int32_t nTime = 0, nDuration = 0, nMode = 0, nCurve = 0;
  LuaArgsResult r = LuaReadArgs<const Point*, const Point*, const Point*, const Point*, int32_t, int32_t, int32_t,
                                int32_t>(L, &pPos0, &pLook0, &pPos1, &pLook1, &nTime, &nDuration, &nMode, &nCurve);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::lua_CameraLerp", r.pError);
    return LuaPushNil(L);
  }
  // The time is not clamped, so one beyond the duration goes past t = 1 on the linear curve. The
  // duration has to be nonzero.
  float t = Ease(static_cast<float>(nTime) / static_cast<float>(nDuration), nCurve);
  Vec3F pos0 = ToMetres(*pPos0), look0 = ToMetres(*pLook0), pos1 = ToMetres(*pPos1), look1 = ToMetres(*pLook1);
  Vec3F d0 = Corvel::Vec3Sub(look0, pos0), d1 = Corvel::Vec3Sub(look1, pos1);
  // Eye and target distances are blended apart from the directions, so in modes 1 and 2 the camera
  // glides from one distance to the other while it swings.
  float r0 = Corvel::Vec3Length(d0), r1 = Corvel::Vec3Length(d1), fDist = r0 + (r1 - r0) * t;
  Vec3F look = Lerp(look0, look1, t);
  Vec3F eye = look1;
  // Mode 0 moves the eye in a straight line. Modes 1 and 2 start from the blended look point and
  // step back fDist along the blended direction, so the eye swings round the target.
  if (nMode == 0)
    eye = Lerp(pos0, pos1, t);
  else if (nMode == 1 || nMode == 2)
    eye = Corvel::Vec3Sub(look, Corvel::Vec3Scale(BlendDirection(Corvel::Vec3Normalize(d0), Corvel::Vec3Normalize(d1), t, nMode), fDist));
  // The script receives the eye first and the look point second, both converted back by ToWorld.
  FuncsReturnPoint(L, ToWorld(eye));
  FuncsReturnPoint(L, ToWorld(look));
  return 2;
}

const luaL_Reg s_PointFunctions[] = {
  {"point", &l_point},
  {"SetLen", &l_SetLen},
  {"ScalePoint", &l_ScalePoint},
  {"Shorten", &l_Shorten},
  {"Lengthen", &l_Lengthen},
  {"LimitLen", &l_LimitLen},
  {"Rotate", &l_Rotate},
  {"RotateAxis", &l_RotateAxis},
  {"RotateXYZ", &l_RotateXYZ},
  {"CalcOrientation", &l_CalcOrientation},
  {"CalcSignedAngleBetween", &l_CalcSignedAngleBetween},
  {"CalcAngleBetween", &l_CalcAngleBetween},
  {"IsPoint", &l_IsPoint},
  {"IsInsideTriangle", &l_IsInsideTriangle},
  {"Dot", &l_Dot},
  {"Cross", &l_Cross},
  {"MulDivTrunc", &l_MulDivTrunc},
  {"MulDivRound", &l_MulDivRound},
  {"MulDivAdd", &l_MulDivAdd},
  {"atan2", &l_atan2},
  {"GetAxisAngle", &l_GetAxisAngle},
  {"GetAngle", &l_GetAngle},
  {"InvalidPos", &l_InvalidPos},
  {"CameraLerp", &l_CameraLerp},
};

} // namespace

void RegisterPointFunctions(lua_State* L)
{
  // Walks the array by its size, so this table needs no null pair at the end, unlike
  // s_PointMethods. lua_setglobal pops each function, leaving the stack level.
  for (const luaL_Reg& reg : s_PointFunctions) {
    lua_pushcfunction(L, reg.func);
    lua_setglobal(L, reg.name);
  }
}

} // namespace Pelgin
