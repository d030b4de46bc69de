// Script functions over objects: paired animation steps, ground-oriented
// placement and the weighted position of an object's spots.
#include <cstdint>

#include "lua.hpp"
#include "Corvel/core/crMath.h"
#include "Pelgin/collide/colGroundFit.h"
#include "Pelgin/collide/colPairedSteps.h"
#include "Pelgin/collide/colPassLua.h"
#include "Pelgin/collide/colPassLuaInternal.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

using Corvel::Point;

// Position, angle and axis, or nothing when the object cannot be placed.
int ReturnPlacement(lua_State* L, const Terrain& terrain, GameObject* pObject, const EntitySpotIdx& spot,
                    const Point* pTarget, bool bSlide)
{
  // A null object ends like a failed fit: no values are pushed and 0 is returned, so the script
  // gets nothing rather than an error. The placement is read only after the fit has succeeded.
  GroundPlacement placement;
  if (!pObject || !FitToGround(terrain, pObject, spot.nIndex, pTarget, bSlide, placement))
    return 0;
  LuaReturnPoint(L, placement.pos);
  LuaPushInt(L, placement.nAngle);
  LuaReturnPoint(L, placement.axis);
  return 3;
}

} // namespace

// The arguments are two runs of object, state, position and heading, then the phases. The first
// error found stays in pError and the later checks run only while it is null, so the terrain is
// not looked up for bad arguments.
int l_CollideCheckPointsPaired(lua_State* L)
{
  const char* pName = "Pelgin::l_CollideCheckPointsPaired";
  GameObject *pFirst = nullptr, *pSecond = nullptr;
  EntityStateIdx firstState, secondState;
  PairedMover a, b;
  int32_t nPhases = 0;
  const char* pError =
      LuaReadArgs<GameObject*, EntityStateIdx, Point, int, GameObject*, EntityStateIdx, Point, int, int>(
          L, &pFirst, &firstState, &a.pos, &a.nHeading, &pSecond, &secondState, &b.pos, &b.nHeading, &nPhases)
          .pError;
  if (!pError && (!pFirst || !pSecond))
    pError = "two objects expected";
  const Terrain* pTerrain = pError ? nullptr : WorldTerrain();
  if (!pError && !pTerrain)
    pError = kNoWorld;
  if (pError)
    return ReportFalse(L, pName, pError);
  a.pObject = pFirst;
  a.nState = firstState.nIndex;
  b.pObject = pSecond;
  b.nState = secondState.nIndex;
  // The cast keeps the bit pattern of a negative number: phases of -1 arrive as 0xFFFFFFFF.
  return LuaPushInt(L, CheckPairedSteps(*pTerrain, a, b, uint32_t(nPhases)));
}

int l_FindGroundOrientedPos(lua_State* L)
{
  const char* pName = "Pelgin::l_FindGroundOrientedPos";
  GameObject* pObject = nullptr;
  EntitySpotIdx spot;
  Point target;
  const char* pError = LuaReadArgs<GameObject*, EntitySpotIdx, Point>(L, &pObject, &spot, &target).pError;
  const Terrain* pTerrain = pError ? nullptr : WorldTerrain();
  if (!pError && !pTerrain)
    pError = kNoWorld;
  if (pError)
    return ReportNil(L, pName, pError);
  // The target goes along and sliding is off, the reverse of l_SlideToPassableGround.
  return ReturnPlacement(L, *pTerrain, pObject, spot, &target, false);
}

int l_SlideToPassableGround(lua_State* L)
{
  const char* pName = "Pelgin::l_SlideToPassableGround";
  GameObject* pObject = nullptr;
  EntitySpotIdx spot;
  const char* pError = LuaReadArgs<GameObject*, EntitySpotIdx>(L, &pObject, &spot).pError;
  if (pError) {
    // The longer form names a point too; the object is still placed from
    // where it stands.
    Point ignored;
    // This reading replaces the first error, so a call that fits neither form is reported with the
    // longer form's message.
    pError = LuaReadArgs<GameObject*, Point, EntitySpotIdx>(L, &pObject, &ignored, &spot).pError;
  }
  const Terrain* pTerrain = pError ? nullptr : WorldTerrain();
  if (!pError && !pTerrain)
    pError = kNoWorld;
  if (pError)
    return ReportFalse(L, pName, pError);
  return ReturnPlacement(L, *pTerrain, pObject, spot, nullptr, true);
}

// Averages the positions of the spots in one index range, each with equal weight. A null object or
// one without an entity answers nothing, without a script error.
int l_GetSpotsWeightPos(lua_State* L)
{
  GameObject* pObject = nullptr;
  EntitySpotIdx spot;
  if (const char* pError = LuaReadArgs<GameObject*, EntitySpotIdx>(L, &pObject, &spot).pError)
    return ReportNil(L, "Pelgin::l_GetSpotsWeightPos", pError);
  Entity* pEntity = pObject ? pObject->GetEntity() : nullptr;
  int32_t nFirst = 0, nEnd = 0;
  if (pEntity)
    pEntity->GetSpotRange(pObject->m_state, spot.nIndex, nFirst, nEnd);
  // nEnd is one past the last spot. An empty or negative range leaves here, which also keeps the
  // count below from being zero in the division.
  if (!pEntity || nFirst < 0 || nEnd <= nFirst)
    return 0;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  for (int32_t i = nFirst; i < nEnd; ++i) {
    Point p = pObject->GetSpotPos(i);
    x += float(p.x);
    y += float(p.y);
    z += float(p.z);
  }
  // The mean is cut to whole units: three spots at x = 10, 11 and 11 sum to 32, give about 10.67
  // and return 10.
  float f = 1.0f / float(nEnd - nFirst);
  return LuaReturnPoint(L, Point(Corvel::TruncToInt32(x * f), Corvel::TruncToInt32(y * f), Corvel::TruncToInt32(z * f)));
}

} // namespace Pelgin
