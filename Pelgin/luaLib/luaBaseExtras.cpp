// The engine's base globals (reporting "assert" and "error", "syntax_error",
// file loading, parameter packing, a total order over values), the "utf8"
// table and the table extras.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "lua.hpp"
#include "Corvel/core/crText.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaLib/luaModule.h"

namespace Pelgin {

namespace {

// Adds reporting, parameter, ordering, UTF-8 and table helpers to a Lua state. The open functions
// at the end install three registration tables, and Lua then calls the entries directly. Helpers
// that read typed arguments report a bad call through ReportFunc and still return a plain value
// such as false or 0, while a few use the luaL_check functions, which raise a Lua error instead.
// The standard package library must be open before LuaOpenBaseExtras runs, because that function
// edits its loaders list.
void ReportFunc(lua_State* L, const char* pFunction, const char* pText)
{
  // Text beyond 1023 characters is cut off by snprintf, which still ends the message with a zero.
  char message[1024];
  snprintf(message, sizeof(message), "%s: %s", pFunction, pText);
  LuaReportError(L, 1, message);
}

// On success this returns nothing, whereas Lua's own assert hands its arguments back, so a script
// can't write x = assert(f()). Calling it with no argument raises an error, but an explicit nil is
// an ordinary failed assertion. Message and level are looked at only after the condition has
// failed.
int l_assert(lua_State* L)
{
  luaL_checkany(L, 1);
  if (lua_toboolean(L, 1))
    return 0;
  int nLevel = lua_isnumber(L, 3) ? int(lua_tointeger(L, 3)) : 0;
  const char* pMessage = luaL_optstring(L, 2, "Assert failed");
  LuaReportError(L, nLevel + 1, pMessage);
  return 0;
}

int l_error(lua_State* L)
{
  int nArg = 1;
  int nLevel = 1;
  const char* pMessage = "unknown lua error";
  lua_State* pTarget = L;
  // A leading thread moves the other arguments up by one and makes the base level 0 instead of 1.
  // So error("x", 1) reports at level 2 on the caller, and error(thread, "x", 1) at level 1 on
  // that thread.
  if (lua_isthread(L, 1)) {
    pTarget = lua_tothread(L, 1);
    nLevel = 0;
    nArg = 2;
  }
  // Lua counts numbers as strings here, so error(5) takes 5 as the message, not as the level. The
  // index advances only if a message was found.
  if (lua_isstring(L, nArg))
    pMessage = lua_tostring(L, nArg++);
  if (lua_isnumber(L, nArg))
    nLevel += int(lua_tointeger(L, nArg));
  LuaReportError(pTarget, nLevel, pMessage);
  return 0;
}

int l_syntax_error(lua_State* L)
{
  const char* pText = luaL_optstring(L, 1, "unknown lua syntax error");
  const char* pFile = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
  int nLine = lua_isnumber(L, 3) ? int(lua_tointeger(L, 3)) : 0;
  const char* pMessage = lua_type(L, 4) == LUA_TSTRING ? lua_tostring(L, 4) : nullptr;
  LuaReportSyntaxError(pFile, L, pText, nLine, pMessage);
  return 0;
}

// Returns nothing when the prefix doesn't match, so scripts can tell that from a text equal to its
// prefix, which gives an empty string. "data/x" without "data/" gives "x".
int l_remove_prefix(lua_State* L)
{
  if (!lua_isstring(L, 1) || !lua_isstring(L, 2))
    return 0;
  size_t uLength = 0, uPrefix = 0;
  const char* pText = lua_tolstring(L, 1, &uLength);
  const char* pPrefix = lua_tolstring(L, 2, &uPrefix);
  if (uPrefix > uLength || memcmp(pText, pPrefix, uPrefix) != 0)
    return 0;
  // Passing the length keeps any zero bytes in the remainder.
  lua_pushlstring(L, pText + uPrefix, uLength - uPrefix);
  return 1;
}

int l_pack_params(lua_State* L)
{
  int n = lua_gettop(L);
  // No parameters give no value at all, not an empty table.
  if (n == 0)
    return 0;
  lua_createtable(L, n, 0);
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, i);
    // The table sits just below the pushed copy, hence -2; lua_rawseti pops the copy, so the table
    // is on top again for the next round.
    lua_rawseti(L, -2, i);
  }
  return 1;
}

