// The failure results of script bindings.
#include "Pelgin/luaBase/luaFail.h"

#include "lua.hpp"
#include "Pelgin/luaBase/luaCall.h"

namespace Pelgin {

// Ends a failed binding in one step: the error is reported first, then the placeholder, if there
// is one, is pushed and the number of pushed results returned, so the binding can hand this value
// straight back to Lua.
int LuaFailNil(lua_State* L, const char* pFunction, const char* pError)
{
  LuaReportFuncError(L, pFunction, pError);
  lua_pushnil(L);
  return 1;
}

int LuaFailFalse(lua_State* L, const char* pFunction, const char* pError)
{
  LuaReportFuncError(L, pFunction, pError);
  lua_pushboolean(L, 0);
  return 1;
}

int LuaFailZero(lua_State* L, const char* pFunction, const char* pError)
{
  LuaReportFuncError(L, pFunction, pError);
  lua_pushinteger(L, 0);
  return 1;
}

int LuaFailNothing(lua_State* L, const char* pFunction, const char* pError)
{
  LuaReportFuncError(L, pFunction, pError);
  return 0;
}

} // namespace Pelgin
