// Geometry functions of the scripts that ask the current world: what a ray
// hits first among the ground and the objects, where it meets a building's
// scaffold, the height walkers stand at and what carries them, and the
// surface triangles of the objects in a box.
#include "Pelgin/app/appGeometryLua.h"

#include <cmath>

#include "lua.hpp"
#include "Corvel/core/crVector.h"
#include "Pelgin/app/appGeometryLuaInternal.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geScriptEnums.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::Point;
using Corvel::Vec3F;

constexpr int32_t kObstacleReach = 1100;  // map area around a ray among obstacles
constexpr int32_t kScaffoldReach = 9000;  // and among scaffolds
constexpr int32_t kSurfacesMargin = 1000; // x and y margin of GetSurfaces

Vec3F ToFloat(const Point& p)
{
  return Vec3F{float(p.x), float(p.y), float(p.z)};
}

int32_t Trunc(float f)
{
  if (!(f > -2147483648.0f))
    return INT32_MIN;
  return f < 2147483520.0f ? int32_t(f) : INT32_MAX;
}

Point Truncated(const Vec3F& v)
{
  return Point(Trunc(v.x), Trunc(v.y), Trunc(v.z));
}

IMap* CurrentMap()
{
  Realm* pRealm = GetRealm();
  return pRealm ? pRealm->GetMap() : nullptr;
}

// true, the object, the point; or false.
int ReturnObjectHit(lua_State* L, GameObject* pObject, const Vec3F& hit)
{
  if (!pObject)
    return LuaPushBool(L, false);
  LuaPushBool(L, true);
  LuaPushGameObject(L, pObject);
  return 2 + LuaReturnPoint(L, Truncated(hit));
}

// The walkable height and carrying object of one sample.
struct WalkSample
{
  int32_t z = 0;
  GameObject* pObject = nullptr;
};

WalkSample SampleWalkable(const Point& p)
{
  WalkSample s;
  s.z = WalkableSurfaces::GetWalkableZ(p, &s.pObject);
  return s;
}

// Reads (a, b, exclusion mask); false after the report and the nil result.
bool ReadRay(lua_State* L, const char* pName, Point& a, Point& b, uint32_t& uMask)
{
  int32_t nMask = 0;
  if (const char* pError = LuaReadArgs<Point, Point, int32_t>(L, &a, &b, &nMask).pError) {
    LuaFailNil(L, pName, pError);
    return false;
  }
  uMask = static_cast<uint32_t>(nMask);
  return true;
}

int PushObjectOrFalse(lua_State* L, GameObject* pObject)
{
  return pObject ? LuaPushGameObject(L, pObject) : LuaPushBool(L, false);
}

} // namespace

// The ground is tried first: a hit there shortens the ray, so the objects
// behind it are never reached.
int l_IntersectRayWithObstacles(lua_State* L)
{
  Point a, b;
  uint32_t uMask = 0;
  if (!ReadRay(L, "Pelgin::l_IntersectRaysWithObstacles", a, b, uMask))
    return 1;
  Realm* pRealm = GetRealm();
  IMap* pMap = CurrentMap();
  if (!pMap)
    return LuaPushBool(L, false);
  bool bGround = false;
  const Terrain* pTerrain = pRealm->GetTerrain();
  Vec3F hit;
  if (pTerrain && pTerrain->IsInitialised() && pTerrain->IntersectSegment(ToFloat(a), ToFloat(b), hit)) {
    b = Truncated(hit);
    bGround = true;
  }
  CMapAreaLine area(a, b, kObstacleReach);
  EnumIntersectSurfaces visitor(ToFloat(a), ToFloat(b), &area, uMask);
  pMap->EnumObjects(&area, visitor);
  if (visitor.m_pHitObject || !bGround)
    return ReturnObjectHit(L, visitor.m_pHitObject, visitor.m_HitPoint);
  LuaPushBool(L, true);
  LuaPushBool(L, false);
  return 2 + LuaReturnPoint(L, b);
}

