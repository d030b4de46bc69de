// Scripts create, change, pause and cancel UI transitions by slot id. Tables
// are read before the UI lock is taken: a bad table raises with no lock held.
#include "Vistra/ui/uiLuaTransitions.h"

#include <cstdint>
#include <mutex>

#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiLuaParams.h"
#include "Vistra/ui/uiTransition.h"
#include "lua.hpp"

namespace Vistra::UIL {

namespace {

const char kNoTable[] = "table with interpolation parameters expected.";

// The id at nIndex when it is a number, else -1.
int64_t IdAt(lua_State* L, int nIndex)
{
  if (lua_gettop(L) == 0 || !lua_isnumber(L, nIndex))
    return -1;
  return int64_t(lua_tonumber(L, nIndex));
}

bool InTable(int64_t nId) { return nId > 0 && nId < kTransitionSlots; }

} // namespace

int l_CreateTransition(lua_State* L)
{
  if (!lua_istable(L, 1))
    luaL_error(L, "%s", kNoTable);
  std::unique_ptr<UILTransition> record = ReadInterpolationTable(L, 1, true);
  lua_pushinteger(L, CreateTransition(std::move(record)));
  return 1;
}

int l_ChangeTransition(lua_State* L)
{
  int64_t nId = IdAt(L, 1);
  if (nId <= 0)
    return 0;
  if (!lua_istable(L, 2))
    luaL_error(L, "%s", kNoTable);
  std::unique_ptr<UILTransition> record = ReadInterpolationTable(L, 2, false);
  if (InTable(nId))
    ChangeTransition(int32_t(nId), std::move(record));
  return 0;
}

// No number clears the current transition; a negative one, or one past the
// table, leaves it as it is.
int l_SetTransition(lua_State* L)
{
  int64_t nId = lua_gettop(L) >= 1 && lua_isnumber(L, 1) ? int64_t(lua_tonumber(L, 1)) : 0;
  if (nId < 0 || nId >= kTransitionSlots)
    return 0;
  SetTransition(int32_t(nId));
  return 0;
}

int l_GetTransitionRect(lua_State* L)
{
  int32_t nId = 0, nTime = 0;
  Pelgin::LuaArgsResult r = lua_gettop(L) == 1 ? Pelgin::LuaReadArgs<int32_t>(L, &nId)
                                               : Pelgin::LuaReadArgs<int32_t, int32_t>(L, &nId, &nTime);
  if (r.pError) {
    Pelgin::LuaReportFuncError(L, "Pelgin::l_uilGetTransitionRect", r.pError);
    lua_pushboolean(L, 0);
    return 1;
  }
  if (nId < 0)
    return 0;
  uint32_t uNow = lua_gettop(L) == 1 ? ScriptRealTime(L) : uint32_t(nTime);
  Corvel::Box box(Corvel::Point(0, 0), Corvel::Point(0, 0));
  GetTransitionRect(nId, uNow, box);
  Pelgin::LuaPushBoxValue(L, box);
  return 1;
}

// These three take the id from the last argument.
int l_CancelTransition(lua_State* L)
{
  int64_t nId = IdAt(L, -1);
  if (InTable(nId))
    CancelTransition(int32_t(nId));
  return 0;
}

int l_PauseTransition(lua_State* L)
{
  int64_t nId = IdAt(L, -1);
  if (InTable(nId))
    PauseTransition(int32_t(nId), ScriptRealTime(L));
  return 0;
}

int l_ResumeTransition(lua_State* L)
{
  int64_t nId = IdAt(L, -1);
  if (InTable(nId))
    ResumeTransition(int32_t(nId), ScriptRealTime(L));
  return 0;
}

int l_IsTransitionFinished(lua_State* L)
{
  int64_t nId = IdAt(L, 1);
  if (nId < 1)
    return 0;
  lua_pushboolean(L, InTable(nId) && IsTransitionFinished(int32_t(nId)));
  return 1;
}

int l_CountFreeTransitions(lua_State* L)
{
  lua_pushinteger(L, CountFreeTransitions());
  return 1;
}

} // namespace Vistra::UIL
