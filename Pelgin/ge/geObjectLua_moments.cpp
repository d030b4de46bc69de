// The scripts' timing of game logic to animations: the moments of entity
// states, the time until a moment, an action moment or the end of an
// animation at the object's speeds, durations, step lengths and vectors.
#include <vector>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

using Corvel::Point;
using Corvel::StrID;

// Tells scripts when things happen in an animation and how far it carries an object. Some bindings
// ask an Entity for the plain data of a state, others ask a GameObject, whose current state serves
// where none is given. Script channels and moment indices start at 1 and are lowered by one before
// they reach the engine. A failed read answers with false, -1, 0, an empty table or a zero step,
// depending on the function, so callers must know which one to test for.
const Point kNoStep(0, 0, 0);

// Returns true when there is no error text, so a binding can read, report and branch in one
// condition.
bool ReportRead(lua_State* L, const char* pName, const char* pError)
{
  if (pError)
    LuaReportFuncError(L, pName, pError);
  return !pError;
}

// The object of a table argument at the index, or null.
GameObject* ObjectAt(lua_State* L, int nIndex)
{
  GameObject* pObject = nullptr;
  // LuaGetArg returns an error text, so null means success. A value that is no object gives null
  // without a report, which lets GetAnimDuration and GetStepLength go on to their entity forms.
  return lua_istable(L, nIndex) && !LuaGetArg(L, nIndex, &pObject) ? pObject : nullptr;
}

