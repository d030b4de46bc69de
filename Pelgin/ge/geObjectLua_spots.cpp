// The scripts' spots: which spots a state has of a type, picking one (the
// nearest, or at random from the process-wide or the session's generator),
// the fields of a spot, where a spot is in the world, and moving objects
// onto spots of others.
#include <string>

#include "Corvel/core/crRandom.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/game/gameClock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::Point;

// An entity, a state and a spot type, from (object, type) or (entity, state, type).
struct SpotQuery
{
  // Filled by the (object, type) form only; the (entity, state, type) form leaves it null. Code
  // that needs the object must make sure of the form first, as RandomSpotPos does.
  GameObject* pObject = nullptr;
  Entity* pEntity = nullptr;
  int32_t nState = 0;
  int32_t nType = -1;
  bool bTypeKnown = true; // false: a name that the tolerant reader did not find
};

// Common reader of the range and index functions. A count of two means (object, type), where
// entity and state come from the object as it is now; any other count is read as (entity, state,
// type).
bool ReadSpotQuery(lua_State* L, const char* pName, bool bTolerant, SpotQuery& q)
{
  EntitySpotIdx type;
  // A tolerant read lets an unknown type name through, marked by bTypeKnown, instead of failing.
  // Of the callers only l_HasSpot asks for that.
  type.bAllowMissing = bTolerant ? 1 : 0;
  if (lua_gettop(L) == 2) {
    if (!ReadMethodArgs<EntitySpotIdx>(L, pName, &q.pObject, &type))
      return false;
    // The entity may turn out null here, and the read still succeeds. QueryRange and l_HasSpot
    // test for it.
    q.pEntity = q.pObject->GetEntity();
    q.nState = q.pObject->m_state;
  } else {
    EntityStateIdx state;
    if (const char* pError = LuaReadArgs<Entity*, EntityStateIdx, EntitySpotIdx>(L, &q.pEntity, &state, &type).pError) {
      LuaReportFuncError(L, pName, pError);
      return false;
    }
    q.nState = state.nIndex;
  }
  q.nType = type.nIndex;
  q.bTypeKnown = type.bValid != 0;
  return true;
}

// The spots of the query's type; false (and -1, -1) when there are none.
bool QueryRange(const SpotQuery& q, int32_t& nStart, int32_t& nEnd)
{
  // nEnd is exclusive: 4 and 7 mean the spots 4, 5 and 6. Without an entity or a known type the
  // pair simply stays at -1.
  nStart = nEnd = -1;
  if (q.pEntity && q.bTypeKnown)
    q.pEntity->GetSpotRange(q.nState, q.nType, nStart, nEnd);
  // An empty range such as 4, 4 is turned into -1, -1, so callers see one form of "none" and the
  // sign of nStart is enough to decide.
  if (nStart >= nEnd)
    nStart = nEnd = -1;
  return nStart >= 0;
}

bool IsOriginType(int32_t nType)
{
  // The second test keeps a negative type, such as the -1 of an unset query, from matching if the
  // origin type is itself negative.
  return nType == GetOriginSpotType() && nType >= 0;
}

int l_HasSpot(lua_State* L)
{
  SpotQuery q;
  if (!ReadSpotQuery(L, "Pelgin::l_HasSpot", true, q))
    return LuaPushBool(L, false);
  int32_t nStart = 0, nEnd = 0;
  // Must come before the origin test below, which looks only at the type and would say yes even
  // without an entity.
  if (!q.pEntity || !q.bTypeKnown)
    return LuaPushBool(L, false);
  // The origin type counts as present for every entity, even if the state lists no spot of it.
  return LuaPushBool(L, IsOriginType(q.nType) || QueryRange(q, nStart, nEnd));
}

