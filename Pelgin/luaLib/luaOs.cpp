// The engine's "os" library: time, date, environment and locale functions
// with Lua's names, file removal, renaming and copying through the engine
// file system, and the engine additions sleep, exec and copy.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crSystem.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/os/osChildProcess.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaLib/luaIo.h"
#include "Pelgin/luaLib/luaIoInternal.h"
#include "Pelgin/luaLib/luaProcess.h"

namespace Pelgin::IoLib {

namespace {

// Each function here takes its arguments from the Lua stack, pushes its results and returns how
// many there are; kOsFunctions ties them to their script names and RegisterOs publishes the table.
// Time values cross between Lua and C through a tm structure, which PushDateTable and GetField
// convert field by field in opposite directions. File calls hand the error of the engine file
// system to LuaPushFSResult, which also supplies the result count. Bad arguments mostly raise a
// Lua error, but l_copy reports them and returns an error result instead.
int l_clock(lua_State* L)
{
  // Wall time since the process started, truncated to whole seconds.
  lua_pushinteger(L, int32_t(Corvel::GetTicks() / 1000 * 1000));
  return 1;
}

void SetField(lua_State* L, const char* pKey, int nValue)
{
  lua_pushinteger(L, nValue);
  lua_setfield(L, -2, pKey);
}

// Converts C's counting to Lua's: months, weekdays and days of the year start at 1 and the year is
// written in full. March 2024 is held as tm_mon 2 and tm_year 124 and comes out as 3 and 2024.
void PushDateTable(lua_State* L, const tm& t)
{
  lua_createtable(L, 0, 9);
  SetField(L, "sec", t.tm_sec);
  SetField(L, "min", t.tm_min);
  SetField(L, "hour", t.tm_hour);
  SetField(L, "day", t.tm_mday);
  SetField(L, "month", t.tm_mon + 1);
  SetField(L, "year", t.tm_year + 1900);
  SetField(L, "wday", t.tm_wday + 1);
  SetField(L, "yday", t.tm_yday + 1);
  lua_pushboolean(L, t.tm_isdst != 0);
  lua_setfield(L, -2, "isdst");
}

int l_date(lua_State* L)
{
  const char* pFormat = luaL_optstring(L, 1, "%c");
  time_t t = lua_isnoneornil(L, 2) ? time(nullptr) : time_t(luaL_checkinteger(L, 2));
  // -1 is also the failure value of time_t, so it is taken as "now" rather than as a moment in
  // 1969.
  if (t == time_t(-1))
    t = time(nullptr);
  tm broken{};
  bool bOk;
  // A leading "!" selects UTC and is removed before the format is compared, so "!*t" gives a table
  // in UTC and "*t" one in local time.
  if (*pFormat == '!') {
    ++pFormat;
    bOk = gmtime_r(&t, &broken) != nullptr;
  } else {
    bOk = localtime_r(&t, &broken) != nullptr;
  }
  if (!bOk) {
    lua_pushnil(L);
    return 1;
  }
  if (strcmp(pFormat, "*t") == 0) {
    PushDateTable(L, broken);
    return 1;
  }
  char buffer[256];
  // strftime gives 0 when the text and its closing zero don't fit, so 255 characters is the
  // longest result.
  size_t uLength = strftime(buffer, sizeof(buffer), pFormat, &broken);
  if (uLength == 0)
    return luaL_error(L, "`date' format too long");
  lua_pushlstring(L, buffer, uLength);
  return 1;
}

// Reads from the table on top of the stack and leaves the stack as it was. A negative default
// marks a required field: if it is absent or not a number, a Lua error is raised. Numeric strings
// are accepted.
int GetField(lua_State* L, const char* pKey, int nDefault)
{
  lua_getfield(L, -1, pKey);
  int nValue = nDefault;
  if (lua_isnumber(L, -1))
    nValue = int(lua_tointeger(L, -1));
  else if (nDefault < 0)
    luaL_error(L, "field `%s' missing in date table", pKey);
  lua_pop(L, 1);
  return nValue;
}

int l_time(lua_State* L)
{
  if (lua_isnoneornil(L, 1)) {
    lua_pushinteger(L, int32_t(time(nullptr)));
    return 1;
  }
  luaL_checktype(L, 1, LUA_TTABLE);
  // Drops further arguments so that the table is on top, where GetField looks for it.
  lua_settop(L, 1);
  tm broken{};
  broken.tm_sec = GetField(L, "sec", 0);
  broken.tm_min = GetField(L, "min", 0);
  broken.tm_hour = GetField(L, "hour", 12);
  broken.tm_mday = GetField(L, "day", -1);
  // The default -1 only marks the field as required; the 1 and the 1900 are taken off the value
  // read, so month 3 of 2024 becomes 2 and 124.
  broken.tm_mon = GetField(L, "month", -1) - 1;
  broken.tm_year = GetField(L, "year", -1) - 1900;
  lua_getfield(L, -1, "isdst");
  // A missing "isdst" becomes -1, which makes mktime work out itself whether daylight saving
  // applies.
  broken.tm_isdst = lua_isnil(L, -1) ? -1 : lua_toboolean(L, -1);
  lua_pop(L, 1);
  time_t t = mktime(&broken);
  if (t == time_t(-1))
    lua_pushnil(L);
  else
    lua_pushinteger(L, int32_t(t));
  return 1;
}

int l_difftime(lua_State* L)
{
  // Whole seconds in 64 bits; a difference past 32 bits keeps its low 32.
  int64_t t2 = int32_t(luaL_checkinteger(L, 1));
  int64_t t1 = int32_t(luaL_optinteger(L, 2, 0));
  lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(t2 - t1))));
  return 1;
}

