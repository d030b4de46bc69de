// The scripts' object sound methods: start, stop and read an object's sound,
// its channel, its loop points and the sound moment its animation passed.
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/ge/geObjectSound.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

using Corvel::StrID;

// Folds a failed read and a null object into one null result, so callers have a single pointer to
// test.
GameObject* ReadObject(lua_State* L, const char* pName)
{
  GameObject* pObject = nullptr;
  return ReadMethodArgs<>(L, pName, &pObject) ? pObject : nullptr;
}

int PushText(lua_State* L, const char* pText)
{
  lua_pushstring(L, pText);
  return 1;
}

// True only if everything holds: a sound state exists, both the object and its class are flagged
// audible, and the object is not done. The state is tested first, and l_PlayingSound relies on
// that when it reads the state's name.
bool IsHeard(const GameObject* pObject)
{
  return pObject->Ex().m_pSoundState && (pObject->GetEnumFlags() & efAudible) && pObject->m_pClass &&
         (pObject->m_pClass->m_uClassFlags & cfAudible) && !pObject->IsDone();
}

// (obj, sound [, second name] [, start time]): the forms go by count and by
// the kind of the third argument; other counts read as the short form.
int l_PlaySound(lua_State* L)
{
  GameObject* pObject = nullptr;
  StrID sound, type;
  int32_t nStart = 0;
  bool bRead = false, bStart = false;
  int nTop = lua_gettop(L);
  // Only this form carries both a second name and a start time.
  if (nTop == 4) {
    bRead = ReadMethodArgs<StrID, StrID, int32_t>(L, "Pelgin::l_PlaySound", &pObject, &sound, &type, &nStart);
    bStart = true;
  } else if (nTop == 3 && lua_type(L, 3) == LUA_TNUMBER) {
    // lua_type looks at the actual type, so a third argument of 500 is a start time while the
    // string "500" goes to the branch below as a second name.
    bRead = ReadMethodArgs<StrID, int32_t>(L, "Pelgin::l_PlaySound", &pObject, &sound, &nStart);
    bStart = true;
  } else if (nTop == 3) {
    bRead = ReadMethodArgs<StrID, StrID>(L, "Pelgin::l_PlaySound", &pObject, &sound, &type);
  } else {
    bRead = ReadMethodArgs<StrID>(L, "Pelgin::l_PlaySound", &pObject, &sound);
  }
  if (!bRead)
    return LuaPushNil(L);
  // Set before the sound is played and not taken back, whatever PlayObjectSound returns.
  pObject->SetFlags(gofKeepSoundOnAnim);
  // bStart separates an explicit start time of 0, which is passed on as 0, from none given, where
  // the object's current time is used.
  return LuaPushInt(L, PlayObjectSound(pObject, sound, type, bStart ? nStart : pObject->GetTime()));
}

int l_StopSound(lua_State* L)
{
  GameObject* pObject = nullptr;
  bool bNow = false;
  // Without a second argument bNow stays false; further arguments are left to the longer form.
  bool bRead = lua_gettop(L) >= 2 ? ReadMethodArgs<bool>(L, "Pelgin::l_StopSound", &pObject, &bNow)
                                  : ReadMethodArgs<>(L, "Pelgin::l_StopSound", &pObject);
  if (!bRead)
    return LuaPushNil(L);
  StopObjectSound(pObject, bNow);
  return 0;
}

int l_PlayingSound(lua_State* L)
{
  GameObject* pObject = ReadObject(L, "Pelgin::l_GetPlayingSound");
  if (!pObject)
    return PushText(L, "");
  // Scripts can tell three cases apart: an empty string for a failed read, "silence" for an object
  // that is not heard, and otherwise the name of the sound.
  return PushText(L, IsHeard(pObject) ? pObject->Ex().m_pSoundState->sound.c_str() : "silence");
}

int l_PlayingSoundMoment(lua_State* L)
{
  GameObject* pObject = ReadObject(L, "Pelgin::l_GetPlayingSoundMoment");
  if (!pObject)
    return PushText(L, "");
  StrID sound, type;
  // These starting values are what the script gets if the call below leaves them alone: time 0 and
  // record -1. The type is filled in but not returned, and a failed read gives one empty string in
  // place of three values.
  int32_t nTime = 0, nRecord = -1;
  pObject->GetPlayingSoundMoment(-1, sound, type, nTime, nRecord);
  lua_pushstring(L, sound.c_str());
  lua_pushinteger(L, nTime);
  lua_pushinteger(L, nRecord);
  return 3;
}

// Looks in two places: the object's own channel number first, then the sound manager's search if
// that number is negative. -1 means no channel, while nil means the arguments did not read.
int l_GetSoundChannel(lua_State* L)
{
  GameObject* pObject = ReadObject(L, "Pelgin::l_GetSoundChannel");
  if (!pObject)
    return LuaPushNil(L);
  if (!pObject->Ex().m_pSoundState)
    return LuaPushInt(L, -1);
  int32_t nChannel = pObject->GetSoundChannel();
  if (nChannel >= 0)
    return LuaPushInt(L, nChannel);
  ObjectSound* pManager = GetObjectSound();
  int32_t nFound = pManager ? pManager->FindObjectChannel(pObject) : -1;
  // The cast makes one comparison cover both ends: 5 passes with 32 channels, while -1 becomes the
  // largest size_t and fails like an index past the end.
  bool bListed = pManager && size_t(nFound) < pManager->GetChannels().size();
  return LuaPushInt(L, bListed ? nFound : -1);
}

// Success returns two numbers, start and end; a failed read returns a single empty string.
int l_GetSoundLoopPoints(lua_State* L)
{
  GameObject* pObject = ReadObject(L, "Pelgin::l_GetSoundLoopPoints");
  if (!pObject)
    return PushText(L, "");
  lua_pushinteger(L, pObject->GetSoundLoopStart());
  lua_pushinteger(L, pObject->GetSoundLoopEnd());
  return 2;
}

int l_SetSoundLoopPoints(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nStart = 0, nEnd = 0;
  if (!ReadMethodArgs<int32_t, int32_t>(L, "Pelgin::l_SetSoundLoopPoints", &pObject, &nStart, &nEnd))
    return PushText(L, "");
  // Loop points live in the sound state, so an object without one has nowhere to keep them. The
  // call then does nothing and reports nothing. GetEx() is tested before m_pEx is followed.
  if (!pObject->GetEx() || !pObject->m_pEx->m_pSoundState)
    return 0;
  pObject->m_pEx->m_pSoundState->nLoopStart = nStart;
  pObject->m_pEx->m_pSoundState->nLoopEnd = nEnd;
  return 0;
}

} // namespace

// Maps script names to functions up to the closing null pair. PlayingSound and PlayingSoundMoment
// report under names with a Get in front.
const ObjectFunction g_SoundMethods[] = {{"PlaySound", &l_PlaySound},
                                         {"StopSound", &l_StopSound},
                                         {"PlayingSound", &l_PlayingSound},
                                         {"PlayingSoundMoment", &l_PlayingSoundMoment},
                                         {"GetSoundChannel", &l_GetSoundChannel},
                                         {"GetSoundLoopPoints", &l_GetSoundLoopPoints},
                                         {"SetSoundLoopPoints", &l_SetSoundLoopPoints},
                                         {nullptr, nullptr}};

} // namespace Pelgin
