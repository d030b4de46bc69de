// Script functions over the configuration variables, and LuaEval.
#include "Pelgin/luaVars/luaVarsApi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "lua.hpp"
#include "Corvel/core/crDebug.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVar.h"

namespace Pelgin {

namespace {

// Lets scripts read, set, touch and list configuration variables, and lets engine code evaluate a
// piece of script. The script functions work on the registered LuaVar objects, which convert their
// own values to and from Lua. LuaEval formats its text, takes the game lock, gets the compiled
// chunk from a cache kept in the Lua registry, runs it and restores the stack height.
constexpr size_t kMessageSize = 1024;
constexpr size_t kEvalTextSize = 1024;

// The format may hold one %s. snprintf cuts the message at 1023 characters, and a null argument
// prints as "(null)".
void ReportFormatted(lua_State* L, const char* pFormat, const char* pArg) __attribute__((format(printf, 2, 0)));
void ReportFormatted(lua_State* L, const char* pFormat, const char* pArg)
{
  char message[kMessageSize];
  snprintf(message, sizeof(message), pFormat, pArg ? pArg : "(null)");
  LuaReportError(L, 1, message);
}

// The variable named by the string at index 1; null when it is no string or
// names no variable (numbers are not names here).
LuaVar* FindNamedVar(lua_State* L)
{
  // lua_isstring would accept a number too, and lua_tostring would then turn that stack slot into
  // a string.
  if (lua_type(L, 1) != LUA_TSTRING)
    return nullptr;
  return LuaVar::Find(lua_tostring(L, 1));
}

// Compiled LuaEval chunks by text: the texts come from a few call sites and
// compiling costs twenty times the run. Emptied when it grows past its bound.
constexpr const char* kEvalCacheKey = "Pelgin::LuaEval cache";
constexpr int kEvalCacheLimit = 256;

// Pushes the cache table; [0] holds its number of chunks.
void PushEvalCache(lua_State* L)
{
  lua_getfield(L, LUA_REGISTRYINDEX, kEvalCacheKey);
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, 0);
    // A missing [0] reads as 0. The test comes before the text is looked up, so once 256 chunks
    // are stored the next call starts an empty table.
    const bool bFull = lua_tointeger(L, -1) >= kEvalCacheLimit;
    lua_pop(L, 1);
    if (!bFull)
      return;
  }
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, kEvalCacheKey);
}

// Pushes the compiled chunk (status 0) or the load error (its status).
int PushCompiledChunk(lua_State* L, const char* pText, size_t uLength)
{
  PushEvalCache(L);
  // Texts are string keys, so even the text "0" can't collide with the counter at integer key 0.
  lua_getfield(L, -1, pText);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    if (int nStatus = luaL_loadbuffer(L, pText, uLength, pText)) {
      lua_remove(L, -2);
      return nStatus;
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, pText);
    lua_rawgeti(L, -2, 0);
    const lua_Integer nCount = lua_tointeger(L, -1) + 1;
    lua_pop(L, 1);
    lua_pushinteger(L, nCount);
    lua_rawseti(L, -3, 0);
  }
  lua_remove(L, -2);
  return 0;
}

// The text belongs to the Lua value on the stack top, so it must be used before that value is
// popped.
const char* ErrorText(lua_State* L)
{
  const char* pText = lua_tostring(L, -1);
  return pText ? pText : "(error object is not a string)";
}

} // namespace

int l_SetVar(lua_State* L)
{
  if (lua_gettop(L) != 2) {
    LuaReportError(L, 1, "SetVar(VarID, Value): Invalid number of arguments (2 expected)");
    return 0;
  }
  LuaVar* pVar = FindNamedVar(L);
  if (!pVar) {
    ReportFormatted(L, "SetVar(VarID, Value): Invalid VarID %s", lua_tostring(L, 1));
    return 0;
  }
  if (!pVar->SetFromLua(L, 2)) {
    ReportFormatted(L, "SetVar(VarID, Value): Invalid Value for VarID %s", pVar->name);
    return 0;
  }
  lua_pushboolean(L, 1);
  return 1;
}