// Returns first and last, both inclusive, unlike the begin and end index functions. The range 4, 7
// comes back as 4, 6; a missing type gives -1, -2, and an origin type without spots of its own
// gives -1, -1. A failed read returns -1, -1 as well.
int l_GetSpotRange(lua_State* L)
{
  SpotQuery q;
  int32_t nFirst = -1, nLast = -1;
  if (!ReadSpotQuery(L, "Pelgin::l_GetSpotRange", false, q))
    return LuaReturnIntPair(L, &nFirst, &nLast);
  int32_t nStart = 0, nEnd = 0;
  if (QueryRange(q, nStart, nEnd)) {
    nFirst = nStart;
    nLast = nEnd - 1;
  } else if (!q.pEntity || !IsOriginType(q.nType)) {
    nLast = -2; // a counting loop from first to last runs no time; for the origin once, with -1
  }
  return LuaReturnIntPair(L, &nFirst, &nLast);
}

int RangeBound(lua_State* L, const char* pName, bool bEnd)
{
  SpotQuery q;
  if (!ReadSpotQuery(L, pName, false, q))
    return LuaPushInt(L, -1);
  int32_t nStart = 0, nEnd = 0;
  if (!QueryRange(q, nStart, nEnd))
    return LuaPushInt(L, -1);
  // The end is handed out exclusive, as the entity has it. For the range 4, 7 GetSpotEndIndex
  // gives 7 where GetSpotRange gives 6 as last.
  return LuaPushInt(L, bEnd ? nEnd : nStart);
}

int l_GetSpotBeginIndex(lua_State* L) { return RangeBound(L, "Pelgin::l_GetSpotBeginIndex", false); }
int l_GetSpotEndIndex(lua_State* L) { return RangeBound(L, "Pelgin::l_GetSpotEndIndex", true); }

// Takes an entity and a state but has no object form. The pair returned has an exclusive end, -1,
// -1 if there is nothing, and a failed read gives only a single -1.
int l_GetAllSpots(lua_State* L)
{
  Entity* pEntity = nullptr;
  EntityStateIdx state;
  if (const char* pError = LuaReadArgs<Entity*, EntityStateIdx>(L, &pEntity, &state).pError) {
    LuaReportFuncError(L, "Pelgin::l_GetAllSpots", pError);
    return LuaPushInt(L, -1);
  }
  int32_t nStart = -1, nEnd = -1;
  // For a state the entity lacks the range is not asked for, so both bounds stay -1.
  if (pEntity->HasState(state.nIndex))
    pEntity->GetAllSpotsRange(state.nIndex, nStart, nEnd);
  if (nStart >= nEnd)
    nStart = nEnd = -1;
  return LuaReturnIntPair(L, &nStart, &nEnd);
}

// Null when there is no game clock; DrawSpot then falls back to the first spot instead of failing.
Corvel::IRandomGenerator* SessionRandom()
{
  const IGameClock* pClock = g_pGameClock;
  return pClock ? pClock->GetRandom() : nullptr;
}

// A spot in [nStart, nEnd): one draw, or the first spot without a generator.
int32_t DrawSpot(Corvel::IRandomGenerator* pRandom, int32_t nStart, int32_t nEnd)
{
  // The range must not be empty. RandomSpot and DrawObjectSpot both make sure of that before they
  // call.
  return pRandom ? pRandom->Range(nStart, nEnd) : nStart;
}

int RandomSpot(lua_State* L, const char* pName, Corvel::IRandomGenerator* pRandom)
{
  SpotQuery q;
  if (!ReadSpotQuery(L, pName, false, q))
    return LuaPushInt(L, -1);
  int32_t nStart = 0, nEnd = 0;
  // Checked before the draw, so a call that finds no spot takes nothing from the generator and
  // does not shift its later numbers.
  if (!QueryRange(q, nStart, nEnd))
    return LuaPushInt(L, -1);
  return LuaPushInt(L, DrawSpot(pRandom, nStart, nEnd));
}

int l_GetRandomSpot(lua_State* L) { return RandomSpot(L, "Pelgin::l_GetRandomSpot", &GetAsyncRandom()); }
// Differs from the line above only in the generator. Keep the two apart: the Sync form must draw
// from the session's generator, the other from the process-wide one.
int l_GetRandomSpotSync(lua_State* L) { return RandomSpot(L, "Pelgin::l_GetRandomSpotSync", SessionRandom()); }

