// Terminal events handed to the scripts' handlers.
#include "Pelgin/app/appLuaTerminal.h"

#include "lua.hpp"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"

namespace Pelgin {

namespace {

// Runs the prepared call; its one result as text goes to out.
bool Finish(lua_State* L, int nTop, int nArgs, const char* pName, std::string& out)
{
  bool bOk = LuaProtectedCall(L, nArgs, 1, pName) == 0;
  if (bOk && lua_isstring(L, -1)) {
    // lua_tolstring changes a number into a string in its stack slot, so it works on a copy.
    lua_pushvalue(L, -1);
    size_t uLength = 0;
    const char* p = lua_tolstring(L, -1, &uLength);
    out.assign(p, uLength);
  }
  // The text must be copied out before this, because Lua may free the string once it leaves the
  // stack. The reset runs after a failed call too.
  lua_settop(L, nTop);
  return bOk;
}

} // namespace

bool CLuaTerminalTarget::CallKbEvent(const char* pEvent, const char* pChar, int32_t nKey, bool bFlag, std::string& out)
{
  lua_State* L = g_pLuaState;
  if (!L)
    return false;
  // Taken before LuaPrepareCall pushes anything, since Finish returns the stack to this height.
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, "terminal", "KbEvent");
  lua_pushstring(L, pEvent);
  lua_pushstring(L, pChar);
  lua_pushinteger(L, nKey);
  lua_pushboolean(L, bFlag);
  // The 4 must match the number of values pushed after LuaPrepareCall.
  return Finish(L, nTop, 4, "KbEvent", out);
}

bool CLuaTerminalTarget::CallMouseEvent(const char* pTable, const char* pFunction, const char* pEvent,
                                        const Corvel::Point& point, std::string& out)
{
  lua_State* L = g_pLuaState;
  if (!L)
    return false;
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, pTable, pFunction);
  lua_pushstring(L, pEvent);
  LuaPushPointValue(L, point);
  return Finish(L, nTop, 2, pFunction, out);
}

} // namespace Pelgin
