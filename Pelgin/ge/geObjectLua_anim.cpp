// The scripts' animation channels: starting, clearing and timing states on
// channels (numbered from 1 here, from 0 in the object), speed and weight
// ramps, bone masks, the speed modifier and frozen frames.
#include <cstdio>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

// Lets scripts start, time, weigh, mask and query the animation states of an object. A function
// reads its Lua arguments, turns the script's channel number into the object's by subtracting one,
// and calls the GameObject method that does the work. ReadObjectAndChannel, SetRamp,
// GetChannelValue and SetAnimMaskReal hold the argument forms that several functions share. Failed
// reads are reported and answered with a fixed value, such as nil for setters and -1 or 0 for
// numeric getters. The two tables at the end give the functions their script names.
constexpr int32_t kScriptChannels = kAnimChannels + 1;

// Script channels run from 1 to kAnimChannels + 1, which become 0 to kAnimChannels in the object.
bool IsScriptChannel(int32_t nChannel) { return nChannel >= 1 && nChannel <= kScriptChannels; }

// (object) or (object, channel); the channel is 1 in the short form. Any
// other count fails as a one-argument call.
bool ReadObjectAndChannel(lua_State* L, const char* pName, GameObject** ppObject, int32_t* pChannel)
{
  *pChannel = 1;
  if (lua_gettop(L) == 2)
    return ReadMethodArgs<int32_t>(L, pName, ppObject, pChannel);
  return ReadMethodArgs<>(L, pName, ppObject);
}

int l_SetAnim(lua_State* L)
{
  int nArgs = lua_gettop(L);
  // The count includes the object itself: 3 is object, channel and state, and 6 adds flags, speed
  // and weight. A wrong count prints the usage and returns no value, whereas a wrong type further
  // down returns nil.
  if (nArgs < 3 || nArgs > 6) {
    CR_PRINT(Corvel::g_chLuaGO, "%s",
             "object:SetAnim - wrong number of parameters, must be object:SetAnim( channel, state [, flags=0 [, "
             "speed=100 [, weight=100 ]]] )!");
    return 0;
  }
  GameObject* pObject = nullptr;
  int32_t nChannel = 0, nFlags = 0, nSpeed = 100, nWeight = 100;
  EntityStateIdx state;
  // Only the first 3 arguments are required; the initial values above stand for those left out.
  const char* pError = LuaReadArgsMin<GameObject*, int32_t, EntityStateIdx, int32_t, int32_t, int32_t>(
                           L, 3, &pObject, &nChannel, &state, &nFlags, &nSpeed, &nWeight)
                           .pError;
  if (!CheckObjectRead(L, "Pelgin::l_SetAnim", pError, pObject))
    return LuaPushNil(L);
  pObject->SetAnim(nChannel - 1, state.nIndex, uint32_t(nFlags), nSpeed, nWeight, nullptr);
  return 0;
}

int l_GetAnim(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nChannel = 1;
  // A channel out of range gives -1 without a report, since the reading itself succeeded.
  if (!ReadObjectAndChannel(L, "Pelgin::l_GetAnim", &pObject, &nChannel) || !IsScriptChannel(nChannel))
    return LuaPushInt(L, -1);
  // An object that owns no Ex answers from m_state, and GetChannelState is not asked.
  if (!pObject->OwnsEx())
    return LuaPushInt(L, pObject->m_state);
  return LuaPushInt(L, pObject->GetChannelState(nChannel - 1));
}

int l_GetAnimFlags(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nChannel = 1;
  if (!ReadObjectAndChannel(L, "Pelgin::l_GetAnimFlags", &pObject, &nChannel) || !IsScriptChannel(nChannel))
    return LuaPushInt(L, -1);
  // Here 0 means the first channel plays without flags, while the -1 below means that the object
  // has no such channel.
  if (nChannel == 1 && !pObject->OwnsEx())
    return LuaPushInt(L, 0);
  const AnimState* pChannel = pObject->GetAnimChannel(nChannel - 1);
  // The cast takes the low 16 bits as a signed number, so flags of 0x8001 come back as -32767.
  return LuaPushInt(L, pChannel ? int16_t(pChannel->flags) : -1);
}

int l_IsAnimLooping(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nChannel = 1;
  if (!ReadObjectAndChannel(L, "Pelgin::l_IsAnimLooping", &pObject, &nChannel))
    return LuaPushBool(L, true);
  return LuaPushBool(L, pObject->IsAnimLooping(nChannel - 1));
}

