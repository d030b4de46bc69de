// Calls from the engine into script functions, texts and files.
#include "Pelgin/luaBase/luaCall.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>

#include "lua.hpp"
#include "Pelgin/game/gameConsole.h"
#include "Pelgin/luaBase/luaFiles.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"

namespace Pelgin {

namespace {

// The error value's text for a console line.
const char* ErrorText(lua_State* L)
{
  const char* pText = lua_tostring(L, -1);
  // lua_tostring gives null for a value that is neither string nor number, so a table raised as an
  // error prints as "unknown".
  return pText ? pText : "unknown";
}

// The protected half of LuaLookupField: t[k] with metamethods.
int LookupWithMetamethods(lua_State* L)
{
  // Runs with the table at index 1 and the key on top; the key is replaced by the result. An
  // __index function may raise here, so this must run under lua_pcall.
  lua_gettable(L, 1);
  return 1;
}

} // namespace

void LuaLookupField(lua_State* L, int nIndex, const char* pName)
{
  if (!lua_istable(L, nIndex)) {
    lua_pushnil(L);
    return;
  }
  // Without a metatable the lookup can't run script code, nor raise.
  if (!lua_getmetatable(L, nIndex)) {
    // The failed lua_getmetatable pushed nothing, so a relative nIndex still names the table.
    lua_getfield(L, nIndex, pName);
    return;
  }
  lua_pop(L, 1);
  // The pushes below would shift a relative index, so it becomes absolute first: -1 on a stack of
  // 5 gives 5 + -1 + 1 = 5. Pseudo-indices lie at or below LUA_REGISTRYINDEX and stay as they are.
  if (nIndex < 0 && nIndex > LUA_REGISTRYINDEX)
    nIndex = lua_gettop(L) + nIndex + 1;
  LuaPushKeptFunction(L, &LuaErrorHandler);
  LuaPushKeptFunction(L, &LookupWithMetamethods);
  lua_pushvalue(L, nIndex);
  lua_pushstring(L, pName);
  // The stack is handler, function, table, key, which puts the handler at -4. A failure leaves one
  // error value, swapped for nil, so both outcomes leave one value above the handler.
  if (lua_pcall(L, 2, 1, -4) != 0) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  // Takes out the handler under the result, so the net effect is one pushed value, as on the early
  // returns.
  lua_remove(L, -2);
}

void LuaPushKeptFunction(lua_State* L, int (*pfn)(lua_State*))
{
  void* pKey = reinterpret_cast<void*>(pfn);
  lua_pushlightuserdata(L, pKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_iscfunction(L, -1))
    return;
  lua_pop(L, 1);
  lua_pushcfunction(L, pfn);
  // With the key on top the function lies at -2; its copy goes into the registry and the original
  // stays as the pushed value.
  lua_pushlightuserdata(L, pKey);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

void LuaLookupGlobal(lua_State* L, const char* pName)
{
  LuaLookupField(L, LUA_GLOBALSINDEX, pName);
}

void LuaPrepareCall(lua_State* L, const char* pTable, const char* pFunction)
{
  if (!pTable) {
    LuaPushKeptFunction(L, &LuaErrorHandler);
    LuaLookupGlobal(L, pFunction);
    return;
  }
  LuaLookupGlobal(L, pTable);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  // The handler goes in after the table so that it ends directly below the function in both forms.
  // LuaProtectedCall counts on that place.
  LuaPushKeptFunction(L, &LuaErrorHandler);
  LuaLookupField(L, -2, pFunction);
}

int LuaProtectedCall(lua_State* L, int nArgs, int nResults, const char* pFunction)
{
  // Above the handler lie the function and nArgs arguments: with one argument they are at -2 and
  // -1, and the handler at -(1 + 2) = -3.
  int nStatus = lua_pcall(L, nArgs, nResults, -(nArgs + 2));
  if (nStatus != 0) {
    char text[1024];
    snprintf(text, sizeof(text), "%s error: %s", pFunction ? pFunction : "unknown", ErrorText(L));
    ConsoleError(text);
  }
  return nStatus;
}

bool LuaCallGlobal(lua_State* L, const char* pTable, const char* pFunction)
{
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, pTable, pFunction);
  int nStatus = LuaProtectedCall(L, 0, 1, pFunction);
  // Drops the result or error value together with the handler and the table, which
  // LuaProtectedCall leaves on the stack.
  lua_settop(L, nTop);
  return nStatus == 0;
}

bool LuaCallWithCString(lua_State* L, const char* pFunction, const char* pText)
{
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, nullptr, pFunction);
  lua_pushstring(L, pText);
  int nStatus = LuaProtectedCall(L, 1, 1, pFunction);
  lua_settop(L, nTop);
  return nStatus == 0;
}

bool LuaCallWithString(lua_State* L, const char* pTable, const char* pFunction, std::string text)
{
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, pTable, pFunction);
  // Pushed by length, so zero bytes inside the text survive; lua_pushstring would stop at the
  // first one.
  lua_pushlstring(L, text.data(), text.size());
  int nStatus = LuaProtectedCall(L, 1, 1, pFunction);
  lua_settop(L, nTop);
  return nStatus == 0;
}

bool LuaCallWithThread(const char* pFunction, lua_State* pThread)
{
  // The call runs on the main state, so the height is noted and restored there and not on pThread.
  lua_State* L = g_pLuaState;
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, nullptr, pFunction);
  LuaPushThreadTo(pThread, L);
  int nStatus = LuaProtectedCall(L, 1, 1, pFunction);
  lua_settop(L, nTop);
  return nStatus == 0;
}

bool LuaCallWithFileLine(lua_State* L, const char* pFunction, const char* pFile, int nLine, const char* pMessage)
{
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, nullptr, pFunction);
  lua_pushstring(L, pFile);
  lua_pushinteger(L, nLine);
  lua_pushstring(L, pMessage);
  int nStatus = LuaProtectedCall(L, 3, 1, pFunction);
  lua_settop(L, nTop);
  return nStatus == 0;
}

bool LuaRunString(lua_State* L, const char* pText)
{
  // A failed load and a failed run both leave one error value on top, so they share the path
  // below. No message handler is installed, so the report is a console line without a call stack.
  if (luaL_loadbuffer(L, pText, strlen(pText), pText) == 0 && lua_pcall(L, 0, 0, 0) == 0)
    return true;
  ConsoleError(ErrorText(L));
  lua_pop(L, 1);
  return false;
}

bool LuaRunFile(const char* pPath, bool bPopError)
{
  std::string text;
  if (!LuaReadScriptFile(pPath, &text)) {
    std::string lower(pPath);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Second try in lower case, "Data/Init.lua" as "data/init.lua". If this fails too, nothing has
    // been pushed, whatever bPopError says.
    if (!LuaReadScriptFile(lower.c_str(), &text))
      return false;
  }
  lua_State* L = g_pLuaState;
  if (luaL_loadbuffer(L, text.data(), text.size(), pPath) == 0 && lua_pcall(L, 0, LUA_MULTRET, 0) == 0)
    return true;
  ConsoleError(ErrorText(L));
  if (bPopError)
    lua_pop(L, 1);
  return false;
}

} // namespace Pelgin
