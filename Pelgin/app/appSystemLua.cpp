// The scripts' system and process information, and the two ways to end.
#include "Pelgin/app/appScriptApi.h"

#include <cstdio>
#include <cstdlib>

#include "lua.hpp"
#include "Corvel/core/crCPUInfo.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crVersion.h"
#include "Corvel/os/osSystemInfo.h"
#include "Corvel/os/osThread.h"
#include "Pelgin/app/appBoot.h"
#include "Pelgin/app/appGame.h"

namespace Pelgin {

namespace {

// Answers scripts' questions about the machine, the process and the build, and gives them two ways
// to end the program. A query fetches its value when called and pushes it as a string, number,
// boolean or small table. l_quit only sets shared variables, which l_IsQuitInProcess partly reads
// back, whereas l_exit ends the process on the spot. PushSystemString passes the length along, so
// text with a zero byte inside arrives whole.
void PushSystemString(lua_State* L, const std::string& text)
{
  lua_pushlstring(L, text.data(), text.size());
}

} // namespace

int l_GetComputerName(lua_State* L)
{
  // Caps the name at 255 bytes; a shorter or empty one passes unchanged.
  PushSystemString(L, Corvel::OS::GetComputerName().substr(0, 255));
  return 1;
}

int l_GetUsername(lua_State* L)
{
  PushSystemString(L, Corvel::GetUserName());
  return 1;
}

int l_GetCPUInfo(lua_State* L)
{
  Corvel::CPUInfo info;
  std::string name = info.GetDescription();
  lua_createtable(L, 0, 2);
  PushSystemString(L, name);
  lua_setfield(L, -2, "name");
  lua_pushinteger(L, int32_t(Corvel::OS::GetProcessorCount()));
  lua_setfield(L, -2, "count");
  return 1;
}

int l_GetMemoryInfo(lua_State* L)
{
  Corvel::MemoryStatus status = Corvel::GetMemoryStatus();
  lua_createtable(L, 0, 2);
  // Rounds up to whole units of 1048576 bytes: 1048576 bytes give 1, and one byte more gives 2.
  lua_pushinteger(L, int32_t((status.ullTotalPhys + 0xFFFFF) >> 20));
  lua_setfield(L, -2, "total");
  // Passed on as reported, without the scaling applied to "total".
  lua_pushinteger(L, int32_t(status.dwMemoryLoad));
  lua_setfield(L, -2, "used");
  return 1;
}

// The system's name and release ("Linux 6.1.0-18-amd64").
int l_GetOSName(lua_State* L)
{
  Corvel::OS::SystemVersion version = Corvel::OS::GetSystemVersion();
  PushSystemString(L, version.name + " " + version.release);
  return 1;
}

// "Www Mmm dd hh:mm:ss yyyy", 24 characters, English names.
int l_GetDate(lua_State* L)
{
  static const char* const s_Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const s_Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Corvel::DateTime now(true);
  char text[64];
  // The remainders keep both indexes inside their tables: month 1 gives 12 % 12 = 0, "Jan", and
  // month 12 gives 23 % 12 = 11, "Dec". The padded fields keep the length fixed, so day 5 is
  // printed with a space in front.
  snprintf(text, sizeof(text), "%s %s %2d %02d:%02d:%02d %04d", s_Days[now.dayOfWeek % 7],
           s_Months[(now.month + 11) % 12], now.day, now.hour, now.minute, now.second, now.year % 10000);
  lua_pushstring(L, text);
  return 1;
}

int l_GetExecName(lua_State* L)
{
  lua_pushstring(L, Corvel::GetExecFilename());
  return 1;
}

int l_GetExecDirectory(lua_State* L)
{
  lua_pushstring(L, Corvel::GetExecDirectory());
  return 1;
}

// Without a registry name the application's title.
int l_GetAppName(lua_State* L)
{
  PushSystemString(L, Corvel::GetCachedAppName(false));
  return 1;
}

int l_GetAppCmdLine(lua_State* L)
{
  // lua_pushstring would push nil for a null pointer; this way the script gets a string in either
  // case.
  lua_pushstring(L, Corvel::GetCmdLine() ? Corvel::GetCmdLine() : "");
  return 1;
}

int l_Version(lua_State* L)
{
  // The version found at boot is preferred; it is loaded here only when there is none.
  Corvel::RCPtr<Corvel::Version> pVersion = GetBootVersion();
  if (!pVersion)
    pVersion = Corvel::Version::Load();
  lua_pushstring(L, pVersion->GetLongText());
  lua_pushinteger(L, pVersion->GetNumber());
  lua_pushinteger(L, pVersion->GetRevision());
  // Three results in the order pushed: long text, number, revision.
  return 3;
}

int l_IsDebuggerPresent(lua_State* L)
{
  lua_pushboolean(L, Corvel::OS::IsDebuggerAttached());
  return 1;
}

int l_IsQuitInProcess(lua_State* L)
{
  lua_pushboolean(L, g_bQuitRequested.load());
  return 1;
}

// quit([status]): a status given is the process's exit status; a later
// quit() without one (the ending's) keeps it.
int l_quit(lua_State* L)
{
  // False without an argument, so the status set earlier stays. It is stored before the flags, so
  // code that sees the request finds the status in place.
  if (lua_isnumber(L, 1))
    g_nQuitStatus = int32_t(lua_tointeger(L, 1));
  g_bQuitRequested = true;
  g_bQuit = true;
  return 0;
}

// At once: no exit handlers, no static destructors, no flushing.
int l_exit(lua_State*)
{
  // The status is 0 whatever was given to l_quit before.
  std::_Exit(0);
}

} // namespace Pelgin
