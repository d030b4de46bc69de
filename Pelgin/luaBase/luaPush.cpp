// Result pushers of numbers, texts, game objects, object lists, coroutines
// and constants.
#include "Pelgin/luaBase/luaPush.h"

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaLinks.h"

namespace Pelgin {

namespace {

// The object's table from "__cobjectToCObject", else a new {[true] = pointer}
// registered there; the game-object layer replaces this with its classes.
void PushObjectTableFallback(lua_State* L, GameObject* pObject)
{
  LuaLookupGlobal(L, "__cobjectToCObject");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "__cobjectToCObject");
  }
  lua_pushlightuserdata(L, pObject);
  lua_rawget(L, -2);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushboolean(L, 1);
    lua_pushlightuserdata(L, pObject);
    lua_rawset(L, -3);
    lua_pushlightuserdata(L, pObject);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  lua_remove(L, -2);
}

} // namespace

int LuaPushInt(lua_State* L, int32_t nValue)
{
  lua_pushinteger(L, nValue);
  return 1;
}

int LuaPushUInt(lua_State* L, uint32_t uValue)
{
  lua_pushinteger(L, static_cast<int32_t>(uValue));
  return 1;
}

int LuaPushFloatAsInt(lua_State* L, float fValue)
{
  // Out-of-range floats saturate rather than invoke undefined behaviour.
  int32_t nValue;
  if (!(fValue > -2147483648.0f))
    nValue = fValue != fValue ? 0 : INT32_MIN;
  else if (fValue >= 2147483648.0f)
    nValue = INT32_MAX;
  else
    nValue = static_cast<int32_t>(fValue);
  lua_pushinteger(L, nValue);
  return 1;
}

int LuaPushBool(lua_State* L, uint8_t bValue)
{
  lua_pushboolean(L, bValue != 0);
  return 1;
}

int LuaPushNil(lua_State* L)
{
  lua_pushnil(L);
  return 1;
}

void LuaPushStringVector(lua_State* L, const std::vector<std::string>& strings)
{
  lua_createtable(L, static_cast<int>(strings.size()), 0);
  for (size_t i = 0; i < strings.size(); ++i) {
    lua_pushstring(L, strings[i].c_str());
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}

int LuaPushGameObject(lua_State* L, GameObject* pObject)
{
  LuaPushGameObjectValue(L, pObject);
  return 1;
}

void LuaPushGameObjectValue(lua_State* L, GameObject* pObject)
{
  if (!pObject) {
    lua_pushnil(L);
    return;
  }
  if (GetLuaLinks().pfnPushGameObject)
    GetLuaLinks().pfnPushGameObject(L, pObject);
  else
    PushObjectTableFallback(L, pObject);
}

void LuaPushObjList(lua_State* L, const std::vector<GameObject*>& objects)
{
  lua_getglobal(L, "objlist");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "new");
    lua_insert(L, -2);
  } else {
    // Calling nil fails like a missing "new" instead of raising here.
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_pushnil(L);
  }
  lua_createtable(L, static_cast<int>(objects.size()), 0);
  if (lua_pcall(L, 2, 1, 0) != 0) {
    const char* pError = lua_tostring(L, -1);
    CR_PRINT_ERROR(Corvel::g_chDebug, "Error creating objlist - couldn't call 'objlist:new' Lua function: %s",
                   pError ? pError : "");
    lua_pop(L, 1);
    // A binding returns its one result right after this: nil, not whatever
    // happened to lie on its stack.
    lua_pushnil(L);
    return;
  }
  int nNext = 1;
  for (GameObject* pObject : objects) {
    if (!pObject)
      continue;
    LuaPushGameObjectValue(L, pObject);
    lua_rawseti(L, -2, nNext++);
  }
}

int LuaPushThreadTo(lua_State* pThread, lua_State* pTarget)
{
  lua_pushthread(pThread);
  lua_xmove(pThread, pTarget, 1);
  return 1;
}

void LuaSetConst(lua_State* L, const char* pTable, const char* pKey, int32_t nValue)
{
  lua_pushstring(L, pTable);
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, pTable);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
  }
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushstring(L, pKey);
  lua_pushinteger(L, nValue);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

} // namespace Pelgin
