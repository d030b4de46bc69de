// The debugger hook, breakpoints, stepping and the condition index function.
#include "Pelgin/luaDebugger/luaDebugger.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <unordered_map>

#include "Corvel/core/crChannels.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"
#include "lua.hpp"

namespace Pelgin {

namespace {

constexpr int kHookCount = 150000;  // instructions between two ticks
// Stack level whose existence makes OnCall report an overflow.
constexpr int kDeepStackLevel = 256;
// Registry key of the table that maps condition numbers to the scripts' condition functions.
constexpr const char* kConditionKey = "__dbgcond";

enum StepMode { StepNone = 0, StepInto = 1, StepOver = 2, StepOut = 3 };

struct Breakpoint
{
  // True once PrepareVariables has filled the map, which happens on the first hit of a conditional
  // breakpoint.
  bool bPrepared = false;
  int nCondition = -1;                  // -1: no condition
  std::map<std::string, int> variables; // local slot, or -n for the n-th upvalue
};

// Line -> lower-cased file name -> breakpoint.
using LineEntry = std::unordered_map<std::string, Breakpoint>;

// Shared by the hook and the script functions: the script functions set breakpoints, step mode and
// requests, and the hook acts on them at the next event.
struct DebuggerState
{
  bool bHookEnabled = true;
  bool bBreakRequest = false;
  int nStepMode = StepNone;
  // Calls entered minus calls left on pStepThread since a step over or step out began.
  int nStepDepth = 0;
  lua_State* pStepThread = nullptr;
  bool bDeepStackArmed = true;
  int nConditionCounter = 0;
  // Points into breakpoints, so it has to be cleared whenever that map is.
  Breakpoint* pCurrentCondition = nullptr;
  std::unordered_map<int, LineEntry> breakpoints;
};

DebuggerState& State()
{
  static DebuggerState s_State;
  return s_State;
}

// File names are lowered both when stored and when looked up, so their case doesn't matter. Null
// gives an empty string.
std::string Lower(const char* p)
{
  std::string s = p ? p : "";
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

void Break(lua_State* L)
{
  DebuggerState& st = State();
  // The step is cleared before the script runs, so a DebuggerStep made during the break stays in
  // force.
  st.nStepMode = StepNone;
  st.pStepThread = nullptr;
  LuaRunString(L, "g_LuaDebugger:Break()");
}

// Records the frame's locals (slot order) and the function's upvalues.
void PrepareVariables(lua_State* L, lua_Debug* ar, Breakpoint& bp)
{
  bp.bPrepared = true;
  for (int i = 1;; ++i) {
    const char* pName = lua_getlocal(L, ar, i);
    if (!pName)
      break;
    lua_pop(L, 1);
    // When two active locals share a name, the later slot overwrites the earlier one, which
    // matches the inner variable hiding the outer.
    bp.variables[pName] = i;
  }
  lua_getinfo(L, "f", ar);
  for (int n = 1;; ++n) {
    const char* pName = lua_getupvalue(L, -1, n);
    if (!pName)
      break;
    lua_pop(L, 1);
    // The sign tells the two kinds apart: the second upvalue is stored as -2, and l_DebuggerIndex
    // negates it again for lua_getupvalue.
    bp.variables[pName] = -n;
  }
  lua_pop(L, 1);
}

// True when the condition lets the breakpoint break (errors break too).
bool ConditionHolds(lua_State* L, lua_Debug* ar, Breakpoint& bp)
{
  if (bp.nCondition < 0)
    return true;
  if (!bp.bPrepared)
    PrepareVariables(L, ar, bp);
  // Tells l_DebuggerIndex whose variable map to use while the condition runs.
  State().pCurrentCondition = &bp;
  int nTop = lua_gettop(L);
  lua_getfield(L, LUA_REGISTRYINDEX, kConditionKey);
  if (lua_istable(L, -1)) {
    lua_pushnumber(L, bp.nCondition);
    lua_gettable(L, -2);
  } else {
    // Calling nil fails inside lua_pcall, so a missing condition table counts as an error and
    // breaks.
    lua_pushnil(L);
  }
  bool bBreak;
  if (lua_pcall(L, 0, 1, 0) != 0) {
    const char* pMessage = lua_tostring(L, -1);
    CR_PRINT(Corvel::g_chDebug, "Condition error: %s", pMessage ? pMessage : "(error object)");
    bBreak = true;
  } else {
    bBreak = lua_toboolean(L, -1) != 0;
  }
  lua_settop(L, nTop);
  return bBreak;
}

bool BreakpointMatches(lua_State* L, lua_Debug* ar)
{
  DebuggerState& st = State();
  // Runs on line events, so the cheap line lookup comes first; the source name is fetched and
  // lowered only for lines that have a breakpoint.
  auto line = st.breakpoints.find(ar->currentline);
  if (line == st.breakpoints.end())
    return false;
  lua_getinfo(L, "S", ar);
  auto bp = line->second.find(Lower(ar->short_src));
  if (bp == line->second.end())
    return false;
  return ConditionHolds(L, ar, bp->second);
}

bool StepBreaks(lua_State* L)
{
  DebuggerState& st = State();
  if (L != st.pStepThread)
    return false;
  // Step over starts at depth 0: a call raises it to 1 and the callee's lines pass, then the
  // return brings it back to 0 and the next line breaks. Step out waits for -1, when the function
  // itself has returned. Step into ignores the depth.
  return st.nStepMode == StepInto || (st.nStepMode == StepOver && st.nStepDepth <= 0) ||
         (st.nStepMode == StepOut && st.nStepDepth < 0);
}

void OnCall(lua_State* L)
{
  DebuggerState& st = State();
  if (L == st.pStepThread)
    ++st.nStepDepth;
  lua_Debug deep;
  // Succeeds only if the stack is deeper than 256 levels. The report is made once; a later call
  // seen at a smaller depth arms it again.
  if (lua_getstack(L, kDeepStackLevel, &deep)) {
    if (st.bDeepStackArmed) {
      st.bDeepStackArmed = false;
      LuaReportStackOverflow(L);
    }
  } else {
    st.bDeepStackArmed = true;
  }
}

void Hook(lua_State* L, lua_Debug* ar)
{
  DebuggerState& st = State();
  // Leaves before any counting, so nStepDepth doesn't follow calls and returns while the hook is
  // disabled.
  if (!st.bHookEnabled)
    return;
  switch (ar->event) {
  case LUA_HOOKCALL:
    OnCall(L);
    break;
  case LUA_HOOKRET:
  // Lua signals a tail-called function's missing return with its own event; counting it keeps the
  // depth balanced with the calls.
  case LUA_HOOKTAILRET:
    if (L == st.pStepThread)
      --st.nStepDepth;
    break;
  case LUA_HOOKCOUNT:
    LuaRunString(L, "g_LuaDebugger:DebuggerTick()");
    break;
  case LUA_HOOKLINE:
    // A requested break stops at the next line event of any hooked thread, before steps and
    // breakpoints are looked at.
    if (st.bBreakRequest) {
      st.bBreakRequest = false;
      LuaRunString(L, "g_LuaDebugger:Break()");
    } else if (StepBreaks(L) || BreakpointMatches(L, ar)) {
      Break(L);
    }
    break;
  default:
    break;
  }
}

int l_DebuggerSetHook(lua_State* L)
{
  // Without an argument the main state is hooked, whichever coroutine calls; a single argument
  // must be the coroutine to hook instead.
  lua_State* pTarget = g_pLuaState ? g_pLuaState : L;
  if (lua_gettop(L) == 1) {
    if (!lua_isthread(L, 1)) {
      LuaReportError(L, 1, "Invalid parameter (thread expected)");
      return 0;
    }
    pTarget = lua_tothread(L, 1);
  }
  lua_sethook(pTarget, &Hook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE | LUA_MASKCOUNT, kHookCount);
  return 0;
}

int l_DebuggerStep(lua_State* L)
{
  const char* pMode = nullptr;
  LuaArgsResult r = LuaReadArgs<const char*>(L, &pMode);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::lua_DebuggerStep", r.pError);
    lua_pushboolean(L, 0);
    return 1;
  }
  DebuggerState& st = State();
  std::string mode = pMode;
  if (mode == "step into") {
    st.nStepMode = StepInto;
  } else if (mode == "step over" || mode == "step out") {
    st.nStepMode = mode == "step over" ? StepOver : StepOut;
    st.nStepDepth = 0;
  } else {
    // An unknown mode leaves a pending step unchanged.
    return 0;
  }
  // The step follows the calling coroutine; lines run by others don't end it.
  st.pStepThread = L;
  return 0;
}

int l_DebuggerAddBreakpoint(lua_State* L)
{
  const char* pFile = "";
  int32_t nLine = 0;
  int nArgs = lua_gettop(L);
  bool bCondition = nArgs == 3;
  if (nArgs == 2 || nArgs == 3) {
    LuaArgsResult r = LuaReadArgsAtLeast<2, const char*, int32_t, LuaAny>(L, &pFile, &nLine);
    if (r.pError) {
      LuaReportFuncError(L, "Pelgin::lua_AddBreakpoint", r.pError);
      lua_pushboolean(L, 0);
      return 1;
    }
  }
  DebuggerState& st = State();
  int nCondition = -1;
  if (bCondition) {
    // Indexing a missing condition table raises the script's own error.
    nCondition = st.nConditionCounter;
    // The table is created by DebuggerClearBreakpoints, so that has to run before the first
    // conditional breakpoint is added.
    lua_getfield(L, LUA_REGISTRYINDEX, kConditionKey);
    lua_pushnumber(L, nCondition);
    lua_pushvalue(L, 3);
    lua_settable(L, -3);
    lua_pop(L, 1);
    // Advanced only after the store, so an error raised there does not use up a number.
    ++st.nConditionCounter;
  }
  LineEntry& entry = st.breakpoints[nLine];
  Breakpoint bp;
  bp.nCondition = nCondition;
  entry.emplace(Lower(pFile), std::move(bp));  // an existing breakpoint stays
  return 0;
}

int l_DebuggerClearBreakpoints(lua_State* L)
{
  DebuggerState& st = State();
  st.breakpoints.clear();
  // The pointer led into the map just emptied. The numbering restarts at 0 together with a fresh
  // condition table, so old functions can't be reached by new numbers.
  st.pCurrentCondition = nullptr;
  st.nConditionCounter = 0;
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kConditionKey);
  return 0;
}

int l_DebuggerBreakExecution(lua_State*)
{
  // Only sets a flag; the hook consumes it at its next line event.
  State().bBreakRequest = true;
  return 0;
}

int l_DebuggerEnableHook(lua_State* L)
{
  bool bEnabled = false;
  LuaArgsResult r = LuaReadArgs<bool>(L, &bEnabled);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::lua_EnableHook", r.pError);
    lua_pushboolean(L, 0);
    return 1;
  }
  State().bHookEnabled = bEnabled;
  return 0;
}

