// The scripts' view of an object's entity and state: reading and setting the
// state, the states an entity has, the shapeshifter's entity change, and
// where an object stands.
#include <string>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

using Corvel::StrID;

// The return value is the number of results Lua takes from the stack, so a caller can end with
// "return PushBool(...)" and hand one boolean to the script.
int PushBool(lua_State* L, bool b)
{
  lua_pushboolean(L, b);
  return 1;
}

// Same pattern for a number. The functions below use it for a state index or a count and choose
// their own failure value, such as -1 or 0.
int PushStateInt(lua_State* L, int32_t n)
{
  lua_pushinteger(L, n);
  return 1;
}

// Reads the one entity argument; the count is checked first.
bool ReadOneEntity(lua_State* L, const char* pName, Entity** ppEntity)
{
  // The read yields an error text, or null when the argument was good, so the pointer doubles as
  // the success test.
  const char* pError = LuaReadArgs<Entity*>(L, ppEntity).pError;
  if (pError)
    LuaReportFuncError(L, pName, pError);
  return !pError;
}

int l_SetState(lua_State* L)
{
  // The count is tested by hand so that a wrong call prints the full usage line. That path returns
  // no results at all, while a failed read further down returns one nil.
  int nArgs = lua_gettop(L);
  if (nArgs < 2 || nArgs > 5) {
    CR_PRINT(Corvel::g_chDebug, "%s",
             "object:SetState - wrong number of parameters, must be object:SetState( state [, flags=0 [, "
             "speed=100 [, sound = '' ]]] )!");
    return 0;
  }
  GameObject* pObject = nullptr;
  EntityStateIdx state;
  // These are the defaults the usage text promises. The minimum of 2 passed to the read covers the
  // object and the state, so flags, speed and sound may be left out.
  int32_t nFlags = 0, nSpeed = 100;
  const char* pSound = nullptr;
  const char* pError =
      LuaReadArgsMin<GameObject*, EntityStateIdx, int32_t, int32_t, const char*>(L, 2, &pObject, &state, &nFlags,
                                                                                    &nSpeed, &pSound)
          .pError;
  if (!CheckObjectRead(L, "Pelgin::l_SetState", pError, pObject)) {
    lua_pushnil(L);
    return 1;
  }
  // The state's sound starts once objects have sounds.
  pObject->SetState(state.nIndex, uint16_t(nFlags), nSpeed, 0);
  return 0;
}

// A failed read answers -1 in place of a state index.
int l_GetState(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetState", &pObject))
    return PushStateInt(L, -1);
  return PushStateInt(L, pObject->m_state);
}

int l_HasState(lua_State* L)
{
  Entity* pEntity = nullptr;
  // The state is read with the unchecked type, where l_SetState uses EntityStateIdx, because
  // whether the entity has this state is the very question, and HasState answers it.
  EntityStateIdxUnchecked state;
  if (const char* pError = LuaReadArgs<Entity*, EntityStateIdxUnchecked>(L, &pEntity, &state).pError) {
    LuaReportFuncError(L, "Pelgin::l_HasState", pError);
    return PushBool(L, false);
  }
  return PushBool(L, pEntity->HasState(state.nIndex));
}

int l_GetNumStates(lua_State* L)
{
  Entity* pEntity = nullptr;
  if (!ReadOneEntity(L, "Pelgin::l_GetNumStates", &pEntity))
    return PushStateInt(L, 0);
  return PushStateInt(L, pEntity->GetVisibleStateCount());
}

int l_EnumValidStates(lua_State* L)
{
  Entity* pEntity = nullptr;
  // A failed read leaves this list empty, and the table is still built from it, so the script can
  // loop over the result without testing for nil.
  std::vector<int32_t> states;
  if (ReadOneEntity(L, "Pelgin::l_EnumValidStates", &pEntity))
    for (int32_t n = pEntity->GetNextStateIdx(-1); n >= 0; n = pEntity->GetNextStateIdx(n))
      states.push_back(n);
  // The walk starts from -1 and ends at the first negative index, so the size is known here and
  // the table gets its array part in one go.
  lua_createtable(L, int(states.size()), 0);
  for (size_t i = 0; i < states.size(); ++i) {
    lua_pushinteger(L, states[i]);
    // The table lies just below the pushed number, hence -2, and the call pops that number again.
    // Lua arrays start at 1: states 0 and 3 become t[1] = 0 and t[2] = 3.
    lua_rawseti(L, -2, int(i + 1));
  }
  return 1;
}

