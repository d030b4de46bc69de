// The failure results of script bindings: a binding that cannot read its
// arguments reports "%s: %s" (its error name and the reader's text) through
// LuaReportFuncError and returns one nil, false or 0, or nothing.
// Script thread, under the global game lock.
#pragma once

struct lua_State;

namespace Pelgin {

int LuaFailNil(lua_State* L, const char* pFunction, const char* pError);
int LuaFailFalse(lua_State* L, const char* pFunction, const char* pError);
int LuaFailZero(lua_State* L, const char* pFunction, const char* pError);
int LuaFailNothing(lua_State* L, const char* pFunction, const char* pError);

} // namespace Pelgin