int l_GetVar(lua_State* L)
{
  const char* pName = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pName).pError) {
    LuaReportFuncError(L, "Pelgin::l_GetVar", pError);
    lua_pushnil(L);
    return 1;
  }
  LuaVar* pVar = LuaVar::Find(pName);
  if (!pVar) {
    LuaReportError(L, 1, "GetVar(VarID): Invalid VarID");
    return 0;
  }
  pVar->PushToLua(L);
  lua_pushstring(L, pVar->TypeName());
  return 2;
}

int l_Touch(lua_State* L)
{
  if (lua_gettop(L) != 1) {
    LuaReportError(L, 1, "Touch(VarID): Invalid number of arguments (1 expected)");
    return 0;
  }
  LuaVar* pVar = FindNamedVar(L);
  if (!pVar) {
    LuaReportError(L, 1, "Touch(VarID): Invalid VarID");
    return 0;
  }
  pVar->Touch();
  lua_pushboolean(L, 1);
  return 1;
}

int l_EnumVars(lua_State* L)
{
  const char* pPrefix = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pPrefix).pError) {
    LuaReportFuncError(L, "Pelgin::l_EnumVars", pError);
    lua_pushnil(L);
    return 1;
  }
  const size_t uPrefix = strlen(pPrefix);
  lua_newtable(L);
  LuaVar::ForEach([&](LuaVar* pVar) {
    // The prefix is cut from the keys: with "config.", config.VSync is listed as VSync. An empty
    // prefix compares zero characters, so it matches every variable and keeps the full names.
    if (strncmp(pVar->name, pPrefix, uPrefix) == 0) {
      lua_pushstring(L, pVar->name + uPrefix);
      pVar->PushToLua(L);
      lua_rawset(L, -3);
    }
    return true;
  });
  return 1;
}

void RegisterVarFunctions(lua_State* L)
{
  static const luaL_Reg s_Functions[] = {
    {"SetVar", l_SetVar}, {"GetVar", l_GetVar}, {"Touch", l_Touch}, {"EnumVars", l_EnumVars},
  };
  for (const luaL_Reg& fn : s_Functions) {
    lua_pushcfunction(L, fn.func);
    lua_setglobal(L, fn.name);
  }
}

int LuaEval(int nDefault, const char* pFormat, ...)
{
  char text[kEvalTextSize] = {};
  va_list args;
  va_start(args, pFormat);
  const int nLength = vsnprintf(text, sizeof(text), pFormat, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs: 1023 still fits beside the terminator, 1024
  // means the chunk was cut.
  if (nLength < 0 || size_t(nLength) >= sizeof(text)) {
    CR_PRINT_ERROR(Corvel::Debug::g_chDebug, "Buffer overrun in LuaEval: Input string was too long.");
    return nDefault;
  }

  // The mutex is recursive, so a thread that already holds it, as a script function does, can call
  // LuaEval again.
  std::lock_guard<std::recursive_mutex> lock(g_GameLock);
  lua_State* L = g_pLuaState;
  if (!L)
    return nDefault;
  const int nTop = lua_gettop(L);
  int nResult = nDefault;
  // A failed load skips the call, and either failure leaves its error on top for ErrorText. The
  // chunk needs its own return: "return 5" gives 5, while "x = 5" yields nil and nResult stays
  // nDefault.
  if (PushCompiledChunk(L, text, size_t(nLength)) != 0 || lua_pcall(L, 0, 1, 0) != 0)
    CR_PRINT(Corvel::Debug::g_chDebug, "LuaEval %s", ErrorText(L));
  else
    LuaToInt(L, -1, &nResult);
  lua_settop(L, nTop);
  return nResult;
}

} // namespace Pelgin
