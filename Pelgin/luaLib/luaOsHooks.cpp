// Script calls of the translation table and of folder change notification,
// and the installation of the engine's script libraries into the host.
#include "Pelgin/luaLib/luaOsHooks.h"

#include <cstdio>
#include <mutex>

#include "lua.hpp"
#include "Corvel/loc/locTranslate.h"
#include "Pelgin/game/gameConsole.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaLinks.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaLib/luaIo.h"
#include "Pelgin/luaLib/luaModule.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsConst.h"

namespace Pelgin {

namespace {

// Carries calls from the engine into the scripts and connects the script libraries to their host.
// LuaTranslateText and OnChanges both push a function and its argument, call it protected and
// restore the stack top they found, so a script error ends here. The first answers with a text
// under the game lock; the second passes on a list of changes and reports failures to the console.
// LuaInstallEngineLibraries only stores function pointers, so it must run before they are used.
const char* ChangeText(Corvel::FS::ChangeKind kind)
{
  switch (kind) {
  case Corvel::FS::CHANGE_CREATED: return "Created";
  case Corvel::FS::CHANGE_MODIFIED: return "Modified";
  case Corvel::FS::CHANGE_DELETED: return "Deleted";
  }
  return "Unknown";
}

// Registered by address, so it needs static storage; it holds no data of its own.
CLuaChangeNotificationsMonitor s_Monitor;

} // namespace

bool LuaTranslateText(const char* pText, std::string& out)
{
  // The lock is recursive, so a thread that already holds it can ask for a translation without
  // blocking itself.
  std::lock_guard<std::recursive_mutex> guard(g_GameLock);
  lua_State* L = g_pLuaState;
  if (!L)
    return false;
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, nullptr, "TranslateText");
  lua_pushstring(L, pText);
  bool bOk = LuaProtectedCall(L, 1, 1, "TranslateText") == 0;
  const char* pResult = nullptr;
  // A number is accepted as its text form; any other result, such as nil, gives false and leaves
  // out unchanged. The text is copied before lua_settop releases the Lua value that owns it.
  if (bOk && !LuaGetString(L, -1, &pResult) && pResult)
    out = pResult;
  else if (bOk && lua_isnumber(L, -1))
    out = lua_tostring(L, -1);
  else
    bOk = false;
  lua_settop(L, nTop);
  return bOk;
}

void CLuaChangeNotificationsMonitor::OnChanges(const std::vector<Corvel::FS::ChangeNotification>& changes)
{
  lua_State* L = g_pLuaState;
  if (!L)
    return;
  int nTop = lua_gettop(L);
  LuaLookupGlobal(L, "FileSystemChanged");
  lua_createtable(L, int(changes.size()), 0);
  for (size_t i = 0; i < changes.size(); ++i) {
    lua_createtable(L, 0, 2);
    lua_pushlstring(L, changes[i].name.data(), changes[i].name.size());
    lua_setfield(L, -2, "filename");
    lua_pushstring(L, ChangeText(changes[i].kind));
    lua_setfield(L, -2, "change");
    // Lua arrays start at 1, so changes[0] becomes entry 1.
    lua_rawseti(L, -2, int(i + 1));
  }
  if (lua_pcall(L, 1, 0, 0) != 0) {
    // A script can raise a value that is not text, for which lua_tostring gives null.
    const char* pError = lua_tostring(L, -1);
    char message[1024];
    snprintf(message, sizeof(message), "Error while calling LUA function: %s\n%s", "FileSystemChanged",
             pError ? pError : "");
    ConsoleError(message);
  }
  lua_settop(L, nTop);
}

void LuaRegisterChangeMonitor()
{
  // Registration is not retried here, so a call made before watching has started adds nothing.
  if (Corvel::AreChangeNotificationsStarted())
    Corvel::AddChangeNotificationsMonitor(&s_Monitor);
}

void LuaPollChangeNotifications()
{
  if (Var::config::Developer)
    Corvel::PollChangeNotifications(uint32_t(Var::const_::FSChangeNotifyTimeMs));
}

void LuaInstallEngineLibraries()
{
  LuaLinks& links = GetLuaLinks();
  links.pfnOpenOsIo = &LuaOpenOsIo;
  links.pfnOpenTableExtras = &LuaOpenTableExtras;
  links.pfnOpenBaseExtras = &LuaOpenBaseExtras;
  Corvel::Loc::SetScriptTranslator(&LuaTranslateText);
}

} // namespace Pelgin