int l_unpack_params(lua_State* L)
{
  if (!lua_istable(L, 1) || lua_objlen(L, 1) == 0)
    return 0;
  // These defaults cover the whole list and survive the read when the script leaves out the range.
  int32_t nFrom = 1, nTo = int32_t(lua_objlen(L, 1));
  LuaArgsResult r = LuaReadArgsAtLeast<1, LuaAny, int32_t, int32_t>(L, &nFrom, &nTo);
  if (r.pError) {
    ReportFunc(L, "Pelgin::l_unpack", r.pError);
    lua_pushboolean(L, 0);
    return 1;
  }
  if (nFrom > nTo)
    return 0;
  // Computed in 64 bits because a range from a very negative start to a large end doesn't fit in
  // int32_t. From 2 to 4 gives 3 values.
  int64_t nCount = int64_t(nTo) - nFrom + 1;
  // The limit is tested first, so the cast to int can't lose bits, and the stack must be grown
  // before the loop pushes the values.
  if (nCount >= LUAI_MAXCSTACK || !lua_checkstack(L, int(nCount))) {
    ReportFunc(L, "Pelgin::l_unpack", "lua_checkstack(L, lua_gettop(L) + to-from+1)");
    lua_pushboolean(L, 0);
    return 1;
  }
  for (int32_t i = nFrom; i <= nTo; ++i)
    lua_rawgeti(L, 1, i);
  return int(nCount);
}

bool LessThan(lua_State* L, int a, int b)
{
  // Lua's type numbers already run in the order none, nil, boolean, light
  // userdata, number, string, table, function, userdata, thread.
  int nTypeA = lua_type(L, a), nTypeB = lua_type(L, b);
  if (nTypeA != nTypeB)
    return nTypeA < nTypeB;
  switch (nTypeA) {
  case LUA_TNUMBER: return lua_tointeger(L, a) < lua_tointeger(L, b);
  // False sorts before true; equal booleans are not less in either direction.
  case LUA_TBOOLEAN: return !lua_toboolean(L, a) && lua_toboolean(L, b);
  case LUA_TSTRING: return strcoll(lua_tostring(L, a), lua_tostring(L, b)) < 0;
  case LUA_TLIGHTUSERDATA:
  case LUA_TUSERDATA: return uintptr_t(lua_touserdata(L, a)) < uintptr_t(lua_touserdata(L, b));
  case LUA_TTABLE:
  case LUA_TFUNCTION:
  case LUA_TTHREAD: return uintptr_t(lua_topointer(L, a)) < uintptr_t(lua_topointer(L, b));
  default: return false;
  }
}

int l_lessthan(lua_State* L)
{
  lua_pushboolean(L, LessThan(L, 1, 2));
  return 1;
}

// utf8: characters are counted up to the first zero byte; indices are kept
// inside the text.
uint32_t ByteOffsetOfChar(const char* pText, size_t uLength, int32_t nChar)
{
  size_t uAt = 0;
  for (int32_t i = 0; i < nChar && uAt < uLength; ++i) {
    // Steps over the lead byte, then over continuation bytes of the form 10xxxxxx. In the bytes C3
    // A9 61, one character ends at offset 2 and two end at 3. A count of zero or less gives 0, and
    // one past the end gives uLength.
    ++uAt;
    while (uAt < uLength && (uint8_t(pText[uAt]) & 0xC0) == 0x80)
      ++uAt;
  }
  return uint32_t(uAt);
}

int l_utf8_len(lua_State* L)
{
  const char* pText = nullptr;
  LuaArgsResult r = LuaReadArgs<const char*>(L, &pText);
  if (r.pError) {
    ReportFunc(L, "Pelgin::utf8_len", r.pError);
    lua_pushinteger(L, 0);
    return 1;
  }
  lua_pushinteger(L, int32_t(Corvel::Utf8Length(pText)));
  return 1;
}

int l_utf8_sub(lua_State* L)
{
  const char* pText = nullptr;
  int32_t i = 0, j = -1;
  LuaArgsResult r = lua_gettop(L) == 2 ? LuaReadArgs<const char*, int32_t>(L, &pText, &i)
                                       : LuaReadArgs<const char*, int32_t, int32_t>(L, &pText, &i, &j);
  if (r.pError) {
    ReportFunc(L, "Pelgin::utf8_sub", r.pError);
    lua_pushinteger(L, 0);
    return 1;
  }
  size_t uLength = strlen(pText);
  int32_t n = int32_t(Corvel::Utf8Length(pText));
  // Negative positions count from the end: with 5 characters, -1 becomes 5 and -3 becomes 3. The
  // clamping comes afterwards, so -9 becomes -3 and then 1.
  if (i < 0)
    i += n + 1;
  if (j < 0)
    j += n + 1;
  i = std::max(i, 1);
  j = std::min(j, n);
  if (j < i) {
    lua_pushliteral(L, "");
    return 1;
  }
  // Positions are one-based and inclusive, so the start skips i - 1 characters and the end skips
  // j. For "héllo" from 2 to 3 the offsets are 1 and 4, which cuts out the three bytes of "él".
  uint32_t uStart = ByteOffsetOfChar(pText, uLength, i - 1);
  uint32_t uEnd = ByteOffsetOfChar(pText, uLength, j);
  lua_pushlstring(L, pText + uStart, uEnd - uStart);
  return 1;
}

