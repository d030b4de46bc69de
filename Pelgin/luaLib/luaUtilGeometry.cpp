// Geometry tests and splines of the scripts: rays, segments, spheres and
// boxes in float metres, Catmull-Rom and Hermite curves, and the integer
// Hermite blend of plain numbers.
#include <cmath>

#include "lua.hpp"
#include "Corvel/core/crVector.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaLib/luaUtilInternal.h"

namespace Pelgin {

namespace {

using Corvel::Box;
using Corvel::Point;
using Corvel::Vec3F;

// Answers the scripts' hit and overlap tests and computes points on curves. Points arrive in
// integer world units, are turned into float metres by ToMetres for the arithmetic, and hit or
// curve points go back through ToWorld. SphereHit and BoxHit serve both rays and segments: they
// find the hit on the endless ray, then drop it for a segment if it lies past the end. A failed
// argument read is reported and gives false from the tests and nil from the curves. This tolerance
// widens the sphere comparisons so that rounding does not lose a touching case.
constexpr float kEps = 0.001f;

// Filled by ReadSphereArgs; the pointers may be followed only after it has returned null.
struct SphereArgs
{
  const Point* pA = nullptr;  // origin or start
  const Point* pB = nullptr;  // direction, through-point or end
  const Point* pCentre = nullptr;
  int32_t nRadius = 0;
};

const char* ReadSphereArgs(lua_State* L, SphereArgs& args)
{
  return LuaReadArgs<const Point*, const Point*, const Point*, int32_t>(L, &args.pA, &args.pB, &args.pCentre,
                                                                       &args.nRadius).pError;
}

float Length2(const Vec3F& v) { return Corvel::Vec3Dot(v, v); }

// Ray from o along d against the sphere: false for no hit; the hit is the
// nearer crossing ahead, or the exit point when o lies inside.
bool RaySphere(const Vec3F& o, const Vec3F& d, const Vec3F& centre, float r, Vec3F& hit)
{
  Vec3F l = Corvel::Vec3Sub(o, centre);
  // These are the terms of a*t*t + b*t + c = 0, from setting the distance between o + t*d and the
  // centre to r. c is negative when o lies inside the sphere.
  float c = Length2(l) - r * r, a = Length2(d), b = 2.0f * Corvel::Vec3Dot(d, l);
  float disc = b * b - 4.0f * a * c, t = 0.0f;
  if (disc > kEps) {
    // t1 is the far crossing and t2 the near one. From the origin along x to a centre at 5 with
    // radius 2, c is 21, b is -10 and disc is 16, giving t1 = 7 and t2 = 3, so the hit is at x =
    // 3.
    float s = std::sqrt(disc), t1 = (s - b) / (2.0f * a), t2 = (-b - s) / (2.0f * a);
    if (t1 <= -kEps && t2 <= -kEps)
      return false;
    // With the centre at 1 and radius 2 the start is inside: t2 is -1 and t1 is 3, so the exit
    // point is taken.
    t = t2 > -kEps ? t2 : t1;
  } else if (disc > -kEps) {
    // The ray grazes the sphere at a single point, which lies behind the start when b is positive
    // beyond the tolerance.
    if (-b < -kEps)
      return false;
    t = -b / (2.0f * a);
  } else {
    return false;
  }
  hit = Corvel::Vec3Add(o, Corvel::Vec3Scale(d, t));
  return true;
}

// True with the hit point pushed first or second; false alone on a miss.
int ReturnHit(lua_State* L, bool bHit, const Vec3F& hit, bool bPointFirst)
{
  // A miss returns one value and a hit two, so scripts must test the bool before using the point.
  if (!bHit)
    return LuaPushBool(L, false);
  if (!bPointFirst)
    lua_pushboolean(L, 1);
  *LuaPushPoint(L) = ToWorld(hit);
  if (bPointFirst)
    lua_pushboolean(L, 1);
  return 2;
}

bool WithinSegment(const Vec3F& start, const Vec3F& end, const Vec3F& hit)
{
  // Squared lengths avoid the square roots. This compares distance from the start and not
  // direction, so hit has to come from the ray towards end: on a 10 metre segment a hit at 12
  // fails, as 100 is less than 144.
  return Length2(Corvel::Vec3Sub(end, start)) >= Length2(Corvel::Vec3Sub(hit, start));
}

int SphereHit(lua_State* L, bool bSegment, const char* pName)
{
  SphereArgs args;
  if (const char* pError = ReadSphereArgs(L, args)) {
    LuaUtilFail(L, pName, pError);
    return LuaPushBool(L, false);
  }
  Vec3F o = ToMetres(*args.pA), b = ToMetres(*args.pB), hit;
  // The second point is one the ray passes through, not a direction. Normalising the difference
  // makes t a distance in metres.
  Vec3F d = Corvel::Vec3Normalize(Corvel::Vec3Sub(b, o));
  bool bHit = RaySphere(o, d, ToMetres(*args.pCentre), ToMetres(args.nRadius), hit);
  // hit is written only when RaySphere answers true, so bHit has to be tested before WithinSegment
  // reads it.
  return ReturnHit(L, bHit && (!bSegment || WithinSegment(o, b, hit)), hit, false);
}

int BoxHit(lua_State* L, bool bSegment, const char* pName)
{
  const Point *pA = nullptr, *pB = nullptr;
  const Box* pBox = nullptr;
  LuaArgsResult r = LuaReadArgs<const Point*, const Point*, const Box*>(L, &pA, &pB, &pBox);
  if (r.pError) {
    LuaUtilFail(L, pName, r.pError);
    return LuaPushBool(L, false);
  }
  Vec3F o = ToMetres(*pA), b = ToMetres(*pB), hit;
  Vec3F d = Corvel::Vec3Normalize(Corvel::Vec3Sub(b, o));
  bool bHit = Corvel::IntersectRayAABB(o, d, ToMetres(pBox->min), ToMetres(pBox->max), hit) == 0;
  // The order of results differs: a ray returns the point and then true, a segment true and then
  // the point. Scripts depend on these positions.
  return ReturnHit(L, bHit && (!bSegment || WithinSegment(o, b, hit)), hit, !bSegment);
}

// The comparisons are strict, so ranges that just touch, such as 0..1 and 1..2, are not apart.
bool Apart(float fMinA, float fMaxA, float fMinB, float fMaxB) { return fMinA > fMaxB || fMinB > fMaxA; }

// The integer blend works in 128 bits: a parameter far outside 0..65536
// makes its cube and products leave 64 bits. The script gets the low 32 bits.
__extension__ typedef __int128 Wide;

// x * y / 65536 rounded half away from zero.
Wide MulFix(Wide x, Wide y)
{
  Wide n = x * y;
  // Division and remainder both cut towards zero, so the doubled remainder adds 1 or -1 from one
  // half upwards: 98304 gives 1 + 1 = 2 and -98304 gives -2.
  return n / 65536 + 2 * (n % 65536) / 65536;
}

int IntegerHermite(lua_State* L)
{
  int32_t a1 = 0, a2 = 0, a3 = 0, a4 = 0, t = 0;
  LuaArgsResult r = LuaReadArgs<int32_t, int32_t, int32_t, int32_t, int32_t>(L, &a1, &a2, &a3, &a4, &t);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::l_HermiteSpline", r.pError);
    return LuaPushNil(L);
  }
  Wide d = Wide(a1) - a3;
  Wide t2 = MulFix(t, t), t3 = MulFix(t2, t);
  // Computes twice the result, halved below. t counts 65536 as 1: at 0 the answer is a1, and at
  // 65536 the terms reduce to a3. From 0 to 100 with a2 and a4 zero, t = 32768 gives t2 = 16384
  // and t3 = 8192, so n = 125 - 38 = 87 and the result is 43.
  Wide n = 2 * Wide(a1) + MulFix(t, a2) - MulFix(t2, Wide(a2) + a4 + 5 * d) + MulFix(t3, a4 + 3 * d);
  return LuaPushInt(L, static_cast<int32_t>(static_cast<uint32_t>(n / 2)));
}

// A curve point back in world units; it has no height when any input has none.
int ReturnCurvePoint(lua_State* L, const Vec3F& v, const Point* const* ppInputs)
{
  // The inputs must be an array of exactly four points, as both splines pass. One without a height
  // is enough to mark the result's z as invalid, replacing whatever the curve gave.
  Point p = ToWorld(v);
  for (int i = 0; i < 4; ++i)
    if (!ppInputs[i]->HasZ())
      p.z = Corvel::InvalidZ;
  *LuaPushPoint(L) = p;
  return 1;
}

} // namespace

