// Calls into the PP_* script functions; every call leaves the stack as it found it.
#include "Vistra/postproc/ppScriptLua.h"

#include <string_view>

#include "lua.hpp"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"

namespace Vistra {

namespace {

// Calls the global with the pushed arguments; on success reads the one
// result with pfnRead. The stack is restored either way.
template <class PushFn, class ReadFn>
bool CallOne(lua_State* L, const char* pFunction, PushFn pfnPush, ReadFn pfnRead)
{
  if (!L)
    return false;
  int nTop = lua_gettop(L);
  // Scripts without a post-processing description are no error: nothing runs.
  Pelgin::LuaLookupGlobal(L, pFunction);
  bool bDefined = lua_isfunction(L, -1);
  lua_settop(L, nTop);
  if (!bDefined)
    return false;
  Pelgin::LuaPrepareCall(L, nullptr, pFunction);
  int nArgs = pfnPush(L);
  bool bOk = Pelgin::LuaProtectedCall(L, nArgs, 1, pFunction) == 0;
  if (bOk)
    pfnRead(L);
  lua_settop(L, nTop);
  return bOk;
}

// A string result; anything that is not text or a number reads as empty.
void ReadString(lua_State* L, std::string& out)
{
  size_t uLen = 0;
  const char* p = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER ? lua_tolstring(L, -1, &uLen)
                                                                                    : nullptr;
  out.assign(p ? p : "", p ? uLen : 0);
}

void ReadInt(lua_State* L, int32_t& nOut)
{
  nOut = int32_t(lua_tointeger(L, -1));
}

bool Property(lua_State* L, const char* pFunction, int32_t n, const char* pKey, std::string& out)
{
  bool bId = std::string_view(pKey) == "id"; // the null id reaches the script as nil
  return CallOne(
    L, pFunction,
    [&](lua_State* S) {
      lua_pushinteger(S, n);
      lua_pushstring(S, pKey);
      bId ? lua_pushnil(S) : lua_pushstring(S, "");
      return 3;
    },
    [&](lua_State* S) { ReadString(S, out); });
}

bool IntProperty(lua_State* L, const char* pFunction, int32_t n, const char* pKey, int32_t& nOut)
{
  return CallOne(
    L, pFunction,
    [&](lua_State* S) {
      lua_pushinteger(S, n);
      lua_pushstring(S, pKey);
      lua_pushinteger(S, 0);
      return 3;
    },
    [&](lua_State* S) { ReadInt(S, nOut); });
}

bool Count(lua_State* L, const char* pFunction, int32_t& nOut)
{
  return CallOne(L, pFunction, [](lua_State*) { return 0; }, [&](lua_State* S) { ReadInt(S, nOut); });
}

} // namespace

lua_State* LuaPostProcScript::State() const { return m_L ? m_L : Pelgin::g_pLuaState; }

bool LuaPostProcScript::Rebuild()
{
  return CallOne(State(), "PP_Rebuild", [](lua_State*) { return 0; }, [](lua_State*) {});
}

bool LuaPostProcScript::StageCount(int32_t& n) { return Count(State(), "PP_GetStageCount", n); }
bool LuaPostProcScript::RegCount(int32_t& n) { return Count(State(), "PP_GetRegCount", n); }

bool LuaPostProcScript::RegString(int32_t n, const char* pKey, std::string& out)
{
  return Property(State(), "PP_GetRegProp", n, pKey, out);
}

bool LuaPostProcScript::RegInt(int32_t n, const char* pKey, int32_t& nOut)
{
  return IntProperty(State(), "PP_GetRegProp", n, pKey, nOut);
}

bool LuaPostProcScript::StageString(int32_t n, const char* pKey, std::string& out)
{
  return Property(State(), "PP_GetStageProp", n, pKey, out);
}

bool LuaPostProcScript::StageInt(int32_t n, const char* pKey, int32_t& nOut)
{
  return IntProperty(State(), "PP_GetStageProp", n, pKey, nOut);
}

bool LuaPostProcScript::StageInput(int32_t n, int32_t nInput, std::string& out)
{
  return CallOne(
    State(), "PP_GetStageIndexedProp",
    [&](lua_State* S) {
      lua_pushinteger(S, n);
      lua_pushstring(S, "inputs");
      lua_pushinteger(S, nInput);
      lua_pushstring(S, "");
      return 4;
    },
    [&](lua_State* S) { ReadString(S, out); });
}

} // namespace Vistra
