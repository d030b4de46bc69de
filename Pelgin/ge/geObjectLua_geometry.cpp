// The scripts' geometry of objects: distances on stored or visual
// positions, vectors and angles to points and objects, points of the
// object's frame, ray tests, radii, heights, spheres and boxes.
#include "Corvel/core/crMath.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// Answers the scripts' geometric questions about objects, from stored positions (m_pos) or from
// visual ones, worked out for a given time. Functions that compare two objects take the time from
// the first and use it for both, so both visual positions belong to one moment. A failed read
// gives a fixed result such as 0, -1, nil or a point without height. InvalidZ in z marks a point
// that has no height. Ray tests are passed on to a function installed in the world links.
enum class Where { Stored, Visual };

// The object's position of the kind, at the time of the object asked.
Point PositionOf(const GameObject& object, Where where, int32_t t)
{
  // The time matters only for Visual; a stored position is returned whatever t is.
  return where == Where::Stored ? object.m_pos : object.GetVisualTransform(t, false);
}

// Reads (object, object) or (object, point) by the second argument's type;
// fills both ends of the distance.
bool ReadEnds(lua_State* L, const char* pName, Where where, Point& a, Point& b)
{
  GameObject* pObject = nullptr;
  GameObject* pOther = nullptr;
  // Objects reach Lua as tables, so a table as second argument selects the object form and
  // anything else is read as a point.
  bool bObjects = lua_istable(L, 2);
  bool bRead = bObjects ? ReadMethodArgs<GameObject*>(L, pName, &pObject, &pOther)
                        : ReadMethodArgs<Point>(L, pName, &pObject, &b);
  if (!bRead)
    return false;
  // The read can succeed and still leave the other object null, which must be caught before its
  // position is taken below.
  if (bObjects && !pOther) {
    LuaReportFuncError(L, pName, "no second object given");
    return false;
  }
  int32_t t = pObject->GetTime();
  a = PositionOf(*pObject, where, t);
  // In the point form b was already filled by the read and stays as the script gave it, for stored
  // and visual distances alike.
  if (bObjects)
    b = PositionOf(*pOther, where, t);
  return true;
}

int Distance(lua_State* L, const char* pName, Where where, bool b2D)
{
  Point a, b;
  if (!ReadEnds(L, pName, where, a, b))
    return LuaPushInt(L, 0);
  // The squares are summed in 64 bits, as a difference of 65536 squared no longer fits in 32. The
  // root of a 64-bit number fits in 32 bits, so the cast below loses nothing. Offsets of 300 and
  // 400 give 250000 and a distance of 500.
  uint64_t d2 = b2D ? a.Dist2D2(b) : a.Dist2(b);
  return LuaPushUInt(L, uint32_t(Corvel::ISqrt64(d2)));
}

int l_GetDist(lua_State* L) { return Distance(L, "Pelgin::l_GetDist", Where::Stored, false); }
int l_GetDist2D(lua_State* L) { return Distance(L, "Pelgin::l_GetDist2D", Where::Stored, true); }
int l_GetVisualDist(lua_State* L) { return Distance(L, "Pelgin::l_GetVisualDist", Where::Visual, false); }
int l_GetVisualDist2D(lua_State* L) { return Distance(L, "Pelgin::l_GetVisualDist2D", Where::Visual, true); }

int Vector(lua_State* L, const char* pName, bool b2D)
{
  GameObject* pObject = nullptr;
  GameObject* pOther = nullptr;
  // A missing other object gives the same point without height as a failed read.
  if (!ReadMethodArgs<GameObject*>(L, pName, &pObject, &pOther) || !pOther)
    return LuaReturnPoint(L, Point(0, 0, InvalidZ));
  int32_t t = pObject->GetTime();
  // Points from the object to the other one. From (100, 200, 50) to (400, 600, 80) it is (300,
  // 400, 30); the 2D form then replaces the 30 with InvalidZ.
  Point v = pOther->GetVisualTransform(t, false) - pObject->GetVisualTransform(t, false);
  if (b2D)
    v.z = InvalidZ;
  return LuaReturnPoint(L, v);
}

int l_VectorTo(lua_State* L) { return Vector(L, "Pelgin::l_VectorTo", false); }
int l_VectorTo2D(lua_State* L) { return Vector(L, "Pelgin::l_VectorTo2D", true); }

// From the object's heading to the direction of the point, -10799..10800.
int32_t RelativeAngle(const GameObject& object, const Point& from, const Point& to)
{
  int32_t a = Corvel::ATan2(Corvel::WrapSub(to.y, from.y), Corvel::WrapSub(to.x, from.x));
  if (a < 0)
    a += Corvel::AngleFullTurn;
  // In C++ the remainder keeps the sign of the dividend, so a full turn is added and the remainder
  // taken again to land in 0..21599. Direction 1000 and heading 20000 give -19000, then 2600.
  int32_t d = ((a - object.GetAttachAngle()) % Corvel::AngleFullTurn + Corvel::AngleFullTurn) % Corvel::AngleFullTurn;
  // Takes the shorter way round: 19000 becomes -2600, while exactly half a turn stays positive.
  return d > Corvel::AngleHalfTurn ? d - Corvel::AngleFullTurn : d;
}