int l_TestRaySphere(lua_State* L)
{
  SphereArgs args;
  if (const char* pError = ReadSphereArgs(L, args)) {
    LuaUtilFail(L, "Pelgin::l_TestRaySphere", pError);
    return LuaPushBool(L, false);
  }
  // Here the second point is handed over as it is, without the subtraction and normalising that
  // SphereHit does. A class of 0 or more counts as a hit.
  return LuaPushBool(L, Corvel::ClassifyRaySphere(ToMetres(*args.pA), ToMetres(*args.pB), ToMetres(*args.pCentre),
                                                  ToMetres(args.nRadius)) >= 0);
}

int l_RayIntersectsSphere(lua_State* L) { return SphereHit(L, false, "Pelgin::l_RayIntersectsSphere"); }
int l_SegmentIntersectsSphere(lua_State* L) { return SphereHit(L, true, "Pelgin::l_SegmentIntersectsSphere"); }
int l_RayIntersectsAABB(lua_State* L) { return BoxHit(L, false, "Pelgin::l_RayIntersectsAABB"); }
int l_SegmentIntersectsAABB(lua_State* L) { return BoxHit(L, true, "Pelgin::l_SegmentIntersectsAABB"); }

int l_SphereTestSphere(lua_State* L)
{
  const Point *pC1 = nullptr, *pC2 = nullptr;
  int32_t r1 = 0, r2 = 0;
  LuaArgsResult r = LuaReadArgs<const Point*, int32_t, const Point*, int32_t>(L, &pC1, &r1, &pC2, &r2);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::l_SphereTestSphere", r.pError);
    return LuaPushBool(L, false);
  }
  float d2 = Length2(Corvel::Vec3Sub(ToMetres(*pC1), ToMetres(*pC2))), s = ToMetres(r1) + ToMetres(r2);
  // Comparing squares avoids a root, and touching counts: radii of 1 and 2 metres with centres 3
  // apart compare 9 with 9.001 and answer true.
  return LuaPushBool(L, !(d2 > s * s + kEps));
}

