// Typed readers of string and integer maps.
#include "Pelgin/luaBase/luaGet.h"

#include "lua.hpp"

namespace Pelgin {

namespace {

bool IsTextKind(lua_State* L, int nIndex)
{
  int nType = lua_type(L, nIndex);
  return nType == LUA_TSTRING || nType == LUA_TNUMBER;
}

// The text of the value at the index; a number key is converted on a copy so
// that the traversal continues from the unchanged key.
std::string TextOf(lua_State* L, int nIndex)
{
  lua_pushvalue(L, nIndex);
  size_t uLen = 0;
  const char* p = lua_tolstring(L, -1, &uLen);
  std::string text(p, uLen);
  lua_pop(L, 1);
  return text;
}

int AbsIndex(lua_State* L, int nIndex)
{
  return nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + nIndex + 1 : nIndex;
}

// Walks the table at the index, calling fn with the key at -2 and the value
// at -1; stops with false when fn refuses a pair.
template <class Fn> bool WalkTable(lua_State* L, int nIndex, Fn fn)
{
  if (!lua_istable(L, nIndex))
    return false;
  int nTable = AbsIndex(L, nIndex);
  lua_pushnil(L);
  while (lua_next(L, nTable)) {
    if (!fn()) {
      lua_pop(L, 2);
      return false;
    }
    lua_pop(L, 1);
  }
  return true;
}

} // namespace

bool LuaReadStringMap(lua_State* L, int nIndex, std::map<std::string, std::string>* pOut)
{
  pOut->clear();
  return WalkTable(L, nIndex, [&] {
    if (!IsTextKind(L, -2) || !IsTextKind(L, -1))
      return false;
    (*pOut)[TextOf(L, -2)] = TextOf(L, -1);
    return true;
  });
}

const char* LuaGetStringMap(lua_State* L, int nIndex, std::map<std::string, std::string>* pOut)
{
  return LuaReadStringMap(L, nIndex, pOut) ? nullptr : LuaTypeError(nIndex, L, "map<string, string>");
}

bool LuaReadStringIntMap(lua_State* L, int nIndex, std::map<std::string, int>* pOut)
{
  pOut->clear();
  return WalkTable(L, nIndex, [&] {
    if (!IsTextKind(L, -2) || !lua_isnumber(L, -1))
      return false;
    (*pOut)[TextOf(L, -2)] = static_cast<int>(lua_tonumber(L, -1));
    return true;
  });
}

bool LuaReadIntMap(lua_State* L, int nIndex, std::map<int, int>* pOut)
{
  pOut->clear();
  return WalkTable(L, nIndex, [&] {
    if (!lua_isnumber(L, -2) || !lua_isnumber(L, -1))
      return false;
    (*pOut)[static_cast<int>(lua_tonumber(L, -2))] = static_cast<int>(lua_tonumber(L, -1));
    return true;
  });
}

const char* LuaGetIntMap(lua_State* L, int nIndex, std::map<int, int>* pOut)
{
  return LuaReadIntMap(L, nIndex, pOut) ? nullptr : LuaTypeError(nIndex, L, "map<int, int>");
}

} // namespace Pelgin
