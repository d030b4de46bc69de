// Small values scripts keep in the engine object (the user word shared with
// the collection index, nine extension slots and a user string), the fade
// groups' table, and the map text's two placement-time setters of fading.
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

// Nil marks a failed read. The setters below return no results when the read succeeds, even if
// they then leave the word alone.
int PushNil(lua_State* L)
{
  lua_pushnil(L);
  return 1;
}

// The high half is pushed first, so a script receives the two values in the order in which the
// 16-bit setters take them.
int PushPair(lua_State* L, int32_t nHigh, int32_t nLow)
{
  lua_pushinteger(L, nHigh);
  lua_pushinteger(L, nLow);
  return 2;
}

// While this flag is set, the low half of m_collectionIdx belongs to the collection, so a setter
// that would change that half has to ask here first.
bool IsMember(const GameObject* pObject) { return (pObject->m_enumFlags & efInCollection) != 0; }

// The index as an unsigned number: a negative one is outside the slots too.
bool IsSlot(int32_t nIndex) { return uint32_t(nIndex) < uint32_t(kPackedWords); }

// Returns the whole 32-bit word as unsigned. For a collection member that includes its index in
// the low half.
int l_GetUserData(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetUserData", &pObject))
    return PushNil(L);
  return LuaPushUInt(L, pObject->m_collectionIdx);
}

// The value is stored bit for bit, so -1 becomes 0xffffffff and l_GetUserData returns it as an
// unsigned number. For a member the call does nothing and reports nothing.
int l_SetUserData(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nValue = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_SetUserData", &pObject, &nValue))
    return PushNil(L);
  // The low half of a member's word is its collection index.
  if (!IsMember(pObject))
    pObject->m_collectionIdx = uint32_t(nValue);
  return 0;
}

int l_GetUserData16(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetUserData16", &pObject))
    return PushNil(L);
  uint32_t uWord = pObject->m_collectionIdx;
  // Both halves come out unsigned: the word 0x0001ffff gives 1 and 65535. l_GetUserDataEx16
  // differs, as it gives signed halves.
  return PushPair(L, int32_t(uWord >> 16), int32_t(uWord & 0xffff));
}

int l_SetUserData16(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nHigh = 0, nLow = 0;
  if (!ReadMethodArgs<int32_t, int32_t>(L, "Pelgin::l_SetUserData16", &pObject, &nHigh, &nLow))
    return PushNil(L);
  // A member keeps its whole word, the high half included. For others the shift drops the upper
  // bits of the high value, and the mask keeps a negative low value from spilling over: 1 and -1
  // are stored as 0x0001ffff.
  if (!IsMember(pObject))
    pObject->m_collectionIdx = (uint32_t(nHigh) << 16) | (uint32_t(nLow) & 0xffff);
  return 0;
}

int l_SetUserData16Hi(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nValue = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_SetUserData16Hi", &pObject, &nValue))
    return PushNil(L);
  // No membership test is needed, because the low half is carried over unchanged. With the word
  // 0x00020005, a value of 7 gives 0x00070005. This is how a script can keep data on a collection
  // member.
  pObject->m_collectionIdx = (uint32_t(nValue) << 16) | (pObject->m_collectionIdx & 0xffff);
  return 0;
}

int l_SetUserData16Lo(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nValue = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_SetUserData16Lo", &pObject, &nValue))
    return PushNil(L);
  // The counterpart of l_SetUserData16Hi, but it replaces the very half that holds a member's
  // index, so members are skipped. With 0x00020005, a value of 7 gives 0x00020007.
  if (!IsMember(pObject))
    pObject->m_collectionIdx = (pObject->m_collectionIdx & 0xffff0000u) | (uint32_t(nValue) & 0xffff);
  return 0;
}

int l_GetUserDataEx(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nIndex = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_GetUserDataEx", &pObject, &nIndex))
    return PushNil(L);
  // An index outside the slots reads as 0, which a script can't tell from a slot that holds 0.
  // Only a failed read gives nil.
  return LuaPushUInt(L, IsSlot(nIndex) ? pObject->GetPackedWord(nIndex) : 0);
}

