// The script sound API: starting sounds, lengths and background loads.
#include "lua.hpp"
#include "Corvel/snd/sndFacade.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaSound/luaSoundLinks.h"
#include "Pelgin/luaSound/luaSound_internal.h"

namespace Pelgin {

namespace {

using Corvel::StrID;
using SoundApi::Fail;

// Starts sounds for scripts and answers questions about their length, kind and preloading. The
// start functions other than TestSound answer two values through this helper, the channel and the
// remaining time, with -1 and 0 when nothing started. Entity sounds may carry a map point, which
// is first checked against the nearest camera and then handed on in metres; samples name a file
// and a sound type instead. Unreadable arguments end a call before the sound system is reached.
int PushStart(lua_State* L, int32_t nChannel, int32_t nRemaining)
{
  LuaPushInt(L, nChannel);
  LuaPushInt(L, nRemaining);
  return 2;
}

// The name and, with a second argument, the point; the point is null
// without one.
const char* ReadNameAndPoint(lua_State* L, StrID* pName, Corvel::Point* pPoint, bool* pHasPoint)
{
  *pHasPoint = lua_gettop(L) >= 2;
  // The argument count decides, so an explicit nil in second place still goes to the point reader.
  // The result is the reader's error text, null on success.
  if (!*pHasPoint)
    return LuaReadArgs<StrID>(L, pName).pError;
  return LuaReadArgs<StrID, Corvel::Point>(L, pName, pPoint).pError;
}

// A positional start happens only near a camera: closer than ten times the
// entity's minimum distance (always without views).
bool IsNearAView(StrID name, const Corvel::Point& pt)
{
  auto pfnDistance = GetSoundLinks().pfnNearestViewDistance;
  int32_t nDistance = pfnDistance ? pfnDistance(pt) : -1;
  // With a minimum distance of 500 a camera 4999 units away lets the sound start and one 5000 away
  // does not. The -1 for no views passes even when the minimum is 0. The product is taken in 64
  // bits because a minimum of 300,000,000 times ten would overflow int32_t.
  return int64_t(nDistance) < int64_t(Corvel::GetSoundMinDistance(name)) * 10;
}

int PlayFree(lua_State* L, const char* pFunction, bool bAsync)
{
  StrID name;
  Corvel::Point pt;
  bool bHasPoint = false;
  if (const char* pError = ReadNameAndPoint(L, &name, &pt, &bHasPoint))
    return Fail(L, pFunction, pError);
  // Map units to metres, the reverse of GetListenerPos: 250 becomes 2.5.
  Corvel::SoundVec3 pos{float(pt.x) * 0.01f, float(pt.y) * 0.01f, float(pt.z) * 0.01f};
  // A sound that is too far away answers like one that failed to start, so a script cannot tell
  // the two apart.
  if (bHasPoint && !IsNearAView(name, pt))
    return PushStart(L, -1, 0);
  // A null position, not the origin, tells the sound system that the script gave no point.
  const Corvel::SoundVec3* pPos = bHasPoint ? &pos : nullptr;
  int32_t nChannel = -1, nRemaining = 0;
  if (bAsync)
    Corvel::PlayFreeSoundAsync(name, &nChannel, &nRemaining, pPos);
  else
    Corvel::PlayFreeSound(name, 0, &nChannel, &nRemaining, -1, -1, -1, pPos);
  // The remaining time counts only with a channel; without one it is forced to 0, whatever the
  // call left there.
  return nChannel == -1 ? PushStart(L, -1, 0) : PushStart(L, nChannel, nRemaining);
}

int l_PlayFreeSound(lua_State* L)
{
  return PlayFree(L, "Pelgin::l_PlayFreeSound", false);
}

int l_PlayFreeSoundAsync(lua_State* L)
{
  return PlayFree(L, "Pelgin::l_PlayFreeSoundAsync", true);
}

int l_PlaySample(lua_State* L)
{
  const char* pFile = nullptr;
  StrID type;
  if (LuaArgsResult r = LuaReadArgs<const char*, StrID>(L, &pFile, &type); r.pError)
    return Fail(L, "Pelgin::l_PlaySample", r.pError);
  int32_t nChannel = -1, nRemaining = 0;
  // Going through the listener lets it keep the channel, so StopSoundChannels reaches the sample.
  // The channel number, not the returned bool, decides the answer below.
  if (ISoundListener* pListener = GetSoundLinks().pListener)
    pListener->PlaySample(type, pFile, &nChannel, &nRemaining);
  else
    Corvel::PlaySample(pFile, type, 0, &nChannel, &nRemaining, -1, -1, nullptr);
  return nChannel == -1 ? PushStart(L, -1, 0) : PushStart(L, nChannel, nRemaining);
}

int l_PlaySampleAsync(lua_State* L)
{
  const char* pFile = nullptr;
  StrID type;
  if (LuaArgsResult r = LuaReadArgs<const char*, StrID>(L, &pFile, &type); r.pError)
    return Fail(L, "Pelgin::l_PlaySampleAsync", r.pError);
  int32_t nChannel = -1, nRemaining = 0;
  // Goes straight to the sound system even when a listener is set, so the listener is not handed
  // this channel.
  Corvel::PlaySampleAsync(pFile, type, &nChannel, &nRemaining);
  return nChannel == -1 ? PushStart(L, -1, 0) : PushStart(L, nChannel, nRemaining);
}

int l_TestSound(lua_State* L)
{
  const char* pFile = nullptr;
  if (LuaArgsResult r = LuaReadArgs<const char*>(L, &pFile); r.pError)
    return Fail(L, "Pelgin::l_TestSound", r.pError);
  static const StrID s_Music("Music");
  // The null outputs mean that the channel is not reported, and the script gets no result.
  Corvel::SoundPlay(nullptr, pFile, s_Music, 0, false, nullptr, nullptr, -1, -1, -1, -1, nullptr, false);
  return 0;
}

// Answers false for unreadable arguments, so the script gets a boolean either way, unlike the
// attached-sound queries with their nil.
int NameBoolQuery(lua_State* L, const char* pFunction, bool (*pfnQuery)(StrID))
{
  StrID name;
  if (LuaArgsResult r = LuaReadArgs<StrID>(L, &name); r.pError)
    return Fail(L, pFunction, r.pError, true);
  return LuaPushBool(L, pfnQuery(name));
}

int l_IsSoundValid(lua_State* L)
{
  return NameBoolQuery(L, "Pelgin::l_IsSoundValid", &Corvel::IsSoundValid);
}

int l_IsSoundLooping(lua_State* L)
{
  return NameBoolQuery(L, "Pelgin::l_IsSoundLooping", &Corvel::IsSoundLooping);
}

// An entity's length, or the length of the file the name stands for.
int l_GetSoundLength(lua_State* L)
{
  StrID name;
  if (LuaArgsResult r = LuaReadArgs<StrID>(L, &name); r.pError)
    return Fail(L, "Pelgin::l_GetSoundLength", r.pError);
  // Entities are looked up first, so an entity whose name is also a file path answers with the
  // entity's length.
  if (!Corvel::IsSoundValid(name))
    return LuaPushInt(L, Corvel::GetSoundFileLength(name.c_str()));
  return LuaPushInt(L, Corvel::GetSoundLength(name));
}

int l_GetSampleLength(lua_State* L)
{
  const char* pFile = nullptr;
  if (LuaArgsResult r = LuaReadArgs<const char*>(L, &pFile); r.pError)
    return Fail(L, "Pelgin::l_GetSampleLength", r.pError);
  return LuaPushInt(L, Corvel::GetSoundFileLength(pFile));
}

int PushPreloadState(lua_State* L, int32_t nState)
{
  static const char* const s_Names[] = {"loading", "loaded", "failed"};
  // The range test also guards the array index: 1 gives "loaded", while -1 or 3 gives "unknown".
  // The order of the names must follow the numbering of the states.
  lua_pushstring(L, nState >= 0 && nState < 3 ? s_Names[nState] : "unknown");
  return 1;
}

int l_StartPreloadSound(lua_State* L)
{
  const char* pFile = nullptr;
  StrID type;
  if (LuaArgsResult r = LuaReadArgs<const char*, StrID>(L, &pFile, &type); r.pError)
    return Fail(L, "Pelgin::l_StartPreloadSound", r.pError);
  // Answers in the same words as GetPreloadSoundState, which a script can ask later with the file
  // alone.
  return PushPreloadState(L, Corvel::StartPreloadSound(pFile, type));
}

int l_GetPreloadSoundState(lua_State* L)
{
  const char* pFile = nullptr;
  if (LuaArgsResult r = LuaReadArgs<const char*>(L, &pFile); r.pError)
    return Fail(L, "Pelgin::l_GetPreloadSoundState", r.pError);
  return PushPreloadState(L, Corvel::GetPreloadSoundState(pFile));
}

int l_FreePreloadedSound(lua_State* L)
{
  const char* pFile = nullptr;
  if (LuaArgsResult r = LuaReadArgs<const char*>(L, &pFile); r.pError)
    return Fail(L, "Pelgin::l_FreePreloadedSound", r.pError);
  Corvel::FreePreloadedSound(pFile);
  return 0;
}

// Script names can differ from the C++ ones: PlaySound runs l_PlayFreeSound, and its errors are
// reported under that second name.
const luaL_Reg s_PlayFunctions[] = {
    {"PlaySound", &l_PlayFreeSound},
    {"PlaySoundAsync", &l_PlayFreeSoundAsync},
    {"PlaySample", &l_PlaySample},
    {"PlaySampleAsync", &l_PlaySampleAsync},
    {"TestSound", &l_TestSound},
    {"IsSoundValid", &l_IsSoundValid},
    {"IsSoundLooping", &l_IsSoundLooping},
    {"GetSoundLength", &l_GetSoundLength},
    {"GetSampleLength", &l_GetSampleLength},
    {"StartPreloadSound", &l_StartPreloadSound},
    {"GetPreloadSoundState", &l_GetPreloadSoundState},
    {"FreePreloadedSound", &l_FreePreloadedSound},
};

} // namespace

std::span<const luaL_Reg> SoundApi::PlayFunctions()
{
  return s_PlayFunctions;
}

} // namespace Pelgin