int l_AngleToPoint(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point p;
  if (!ReadMethodArgs<Point>(L, "Pelgin::l_AngleToPoint", &pObject, &p))
    return LuaPushInt(L, 0);
  // The position is the visual one, but RelativeAngle takes the heading from GetAttachAngle.
  return LuaPushInt(L, RelativeAngle(*pObject, pObject->GetVisualTransform(pObject->GetTime(), false), p));
}

int l_AngleToObject(lua_State* L)
{
  GameObject* pObject = nullptr;
  GameObject* pOther = nullptr;
  if (!ReadMethodArgs<GameObject*>(L, "Pelgin::l_AngleToObject", &pObject, &pOther) || !pOther)
    return LuaPushInt(L, 0);
  int32_t t = pObject->GetTime();
  return LuaPushInt(L, RelativeAngle(*pObject, pObject->GetVisualTransform(t, false),
                                     pOther->GetVisualTransform(t, false)));
}

int l_GetRelativePoint(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point local;
  if (!ReadMethodArgs<Point>(L, "Pelgin::l_GetRelativePoint", &pObject, &local))
    return LuaPushNil(L);
  return LuaReturnPoint(L, pObject->GetRelativePoint(local));
}

bool RayHit(GameObject* pObject, const Point& a, const Point& b, bool bSegment, Point& hit)
{
  // The function may not be installed; that counts as a miss and leaves hit as the caller set it.
  auto pfnRay = GetWorldLinks().pfnIntersectRayObject;
  return pfnRay && pfnRay(pObject, a, b, bSegment, hit);
}

int l_TestRay(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point from, to;
  if (!ReadMethodArgs<Point, Point>(L, "Pelgin::l_TestRay", &pObject, &from, &to))
    return LuaPushNil(L);
  Point hit(0, 0, InvalidZ);
  // A script can tell three results apart: nil for a failed read, false for a miss and a point for
  // a hit.
  if (!RayHit(pObject, from, to, true, hit))
    return LuaPushBool(L, false);
  return LuaReturnPoint(L, hit);
}

int l_IsPointOverObject(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point p;
  if (!ReadMethodArgs<Point>(L, "Pelgin::l_IsPointOverObject", &pObject, &p))
    return LuaPushNil(L);
  Point hit(0, 0, InvalidZ);
  // The second point is the same (0, 0, 1000) for every p, a vector along z and not an end point,
  // so bSegment is false. The hit point is dropped.
  return LuaPushBool(L, RayHit(pObject, p, Point(0, 0, 1000), false, hit));
}

int l_GetRadius(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetObjRadius", &pObject))
    return LuaPushInt(L, -1);
  return LuaPushInt(L, pObject->GetRadius());
}

int l_GetMaxRadius(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetObjMaxRadius", &pObject))
    return LuaPushInt(L, 0);
  Entity* pEntity = pObject->GetEntity();
  // An object without an entity has a maximum radius of 0, the same result as a failed read.
  return LuaPushInt(L, pEntity ? pEntity->GetRadius() : 0);
}

int l_GetHeight(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetObjHeight", &pObject))
    return LuaPushInt(L, -1);
  return LuaPushInt(L, pObject->GetHeight());
}

int l_GetBSphere(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetObjBSphere", &pObject))
    return LuaPushNil(L);
  Point centre;
  int32_t nRadius = 0;
  pObject->GetBSphere(centre, nRadius);
  LuaReturnPoint(L, centre);
  // Two values go back, first the centre and then the radius. A failed read returns a single nil.
  return 1 + LuaPushInt(L, nRadius);
}

int l_GetEntityBBox(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetEntityBBox", &pObject))
    return LuaPushNil(L);
  // These corners are what the script gets for an object without an entity.
  Corvel::Box box(Point(0, 0, InvalidZ), Point(0, 0, InvalidZ));
  if (Entity* pEntity = pObject->GetEntity())
    pEntity->GetStateBBox(pObject->m_state, box.min, box.max);
  // Mirroring negates the x range and swaps its ends so that min stays the smaller: -20..50
  // becomes -50..20. The old min is saved first because the next line overwrites it.
  if (pObject->GetGameFlags() & gofMirrored) {
    int32_t nMinX = box.min.x;
    box.min.x = Corvel::WrapNeg(box.max.x);
    box.max.x = Corvel::WrapNeg(nMinX);
  }
  return LuaReturnBox(L, box);
}

} // namespace

// The names on the left are what scripts call, so renaming one breaks its callers. The null pair
// must stay last.
const ObjectFunction g_GeometryMethods[] = {{"GetDist", &l_GetDist},
                                            {"GetDist2D", &l_GetDist2D},
                                            {"GetVisualDist", &l_GetVisualDist},
                                            {"GetVisualDist2D", &l_GetVisualDist2D},
                                            {"VectorTo", &l_VectorTo},
                                            {"VectorTo2D", &l_VectorTo2D},
                                            {"AngleToPoint", &l_AngleToPoint},
                                            {"AngleToObject", &l_AngleToObject},
                                            {"GetRelativePoint", &l_GetRelativePoint},
                                            {"TestRay", &l_TestRay},
                                            {"IsPointOverObject", &l_IsPointOverObject},
                                            {"GetRadius", &l_GetRadius},
                                            {"GetMaxRadius", &l_GetMaxRadius},
                                            {"GetHeight", &l_GetHeight},
                                            {"GetBSphere", &l_GetBSphere},
                                            {"GetEntityBBox", &l_GetEntityBBox},
                                            {nullptr, nullptr}};

} // namespace Pelgin
