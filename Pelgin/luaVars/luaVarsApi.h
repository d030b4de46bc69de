// Script functions over the configuration variables (SetVar, GetVar, Touch,
// EnumVars) and LuaEval, which evaluates a script expression for engine code.
// The script functions are called on the script thread, game lock taken.
// None raises a script error: a bad call is reported through the
// script error reporter and answered with nil or nothing.
#pragma once

struct lua_State;

namespace Pelgin {

// Registers the four functions as plain globals.
void RegisterVarFunctions(lua_State* L);

int l_SetVar(lua_State* L);
int l_GetVar(lua_State* L);
int l_Touch(lua_State* L);
int l_EnumVars(lua_State* L);

// Formats a chunk (at most 1023 characters), runs it on the main script state
// under the global game lock and returns its result as an integer; nDefault
// when the text is too long, doesn't load or run, or its result is no integer.
// Callable from any thread.
int LuaEval(int nDefault, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));

} // namespace Pelgin
