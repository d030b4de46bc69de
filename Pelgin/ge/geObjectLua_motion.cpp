// The scripts' questions about motion to come: the predicted position, the
// velocity of a running move, gravity and the flight times of drops and
// throws that SetPos then carries out along the same arc.
#include <algorithm>

#include "Corvel/core/crBallistics.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// Answers where an object will be, how fast it moves and how long a fall or throw to a point would
// take. For the flight times ReadFlight gathers both ends, the gravity and, for throws, an apex or
// angle; HasHeights then guards the ballistics functions against ends without a height. SetGravity
// alone changes an object, and GetGravity and later flight times that name no gravity read the
// object's value. An unreadable call gives nil, or a point with an invalid height where a point is
// the answer.
constexpr int32_t kDefaultGravity = 980; // SetGravity without a value

int l_PredictPos(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t dt = 0;
  bool bExtrapolate = false;
  if (!ReadMethodArgs<int32_t, bool>(L, "Pelgin::l_PredictPos", &pObject, &dt, &bExtrapolate))
    return LuaReturnPoint(L, Point(0, 0, InvalidZ));
  // The offset is added with wrap-around, so a game clock near the end of its range does not
  // overflow.
  Point p = pObject->GetVisualTransform(Corvel::WrapAdd(pObject->GetTime(), dt), bExtrapolate);
  Terrain* pTerrain = GetTerrain();
  bool bOutsider = pObject->m_pClass && (pObject->m_pClass->m_uClassFlags & cfOutsider);
  // Classes flagged cfOutsider may be predicted beyond the map. The sizes must be positive because
  // std::clamp requires its upper bound not to lie below the lower: a width of 0 would ask for the
  // range 0 to -1.
  if (pTerrain && !bOutsider && pTerrain->m_nMapWidth > 0 && pTerrain->m_nMapHeight > 0) {
    // The last valid coordinate is one below the size: on a map 1000 wide, x = 1040 becomes 999.
    // The height is left as predicted.
    p.x = std::clamp(p.x, 0, pTerrain->m_nMapWidth - 1);
    p.y = std::clamp(p.y, 0, pTerrain->m_nMapHeight - 1);
  }
  return LuaReturnPoint(L, p);
}

int l_GetVelocityVector(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetVelocityVector", &pObject))
    return LuaReturnPoint(L, Point(0, 0, InvalidZ));
  return LuaReturnPoint(L, pObject->GetVelocityVector());
}

int l_GetGravity(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetGravity", &pObject))
    return LuaPushNil(L);
  return LuaPushInt(L, pObject->Ex().m_gravity);
}

int l_SetGravity(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nGravity = kDefaultGravity;
  // With the object alone nGravity keeps kDefaultGravity; otherwise the value must be given as a
  // number.
  bool bRead = lua_gettop(L) == 1 ? ReadMethodArgs<>(L, "Pelgin::l_SetGravity", &pObject)
                                  : ReadMethodArgs<int32_t>(L, "Pelgin::l_SetGravity", &pObject, &nGravity);
  if (!bRead)
    return LuaPushNil(L);
  pObject->SetGravity(nGravity);
  return 0;
}

// The start and end of a flight: the visual position now and the target,
// each without height standing on the ground.
struct Flight
{
  GameObject* pObject = nullptr;
  Point from, to;
  // Its meaning depends on the function given to ThrowTime; for GetFallTime it stays 0 and is not
  // used.
  int32_t nValue = 0; // apex or angle
  int32_t nGravity = 0;
};

Point OnGround(const GameObject& object, Point p)
{
  // A point that already has a height keeps it, so a script can aim above the ground.
  if (p.z == InvalidZ)
    p.z = object.CalcGroundZ(p);
  return p;
}

// Reads (object, point[, value], [gravity]); the gravity defaults to the object's.
bool ReadFlight(lua_State* L, const char* pName, bool bValue, Flight& f)
{
  // The argument count without gravity: object and point, plus the value for throws. One
  // comparison with it tells both the read below and the choice of gravity whether the script
  // named one.
  int nFixed = bValue ? 3 : 2;
  uint32_t uValue = 0, uGravity = 0;
  Point target;
  bool bRead = false;
  if (bValue)
    bRead = lua_gettop(L) == nFixed ? ReadMethodArgs<Point, uint32_t>(L, pName, &f.pObject, &target, &uValue)
                                    : ReadMethodArgs<Point, uint32_t, uint32_t>(L, pName, &f.pObject, &target,
                                                                                &uValue, &uGravity);
  else
    bRead = lua_gettop(L) == nFixed ? ReadMethodArgs<Point>(L, pName, &f.pObject, &target)
                                    : ReadMethodArgs<Point, uint32_t>(L, pName, &f.pObject, &target, &uGravity);
  if (!bRead)
    return false;
  f.nValue = int32_t(uValue);
  // The object's own gravity can be looked up only after the read has succeeded and set pObject.
  f.nGravity = lua_gettop(L) == nFixed ? f.pObject->Ex().m_gravity : int32_t(uGravity);
  // The start is where the object is seen at this moment, which during a move can differ from its
  // stored position.
  f.from = f.pObject->GetVisualTransform(f.pObject->GetTime(), false);
  f.to = OnGround(*f.pObject, target);
  return true;
}

bool HasHeights(const Flight& f)
{
  return f.from.z != InvalidZ && f.to.z != InvalidZ;
}

int l_GetFallTime(lua_State* L)
{
  Flight f;
  if (!ReadFlight(L, "Pelgin::l_GetFallTime", false, f))
    return LuaPushNil(L);
  // Heights are subtracted in 64 bits, where two 32-bit values cannot overflow. From 1500 to 900
  // the drop is 600; the other way it is -600, which counts as no fall and gives 0 below.
  int64_t h = HasHeights(f) ? int64_t(f.from.z) - f.to.z : 0;
  if (h < 1)
    return LuaPushInt(L, 0);
  // The drop is capped before it is narrowed to 32 bits, so it cannot turn negative.
  return LuaPushFloatAsInt(L, Corvel::GetFallTime(int32_t(std::min<int64_t>(h, INT32_MAX)), f.nGravity));
}

// A throw's time from the flight's value (apex or angle); 0 without heights.
int ThrowTime(lua_State* L, const char* pName, float (*pfnTime)(int32_t, const Point&, const Point&, int32_t))
{
  Flight f;
  // nil marks unreadable arguments, while the 0 below marks a flight whose start or end has no
  // height.
  if (!ReadFlight(L, pName, true, f))
    return LuaPushNil(L);
  if (!HasHeights(f))
    return LuaPushInt(L, 0);
  return LuaPushFloatAsInt(L, pfnTime(f.nValue, f.from, f.to, f.nGravity));
}

// Both throws share ThrowTime and differ in the formula passed to it and the name used in reports.
int l_GetHeightTime(lua_State* L) { return ThrowTime(L, "Pelgin::l_GetHeightTime", &Corvel::GetHeightFallTime); }
int l_GetAngleTime(lua_State* L) { return ThrowTime(L, "Pelgin::l_GetAngleTime", &Corvel::GetAngleFallTime); }

} // namespace

const ObjectFunction g_MotionMethods[] = {{"PredictPos", &l_PredictPos},
                                          {"GetVelocityVector", &l_GetVelocityVector},
                                          {"GetGravity", &l_GetGravity},
                                          {"SetGravity", &l_SetGravity},
                                          {"GetFallTime", &l_GetFallTime},
                                          {"GetHeightTime", &l_GetHeightTime},
                                          {"GetAngleTime", &l_GetAngleTime},
                                          {nullptr, nullptr}};

} // namespace Pelgin
