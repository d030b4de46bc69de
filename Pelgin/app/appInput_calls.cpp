// The script calls of the terminal target: a handler of a global table,
// called protected with one result.
// TODO(script host): these two calls belong with the script host's other
// enumerators and calls; when they arrive there, this file goes.
#include "Pelgin/app/appInput.h"

#include "lua.hpp"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"

namespace Pelgin {

namespace {

// Pushes the error handler and pTable.pFunction, read without metamethods
// (nothing here may raise); false with the stack unchanged when that is no
// function.
bool PushHandler(lua_State* L, const char* pTable, const char* pFunction)
{
  lua_pushstring(L, pTable);
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_pushstring(L, pFunction);
  lua_rawget(L, -2);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 2);
    return false;
  }
  lua_pushcfunction(L, &LuaErrorHandler);
  lua_replace(L, -3);
  return true;
}

bool FinishCall(lua_State* L, int nTop, int nArgs, const char* pFunction, std::string& out)
{
  int nStatus = LuaProtectedCall(L, nArgs, 1, pFunction);
  if (nStatus == 0 && lua_isstring(L, -1))
    out = lua_tostring(L, -1);
  lua_settop(L, nTop);
  return nStatus == 0;
}

} // namespace

bool CLuaTerminalTarget::CallKbEvent(const char* pEvent, const char* pChar, int32_t nKey, bool bFlag,
                                     std::string& out)
{
  lua_State* L = g_pLuaState;
  if (!L)
    return false;
  int nTop = lua_gettop(L);
  if (!PushHandler(L, "terminal", "KbEvent"))
    return false;
  lua_pushstring(L, pEvent);
  lua_pushstring(L, pChar);
  lua_pushinteger(L, nKey);
  lua_pushboolean(L, bFlag);
  return FinishCall(L, nTop, 4, "KbEvent", out);
}

bool CLuaTerminalTarget::CallMouseEvent(const char* pTable, const char* pFunction, const char* pEvent,
                                        const Corvel::Point& pt, std::string& out)
{
  lua_State* L = g_pLuaState;
  if (!L)
    return false;
  int nTop = lua_gettop(L);
  if (!PushHandler(L, pTable, pFunction))
    return false;
  lua_pushstring(L, pEvent);
  LuaPushPointValue(L, pt);
  return FinishCall(L, nTop, 2, pFunction, out);
}

} // namespace Pelgin