int l_GetStateMoments(lua_State* L)
{
  Entity* pEntity = nullptr;
  EntityStateIdxUnchecked state;
  bool bRead = ReportRead(L, "Pelgin::l_GetStateMoments",
                          LuaReadArgs<Entity*, EntityStateIdxUnchecked>(L, &pEntity, &state).pError);
  // bRead is tested first because pEntity may still be null after a failed read. A failed read or
  // a state the entity lacks leaves the count at 0, and the script still gets a table, an empty
  // one.
  int32_t nCount = bRead && pEntity->HasState(state.nIndex) ? pEntity->GetStateMomentCount(state.nIndex) : 0;
  lua_createtable(L, nCount, 0);
  for (int32_t i = 0; i < nCount; ++i) {
    StrID type;
    int32_t nTime = 0;
    pEntity->GetStateMoment(state.nIndex, i, type, nTime);
    lua_createtable(L, 0, 2);
    lua_pushstring(L, type.c_str());
    lua_setfield(L, -2, "type");
    lua_pushinteger(L, nTime);
    lua_setfield(L, -2, "time");
    // The entry is on top and the list below it, so -2 is the list, and the call pops the entry.
    // Moments 0 and 1 land at keys 1 and 2, as Lua sequences start at 1.
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

int l_ReloadStateMoments(lua_State* L)
{
  Entity* pEntity = nullptr;
  const char* pState = nullptr;
  if (!ReportRead(L, "Pelgin::l_ReloadStateMoments", LuaReadArgs<Entity*, const char*>(L, &pEntity, &pState).pError))
    return LuaPushBool(L, false);
  // The state is read as a string and passed on by name, not as an index like in the neighbouring
  // functions.
  return LuaPushBool(L, pEntity->ReloadStateMoments(StrID(pState)));
}

int l_GetAnimMomentsCount(lua_State* L)
{
  Entity* pEntity = nullptr;
  EntityStateIdxUnchecked state;
  const char* pType = nullptr;
  // Two arguments are required and the type may be left out, in which case pType stays null.
  const char* pError = LuaReadArgsAtLeast<2, Entity*, EntityStateIdxUnchecked, const char*>(L, &pEntity, &state,
                                                                                              &pType)
                           .pError;
  // -1 tells unreadable arguments apart from the 0 of a state that the entity lacks or that has no
  // moments.
  if (!ReportRead(L, "Pelgin::l_GetAnimMomentsCount", pError))
    return LuaPushInt(L, -1);
  if (!pEntity->HasState(state.nIndex))
    return LuaPushInt(L, 0);
  // The argument count decides, not pType: with three arguments just the moments of that type are
  // counted, with two all of the state's moments.
  if (lua_gettop(L) >= 3)
    return LuaPushInt(L, pEntity->CountStateMoments(state.nIndex, StrID(pType)));
  return LuaPushInt(L, pEntity->GetStateMomentCount(state.nIndex));
}

int l_GetAnimMoment(lua_State* L)
{
  Entity* pEntity = nullptr;
  EntityStateIdxUnchecked state;
  const char* pType = nullptr;
  int32_t nIndex = 1;
  int nArgs = lua_gettop(L);
  // Exactly four arguments include the index; any other count goes to the three-argument read, and
  // the index stays 1, the first moment.
  const char* pError =
      nArgs == 4 ? LuaReadArgs<Entity*, EntityStateIdxUnchecked, const char*, int32_t>(L, &pEntity, &state, &pType,
                                                                                       &nIndex)
                       .pError
                 : LuaReadArgs<Entity*, EntityStateIdxUnchecked, const char*>(L, &pEntity, &state, &pType).pError;
  // An index of 0 or below gives false without a report, so the index passed on below is never
  // negative.
  if (!ReportRead(L, "Pelgin::l_GetAnimMoment", pError) || nIndex <= 0)
    return LuaPushBool(L, false);
  AnimMomentHit hit = pEntity->GetAnimMoment(state.nIndex, 0, false, nIndex - 1, StrID(pType));
  // Found is tested instead of the time, because a moment at time 0 is a valid answer and must not
  // turn into false.
  if (!hit.Found())
    return LuaPushBool(L, false);
  return LuaPushInt(L, hit.nTime);
}

int l_TypeOfMoment(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nChannel = 1, nIndex = 1;
  if (!ReadObjectIntAndOptionalInt(L, "Pelgin::l_GetTypeOfMoment", &pObject, &nChannel, &nIndex))
    return LuaPushBool(L, false);
  StrID type;
  // Both numbers become zero-based here: with the defaults of 1 the object is asked for moment 0
  // of channel 0.
  if (!pObject->TypeOfMoment(type, nChannel - 1, nIndex - 1))
    return LuaPushBool(L, false);
  lua_pushstring(L, type.c_str());
  return 1;
}

int l_TimeToMoment(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nChannel = 1, nIndex = 1;
  const char* pType = nullptr;
  bool bRead = lua_gettop(L) == 4
                   ? ReadMethodArgs<int32_t, const char*, int32_t>(L, "Pelgin::l_GetTimeToMoment", &pObject,
                                                                   &nChannel, &pType, &nIndex)
                   : ReadMethodArgs<int32_t, const char*>(L, "Pelgin::l_GetTimeToMoment", &pObject, &nChannel, &pType);
  if (!bRead)
    return LuaPushBool(L, false);
  int32_t nTime = pObject->TimeToMoment(nChannel - 1, StrID(pType), nIndex - 1);
  // A negative time means there is no such moment. It has to become false before the cast, which
  // would turn it into a huge unsigned number.
  if (nTime < 0)
    return LuaPushBool(L, false);
  return LuaPushUInt(L, uint32_t(nTime));
}

int l_TimeOfActionMoment(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nState = 0;
  bool bRead = lua_gettop(L) == 2 ? ReadMethodArgs<int32_t>(L, "Pelgin::l_GetTimeOfActionMoment", &pObject, &nState)
                                  : ReadMethodArgs<>(L, "Pelgin::l_GetTimeOfActionMoment", &pObject);
  if (!bRead)
    return LuaPushInt(L, -1);
  // The current state can be filled in only now, since pObject is set by the read above.
  if (lua_gettop(L) != 2)
    nState = pObject->m_state;
  Entity* pEntity = pObject->GetEntity();
  // An object without an entity, or an entity without the state, answers 0; -1 is kept for
  // arguments that could not be read.
  if (!pEntity || !pEntity->HasState(nState))
    return LuaPushUInt(L, 0);
  return LuaPushUInt(L, uint32_t(pObject->TimeOfActionMoment(nState)));
}

int l_TimeToActionMoment(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetTimeToActionMoment", &pObject))
    return LuaPushInt(L, -1);
  // Pushed as a signed number, so a negative result reaches the script unchanged. The state is the
  // object's current one and cannot be chosen by the script.
  return LuaPushInt(L, pObject->TimeToActionMoment(pObject->m_state));
}

// TimeToAnimEnd of the script channel; 1000 after a report for an object without entity.
int32_t TimeToAnimEndOf(lua_State* L, GameObject* pObject, int32_t nChannel)
{
  // Channels count from 1 in scripts and from 0 in the engine, so script channel 1 asks for
  // channel 0.
  if (pObject->GetEntity())
    return pObject->TimeToAnimEnd(nChannel - 1);
  char message[256];
  // snprintf cuts a long class name to fit the buffer and still ends the text; an object without a
  // class is reported with an empty name.
  std::snprintf(message, sizeof(message), "GetTimeToAnimEnd called for object of class %s with no entity",
                pObject->m_pClass ? pObject->m_pClass->m_Name.c_str() : "");
  LuaReportError(L, 1, message);
  return 1000;
}

int l_TimeToAnimEnd(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nChannel = 1;
  // Two arguments name the channel; otherwise the object is read alone and channel 1 stands.
  bool bRead = lua_gettop(L) == 2 ? ReadMethodArgs<int32_t>(L, "Pelgin::l_GetTimeToAnimEnd", &pObject, &nChannel)
                                  : ReadMethodArgs<>(L, "Pelgin::l_GetTimeToAnimEnd", &pObject);
  if (!bRead)
    return LuaPushInt(L, -1);
  return LuaPushUInt(L, uint32_t(TimeToAnimEndOf(L, pObject, nChannel)));
}

int l_TimeFromAnimStart(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_TimeFromAnimStart", &pObject))
    return LuaPushInt(L, -1);
  int32_t nDuration = pObject->GetAnimDuration(pObject->m_state, true);
  // The time passed is the whole duration less what remains on channel 1: a duration of 600 with
  // 250 left gives 350.
  return LuaPushInt(L, nDuration - TimeToAnimEndOf(L, pObject, 1));
}

// (object [, state]) at the object's speeds, or (entity, state) without them.
int l_GetAnimDuration(lua_State* L)
{
  int nArgs = lua_gettop(L);
  // The object form is tried first, for at most two arguments. When the first argument is no
  // object, nothing is reported yet and the entity form below reads the same arguments again.
  if (GameObject* pObject = nArgs <= 2 ? ObjectAt(L, 1) : nullptr) {
    int32_t nState = nArgs == 2 ? LuaIntOr(L, 2, -1) : pObject->m_state;
    Entity* pEntity = pObject->GetEntity();
    // The state may come straight from the script, so HasState checks it before the duration is
    // asked for.
    if (!pEntity || !pEntity->HasState(nState))
      return LuaPushUInt(L, 0);
    return LuaPushUInt(L, uint32_t(pObject->GetAnimDuration(nState, true)));
  }
  Entity* pEntity = nullptr;
  EntityStateIdxUnchecked state;
  if (!ReportRead(L, "Pelgin::l_GetAnimDuration",
                  LuaReadArgs<Entity*, EntityStateIdxUnchecked>(L, &pEntity, &state).pError))
    return LuaPushUInt(L, 0);
  return LuaPushUInt(L, uint32_t(pEntity->GetStateEffectiveDuration(state.nIndex)));
}

// The state argument at the index, by number or by name; a name that no
// state has reads as -1, a value of another type fails.
bool ReadState(lua_State* L, int nIndex, int32_t& nState)
{
  EntityStateIdxUnchecked state;
  // On failure nState is left as it was, so callers must go by the result and not by the value.
  if (LuaGetArg(L, nIndex, &state))
    return false;
  nState = state.nIndex;
  return true;
}

int l_GetStepLength(lua_State* L)
{
  int nArgs = lua_gettop(L);
  GameObject* pObject = ObjectAt(L, 1);
  Entity* pEntity = nullptr;
  // A scale of 100 leaves the length as it is. It stays for an entity given by name, which has no
  // object to take a scale from.
  int32_t nScale = 100, nState = -1;
  bool bRead = false;
  if (pObject && nArgs <= 2) {
    pEntity = pObject->GetEntity();
    nScale = pObject->GetScale();
    nState = pObject->m_state;
    // With one argument the object's current state stands; with two, ReadState replaces it or
    // fails the whole read.
    bRead = nArgs == 1 || ReadState(L, 2, nState);
  } else if (const char* pName = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr; pName && nArgs == 2) {
    pEntity = Entity::Find(StrID(pName));
    bRead = ReadState(L, 2, nState);
  }
  if (!bRead) {
    LuaReportFuncError(L, "Pelgin::l_GetStepLength", "object or entity name and state expected");
    return LuaPushInt(L, 0);
  }
  // Reached with null for an object that has no entity or a name that Entity::Find does not know;
  // both give 0 without a report.
  if (!pEntity)
    return LuaPushInt(L, 0);
  // The product is taken in 64 bits so that a long step at a large scale cannot overflow. A length
  // of 150 at scale 80 gives 12000 / 100 = 120; the division drops the fraction.
  return LuaPushInt(L, int32_t(int64_t(pEntity->GetStepLength(nState)) * nScale / 100));
}

int l_GetStepVector(lua_State* L)
{
  GameObject* pObject = nullptr;
  EntityStateIdxUnchecked state;
  int32_t nAngle = 0, nStart = 0, nLength = -1;
  int nArgs = lua_gettop(L);
  const char* pName = "Pelgin::l_GetStepVector";
  // Counts of 2, 3 and 5 have their own reads, and any other, 4 included, goes to the read of the
  // object alone. Start and length come as a pair; without them 0 and -1 are passed on.
  bool bRead = nArgs == 5   ? ReadMethodArgs<EntityStateIdxUnchecked, int32_t, int32_t, int32_t>(
                                L, pName, &pObject, &state, &nAngle, &nStart, &nLength)
               : nArgs == 3 ? ReadMethodArgs<EntityStateIdxUnchecked, int32_t>(L, pName, &pObject, &state, &nAngle)
               : nArgs == 2 ? ReadMethodArgs<EntityStateIdxUnchecked>(L, pName, &pObject, &state)
                            : ReadMethodArgs<>(L, pName, &pObject);
  if (!bRead)
    return LuaPushInt(L, 0);
  // Below two arguments state was never read, so the object's current state is used.
  int32_t nState = nArgs < 2 ? int32_t(pObject->m_state) : state.nIndex;
  // A script that gives no angle gets the step along the object's attach angle.
  if (nArgs < 3)
    nAngle = pObject->GetAttachAngle();
  return LuaReturnPoint(L, pObject->GetStepVector(nState, nAngle, nStart, nLength));
}

// Wrong counts and unreadable arguments give no step, without a report.
int l_GetEntityStepVector(lua_State* L)
{
  int nArgs = lua_gettop(L);
  // lua_type is used because lua_isstring also accepts numbers; here a number as entity name is
  // refused.
  const char* pName = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
  Entity* pEntity = pName && (nArgs == 2 || nArgs == 4) ? Entity::Find(StrID(pName)) : nullptr;
  int32_t nState = -1;
  // The order matters: the entity must exist before HasState is called on it, and a state name
  // that nobody knows reads successfully as -1, so it needs the test for negative values.
  if (!pEntity || !ReadState(L, 2, nState) || nState < 0 || !pEntity->HasState(nState))
    return LuaReturnPoint(L, kNoStep);
  int32_t nStart = nArgs == 4 ? LuaIntOr(L, 3, 0) : 0;
  // With two arguments start and length keep the defaults 0 and -1, the same that GetStepVector
  // uses for objects.
  int32_t nLength = nArgs == 4 ? LuaIntOr(L, 4, -1) : -1;
  // Entity's version takes no angle, so the step is not turned to any object's direction.
  return LuaReturnPoint(L, pEntity->GetStepVector(nState, nStart, nLength));
}

} // namespace

const ObjectFunction g_MomentGlobals[] = {{"GetEntityStepVector", &l_GetEntityStepVector}, {nullptr, nullptr}};

// The functions here take an entity in at least one of their forms; those in g_MomentMethods need
// an object as first argument.
const ObjectFunction g_MomentShared[] = {{"GetStateMoments", &l_GetStateMoments},
                                         {"ReloadStateMoments", &l_ReloadStateMoments},
                                         {"GetAnimMomentsCount", &l_GetAnimMomentsCount},
                                         {"GetAnimMoment", &l_GetAnimMoment},
                                         {"GetAnimDuration", &l_GetAnimDuration},
                                         {"GetStepLength", &l_GetStepLength},
                                         {nullptr, nullptr}};

const ObjectFunction g_MomentMethods[] = {{"TypeOfMoment", &l_TypeOfMoment},
                                          {"TimeToMoment", &l_TimeToMoment},
                                          {"TimeOfActionMoment", &l_TimeOfActionMoment},
                                          {"TimeToActionMoment", &l_TimeToActionMoment},
                                          {"TimeToAnimEnd", &l_TimeToAnimEnd},
                                          {"TimeFromAnimStart", &l_TimeFromAnimStart},
                                          {"GetStepVector", &l_GetStepVector},
                                          {nullptr, nullptr}};

} // namespace Pelgin