int l_utf8_byte(lua_State* L)
{
  const char* pText = nullptr;
  int32_t i = 0;
  LuaArgsResult r = LuaReadArgs<const char*, int32_t>(L, &pText, &i);
  if (r.pError) {
    ReportFunc(L, "Pelgin::utf8_byte", r.pError);
    lua_pushinteger(L, 0);
    return 1;
  }
  size_t uLength = strlen(pText);
  // The index is the number of characters to skip, so 0 names the first one, while sub counts from
  // 1. A negative index maps to the end of the text and yields 0.
  uint32_t uAt = i >= 0 ? ByteOffsetOfChar(pText, uLength, i) : uint32_t(uLength);
  uint16_t code[2] = {0, 0};
  // An index outside the text has no character: 0.
  if (uAt < uLength)
    Corvel::Utf8ToUtf16(pText + uAt, code, code + 1, 1);
  lua_pushinteger(L, code[0]);
  return 1;
}

int l_foreachv(lua_State* L)
{
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  // The length is taken once, so elements the callback appends are not visited.
  int n = int(lua_objlen(L, 1));
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, 2);
    lua_rawgeti(L, 1, i);
    lua_call(L, 1, 1);
    // The first result other than nil stops the walk and becomes the return value; false also
    // stops it.
    if (!lua_isnil(L, -1))
      return 1;
    lua_pop(L, 1);
  }
  return 0;
}

int SortBy(lua_State* L, const char* pFunction, bool bDescending)
{
  // The count is tested first, so the type tests look at arguments that exist. LuaSortTable relies
  // on this layout, with the list at index 1 and the key at index 2.
  const char* pFailed = lua_gettop(L) != 2                  ? "lua_gettop(L) == 2"
                        : lua_type(L, 1) != LUA_TTABLE     ? "lua_type(L, 1) == LUA_TTABLE"
                        : lua_type(L, 2) == LUA_TNIL       ? "lua_type(L, 2) != LUA_TNIL"
                                                           : nullptr;
  if (pFailed) {
    ReportFunc(L, pFunction, pFailed);
    lua_pushboolean(L, 0);
    return 1;
  }
  LuaSortTable(L, bDescending);
  return 0;
}

int l_sortby_field(lua_State* L)
{
  return SortBy(L, "Pelgin::l_sortby", false);
}

int l_sortby_field_descending(lua_State* L)
{
  return SortBy(L, "Pelgin::l_sortby_descending", true);
}

// Registered straight into the globals, so these entries take the place of the standard functions
// of the same name. The null pair ends the list for luaL_register.
const luaL_Reg kBaseFunctions[] = {
    {"assert", &l_assert},
    {"error", &l_error},
    {"syntax_error", &l_syntax_error},
    {"loadfile", &LuaLoadFile},
    {"dofile", &LuaDoFile},
    {"remove_prefix", &l_remove_prefix},
    {"pack_params", &l_pack_params},
    {"unpack_params", &l_unpack_params},
    {"lessthan", &l_lessthan},
    {nullptr, nullptr},
};

const luaL_Reg kUtf8Functions[] = {
    {"len", &l_utf8_len},
    {"sub", &l_utf8_sub},
    {"byte", &l_utf8_byte},
    {nullptr, nullptr},
};

const luaL_Reg kTableFunctions[] = {
    {"foreachv", &l_foreachv},
    {"sortby_field", &l_sortby_field},
    {"sortby_field_descending", &l_sortby_field_descending},
    {nullptr, nullptr},
};

} // namespace

int LuaOpenTableExtras(lua_State* L)
{
  // luaL_register adds to the existing "table" library if there is one and leaves it on the stack,
  // hence the pop.
  luaL_register(L, "table", kTableFunctions);
  lua_pop(L, 1);
  return 0;
}

int LuaOpenBaseExtras(lua_State* L)
{
  // With a null name, luaL_register fills the table on top of the stack, which is why the globals
  // are pushed first.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  luaL_register(L, nullptr, kBaseFunctions);
  // The searcher created next takes "package" as its environment.
  lua_getglobal(L, "package");
  lua_pushvalue(L, -1);
  // This changes the environment of the running C function, so LuaOpenBaseExtras has to be called
  // through Lua, not directly from C++.
  lua_replace(L, LUA_ENVIRONINDEX);
  lua_getfield(L, -1, "loaders");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, &LuaModuleSearcher);
    // Slot 2 holds the standard searcher for Lua files. Replacing it leaves the preload searcher
    // in slot 1 first in line.
    lua_rawseti(L, -2, 2);
  }
  // Drops loaders, package and the globals, so the utf8 table pushed next is the single return
  // value.
  lua_pop(L, 3);
  luaL_register(L, "utf8", kUtf8Functions);
  return 1;
}

} // namespace Pelgin