// No command processor: the text is split into a program and its arguments
// (see luaProcess.cpp) and run with the engine's standard files. -1 when
// nothing could be started.
int l_execute(lua_State* L)
{
  const char* pCommand = luaL_checkstring(L, 1);
  std::vector<std::string> args = Corvel::SplitProcessCommandLine(pCommand);
  Corvel::OS::ChildProcess child;
  std::string message, out, err;
  // Wait runs only after a successful start. The script gets just the number; the message and both
  // output texts are dropped.
  int nCode = child.Start(args, nullptr, false, message) ? child.Wait(out, err) : -1;
  lua_pushinteger(L, nCode);
  return 1;
}

// The status given on any thread; begun off the main thread, the process
// ends without running the statics' destructors under the running frame.
int l_exit(lua_State* L)
{
  Corvel::ExitProcess(int(luaL_optinteger(L, 1, 0)));
}

int l_getenv(lua_State* L)
{
  const char* pValue = getenv(luaL_checkstring(L, 1));
  if (pValue)
    lua_pushstring(L, pValue);
  else
    lua_pushnil(L);
  return 1;
}

int l_remove(lua_State* L)
{
  const char* pPath = luaL_checkstring(L, 1);
  return LuaPushFSResult(L, Corvel::FS::Delete(pPath));
}

int l_rename(lua_State* L)
{
  const char* pOld = luaL_checkstring(L, 1);
  const char* pNew = luaL_checkstring(L, 2);
  return LuaPushFSResult(L, Corvel::FS::Rename(pOld, pNew));
}

int l_copy(lua_State* L)
{
  const char* pSource = nullptr;
  const char* pDestination = nullptr;
  // Remains false unless a third argument sets it; only the two paths are required.
  bool bRaw = false;
  LuaArgsResult r = LuaReadArgsAtLeast<2, const char*, const char*, bool>(L, &pSource, &pDestination, &bRaw);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::os_copy", r.pError);
    return LuaPushFSError(L, Corvel::Err::InvalidParameter);
  }
  return LuaPushFSResult(L, Corvel::FS::CopyFile(pSource, pDestination, bRaw));
}

int l_setlocale(lua_State* L)
{
  // Runs parallel to kNames: luaL_checkoption returns an index into the names that is used here,
  // so both lists must keep the same order.
  static const int kCategories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
  static const char* const kNames[] = {"all", "collate", "ctype", "monetary", "numeric", "time", nullptr};
  int nCategory = luaL_checkoption(L, 2, "all", kNames);
  // A null locale makes setlocale report the current setting without changing it. The check below
  // lets only nil or a missing argument mean that; a table, for example, is an error.
  const char* pLocale = lua_tostring(L, 1);
  if (!pLocale && !lua_isnoneornil(L, 1))
    luaL_argerror(L, 1, "string expected");
  const char* pResult = setlocale(kCategories[nCategory], pLocale);
  if (pResult)
    lua_pushstring(L, pResult);
  else
    lua_pushnil(L);
  return 1;
}

int l_tmpname(lua_State* L)
{
  return luaL_error(L, "`tmpname' not supported");
}

// The pair of nulls ends the list for luaL_register and must stay last.
const luaL_Reg kOsFunctions[] = {
    {"clock", &l_clock},   {"date", &l_date},         {"difftime", &l_difftime}, {"execute", &l_execute},
    {"sleep", &LuaSleep},  {"exec", &LuaExec},        {"exit", &l_exit},         {"getenv", &l_getenv},
    {"remove", &l_remove}, {"rename", &l_rename},     {"copy", &l_copy},         {"setlocale", &l_setlocale},
    {"time", &l_time},     {"tmpname", &l_tmpname},   {nullptr, nullptr},
};

} // namespace

void RegisterOs(lua_State* L)
{
  // Reuses an "os" table that already exists, replacing entries of the same name, and leaves the
  // table on the stack for the caller.
  luaL_register(L, "os", kOsFunctions);
}

} // namespace Pelgin::IoLib