int l_GetNearestSpot(lua_State* L)
{
  const char* pName = "Pelgin::l_GetNearestSpot";
  GameObject* pObject = nullptr;
  EntitySpotIdx type;
  EntityStateIdx state;
  Point p;
  // Three arguments are object, type and point; otherwise a state is expected between object and
  // type.
  bool bRead = lua_gettop(L) == 3
                   ? ReadMethodArgs<EntitySpotIdx, Point>(L, pName, &pObject, &type, &p)
                   : ReadMethodArgs<EntityStateIdx, EntitySpotIdx, Point>(L, pName, &pObject, &state, &type, &p);
  if (!bRead)
    return LuaPushInt(L, -1);
  // The count decides again here, since without a given state the object's current one applies and
  // the local variable holds nothing useful.
  int32_t nState = lua_gettop(L) == 3 ? pObject->m_state : state.nIndex;
  return LuaPushInt(L, pObject->GetNearestSpot(nState, type.nIndex, p));
}

// Reads (entity, spot index).
bool ReadEntitySpot(lua_State* L, const char* pName, Entity** ppEntity, int32_t* pSpot)
{
  if (const char* pError = LuaReadArgs<Entity*, int32_t>(L, ppEntity, pSpot).pError) {
    LuaReportFuncError(L, pName, pError);
    return false;
  }
  return true;
}

int l_GetSpotsType(lua_State* L)
{
  Entity* pEntity = nullptr;
  int32_t nSpot = -1;
  if (!ReadEntitySpot(L, "Pelgin::l_GetSpotsType", &pEntity, &nSpot))
    return LuaPushInt(L, -1);
  return LuaPushInt(L, pEntity->GetSpotType(nSpot));
}

// Common body of the name and annotation getters. bNothingWhenEmpty changes two results: a failed
// read gives nil instead of an empty string, and an empty text gives no value instead of an empty
// string.
int SpotText(lua_State* L, const char* pName, Corvel::StrID (Entity::*pfnField)(int32_t), bool bNothingWhenEmpty)
{
  Entity* pEntity = nullptr;
  int32_t nSpot = -1;
  if (!ReadEntitySpot(L, pName, &pEntity, &nSpot)) {
    if (bNothingWhenEmpty)
      return LuaPushNil(L);
    lua_pushstring(L, "");
    return 1;
  }
  Corvel::StrID text = (pEntity->*pfnField)(nSpot);
  if (bNothingWhenEmpty && text.IsEmpty())
    return 0;
  lua_pushstring(L, text.IsEmpty() ? "" : text.c_str());
  return 1;
}

int l_GetSpotName(lua_State* L) { return SpotText(L, "Pelgin::l_GetSpotName", &Entity::GetSpotName, false); }
int l_GetSpotAnnotation(lua_State* L)
{
  // With true a spot without an annotation returns nothing, which a script sees as nil in an
  // assignment, so it can test for it directly.
  return SpotText(L, "Pelgin::l_GetSpotAnnotation", &Entity::GetSpotNote, true);
}

// Works like the name getter, except that a failed read returns the number -1 and not a string.
int l_GetSpotBone(lua_State* L)
{
  Entity* pEntity = nullptr;
  int32_t nSpot = -1;
  if (!ReadEntitySpot(L, "Pelgin::l_GetAttachBone", &pEntity, &nSpot))
    return LuaPushInt(L, -1);
  Corvel::StrID bone = pEntity->GetSpotBone(nSpot);
  lua_pushstring(L, bone.IsEmpty() ? "" : bone.c_str());
  return 1;
}

// A number of the spot; the error result is the number 0 or, for the
// angle, the point (0, 0, 0).
int SpotNumber(lua_State* L, const char* pName, int32_t (Entity::*pfnField)(int32_t), bool bPointOnError)
{
  Entity* pEntity = nullptr;
  int32_t nSpot = -1;
  if (!ReadEntitySpot(L, pName, &pEntity, &nSpot))
    return bPointOnError ? LuaReturnPoint(L, Point(0, 0, 0)) : LuaPushInt(L, 0);
  return LuaPushInt(L, (pEntity->*pfnField)(nSpot));
}