int l_IsStaticAnim(lua_State* L)
{
  Entity* pEntity = nullptr;
  int32_t nState = 0;
  GameObject* pObject = nullptr;
  const char* pError = nullptr;
  if (lua_gettop(L) == 2) {
    pError = LuaReadArgs<Entity*, int32_t>(L, &pEntity, &nState).pError;
  } else if (!(pError = LuaReadArgs<GameObject*>(L, &pObject).pError) && pObject) {
    pEntity = pObject->GetEntity();
    nState = pObject->m_state;
  }
  // An object without an entity is no error, so pObject is tested too; it is answered as static
  // below. A null entity in the two-argument form is reported.
  if (pError || (!pEntity && !pObject)) {
    LuaReportFuncError(L, "Pelgin::l_IsStaticAnim", pError ? pError : "no object given");
    return LuaPushBool(L, true);
  }
  // No entity, an unknown state and an effective duration of 0 all count as static. HasState comes
  // first so that the duration is asked only of a state that exists.
  return LuaPushBool(L, !pEntity || !pEntity->HasState(nState) || pEntity->GetStateEffectiveDuration(nState) == 0);
}

int l_ClearAnim(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nChannel = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_ClearAnim", &pObject, &nChannel))
    return LuaPushNil(L);
  pObject->ClearAnim(nChannel - 1);
  return 0;
}

int l_SetAnimPhase(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nChannel = 0, nPhase = 0;
  if (!ReadMethodArgs<int32_t, int32_t>(L, "Pelgin::l_SetAnimPhase", &pObject, &nChannel, &nPhase))
    return LuaPushNil(L);
  pObject->SetAnimPhase(nChannel - 1, nPhase);
  return 0;
}

int l_SetAnimStartTime(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nChannel = 0, nTime = 0;
  if (!ReadMethodArgs<int32_t, int32_t>(L, "Pelgin::l_SetAnimStartTime", &pObject, &nChannel, &nTime))
    return LuaPushNil(L);
  pObject->SetAnimStartTime(nChannel - 1, nTime);
  return 0;
}

// SetAnimSpeed and SetAnimWeight: (object, channel, value [, time = 0]).
int SetRamp(lua_State* L, const char* pName, const char* pUsage, void (GameObject::*pfnSet)(int32_t, int32_t, int32_t))
{
  int nArgs = lua_gettop(L);
  // With 3 arguments nTime stays 0. A call of object:SetAnimSpeed(2, 50) thus reaches the object
  // as channel 1, value 50, time 0.
  if (nArgs < 3 || nArgs > 4) {
    CR_PRINT(Corvel::g_chLuaGO, "%s", pUsage);
    return 0;
  }
  GameObject* pObject = nullptr;
  int32_t nChannel = 0, nValue = 0, nTime = 0;
  const char* pError =
      LuaReadArgsMin<GameObject*, int32_t, int32_t, int32_t>(L, 3, &pObject, &nChannel, &nValue, &nTime).pError;
  if (!CheckObjectRead(L, pName, pError, pObject))
    return LuaPushNil(L);
  (pObject->*pfnSet)(nChannel - 1, nValue, nTime);
  return 0;
}

int l_SetAnimSpeed(lua_State* L)
{
  return SetRamp(L, "Pelgin::l_SetAnimSpeed",
                 "object:SetAnimSpeed - wrong number of parameters, must be object:SetAnimSpeed( channel, speed [, "
                 "time=0 ] );",
                 &GameObject::SetAnimSpeed);
}

int l_SetAnimWeight(lua_State* L)
{
  return SetRamp(L, "Pelgin::l_SetAnimWeight",
                 "object:SetAnimWeight - wrong number of parameters, must be object:SetAnimWeight( channel, weight [, "
                 "time=0 ] );",
                 &GameObject::SetAnimWeight);
}

int l_FindAnimChannel(lua_State* L)
{
  GameObject* pObject = nullptr;
  EntityStateIdxUnchecked state;
  if (!ReadMethodArgs<EntityStateIdxUnchecked>(L, "Pelgin::l_FindAnimChannel", &pObject, &state))
    return LuaPushInt(L, -1);
  // Adding one also turns the object's "not found" of -1 into 0, so scripts get 0 for a state that
  // is not playing, 1 for the first channel, and -1 only for a failed read.
  return LuaPushInt(L, pObject->FindAnimChannel(state.nIndex) + 1);
}