// Walks the states in the same order as l_EnumValidStates, so the entry at a given position in
// both arrays belongs to the same state.
int l_GetStates(lua_State* L)
{
  Entity* pEntity = nullptr;
  std::vector<std::string> names;
  if (ReadOneEntity(L, "Pelgin::l_GetStates", &pEntity))
    for (int32_t n = pEntity->GetNextStateIdx(-1); n >= 0; n = pEntity->GetNextStateIdx(n)) {
      Entity::State* pState = pEntity->GetState(n);
      // A state without a record of its own takes its name from the entity class's general lookup.
      // An empty name is shown to scripts as "default".
      StrID name = pState ? pState->m_Name : Entity::GetStateName(n);
      names.push_back(name.IsEmpty() ? "default" : name.c_str());
    }
  return LuaPushStringArray(L, names);
}

int l_ChangeEntity(lua_State* L)
{
  GameObject* pObject = nullptr;
  StrID name;
  if (!ReadMethodArgs<StrID>(L, "Pelgin::l_ChangeEntity", &pObject, &name)) {
    lua_pushnil(L);
    return 1;
  }
  // Only a class with the shapeshifter flag may change entity. Anything else gets false and the
  // object is left untouched, whereas a failed read gives nil.
  if (!pObject->m_pClass || !(pObject->m_pClass->m_uClassFlags & cfShapeshifter))
    return PushBool(L, false);
  // The render side makes the object's render object anew on its next frame.
  if (const auto pfnForget = GetWorldLinks().pfnForgetRender)
    pfnForget(pObject);
  pObject->SetLuaEntityName(name);
  pObject->SetEntity(name);
  // True says that the class allowed the change and SetEntity was called. Its outcome is not
  // looked at, so l_HasEntity is the way to ask whether an entity is there.
  return PushBool(L, true);
}

int l_HasEntity(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_HasEntity", &pObject))
    return PushBool(L, false);
  return PushBool(L, pObject->GetEntity() != nullptr);
}

int l_IsEntityAnimLooping(lua_State* L)
{
  const char* pName = nullptr;
  EntityStateIdxUnchecked state;
  if (const char* pError = LuaReadArgs<const char*, EntityStateIdxUnchecked>(L, &pName, &state).pError) {
    LuaReportFuncError(L, "Pelgin::l_IsEntityAnimLooping", pError);
    return PushStateInt(L, -1);
  }
  // An empty name skips the lookup. The chain below stops at the first failure, so looping is
  // asked only of a state that the entity has.
  Entity* pEntity = pName[0] ? Entity::Find(StrID(pName)) : nullptr;
  return PushBool(L, pEntity && pEntity->HasState(state.nIndex) && pEntity->IsStateLooping(state.nIndex));
}

} // namespace

const ObjectFunction g_StateGlobals[] = {{"IsEntityAnimLooping", &l_IsEntityAnimLooping}, {nullptr, nullptr}};

// These functions read an Entity* as their first argument, while the ones in g_StateMethods read a
// GameObject*. Each table ends with a null pair, which must stay last.
const ObjectFunction g_StateShared[] = {{"HasState", &l_HasState},
                                        {"GetNumStates", &l_GetNumStates},
                                        {"EnumValidStates", &l_EnumValidStates},
                                        {"GetStates", &l_GetStates},
                                        {nullptr, nullptr}};

const ObjectFunction g_StateMethods[] = {{"SetState", &l_SetState},     {"GetState", &l_GetState},
                                         {"HasEntity", &l_HasEntity},   {"ChangeEntity", &l_ChangeEntity},
                                         {nullptr, nullptr}};

} // namespace Pelgin
