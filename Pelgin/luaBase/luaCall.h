// Calls from the engine into scripts and the one place where script errors
// are reported (log, console, and on request the script debugger).
// Everything here runs on the thread holding the global game lock; the
// reporters take that re-entrant lock again around the dialog and the
// debugger start. Callers note the stack height and restore it.
#pragma once

#include <string>

struct lua_State;

namespace Pelgin {

// Lookups for engine code outside a protected call, which must never raise:
// pushes the field of the table at nIndex (a pseudo-index such as the
// globals works too), read with metamethods. A value that is not a table
// reads as nil; a metamethod that raises is reported like any script error
// and the field reads as nil.
void LuaLookupField(lua_State* L, int nIndex, const char* pName);
// The global of that name the same way (the globals table may carry an
// __index of the scripts).
void LuaLookupGlobal(lua_State* L, const char* pName);

// Pushes [the named table or nil,] the message handler and the function (or
// nil). A named global that is not a table counts as missing, so the call
// then fails and is reported. The caller pushes the arguments and calls
// LuaProtectedCall.
void LuaPrepareCall(lua_State* L, const char* pTable, const char* pFunction);
// Protected call with the handler below the function. Returns 0 with the
// results on the stack, else the error code with the error value on top (not
// popped) after adding "%s error: %s" to the console.
int LuaProtectedCall(lua_State* L, int nArgs, int nResults, const char* pFunction);
// Calls a global (or table) function with no arguments; the stack is restored.
bool LuaCallGlobal(lua_State* L, const char* pTable, const char* pFunction);
// Calls a global function with one text; the stack is restored.
bool LuaCallWithCString(lua_State* L, const char* pFunction, const char* pText);
// Calls a global (or table) function with one string of its full length;
// the stack is restored.
bool LuaCallWithString(lua_State* L, const char* pTable, const char* pFunction, std::string text);
// Calls a global function of the main state with the coroutine as argument.
bool LuaCallWithThread(const char* pFunction, lua_State* pThread);
// Calls a global function with (file, line, message); the stack is restored.
bool LuaCallWithFileLine(lua_State* L, const char* pFunction, const char* pFile, int nLine, const char* pMessage);

// The message handler installed under every engine-made call.
int LuaErrorHandler(lua_State* L);
// Pushes a C function without making a closure each time: the state keeps
// one per function in its registry. For the hot call paths.
void LuaPushKeptFunction(lua_State* L, int (*pfn)(lua_State*));
// Reports a script error with the call stack from the level given.
void LuaReportError(lua_State* L, int nLevel, const char* pMessage);
// Reports "%s: %s" (function name, message) from level 1: a binding's failure.
void LuaReportFuncError(lua_State* L, const char* pFunction, const char* pMessage);
// One line "%s(%d): %s %s\n" per frame, ended by "        --- end of stack".
std::string LuaBuildTraceback(lua_State* L, int nLevel, bool bNativePaths);
// The body of the script function "syntax_error".
void LuaReportSyntaxError(const char* pFile, lua_State* L, const char* pText, int nLine, const char* pMessage);
// Called by the debugger hook when the call stack grows too deep.
void LuaReportStackOverflow(lua_State* L);

// Compiles and runs a text (its own chunk name); false after a console error line.
bool LuaRunString(lua_State* L, const char* pText);
// Runs a file of the engine file system on the main state; its results stay
// on the stack. The error value is popped on failure only when bPopError.
bool LuaRunFile(const char* pPath, bool bPopError);

// config.InDebugger: true while an error dialog or a debugger run started by
// an error report is active.
bool LuaIsInDebugger();
void LuaSetInDebugger(bool bOn);
// Mirrors config.LuaDebugger into g_bLuaDebugger from now on (LuaCreateState
// does it).
void LuaInstallDebuggerSwitch();

} // namespace Pelgin