int l_GetSpotScale(lua_State* L) { return SpotNumber(L, "Pelgin::l_GetSpotScale", &Entity::GetSpotScale, false); }
int l_GetSpotAngle(lua_State* L) { return SpotNumber(L, "Pelgin::l_GetSpotAngle", &Entity::GetSpotAngle, true); }

// Reads (object, spot index).
bool ReadObjectSpot(lua_State* L, const char* pName, GameObject** ppObject, int32_t* pSpot)
{
  return ReadMethodArgs<int32_t>(L, pName, ppObject, pSpot);
}

int l_GetSpotPos(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nSpot = -1;
  if (!ReadObjectSpot(L, "Pelgin::l_GetSpotPos", &pObject, &nSpot))
    return LuaPushNil(L);
  return LuaReturnPoint(L, pObject->GetSpotPos(nSpot));
}

// The spot's angle and axis, as the entity has it or as drawn.
int SpotRotation(lua_State* L, const char* pName, bool bVisual)
{
  GameObject* pObject = nullptr;
  int32_t nSpot = -1;
  if (!ReadObjectSpot(L, pName, &pObject, &nSpot))
    return bVisual ? LuaReturnPoint(L, Point(0, 0, 0)) : LuaPushInt(L, 0);
  int32_t nAngle = 0;
  Point axis;
  // The two getters take their outputs in opposite order, axis then angle here and angle then axis
  // below. Mind this when changing either call.
  if (bVisual)
    pObject->GetSpotTransform(nSpot, axis, nAngle);
  else
    pObject->GetSpotRotation(nSpot, nAngle, axis);
  // The script gets the angle first and the axis second. After a failed read there is only one
  // value, a point for the visual form and 0 for the other.
  LuaPushInt(L, nAngle);
  return 1 + LuaReturnPoint(L, axis);
}

int l_GetSpotRotation(lua_State* L) { return SpotRotation(L, "Pelgin::l_GetSpotRotation", false); }
int l_GetSpotVisualRotation(lua_State* L) { return SpotRotation(L, "Pelgin::l_GetSpotVisualAxisAngle", true); }

int l_GetSpotVisualPos(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nSpot = -1;
  if (!ReadObjectSpot(L, "Pelgin::l_GetSpotVisualPos", &pObject, &nSpot))
    return LuaReturnPoint(L, Point(0, 0, 0));
  return LuaReturnPoint(L, pObject->GetSpotVisualPos(nSpot));
}

// A spot of the type in the object's state (or the given one) drawn from the
// generator, the origin spots standing in; -1 when there is none.
int32_t DrawObjectSpot(const GameObject& object, int32_t nState, int32_t nType, Corvel::IRandomGenerator* pRandom)
{
  int32_t nStart = 0, nEnd = 0;
  if (!object.GetSpotRangeOrDefault(nState, nType, nStart, nEnd))
    return -1;
  return DrawSpot(pRandom, nStart, nEnd);
}

// Draws a spot and returns its position on the object. The script can tell the outcomes apart: a
// point on success, -1 for a failed read, and no value when there is no spot to draw.
int RandomSpotPos(lua_State* L, const char* pName, Corvel::IRandomGenerator* pRandom)
{
  SpotQuery q;
  bool bRead = false;
  if (lua_gettop(L) == 2) {
    bRead = ReadSpotQuery(L, pName, false, q);
  } else {
    // The longer form is read here and not by ReadSpotQuery, whose three-argument form starts with
    // an entity. A position needs the object itself, which the code below dereferences.
    EntityStateIdx state;
    EntitySpotIdx type;
    bRead = ReadMethodArgs<EntityStateIdx, EntitySpotIdx>(L, pName, &q.pObject, &state, &type);
    q.nState = state.nIndex;
    q.nType = type.nIndex;
  }
  if (!bRead)
    return LuaPushInt(L, -1);
  int32_t nSpot = DrawObjectSpot(*q.pObject, q.nState, q.nType, pRandom);
  if (nSpot < 0)
    return 0;
  return LuaReturnPoint(L, q.pObject->GetSpotPos(nSpot));
}