// Looks a name up for a running condition, with the key as second argument: first among the
// breakpoint's recorded locals and upvalues, then among the globals.
int l_DebuggerIndex(lua_State* L)
{
  Breakpoint* pBp = State().pCurrentCondition;
  if (pBp && (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER)) {
    auto it = pBp->variables.find(lua_tostring(L, 2));
    lua_Debug ar;
    // Level 0 is this function, level 1 the condition that reads the name, and level 2 the
    // function stopped at the breakpoint.
    if (it != pBp->variables.end() && lua_getstack(L, 2, &ar)) {
      if (it->second > 0) {
        if (!lua_getlocal(L, &ar, it->second))
          lua_pushnil(L);
        return 1;
      }
      lua_getinfo(L, "f", &ar);
      if (!lua_getupvalue(L, -1, -it->second))
        lua_pushnil(L);
      // Removes the function that lua_getinfo pushed, leaving the value alone on top.
      lua_remove(L, -2);
      return 1;
    }
  }
  lua_pushvalue(L, 2);
  lua_gettable(L, LUA_GLOBALSINDEX);
  return 1;
}

int l_DebuggerInit(lua_State*)
{
  return 0;
}

int l_DebuggerDone(lua_State* L)
{
  // Takes the hook off but keeps breakpoints and step state, so a later DebuggerSetHook finds them
  // again.
  lua_sethook(g_pLuaState ? g_pLuaState : L, nullptr, 0, 0);
  return 0;
}