int l_HasAnim(lua_State* L)
{
  GameObject* pObject = nullptr;
  EntityStateIdxUnchecked state;
  if (!ReadMethodArgs<EntityStateIdxUnchecked>(L, "Pelgin::l_HasAnim", &pObject, &state))
    return LuaPushInt(L, -1);
  return LuaPushBool(L, pObject->FindAnimChannel(state.nIndex) != -1);
}

// The getters of one channel value: (object [, channel]), 0 on failure.
int GetChannelValue(lua_State* L, const char* pName, int32_t (GameObject::*pfnGet)(int32_t) const)
{
  GameObject* pObject = nullptr;
  int32_t nChannel = 1;
  if (!ReadObjectAndChannel(L, pName, &pObject, &nChannel))
    return LuaPushInt(L, 0);
  return LuaPushInt(L, (pObject->*pfnGet)(nChannel - 1));
}

int l_GetAnimPhase(lua_State* L) { return GetChannelValue(L, "Pelgin::l_GetAnimPhase", &GameObject::GetAnimPhase); }

int l_GetAnimStartTime(lua_State* L)
{
  return GetChannelValue(L, "Pelgin::l_GetAnimStartTime", &GameObject::GetAnimStartTime);
}

int l_GetAnimSpeed(lua_State* L) { return GetChannelValue(L, "Pelgin::l_GetAnimSpeed", &GameObject::GetAnimSpeed); }

int l_GetAnimWeight(lua_State* L)
{
  return GetChannelValue(L, "Pelgin::l_GetAnimWeight", &GameObject::GetAnimWeight);
}

int l_GetAnimDebug(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nChannel = 1;
  if (!ReadObjectAndChannel(L, "Pelgin::l_GetAnimDebug", &pObject, &nChannel))
    return LuaPushInt(L, 0);
  char text[kAnimDebugSize];
  // The buffer is used only when the object reports that it wrote a text; otherwise the script
  // gets no value at all.
  if (!pObject->GetAnimDebug(nChannel - 1, text))
    return 0;
  // Lua makes its own copy of the string, so the local buffer may end with this call.
  lua_pushstring(L, text);
  return 1;
}

int l_SetAnimSpeedModifier(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nPercent = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_SetAnimSpeedModifier", &pObject, &nPercent))
    return LuaPushNil(L);
  pObject->SetAnimSpeedModifier(nPercent);
  return 0;
}

int l_GetAnimSpeedModifier(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetAnimSpeedModifier", &pObject))
    return LuaPushInt(L, 0);
  return LuaPushInt(L, pObject->Ex().m_animSpeedModifier);
}

int l_HasAnimMask(lua_State* L)
{
  GameObject* pObject = nullptr;
  const char* pMask = nullptr;
  if (!ReadMethodArgs<const char*>(L, "Pelgin::l_HasAnimMask", &pObject, &pMask))
    return LuaPushNil(L);
  Entity* pEntity = pObject->GetEntity();
  const Entity::AnimMask* pFound = pEntity ? pEntity->GetAnimMask(pEntity->FindAnimMask(pMask)) : nullptr;
  // A mask that lists no bones counts as absent, and so does any mask of an object without an
  // entity.
  return LuaPushBool(L, pFound && !pFound->m_Bones.empty());
}

// (object, mask) for channel 1, or (object, channel, mask); the mask is a
// name or a boolean: true keeps the mask, false or "" removes it.
int SetAnimMaskReal(lua_State* L, bool bInverted)
{
  int nArgs = lua_gettop(L);
  if (nArgs < 2 || nArgs > 3) {
    LuaReportError(L, 1,
                   "object:SetAnimMask[Inverse] - wrong number of parameters, must be object:SetAnimMask( mask [, "
                   "channel=0 ] )!");
    return 0;
  }
  GameObject* pObject = nullptr;
  int32_t nChannel = 1;
  // The mask comes last in both forms, so nArgs doubles as its stack index below. It is read as
  // LuaAny because its type decides what happens.
  const char* pError = nArgs == 3 ? LuaReadArgs<GameObject*, int32_t, LuaAny>(L, &pObject, &nChannel).pError
                                  : LuaReadArgs<GameObject*, LuaAny>(L, &pObject).pError;
  if (!CheckObjectRead(L, "Pelgin::SetAnimMaskReal", pError, pObject))
    return LuaPushNil(L);
  int32_t nMask = -1;
  if (lua_type(L, nArgs) == LUA_TBOOLEAN) {
    // True leaves before SetAnimMask and so changes nothing; false goes on with nMask at -1, which
    // removes the mask.
    if (lua_toboolean(L, nArgs))
      return 0;
  } else if (const char* pName = lua_tostring(L, nArgs); pName && pName[0]) {
    Entity* pEntity = pObject->GetEntity();
    nMask = pEntity ? pEntity->FindAnimMask(pName) : -1;
    // An unknown name is reported, but the call goes on with the negative index. The same happens
    // for a named mask when the object has no entity.
    if (nMask < 0) {
      char message[256];
      std::snprintf(message, sizeof(message), "object:SetAnimMask[Inverse] - Unknown mask \"%s\"", pName);
      LuaReportError(L, 1, message);
    }
  }
  // For example, object:SetAnimMask(3, false) arrives here with nChannel 3 and nMask -1 and clears
  // the mask of the object's channel 2.
  pObject->SetAnimMask(nChannel - 1, nMask, bInverted);
  return 0;
}

