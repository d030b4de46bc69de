// The console's early queue, pending list and flush into the scripts.
#include "Pelgin/app/appConsole.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crText.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appGameLock.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsOther.h"

namespace Pelgin {

namespace {

// Bounded so that a console that never appears can't grow memory forever.
constexpr size_t kMaxQueued = 4096;

std::mutex s_QueueLock;
std::deque<ConsoleLine> s_Queue;
std::mutex s_ConsoleLock;
std::vector<std::string> s_Pending;
// A script error inside "AddConsoleLog" reports and flushes again: that
// nested flush must not call the failing function once more.
thread_local bool t_bFlushing = false;

void Queue(const char* pText, bool bError)
{
  std::lock_guard<std::mutex> guard(s_QueueLock);
  if (s_Queue.size() >= kMaxQueued)
    s_Queue.pop_front();
  s_Queue.push_back({pText ? pText : "", bError});
}

// Prints "file(line)rest" with the file's operating-system path.
void PrintWithOSPath(const char* pText)
{
  std::string file(strlen(pText) + 1, '\0');
  int32_t nLine = 0;
  const char* pRest = nullptr;
  const char* pStart = Corvel::ParseFileLine(pText, file.data(), &nLine, &pRest);
  if (!pStart) {
    CR_PRINT(Corvel::g_chConsole, "%s", pText);
    return;
  }
  std::string rest = std::string(pText, pStart - pText) + pRest;
  rest.resize(std::min<size_t>(rest.size(), 4000));
  std::string osPath = Corvel::ResolveOSPath(file.c_str());
  CR_PRINT(Corvel::g_chConsole, "%s(%d)%s", osPath.c_str(), int(nLine), rest.c_str());
}

} // namespace

bool IsLuaConsoleOn()
{
  return Var::LuaConsole;
}

bool IsConsoleReady()
{
  return g_pGame.load() != nullptr && IsLuaConsoleOn();
}

void ConsoleAddLine(const char* pText)
{
  std::lock_guard<std::mutex> guard(s_ConsoleLock);
  s_Pending.emplace_back(pText ? pText : "");
}

void ConsoleDrain()
{
  if (!IsConsoleReady())
    return;
  // The queue lock stays held while lines move, so a producer that drains
  // after us adds its own line behind every older one.
  std::lock_guard<std::mutex> guard(s_QueueLock);
  while (!s_Queue.empty()) {
    ConsoleAddLine(s_Queue.front().text.c_str());
    s_Queue.pop_front();
  }
}

void ConsolePrint(const char* pText)
{
  ConsoleDrain();
  if (IsConsoleReady())
    ConsoleAddLine(pText);
  else
    Queue(pText, false);
}

void ConsoleError(const char* pText)
{
  ConsoleDrain();
  if (IsConsoleReady()) {
    ConsoleAddLine(pText);
    CR_PRINT(Corvel::g_chConsole, "%s", pText);
  } else {
    Queue(pText, true);
    CR_PRINT_ERROR(Corvel::g_chConsole, "%s", pText);
  }
}

void ConsoleLog(const char* pText)
{
  ConsoleDrain();
  if (IsConsoleReady()) {
    ConsoleAddLine(pText);
    if (Corvel::g_chConsole.IsEnabled())
      PrintWithOSPath(pText);
  } else {
    Queue(pText, false);
    CR_PRINT(Corvel::g_chConsole, "%s", pText);
  }
}

void ConsoleEchoError(const char* pText)
{
  ConsoleDrain();
  if (IsConsoleReady())
    ConsoleAddLine(pText);
  else
    Queue(pText, true);
}

void ConsoleFlush()
{
  if (t_bFlushing)
    return;
  std::lock_guard<std::recursive_mutex> game(g_GameLock);
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> guard(s_ConsoleLock);
    lines.swap(s_Pending);
  }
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

std::vector<ConsoleLine> TakeConsoleLines()
{
  std::lock_guard<std::mutex> guard(s_QueueLock);
  std::vector<ConsoleLine> lines(s_Queue.begin(), s_Queue.end());
  s_Queue.clear();
  return lines;
}

} // namespace Pelgin