int l_IntersectRayWithScafHeight(lua_State* L)
{
  Point a, b;
  uint32_t uMask = 0;
  if (!ReadRay(L, "Pelgin::l_IntersectRayWithScafHeight", a, b, uMask))
    return 1;
  IMap* pMap = CurrentMap();
  if (!pMap)
    return LuaPushBool(L, false);
  CMapAreaLine area(a, b, kScaffoldReach);
  EnumIntersectBuildingScafHeight visitor(ToFloat(a), ToFloat(b), &area, uMask);
  pMap->EnumObjects(&area, visitor);
  return ReturnObjectHit(L, visitor.m_pHitObject, visitor.m_HitPoint);
}

int l_GetWalkableZ(lua_State* L)
{
  Point p;
  if (const char* pError = LuaReadArgs<Point>(L, &p).pError)
    return LuaFailNil(L, "Pelgin::l_GetWalkableZ", pError);
  return LuaPushInt(L, WalkableSurfaces::GetWalkableZ(p));
}

int l_GetWalkableObject(lua_State* L)
{
  Point p;
  if (const char* pError = LuaReadArgs<Point>(L, &p).pError)
    return LuaFailNil(L, "Pelgin::l_GetWalkableObject", pError);
  WalkSample s = SampleWalkable(p);
  LuaPushGameObject(L, s.pObject);
  return 1 + LuaPushInt(L, s.z);
}

// Nine samples: the point and eight on the circle of the radius (the
// diagonals included), rows of y outside, x inside. Ties keep the earlier.
int l_GetWalkableZInRadius(lua_State* L)
{
  Point p;
  int32_t nRadius = 0;
  if (const char* pError = LuaReadArgs<Point, int32_t>(L, &p, &nRadius).pError)
    return LuaFailNil(L, "Pelgin::l_GetWalkableZInRadius", pError);
  WalkSample high, low;
  bool bFirst = true;
  for (int32_t dy = -100; dy <= 100; dy += 100) {
    for (int32_t dx = -100; dx <= 100; dx += 100) {
      Point offset(dx, dy, Corvel::InvalidZ);
      if (dx != 0 || dy != 0)
        offset.SetLen(nRadius);
      WalkSample s = SampleWalkable(Point(GeometryLua::Saturate(GeometryLua::Wide(p.x) + offset.x),
                                          GeometryLua::Saturate(GeometryLua::Wide(p.y) + offset.y), Corvel::InvalidZ));
      if (bFirst || s.z > high.z)
        high = s;
      if (bFirst || s.z < low.z)
        low = s;
      bFirst = false;
    }
  }
  LuaPushInt(L, high.z);
  LuaPushInt(L, low.z);
  PushObjectOrFalse(L, high.pObject);
  PushObjectOrFalse(L, low.pObject);
  return 4;
}

// The triangles of one surface type of the objects near a box, whole (not
// clipped to the box); an argument error is reported and gives the empty table.
int l_GetSurfaces(lua_State* L)
{
  const Corvel::Box* pBox = nullptr;
  int32_t nType = 0;
  LuaArgsResult r = LuaReadArgs<const Corvel::Box*, int32_t>(L, &pBox, &nType);
  lua_newtable(L);
  if (r.pError) {
    LuaReportError(L, 1, r.pError);
    return 1;
  }
  IMap* pMap = CurrentMap();
  if (!pMap || nType < 0 || nType >= 16)
    return 1;
  Corvel::Box area = *pBox;
  area.min.x = GeometryLua::Saturate(GeometryLua::Wide(area.min.x) - kSurfacesMargin);
  area.min.y = GeometryLua::Saturate(GeometryLua::Wide(area.min.y) - kSurfacesMargin);
  area.max.x = GeometryLua::Saturate(GeometryLua::Wide(area.max.x) + kSurfacesMargin);
  area.max.y = GeometryLua::Saturate(GeometryLua::Wide(area.max.y) + kSurfacesMargin);
  EnumAddSurfacesToTable visitor(nType, area, L);
  pMap->EnumObjects(area, visitor);
  return 1;
}

} // namespace Pelgin