int l_SetAnimMask(lua_State* L) { return SetAnimMaskReal(L, false); }

int l_SetAnimMaskInverse(lua_State* L) { return SetAnimMaskReal(L, true); }

int l_SetStaticFrame(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nState = 0, nFrame = 0;
  if (!ReadMethodArgs<int32_t, int32_t>(L, "Pelgin::l_SetStaticFrame", &pObject, &nState, &nFrame))
    return LuaPushNil(L);
  // Speed 0 keeps the state from advancing, and eDontCrossfade makes it replace the old one
  // without a blend. The phase must be set after this call, because it belongs to the state just
  // started on the channel; nFrame is handed over as that phase.
  pObject->SetAnim(0, nState, eDontCrossfade, 0, 100, nullptr);
  pObject->SetAnimPhase(0, nFrame);
  return 0;
}

// The render object's frame counter; objects have no render object of
// their own yet, so there is no frame to count.
int l_GetLastFrame(lua_State* L)
{
  GameObject* pObject = nullptr;
  // The result can be ignored: a failure has been reported by then, and the null test on pObject
  // below leads to the answer 0.
  ReadMethodArgs<>(L, "Pelgin::l_GetLastFrame", &pObject);
  IRenderObj* pRender = pObject ? pObject->GetRenderObj() : nullptr;
  return LuaPushInt(L, pRender ? pRender->GetLastFrame() : 0);
}

} // namespace

// Registered as a global and copied into the method table, which suits the two argument forms of
// l_IsStaticAnim. The extern declaration in the internal header gives this const array the
// external linkage that the registration needs.
const ObjectFunction g_AnimShared[] = {{"IsStaticAnim", &l_IsStaticAnim}, {nullptr, nullptr}};

// The strings here are the names scripts call, while the names passed to the readers appear only
// in error reports. A new method needs its entry before the null pair, where the registration
// stops.
const ObjectFunction g_AnimMethods[] = {{"SetAnim", &l_SetAnim},
                                        {"GetAnim", &l_GetAnim},
                                        {"GetAnimFlags", &l_GetAnimFlags},
                                        {"IsAnimLooping", &l_IsAnimLooping},
                                        {"ClearAnim", &l_ClearAnim},
                                        {"SetAnimPhase", &l_SetAnimPhase},
                                        {"SetAnimStartTime", &l_SetAnimStartTime},
                                        {"SetAnimSpeed", &l_SetAnimSpeed},
                                        {"SetAnimWeight", &l_SetAnimWeight},
                                        {"FindAnimChannel", &l_FindAnimChannel},
                                        {"HasAnim", &l_HasAnim},
                                        {"GetAnimPhase", &l_GetAnimPhase},
                                        {"GetAnimStartTime", &l_GetAnimStartTime},
                                        {"GetAnimSpeed", &l_GetAnimSpeed},
                                        {"GetAnimWeight", &l_GetAnimWeight},
                                        {"GetAnimDebug", &l_GetAnimDebug},
                                        {"SetAnimSpeedModifier", &l_SetAnimSpeedModifier},
                                        {"GetAnimSpeedModifier", &l_GetAnimSpeedModifier},
                                        {"HasAnimMask", &l_HasAnimMask},
                                        {"SetAnimMask", &l_SetAnimMask},
                                        {"SetAnimMaskInverse", &l_SetAnimMaskInverse},
                                        {"SetStaticFrame", &l_SetStaticFrame},
                                        {"GetLastFrame", &l_GetLastFrame},
                                        {nullptr, nullptr}};

} // namespace Pelgin