int l_GetRandomSpotPos(lua_State* L) { return RandomSpotPos(L, "Pelgin::l_GetRandomSpotPos", &GetAsyncRandom()); }
int l_GetRandomSpotPosSync(lua_State* L)
{
  return RandomSpotPos(L, "Pelgin::l_GetRandomSpotPosSync", SessionRandom());
}

int l_GetEntitySpotPos(lua_State* L)
{
  const char* pEntityName = nullptr;
  int32_t nSpot = -1;
  if (const char* pError = LuaReadArgs<const char*, int32_t>(L, &pEntityName, &nSpot).pError) {
    LuaReportFuncError(L, "Pelgin::l_GetEntitySpotPos", pError);
    return LuaReturnPoint(L, Point(0, 0, 0));
  }
  // An empty name is not looked up. It ends like a name that is not found, with the point (0, 0,
  // 0).
  Entity* pEntity = pEntityName[0] ? Entity::Find(Corvel::StrID(pEntityName)) : nullptr;
  return LuaReturnPoint(L, pEntity ? pEntity->GetSpotPos(nSpot) : Point(0, 0, 0));
}

int l_GetAttachSpot(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetAttachSpot", &pObject))
    return LuaPushInt(L, -1);
  // The stored spot index is given out only while the object has a parent; otherwise the answer is
  // -1 whatever the field holds.
  return LuaPushInt(L, pObject->Ex().m_pParent ? pObject->Ex().m_idxAttachSpot : -1);
}

// Moves the object onto the spot of the other object, refused off the terrain.
int MoveToSpot(lua_State* L, const char* pName, GameObject* pObject, GameObject* pOther, int32_t nSpot,
               int32_t nDuration)
{
  Point p = pOther->GetSpotPos(nSpot);
  Terrain* pTerrain = GetTerrain();
  // Tested before any setter runs, so a refused move changes neither position nor rotation. There
  // are no exemptions as in l_SetPos: without a terrain every move is refused.
  if (!pTerrain || !pTerrain->IsInBounds(p)) {
    LuaReportFuncError(L, pName, "result");
    return LuaPushNil(L);
  }
  int32_t nAngle = 0;
  Point axis;
  // Position and rotation are both read before the first setter. If the two objects are the same
  // one, the setters would otherwise change what is still to be read.
  pOther->GetSpotRotation(nSpot, nAngle, axis);
  // One start time and one duration for all three setters, so position, angle and axis change in
  // step.
  int32_t t = GameTimeNow();
  pObject->SetPos(p, t, nDuration);
  pObject->SetAngle(nAngle, t, nDuration);
  pObject->SetAxis(axis, t, nDuration);
  return 0;
}

// Reads (object, other, n1 .. nCount) with an optional time after them.
bool ReadSpotMove(lua_State* L, const char* pName, int nCount, GameObject** ppObject, GameObject** ppOther,
                  int32_t* pValues, int32_t* pTime)
{
  // The two objects, nCount values and the time make 3 + nCount: four arguments for one value,
  // five for two. With any other count the form without a time is tried and *pTime keeps the
  // caller's 0.
  bool bTime = lua_gettop(L) == 3 + nCount;
  bool bRead = false;
  if (nCount == 1)
    bRead = bTime ? ReadMethodArgs<GameObject*, int32_t, int32_t>(L, pName, ppObject, ppOther, pValues, pTime)
                  : ReadMethodArgs<GameObject*, int32_t>(L, pName, ppObject, ppOther, pValues);
  else
    bRead = bTime ? ReadMethodArgs<GameObject*, int32_t, int32_t, int32_t>(L, pName, ppObject, ppOther, pValues,
                                                                          pValues + 1, pTime)
                  : ReadMethodArgs<GameObject*, int32_t, int32_t>(L, pName, ppObject, ppOther, pValues, pValues + 1);
  // The read can succeed with a null second object. It is refused here because both callers go on
  // to dereference it.
  if (bRead && !*ppOther) {
    LuaReportFuncError(L, pName, "no object to move to");
    return false;
  }
  return bRead;
}