// The extension slots are separate from the user word, so no membership test is made here.
int l_SetUserDataEx(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nIndex = 0, nValue = 0;
  if (!ReadMethodArgs<int32_t, int32_t>(L, "Pelgin::l_SetUserDataEx", &pObject, &nIndex, &nValue))
    return PushNil(L);
  pObject->SetPackedWord(nIndex, uint32_t(nValue));
  return 0;
}

int l_GetUserDataEx16(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nIndex = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_GetUserDataEx16", &pObject, &nIndex))
    return PushNil(L);
  uint32_t uWord = IsSlot(nIndex) ? pObject->GetPackedWord(nIndex) : 0;
  // The casts to int16_t bring back the sign: 0xfffe0003 gives -2 and 3. Without them the script
  // would get 65534 for the first value.
  return PushPair(L, int16_t(uWord >> 16), int16_t(uWord & 0xffff));
}

int l_SetUserDataEx16(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nIndex = 0, nHigh = 0, nLow = 0;
  if (!ReadMethodArgs<int32_t, int32_t, int32_t>(L, "Pelgin::l_SetUserDataEx16", &pObject, &nIndex, &nHigh, &nLow))
    return PushNil(L);
  // Both halves are masked so that negative values fit their 16 bits. Setting -2 and 3 stores
  // 0xfffe0003, which l_GetUserDataEx16 turns back into -2 and 3.
  pObject->SetPackedWord(nIndex, ((uint32_t(nHigh) & 0xffff) << 16) | (uint32_t(nLow) & 0xffff));
  return 0;
}

int l_GetUserStringEx(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetUserStringEx", &pObject))
    return PushNil(L);
  // Lua makes its own copy of the text, so the script's string doesn't depend on the object's
  // lifetime.
  lua_pushstring(L, pObject->GetUserString().c_str());
  return 1;
}

int l_SetUserStringEx(lua_State* L)
{
  GameObject* pObject = nullptr;
  Corvel::StrID text;
  if (!ReadMethodArgs<Corvel::StrID>(L, "Pelgin::l_SetUserStringEx", &pObject, &text))
    return PushNil(L);
  pObject->SetUserString(text);
  return 0;
}

// Fade groups.

int l_SetClassFadeGroup(lua_State* L)
{
  Corvel::StrID name;
  int32_t nGroup = 0;
  // The fade group functions take no object, so they read their arguments directly and report a
  // bad one themselves instead of going through ReadMethodArgs.
  if (const char* pError = LuaReadArgs<Corvel::StrID, int32_t>(L, &name, &nGroup).pError) {
    LuaReportFuncError(L, "Pelgin::l_SetClassFadeGroup", pError);
    return PushNil(L);
  }
  // A name that matches no class is passed over without a report. The group belongs to the class
  // record, so it is set for the class and not for one object.
  if (ClassRecord* pClass = GetClassByName(name))
    pClass->m_nFadeGroup = nGroup;
  return 0;
}

int l_SetFadeGroupRanges(lua_State* L)
{
  int32_t nGroup = 0, distances[3] = {};
  const char* pError =
      LuaReadArgs<int32_t, int32_t, int32_t, int32_t>(L, &nGroup, &distances[0], &distances[1], &distances[2]).pError;
  if (pError) {
    LuaReportFuncError(L, "Pelgin::l_SetFadeGroupRanges", pError);
    return PushNil(L);
  }
  // The three distances are handed on in argument order, with no sorting or range check at this
  // point.
  SetFadeGroupDistances(nGroup, distances);
  return 0;
}

int l_GetFadeGroupRanges(lua_State* L)
{
  int32_t nGroup = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nGroup).pError) {
    LuaReportFuncError(L, "Pelgin::l_GetFadeGroupRanges", pError);
    return PushNil(L);
  }
  // Zeroed first, so three defined numbers are pushed even if the call were to leave the array
  // alone.
  int32_t distances[3] = {};
  GetFadeGroupDistances(nGroup, distances);
  for (int32_t n : distances)
    lua_pushinteger(L, n);
  // Three separate results, in the order l_SetFadeGroupRanges takes them after the group, so a
  // script can read the ranges and pass them straight back.
  return 3;
}

