// Shared test helper: runs a script chunk and gives its results as text, so
// a test compares one string with what a script author would see.
#pragma once

#include <string>

#include "lua.hpp"

namespace Pelgin::Test {

// One value as text: nil, true and false spelt out, strings (zero bytes
// kept) and numbers as they are, a value with a "__tostring" metamethod by
// that, any other value by its type name.
inline std::string LuaValueText(lua_State* L, int nIndex)
{
  switch (lua_type(L, nIndex)) {
  case LUA_TNIL: return "nil";
  case LUA_TBOOLEAN: return lua_toboolean(L, nIndex) ? "true" : "false";
  case LUA_TNUMBER:
  case LUA_TSTRING: {
    // A copy: converting a number in place would change the value there.
    lua_pushvalue(L, nIndex);
    size_t uLen = 0;
    const char* p = lua_tolstring(L, -1, &uLen);
    std::string text(p, uLen);
    lua_pop(L, 1);
    return text;
  }
  default:
    if (luaL_callmeta(L, nIndex, "__tostring")) {
      std::string text = LuaValueText(L, -1);
      lua_pop(L, 1);
      return text;
    }
    return luaL_typename(L, nIndex);
  }
}

// Runs the chunk and joins the texts of all its results with pSeparator;
// "<error: message>" when it does not compile or raises. The stack is left
// as it was found.
inline std::string LuaRunText(lua_State* L, const std::string& chunk, const char* pSeparator = "|")
{
  int nTop = lua_gettop(L);
  std::string text;
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), chunk.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
    text = "<error: " + LuaValueText(L, -1) + ">";
  } else {
    for (int i = nTop + 1; i <= lua_gettop(L); ++i)
      text += (i > nTop + 1 ? pSeparator : "") + LuaValueText(L, i);
  }
  lua_settop(L, nTop);
  return text;
}

} // namespace Pelgin::Test
