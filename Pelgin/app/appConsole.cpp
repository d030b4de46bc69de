// The console's readiness and its flush into the scripts.
#include "Pelgin/app/appConsole.h"

#include <mutex>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Pelgin/app/appGame.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsOther.h"

namespace Pelgin {

namespace {

// A script error inside "AddConsoleLog" reports and flushes again: that
// nested flush must not call the failing function once more.
thread_local bool t_bFlushing = false;

} // namespace

bool IsLuaConsoleOn()
{
  return Var::LuaConsole;
}

void ConsoleFlush()
{
  if (t_bFlushing)
    return;
  std::lock_guard<std::recursive_mutex> game(g_GameLock);
  std::vector<std::string> lines = TakeConsolePending();
  lua_State* L = g_pLuaState;
  if (!L || lines.empty())
    return;
  t_bFlushing = true;
  for (const std::string& line : lines) {
    int nTop = lua_gettop(L);
    LuaPrepareCall(L, nullptr, "AddConsoleLog");
    lua_pushlstring(L, line.data(), line.size());
    lua_pushboolean(L, 1);
    LuaProtectedCall(L, 2, 0, "AddConsoleLog");
    lua_settop(L, nTop);
  }
  t_bFlushing = false;
}

void DestroyConsole()
{
  std::lock_guard<std::recursive_mutex> game(g_GameLock);
  if (g_pLuaState)
    LuaCallGlobal(g_pLuaState, nullptr, "DestroyConsole");
}

void ShowConsoleLogIfDeveloper()
{
  std::lock_guard<std::recursive_mutex> game(g_GameLock);
  lua_State* L = g_pLuaState;
  if (!L)
    return;
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, nullptr, "ShowConsoleLog");
  lua_pushboolean(L, Var::config::Developer ? 1 : 0);
  LuaProtectedCall(L, 1, 0, "ShowConsoleLog");
  lua_settop(L, nTop);
}

} // namespace Pelgin