int l_SetFadeGroupModifier(lua_State* L)
{
  int32_t nGroup = 0, nModifier = 0;
  if (const char* pError = LuaReadArgs<int32_t, int32_t>(L, &nGroup, &nModifier).pError) {
    LuaReportFuncError(L, "Pelgin::l_SetFadeGroupModifier", pError);
    return PushNil(L);
  }
  SetFadeGroupPercent(nGroup, nModifier);
  return 0;
}

int l_GetFadeGroupModifier(lua_State* L)
{
  int32_t nGroup = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nGroup).pError) {
    LuaReportFuncError(L, "Pelgin::l_GetFadeGroupModifier", pError);
    // Here a failed read gives 0 and not nil, so the script gets a number on both paths.
    lua_pushinteger(L, 0);
    return 1;
  }
  lua_pushinteger(L, GetFadeGroupPercent(nGroup));
  return 1;
}

int l_OnLoadSetCustomFadeGroup(lua_State* L)
{
  // The map text names no object in this call: it applies to the object placed last, so it must
  // come after that object's placement and before the next one. With no such object it does
  // nothing. The cast keeps the low 8 bits of the group.
  if (GameObject* pObject = GetLastPlacedObject())
    pObject->SetCustomFadeGroup(uint8_t(LuaIntOr(L, 1, 0)));
  return 0;
}

int l_SetObjectOpacity(lua_State* L)
{
  // Works on the last placed object too, so the same order of calls holds as for
  // l_OnLoadSetCustomFadeGroup.
  GameObject* pObject = GetLastPlacedObject();
  if (!pObject)
    return 0;
  // The value is cut to a byte and not clamped to 0..100 as in the SetOpacity method: 300 becomes
  // 44.
  uint32_t uOpacity = uint32_t(LuaIntOr(L, 1, 0)) & 0xff;
  // Opacity lives in the top byte and the colour in the lower three. An opacity of 80 (0x50) turns
  // 0xff102030 into 0x50102030.
  pObject->m_colorModifier = (uOpacity << 24) | (pObject->m_colorModifier & 0xffffff);
  // The field was written directly, so the fade flag has to be brought up to date and the visuals
  // marked dirty by hand, both after the new value is in place.
  pObject->UpdateFadeFlag();
  pObject->SetFlags(gofDirtyVisuals);
  return 0;
}

} // namespace

const ObjectFunction g_UserDataMethods[] = {{"GetUserData", &l_GetUserData},
                                            {"SetUserData", &l_SetUserData},
                                            {"GetUserData16", &l_GetUserData16},
                                            {"SetUserData16", &l_SetUserData16},
                                            {"SetUserData16Hi", &l_SetUserData16Hi},
                                            {"SetUserData16Lo", &l_SetUserData16Lo},
                                            {"GetUserDataEx", &l_GetUserDataEx},
                                            {"SetUserDataEx", &l_SetUserDataEx},
                                            {"GetUserDataEx16", &l_GetUserDataEx16},
                                            {"SetUserDataEx16", &l_SetUserDataEx16},
                                            {"GetUserStringEx", &l_GetUserStringEx},
                                            {"SetUserStringEx", &l_SetUserStringEx},
                                            {nullptr, nullptr}};

// None of these takes an object argument. The last two find their object through
// GetLastPlacedObject, and the others work on a class or a group.
const ObjectFunction g_FadeGlobals[] = {{"SetClassFadeGroup", &l_SetClassFadeGroup},
                                        {"SetFadeGroupRanges", &l_SetFadeGroupRanges},
                                        {"GetFadeGroupRanges", &l_GetFadeGroupRanges},
                                        {"SetFadeGroupModifier", &l_SetFadeGroupModifier},
                                        {"GetFadeGroupModifier", &l_GetFadeGroupModifier},
                                        {"OnLoadSetCustomFadeGroup", &l_OnLoadSetCustomFadeGroup},
                                        {"SetObjectOpacity", &l_SetObjectOpacity},
                                        {nullptr, nullptr}};

} // namespace Pelgin
