// The count checks of the argument readers and the value-grid kind.
#include "Pelgin/luaBase/luaArgs.h"

#include "lua.hpp"
#include "Pelgin/luaBase/luaLinks.h"

namespace Pelgin {

// Returns null on success and an error text otherwise; *p is written only on success.
const char* LuaGetArg(lua_State* L, int i, CXMGrid** p)
{
  const LuaLinks& links = GetLuaLinks();
  if (!links.pfnCheckGridArg)
    return LuaArgError("'%s' expected ", "grid");
  const char* pError = nullptr;
  CXMGrid* pGrid = links.pfnCheckGridArg(L, i, &pError);
  // The checker's own message wins; the general text covers a failure without one.
  if (!pGrid)
    return pError ? pError : LuaArgError("'%s' expected ", "grid");
  *p = pGrid;
  return nullptr;
}

namespace LuaArgsDetail {

const char* CountError(int nExpected, int nGot)
{
  return LuaArgError("Invalid number of arguments - %d expected, got %d", nExpected, nGot);
}

const char* AtLeastCountError(int nMin, int nGot)
{
  return LuaArgError("Invalid number of arguments - at least %d expected, got %d", nMin, nGot);
}

// The stack top equals the argument count only until the called function pushes values of its own.
int ArgCount(lua_State* L)
{
  return lua_gettop(L);
}

} // namespace LuaArgsDetail

} // namespace Pelgin
