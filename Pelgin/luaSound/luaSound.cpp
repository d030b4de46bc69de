// The script sound API: registration, type and channel functions.
#include "Pelgin/luaSound/luaSound.h"

#include <algorithm>

#include "lua.hpp"
#include "Corvel/snd/sndFacade.h"
#include "Corvel/snd/sndSystem.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaSound/luaSoundScript.h"
#include "Pelgin/luaSound/luaSound_internal.h"

namespace Pelgin {

namespace SoundApi {

// Gives scripts control over sound types and channels. Bindings with arguments read them through
// LuaReadArgs or its variant, answer a bad one through Fail with a report and nil or false, and
// otherwise forward to the Corvel sound functions. Channel numbers from scripts pass
// SoundApi::Channel first, so the engine sees only valid ones. RegisterSoundLua publishes this
// table with the play and listener tables, sets two constants and installs the sound script
// object.
int Fail(lua_State* L, const char* pFunction, const char* pError, bool bFalse)
{
  LuaReportFuncError(L, pFunction, pError);
  return bFalse ? LuaPushBool(L, 0) : LuaPushNil(L);
}

int32_t Channel(int32_t nChannel)
{
  // Both the configured count and the fixed limit bound the number. If the smaller is 64, channel
  // 63 passes and 64 gives -1.
  uint32_t uCount = std::min(Corvel::GetSoundMaxChannels(), Corvel::CSoundSystem::kMaxChannels);
  return nChannel >= 0 && uint32_t(nChannel) < uCount ? nChannel : -1;
}

} // namespace SoundApi

namespace {

using Corvel::StrID;
using SoundApi::Fail;

int l_GetMaxChannels(lua_State* L)
{
  // The count as configured, without the limit that Channel also applies.
  return LuaPushUInt(L, Corvel::GetSoundMaxChannels());
}

int l_GetSoundTypes(lua_State* L)
{
  std::vector<std::string> names;
  for (StrID id : Corvel::GetSoundTypes())
    names.emplace_back(id.c_str());
  LuaPushStringVector(L, names);
  return 1;
}

// The type-volume readers share their one-argument form.
int TypeIntQuery(lua_State* L, const char* pFunction, int32_t (*pfnQuery)(StrID))
{
  StrID type;
  // A bad argument returns nil, since Fail is called without bFalse; the stop and channel
  // functions return false.
  if (LuaArgsResult r = LuaReadArgs<StrID>(L, &type); r.pError)
    return Fail(L, pFunction, r.pError);
  return LuaPushInt(L, pfnQuery(type));
}

int l_GetTypeVolume(lua_State* L)
{
  return TypeIntQuery(L, "Pelgin::l_GetTypeVolume", &Corvel::GetSoundTypeVolume);
}

int l_GetTypeDefaultVolume(lua_State* L)
{
  return TypeIntQuery(L, "Pelgin::l_GetTypeDefaultVolume", &Corvel::GetSoundTypeDefaultVolume);
}

int l_SetTypeVolume(lua_State* L)
{
  StrID type;
  int32_t nVolume = 0;
  if (LuaArgsResult r = LuaReadArgs<StrID, int32_t>(L, &type, &nVolume); r.pError)
    return Fail(L, "Pelgin::l_SetTypeVolume", r.pError);
  Corvel::SetSoundTypeVolume(type, nVolume);
  return 0;
}

int l_StopType(lua_State* L)
{
  StrID type;
  if (LuaArgsResult r = LuaReadArgs<StrID>(L, &type); r.pError)
    return Fail(L, "Pelgin::l_StopType", r.pError, true);
  Corvel::StopSoundType(type);
  return 0;
}

// True when no channel of the type plays (also for an unknown type).
int l_TypePlaying(lua_State* L)
{
  StrID type;
  if (LuaArgsResult r = LuaReadArgs<StrID>(L, &type); r.pError)
    return Fail(L, "Pelgin::l_TypePlaying", r.pError, true);
  // A negative first channel keeps the loop from running, which leads to true. With first 8 and
  // count 4, channels 8 to 11 are asked and the first playing one ends the search.
  int32_t nFirst = Corvel::GetSoundTypeFirstChannel(type);
  uint32_t uCount = Corvel::GetSoundTypeChannelCount(type);
  for (uint32_t i = 0; nFirst >= 0 && i < uCount; ++i)
    if (Corvel::IsChannelPlaying(nFirst + int32_t(i)))
      return LuaPushBool(L, 0);
  return LuaPushBool(L, 1);
}

int l_SetVolume(lua_State* L)
{
  int32_t nChannel = 0, nVolume = 0;
  if (LuaArgsResult r = LuaReadArgs<int32_t, int32_t>(L, &nChannel, &nVolume); r.pError)
    return Fail(L, "Pelgin::l_SetVolume", r.pError, true);
  // A number outside the range is ignored without a report.
  if (int32_t c = SoundApi::Channel(nChannel); c != -1)
    Corvel::SetChannelVolume(c, nVolume);
  return 0;
}

int l_GetVolume(lua_State* L)
{
  int32_t nChannel = 0;
  if (LuaArgsResult r = LuaReadArgs<int32_t>(L, &nChannel); r.pError)
    return Fail(L, "Pelgin::l_GetVolume", r.pError, true);
  int32_t c = SoundApi::Channel(nChannel);
  // An invalid channel reads as 0, the same as a channel at volume 0.
  return LuaPushInt(L, c == -1 ? 0 : Corvel::GetChannelVolume(c));
}

int l_StopChannel(lua_State* L)
{
  int32_t nChannel = 0;
  if (LuaArgsResult r = LuaReadArgs<int32_t>(L, &nChannel); r.pError)
    return Fail(L, "Pelgin::l_StopChannel", r.pError, true);
  if (int32_t c = SoundApi::Channel(nChannel); c != -1)
    Corvel::StopChannel(c);
  return 0;
}

int l_ChannelPlaying(lua_State* L)
{
  int32_t nChannel = 0;
  if (LuaArgsResult r = LuaReadArgs<int32_t>(L, &nChannel); r.pError)
    return Fail(L, "Pelgin::l_ChannelPlaying", r.pError, true);
  int32_t c = SoundApi::Channel(nChannel);
  // The test for -1 comes first, so the engine is never asked about an invalid channel.
  return LuaPushBool(L, c != -1 && Corvel::IsChannelPlaying(c));
}

int l_FadeChannelVolume(lua_State* L)
{
  int32_t nChannel = 0, nVolume = 0, nTime = 0;
  bool bStop = false;
  if (LuaArgsResult r = LuaReadArgs<int32_t, int32_t, int32_t, bool>(L, &nChannel, &nVolume, &nTime, &bStop);
      r.pError)
    return Fail(L, "Pelgin::l_FadeChannelVolume", r.pError, true);
  if (int32_t c = SoundApi::Channel(nChannel); c != -1)
    Corvel::FadeChannelVolume(c, nVolume, nTime, bStop);
  return 0;
}

// Remembers the request for the next start of the system, then mutes now.
int l_SetMute(lua_State* L)
{
  // Stays true when the script gives no argument, so a bare call mutes.
  bool bMute = true;
  if (LuaArgsResult r = LuaReadArgsAtLeast<0, bool>(L, &bMute); r.pError)
    return Fail(L, "Pelgin::l_SetMute", r.pError, true);
  Corvel::g_bSoundMuteRequest.store(bMute);
  return LuaPushBool(L, Corvel::SetSoundMute(bMute));
}

// The names scripts see, not always those of the functions. There is no null entry at the end: the
// span carries the length, and RegisterSoundLua would try to register such an entry.
const luaL_Reg s_Functions[] = {
    {"GetMaxChannels", &l_GetMaxChannels},
    {"GetSoundTypes", &l_GetSoundTypes},
    {"GetTypeVolume", &l_GetTypeVolume},
    {"GetTypeDefaultVolume", &l_GetTypeDefaultVolume},
    {"SetTypeVolume", &l_SetTypeVolume},
    {"StopType", &l_StopType},
    {"IsTypePlaying", &l_TypePlaying},
    {"SetChannelVolume", &l_SetVolume},
    {"GetChannelVolume", &l_GetVolume},
    {"StopChannel", &l_StopChannel},
    {"IsChannelPlaying", &l_ChannelPlaying},
    {"FadeChannelVolume", &l_FadeChannelVolume},
    {"SetMute", &l_SetMute},
};

// Static, as RegisterSoundLua passes its address to the sound system and the object has to outlive
// that call.
CLuaSoundScript s_Description;

} // namespace

std::span<const luaL_Reg> SoundApi::TypeAndChannelFunctions()
{
  return s_Functions;
}

void RegisterSoundLua(lua_State* L)
{
  // Each function becomes a plain global, so a name found in two lists ends up with the later one.
  for (auto functions : {SoundApi::TypeAndChannelFunctions(), SoundApi::PlayFunctions(), SoundApi::ListenerFunctions()})
    for (const luaL_Reg& reg : functions)
      lua_register(L, reg.name, reg.func);
  LuaSetConst(L, "const", "SoundMaxVolume", 100);
  LuaSetConst(L, "const", "MAX_SOUND_MOMENTS", 12);
  Corvel::SetSoundScript(&s_Description);
}

} // namespace Pelgin