int l_SetLocationToObjSpot(lua_State* L)
{
  const char* pName = "Pelgin::l_SetLocationToObjSpot";
  GameObject *pObject = nullptr, *pOther = nullptr;
  int32_t nSpot = -1, nTime = 0;
  if (!ReadSpotMove(L, pName, 1, &pObject, &pOther, &nSpot, &nTime))
    return LuaPushNil(L);
  return MoveToSpot(L, pName, pObject, pOther, nSpot, nTime);
}

// Onto a spot drawn from the other object's state (or the state given, with
// nValues 2) of the type given last.
int MoveToRandomSpot(lua_State* L, const char* pName, int nValues)
{
  GameObject *pObject = nullptr, *pOther = nullptr;
  // With one value values[0] is the spot type; with two it is the state and values[1] the type. In
  // both cases the type is the last one, hence values[nValues - 1] below.
  int32_t values[2] = {0, -1}, nTime = 0;
  if (!ReadSpotMove(L, pName, nValues, &pObject, &pOther, values, &nTime))
    return LuaPushNil(L);
  int32_t nState = nValues == 2 ? values[0] : pOther->m_state;
  // The draw always uses the process-wide generator; these moves have no Sync form. A -1 from
  // DrawObjectSpot is passed on as the spot index and not refused here.
  int32_t nSpot = DrawObjectSpot(*pOther, nState, values[nValues - 1], &GetAsyncRandom());
  return MoveToSpot(L, pName, pObject, pOther, nSpot, nTime);
}

int l_SetLocationToRandomObjSpot(lua_State* L)
{
  return MoveToRandomSpot(L, "Pelgin::l_SetLocationToRandomObjSpot", 1);
}

int l_SetLocationToRandomObjStateSpot(lua_State* L)
{
  return MoveToRandomSpot(L, "Pelgin::l_SetLocationToRandomObjStateSpot", 2);
}

} // namespace

// Kept apart from the other tables because this function takes an entity's name, not an object or
// an entity.
const ObjectFunction g_SpotGlobals[] = {{"GetEntitySpotPos", &l_GetEntitySpotPos}, {nullptr, nullptr}};

// Each of these can be called with an entity as its first argument; those that read through
// ReadSpotQuery also accept an object with a type.
const ObjectFunction g_SpotShared[] = {{"HasSpot", &l_HasSpot},
                                       {"GetSpotRange", &l_GetSpotRange},
                                       {"GetSpotBeginIndex", &l_GetSpotBeginIndex},
                                       {"GetSpotEndIndex", &l_GetSpotEndIndex},
                                       {"GetAllSpots", &l_GetAllSpots},
                                       {"GetRandomSpot", &l_GetRandomSpot},
                                       {"GetRandomSpotSync", &l_GetRandomSpotSync},
                                       {"GetSpotsType", &l_GetSpotsType},
                                       {"GetSpotName", &l_GetSpotName},
                                       {"GetSpotAnnotation", &l_GetSpotAnnotation},
                                       {"GetSpotBone", &l_GetSpotBone},
                                       {"GetSpotScale", &l_GetSpotScale},
                                       {"GetSpotAngle", &l_GetSpotAngle},
                                       {nullptr, nullptr}};

// All of these need an object as their first argument, since they use its place, its current state
// or its parent. A function that can do with an entity alone belongs in the table above.
const ObjectFunction g_SpotMethods[] = {{"GetNearestSpot", &l_GetNearestSpot},
                                        {"GetSpotPos", &l_GetSpotPos},
                                        {"GetSpotRotation", &l_GetSpotRotation},
                                        {"GetSpotVisualPos", &l_GetSpotVisualPos},
                                        {"GetSpotVisualRotation", &l_GetSpotVisualRotation},
                                        {"GetRandomSpotPos", &l_GetRandomSpotPos},
                                        {"GetRandomSpotPosSync", &l_GetRandomSpotPosSync},
                                        {"GetAttachSpot", &l_GetAttachSpot},
                                        {"SetLocationToObjSpot", &l_SetLocationToObjSpot},
                                        {"SetLocationToRandomObjSpot", &l_SetLocationToRandomObjSpot},
                                        {"SetLocationToRandomObjStateSpot", &l_SetLocationToRandomObjStateSpot},
                                        {nullptr, nullptr}};

} // namespace Pelgin