int l_DebuggerPreThreadResume(lua_State*)
{
  return 0;
}

int l_DebuggerPostThreadYield(lua_State* L)
{
  lua_pushnumber(L, 0);
  return 1;
}

// No part of the engine records call histories: every history is empty.
int l_DebuggerClearThreadHistory(lua_State*)
{
  return 0;
}

int l_DebuggerTracingEnabled(lua_State* L)
{
  lua_pushboolean(L, 0);
  return 1;
}

int l_DebuggerGetTrace(lua_State* L)
{
  lua_pushstring(L, "");
  return 1;
}

const luaL_Reg s_Control[] = {
    {"DebuggerSetHook", &l_DebuggerSetHook},
    {"DebuggerStep", &l_DebuggerStep},
    {"DebuggerAddBreakpoint", &l_DebuggerAddBreakpoint},
    {"DebuggerClearBreakpoints", &l_DebuggerClearBreakpoints},
    {"DebuggerBreakExecution", &l_DebuggerBreakExecution},
    {"DebuggerEnableHook", &l_DebuggerEnableHook},
    {"DebuggerIndex", &l_DebuggerIndex},
    {"DebuggerInit", &l_DebuggerInit},
    {"DebuggerDone", &l_DebuggerDone},
    {nullptr, nullptr},
};

const luaL_Reg s_ThreadHooks[] = {
    {"DebuggerPreThreadResume", &l_DebuggerPreThreadResume},
    {"DebuggerPostThreadYield", &l_DebuggerPostThreadYield},
    {"DebuggerClearThreadHistory", &l_DebuggerClearThreadHistory},
    {"DebuggerTracingEnabled", &l_DebuggerTracingEnabled},
    {"DebuggerGetTrace", &l_DebuggerGetTrace},
    {nullptr, nullptr},
};

void RegisterGlobals(lua_State* L, const luaL_Reg* pFunctions)
{
  // The entry with the null name ends each list, so new functions belong before it.
  for (const luaL_Reg* p = pFunctions; p->name; ++p)
    lua_register(L, p->name, p->func);
}

} // namespace

void RegisterDebuggerControl(lua_State* L)
{
  RegisterGlobals(L, s_Control);
}

void RegisterDebuggerThreadHooks(lua_State* L)
{
  RegisterGlobals(L, s_ThreadHooks);
}

void ResetDebuggerState()
{
  // Restores the defaults, with the hook enabled and no breakpoints; the registry's condition
  // table and installed Lua hooks are not touched.
  State() = DebuggerState();
}

} // namespace Pelgin