int l_AABBTestAABB(lua_State* L)
{
  const Box *a = nullptr, *b = nullptr;
  LuaArgsResult r = LuaReadArgs<const Box*, const Box*>(L, &a, &b);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::l_AABBTestAABB", r.pError);
    return LuaPushBool(L, false);
  }
  Vec3F aMin = ToMetres(a->min), aMax = ToMetres(a->max), bMin = ToMetres(b->min), bMax = ToMetres(b->max);
  // A gap on one axis is enough to separate the boxes; they meet when no axis shows one.
  bool bApart = Apart(aMin.x, aMax.x, bMin.x, bMax.x) || Apart(aMin.y, aMax.y, bMin.y, bMax.y) ||
                Apart(aMin.z, aMax.z, bMin.z, bMax.z);
  return LuaPushBool(L, !bApart);
}

int l_AABBTestSphere(lua_State* L)
{
  const Box* b = nullptr;
  const Point* pCentre = nullptr;
  int32_t nRadius = 0;
  LuaArgsResult r = LuaReadArgs<const Box*, const Point*, int32_t>(L, &b, &pCentre, &nRadius);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::l_AABBTestSphere", r.pError);
    return LuaPushBool(L, false);
  }
  Vec3F lo = ToMetres(b->min), hi = ToMetres(b->max), c = ToMetres(*pCentre);
  float fR = ToMetres(nRadius);
  // The sphere takes part as the cube around it, centre minus and plus radius on each axis, so the
  // answer is that of a box against a box.
  bool bApart = Apart(lo.x, hi.x, c.x - fR, c.x + fR) || Apart(lo.y, hi.y, c.y - fR, c.y + fR) ||
                Apart(lo.z, hi.z, c.z - fR, c.z + fR);
  return LuaPushBool(L, !bApart);
}

int l_HermiteSpline(lua_State* L)
{
  // The type of the first argument picks the form: userdata means four points, anything else five
  // integers.
  if (!lua_isuserdata(L, 1))
    return IntegerHermite(L);
  const Point* p[4] = {};
  int32_t s = 0;
  LuaArgsResult r = LuaReadArgs<const Point*, const Point*, const Point*, const Point*, int32_t>(L, &p[0], &p[1], &p[2],
                                                                                               &p[3], &s);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::l_HermiteSpline", r.pError);
    return LuaPushNil(L);
  }
  // The parameter is fixed point with 65536 as 1, so 32768 becomes 0.5. It is not limited to that
  // range.
  float f = static_cast<float>(s) * (1.0f / 65536.0f);
  return ReturnCurvePoint(L, Corvel::Vec3Hermite(ToMetres(*p[0]), ToMetres(*p[1]), ToMetres(*p[2]), ToMetres(*p[3]), f), p);
}

int l_CatmullRomSpline(lua_State* L)
{
  const Point* p[4] = {};
  int32_t s = 0;
  LuaArgsResult r = LuaReadArgs<const Point*, const Point*, const Point*, const Point*, int32_t>(L, &p[0], &p[1], &p[2],
                                                                                               &p[3], &s);
  if (r.pError) {
    LuaUtilFail(L, "Pelgin::l_CatmullRomSpline", r.pError);
    return LuaPushNil(L);
  }
  float f = static_cast<float>(s) * (1.0f / 65536.0f);
  Vec3F v = Corvel::Vec3CatmullRom(ToMetres(*p[0]), ToMetres(*p[1]), ToMetres(*p[2]), ToMetres(*p[3]), f);
  // p is passed along with the curve point so that missing heights in the inputs can be carried
  // over to the result.
  return ReturnCurvePoint(L, v, p);
}

} // namespace Pelgin
