// The script sound API: the listener and its attached sounds, reloading,
// and the restarts of the sound output into and out of a capture file.
#include <algorithm>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/snd/sndCapture.h"
#include "Corvel/snd/sndFacade.h"
#include "Corvel/snd/sndSdlLib.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaSound/luaSoundLinks.h"
#include "Pelgin/luaSound/luaSound_internal.h"
#include "Pelgin/luaVars/luaVarsConfig.h"

namespace Pelgin {

// Backs the script functions for the listener, reloading and sound recording. A binding reads its
// arguments, looks the listener up in the process-wide links and forwards the call; without a
// listener the getters answer zeros or false and the commands do nothing. Recording replaces the
// whole sound system: SoundRecordingBegin restarts it into a capture file, and SoundRecordingEnd
// restarts it without capture, then moves that file to the script's destination.
SoundLinks& GetSoundLinks()
{
  // Built on first use with its pointers null and returned by reference, so the bindings see
  // whatever the shell has written here.
  static SoundLinks s_Links;
  return s_Links;
}

namespace {

using Corvel::StrID;
using SoundApi::Fail;

constexpr const char* kCaptureFile = Corvel::SdlSoundLib::kCaptureFile;
// 86,400,000, which fits int32_t as well as the uint32_t that the capture limit takes.
constexpr int32_t kMaxCaptureMs = 24 * 3600 * 1000; // a day

ISoundListener* Listener()
{
  return GetSoundLinks().pListener;
}

int l_GetListenerRadius(lua_State* L)
{
  ISoundListener* pListener = Listener();
  return LuaPushFloatAsInt(L, pListener ? pListener->GetRadius() * 100.0f : 0.0f);
}

int l_GetListenerPos(lua_State* L)
{
  ISoundListener* pListener = Listener();
  Corvel::SoundVec3 pos = pListener ? pListener->GetPosition() : Corvel::SoundVec3();
  // The cast drops the fraction, so the 0.1 lifts a positive product that float arithmetic left
  // just short of a whole unit: 114.99999 becomes 115.09999 and gives 115.
  auto toUnits = [](float fMetres) { return int32_t(fMetres * 100.0f + 0.1f); };
  return LuaReturnPoint(L, Corvel::Point(toUnits(pos.x), toUnits(pos.y), toUnits(pos.z)));
}

int l_ShowListener(lua_State*)
{
  if (ISoundListener* pListener = Listener())
    pListener->Show();
  return 0;
}

int l_StopSoundChannels(lua_State*)
{
  if (ISoundListener* pListener = Listener())
    pListener->StopAll();
  return 0;
}

// The flags argument and the optional switch; what does not read counts as 0 and false.
uint32_t ReadPauseArgs(lua_State* L, bool* pStop)
{
  int32_t nFlags = 0;
  if (LuaGetInt(L, 1, &nFlags))
    nFlags = 0;
  *pStop = false;
  if (lua_gettop(L) >= 2 && LuaGetBool(L, 2, pStop))
    *pStop = false;
  // A script's -1 becomes a mask with all 32 bits set, and so names every pause group.
  return uint32_t(nFlags);
}

int l_PauseSounds(lua_State* L)
{
  bool bStop = false;
  uint32_t uFlags = ReadPauseArgs(L, &bStop);
  ISoundListener* pListener = Listener();
  // Only a group that is not paused yet leads to a call. With 5 paused, asking for 6 finds bit 2
  // new and sets 7; asking for 4 finds nothing new, and bStop then has no effect either.
  if (pListener && (uFlags & ~pListener->GetPauseFlags()) != 0)
    pListener->SetFlags(pListener->GetPauseFlags() | uFlags, bStop);
  return 0;
}

int l_ResumeSounds(lua_State* L)
{
  bool bStop = false;
  uint32_t uFlags = ReadPauseArgs(L, &bStop);
  ISoundListener* pListener = Listener();
  // With 7 paused, resuming 10 meets bit 2 and leaves 5; bits that are not paused are ignored.
  if (pListener && (uFlags & pListener->GetPauseFlags()) != 0)
    pListener->SetFlags(pListener->GetPauseFlags() & ~uFlags, false);
  return 0;
}

int l_ReloadSounds(lua_State*)
{
  Corvel::ReloadSounds();
  // Comes after the reload, so the listener takes its settings from the configuration as the
  // reload left it.
  if (ISoundListener* pListener = Listener())
    pListener->ApplyConfig();
  return 0;
}

int l_AttachSound(lua_State* L)
{
  StrID name;
  int32_t a = 0, b = 0, c = 0;
  if (LuaArgsResult r = LuaReadArgs<StrID, int32_t, int32_t, int32_t>(L, &name, &a, &b, &c); r.pError)
    return Fail(L, "Pelgin::l_AttachSound", r.pError);
  // The two heights go on as plain floats, without the factor of 100 that the radius and position
  // bindings apply.
  if (ISoundListener* pListener = Listener())
    pListener->AttachSound(name, float(a), float(b), c);
  return 0;
}

// Shared by the two yes/no queries; the member pointer picks the listener method. Unreadable
// arguments give nil, while a missing listener gives false.
int AttachedQuery(lua_State* L, const char* pFunction, bool (ISoundListener::*pfnQuery)(StrID))
{
  StrID name;
  if (LuaArgsResult r = LuaReadArgs<StrID>(L, &name); r.pError)
    return Fail(L, pFunction, r.pError);
  ISoundListener* pListener = Listener();
  return LuaPushBool(L, pListener && (pListener->*pfnQuery)(name));
}

int l_IsSoundAttached(lua_State* L)
{
  return AttachedQuery(L, "Pelgin::l_IsSoundAttached", &ISoundListener::IsSoundAttached);
}

int l_IsAttachedSoundPlaying(lua_State* L)
{
  return AttachedQuery(L, "Pelgin::l_IsAttachedSoundPlaying", &ISoundListener::IsAttachedSoundPlaying);
}

int l_PlayAttachedSound(lua_State* L)
{
  StrID name;
  // Stays null when the script passes only the name, which the listener takes as no replacement
  // file.
  const char* pFile = nullptr;
  if (LuaArgsResult r = LuaReadArgsAtLeast<1, StrID, const char*>(L, &name, &pFile); r.pError)
    return Fail(L, "Pelgin::l_PlayAttachedSound", r.pError);
  if (ISoundListener* pListener = Listener())
    pListener->PlayAttachedSound(name, pFile);
  return 0;
}

int l_StopAttachedSound(lua_State* L)
{
  StrID name;
  // The fade in milliseconds when the script gives none.
  int32_t nFade = 5000;
  if (LuaArgsResult r = LuaReadArgsAtLeast<1, StrID, int32_t>(L, &name, &nFade); r.pError)
    return Fail(L, "Pelgin::l_StopAttachedSound", r.pError);
  if (ISoundListener* pListener = Listener())
    pListener->StopAttachedSound(name, nFade);
  return 0;
}

int l_SetAttachedSoundVolume(lua_State* L)
{
  StrID name;
  int32_t nVolume = 0;
  if (LuaArgsResult r = LuaReadArgs<StrID, int32_t>(L, &name, &nVolume); r.pError)
    return Fail(L, "Pelgin::l_SetAttachedSoundVolume", r.pError, true);
  if (ISoundListener* pListener = Listener())
    pListener->SetAttachedSoundVolume(name, nVolume);
  return 0;
}

// Replaces the sound system by a new one, with the "Sound" thread stopped
// meanwhile so that it never steps a system being deleted.
void RestartSound(bool bRecording)
{
  const SoundLinks& links = GetSoundLinks();
  if (links.pfnStopSoundThread)
    links.pfnStopSoundThread();
  // The old system goes before the new library is created, so the two never exist side by side.
  Corvel::DoneSoundSystem();
  Corvel::ISoundLib* pLib =
      links.pfnCreateSoundLib ? links.pfnCreateSoundLib() : Corvel::CreateSdlSoundLib(Var::config::FmodMemory);
  Corvel::InitSoundSystem(pLib, links.pDriverData, bRecording);
  // Last, so that the new thread finds a system that is already initialised.
  if (links.pfnStartSoundThread)
    links.pfnStartSoundThread();
}

// SoundRecordingBegin([ms]): with a length the capture keeps that much of
// the output and drops the rest, however late SoundRecordingEnd comes.
int l_SoundRecordingBegin(lua_State* L)
{
  lua_Number dMs = lua_isnumber(L, 1) ? lua_tonumber(L, 1) : 0;
  // Set before the restart, so the limit is in place when the recording system starts. The clamp
  // comes before the cast: two days, 172,800,000, become 86,400,000, and a missing or negative
  // length becomes 0.
  Corvel::SetCaptureLimitMs(dMs > 0 ? uint32_t(std::min<lua_Number>(dMs, kMaxCaptureMs)) : 0);
  RestartSound(true);
  return 0;
}

// Hands the capture to the destination and removes it.
void MoveCapture(const char* pDestination)
{
  if (!Corvel::FS::Exists(kCaptureFile)) {
    CR_PRINT(Corvel::g_chDebug, "SoundRecordingEnd: no capture file %s", kCaptureFile);
    return;
  }
  if (Corvel::ErrorCategory err = Corvel::FS::CopyFile(kCaptureFile, pDestination, true))
    CR_PRINT(Corvel::g_chDebug, "SoundRecordingEnd: %s not copied to %s: %s", kCaptureFile, pDestination, err);
  // Tried after a failed copy too, so a second call cannot count on finding the capture.
  Corvel::FS::Delete(kCaptureFile);
}

int l_SoundRecordingEnd(lua_State* L)
{
  const char* pDestination = nullptr;
  // Checked before the restart: a call without a readable destination leaves the recording
  // running.
  if (LuaArgsResult r = LuaReadArgs<const char*>(L, &pDestination); r.pError)
    return Fail(L, "Pelgin::l_SoundRecordingEnd", r.pError);
  std::string destination = pDestination;
  // Must precede the move, as it takes down the system that records before the file is copied.
  RestartSound(false);
  MoveCapture(destination.c_str());
  return 0;
}

// Has no null end row: the length travels in the span, so a new row needs no other change here.
const luaL_Reg s_ListenerFunctions[] = {
    {"GetListenerRadius", &l_GetListenerRadius},
    {"GetListenerPos", &l_GetListenerPos},
    {"ShowListener", &l_ShowListener},
    {"StopSoundChannels", &l_StopSoundChannels},
    {"PauseSounds", &l_PauseSounds},
    {"ResumeSounds", &l_ResumeSounds},
    {"ReloadSounds", &l_ReloadSounds},
    {"AttachSound", &l_AttachSound},
    {"IsSoundAttached", &l_IsSoundAttached},
    {"PlayAttachedSound", &l_PlayAttachedSound},
    {"StopAttachedSound", &l_StopAttachedSound},
    {"SetAttachedSoundVolume", &l_SetAttachedSoundVolume},
    {"IsAttachedSoundPlaying", &l_IsAttachedSoundPlaying},
    {"SoundRecordingBegin", &l_SoundRecordingBegin},
    {"SoundRecordingEnd", &l_SoundRecordingEnd},
};

} // namespace

std::span<const luaL_Reg> SoundApi::ListenerFunctions()
{
  return s_ListenerFunctions;
}

} // namespace Pelgin
