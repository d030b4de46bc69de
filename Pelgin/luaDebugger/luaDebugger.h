// The engine side of the interactive script debugger (a script object,
// g_LuaDebugger): a hook on script threads with line breakpoints and optional
// conditions, stepping, a break request, a periodic tick and a warning for
// runaway recursion. Everything runs on the thread holding the game lock.
#pragma once

struct lua_State;

namespace Pelgin {

// Registers DebuggerSetHook, DebuggerStep, DebuggerAddBreakpoint,
// DebuggerClearBreakpoints, DebuggerBreakExecution, DebuggerEnableHook,
// DebuggerIndex, DebuggerInit and DebuggerDone as globals.
void RegisterDebuggerControl(lua_State* L);
// Registers DebuggerPreThreadResume, DebuggerPostThreadYield,
// DebuggerClearThreadHistory, DebuggerTracingEnabled and DebuggerGetTrace.
void RegisterDebuggerThreadHooks(lua_State* L);
// Puts the debugger's process-wide state back to its start (tests, restarts).
void ResetDebuggerState();

} // namespace Pelgin
