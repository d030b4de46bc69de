// The script error reporter: message handler, call-stack text, binding,
// syntax and stack-depth reports, and the debugger start from an error.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Pelgin/game/gameConsole.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaFiles.h"
#include "Pelgin/luaBase/luaLinks.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsHooks.h"

namespace Pelgin {

// False until LuaInstallDebuggerSwitch copies the setting; while false, errors are printed and no
// dialog opens.
std::atomic<bool> g_bLuaDebugger{false};

namespace {

// 1 while "dofile" re-runs a file that failed to compile.
int s_nDebuggerRerun = 0;

void OnLuaDebuggerChanged(LuaVar*)
{
  // Reads the variable itself and ignores the argument, which lets LuaInstallDebuggerSwitch pass
  // null.
  g_bLuaDebugger = static_cast<bool>(Var::config::LuaDebugger);
}

// The text of a message value; values without one are described by type.
const char* MessageText(lua_State* L, int nIndex, const char* pNone, char* pBuffer, size_t uSize)
{
  if (lua_isnoneornil(L, nIndex))
    return pNone;
  // Numbers get a text too. A table falls through to "(error object is a table value)", written to
  // the caller's buffer, which must therefore outlive the returned pointer.
  if (const char* pText = lua_tostring(L, nIndex))
    return pText;
  snprintf(pBuffer, uSize, "(error object is a %s value)", luaL_typename(L, nIndex));
  return pBuffer;
}

// True when L is the main thread of its state (not a coroutine).
bool IsMainThread(lua_State* L)
{
  // lua_pushthread returns 1 for the main thread, but pushes the thread in either case, hence the
  // pop.
  bool bMain = lua_pushthread(L) != 0;
  lua_pop(L, 1);
  return bMain;
}

bool ShowDialog(const char* pMessage, const char* pDetails)
{
  const LuaLinks& links = GetLuaLinks();
  // With no dialog linked the answer is false, the same as a user who declines to debug.
  return links.pfnErrorDialog && links.pfnErrorDialog(pMessage, pDetails);
}

// The user chose to debug: hand over the console and start the debugger.
void StartDebugger(lua_State* L)
{
  if (GetLuaLinks().pfnConsoleAddPrompt)
    GetLuaLinks().pfnConsoleAddPrompt();
  // For a coroutine the call is made on the main state, with the coroutine handed over as the
  // argument.
  if (IsMainThread(L))
    LuaCallGlobal(L, nullptr, "startdebugger");
  else
    LuaCallWithThread("startdebugger", L);
}

void DebugWithDialog(lua_State* L, const char* pMessage, const char* pTrace)
{
  // Set before the dialog opens, so that errors raised while the dialog or debugger is active are
  // just printed by LuaReportError. The script calls are protected and return even on failure, so
  // the reset below is reached.
  LuaSetInDebugger(true);
  if (ShowDialog(pMessage, pTrace))
    StartDebugger(L);
  LuaSetInDebugger(false);
}

} // namespace

bool LuaIsInDebugger()
{
  return static_cast<bool>(Var::config::InDebugger);
}

void LuaSetInDebugger(bool bOn)
{
  Var::config::InDebugger.Set(bOn);
}

void LuaInstallDebuggerSwitch()
{
  SetVarHook(VarHook::LuaDebugger, &OnLuaDebuggerChanged);
  // The hook reports changes; this direct call picks up the value the setting has now.
  OnLuaDebuggerChanged(nullptr);
}

std::string LuaBuildTraceback(lua_State* L, int nLevel, bool bNativePaths)
{
  std::string trace;
  lua_Debug ar;
  // Level 0 is the running function, and lua_getstack returns 0 past the outermost frame, which
  // ends the loop.
  for (int nAt = nLevel; lua_getstack(L, nAt, &ar); ++nAt) {
    lua_getinfo(L, "Sln", &ar);
    std::string source = bNativePaths ? LuaOSPath(ar.short_src) : std::string(ar.short_src);
    char line[512];
    snprintf(line, sizeof(line), "%s(%d): %s %s\n", source.c_str(), ar.currentline,
             ar.namewhat ? ar.namewhat : "", ar.name ? ar.name : "<>");
    trace += line;
  }
  trace += "        --- end of stack";
  return trace;
}

int LuaErrorHandler(lua_State* L)
{
  char buffer[64];
  const char* pMessage = MessageText(L, 1, "unknown lua procall error", buffer, sizeof(buffer));
  // Runs before the failed call is unwound, so the frames can still be listed. Level 0 is this
  // handler and level 1 the function that raised, which is "error" itself when a script called it;
  // the trace starts at its caller.
  LuaReportError(L, 2, pMessage);
  // Hands the error value back unchanged, so LuaProtectedCall still has it for its console line.
  lua_pushvalue(L, 1);
  return 1;
}

void LuaReportError(lua_State* L, int nLevel, const char* pMessage)
{
  // The trace with native paths is built for this channel alone, so the work is skipped when it is
  // off.
  if (Corvel::g_chDebug.IsEnabled()) {
    std::string native = LuaBuildTraceback(L, nLevel, true);
    CR_PRINT(Corvel::g_chDebug, "%s\n%s", pMessage, native.c_str());
  }
  std::string trace = LuaBuildTraceback(L, nLevel, false);
  ConsolePrint(pMessage);
  bool bInDebugger = LuaIsInDebugger();
  if (bInDebugger) {
    // Lua names chunks loaded from a text "[string ...". While debugging, the trace is cut at the
    // first such frame, dropping everything after it, the end mark included.
    size_t uCut = trace.find("[string");
    if (uCut != std::string::npos)
      trace.resize(uCut);
  }
  ConsolePrint(trace.c_str());
  // An error during a debugging session ends here, which keeps a second dialog from opening on top
  // of the first.
  if (bInDebugger || !g_bLuaDebugger)
    return;
  std::lock_guard<std::recursive_mutex> guard(g_GameLock);
  DebugWithDialog(L, pMessage, trace.c_str());
}

void LuaReportFuncError(lua_State* L, const char* pFunction, const char* pMessage)
{
  char text[1024];
  snprintf(text, sizeof(text), "%s: %s", pFunction, pMessage);
  // Level 0 is the binding itself, so level 1 starts the trace at the script code that called it.
  LuaReportError(L, 1, text);
}

void LuaReportSyntaxError(const char* pFile, lua_State* L, const char* pText, int nLine, const char* pMessage)
{
  ConsolePrint(pText);
  if (pFile && LuaScriptFileExists(pFile)) {
    std::string osPath = LuaOSPath(pFile);
    CR_PRINT(Corvel::g_chDebug, "%s(%d): %s", osPath.c_str(), nLine, pMessage ? pMessage : "");
  } else {
    CR_PRINT(Corvel::g_chDebug, "%s", pText);
  }
  std::lock_guard<std::recursive_mutex> guard(g_GameLock);
  // Tested before LuaIsInDebugger(), which is already true during a re-run and would end the
  // report. A file that fails again is opened at the new line and run again without another
  // dialog.
  if (s_nDebuggerRerun) {
    LuaCallWithFileLine(L, "openindebugger", pFile ? pFile : "", nLine, pMessage ? pMessage : "");
    LuaCallWithCString(L, "dofile", pFile ? pFile : "");
    return;
  }
  // The text has been printed by now; the dialog needs a file to open and the debugger switched
  // on.
  if (LuaIsInDebugger() || !pFile || !g_bLuaDebugger)
    return;
  LuaSetInDebugger(true);
  char message[1024], details[1024];
  snprintf(message, sizeof(message), "Syntax error: %s", pMessage ? pMessage : pText);
  snprintf(details, sizeof(details), "%s(%d)", pFile, nLine);
  if (ShowDialog(message, details)) {
    LuaCallWithFileLine(L, "openindebugger", pFile, nLine, pMessage ? pMessage : "");
    // Set around this one "dofile" only, so that a later syntax error asks the user again.
    s_nDebuggerRerun = 1;
    LuaCallWithCString(L, "dofile", pFile);
    s_nDebuggerRerun = 0;
  }
  LuaSetInDebugger(false);
}

void LuaReportStackOverflow(lua_State* L)
{
  static const char kMessage[] = "Call stack too big, possible overflow";
  if (Corvel::g_chDebug.IsEnabled()) {
    // Starts at level 0, so the innermost function is listed as well, unlike in the two reports
    // above that skip frames.
    std::string native = LuaBuildTraceback(L, 0, true);
    CR_PRINT(Corvel::g_chDebug, "%s\n%s", kMessage, native.c_str());
  }
  std::string trace = LuaBuildTraceback(L, 0, false);
  ConsolePrint(kMessage);
  ConsolePrint(trace.c_str());
  if (g_bLuaDebugger)
    DebugWithDialog(L, kMessage, trace.c_str());
}

} // namespace Pelgin
