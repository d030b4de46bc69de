// The scripts' time and pause functions over the game session.
#include "Pelgin/app/appGameSession.h"

#include "lua.hpp"
#include "Corvel/core/crSystem.h"
#include "Pelgin/ge/geRealm.h"

namespace Pelgin {

namespace {

// The nesting of PauseRef and ResumeRef.
int32_t s_nPauseCount = 0;

// Pause, Resume and their local and animation forms: one flag each.
template <void (GameSession::*Set)(bool), bool bOn> int l_SetPause(lua_State*)
{
  // Sets the flag directly without looking at s_nPauseCount, so Resume acts even while calls of
  // PauseRef are still open. Without a session nothing happens.
  if (g_pGameSession)
    (g_pGameSession->*Set)(bOn);
  return 0;
}

int l_PauseRef(lua_State*)
{
  // Without a session the call is not counted either, so the count follows calls made during a
  // session.
  if (!g_pGameSession)
    return 0;
  // The count may be below 0 after surplus calls of ResumeRef. From -1 the first PauseRef reaches
  // 0 and pauses nothing; the second reaches 1 and pauses.
  if (++s_nPauseCount >= 1)
    g_pGameSession->SetGamePaused(true);
  return 0;
}

int l_ResumeRef(lua_State*)
{
  if (!g_pGameSession)
    return 0;
  // Two nested pauses need two resumes: 2 falls to 1 and the game stays paused, then 1 falls to 0
  // and it runs again.
  if (--s_nPauseCount <= 0)
    g_pGameSession->SetGamePaused(false);
  return 0;
}

int l_IsPaused(lua_State* L)
{
  // Reports the game pause alone; the local and animation pauses do not show here.
  lua_pushboolean(L, g_pGameSession && g_pGameSession->GetClock().bGamePaused);
  return 1;
}

// No world can be shutting down before worlds exist.
int l_IsShuttingDown(lua_State* L)
{
  Realm* pRealm = g_pGameSession ? GetRealm() : nullptr;
  lua_pushboolean(L, pRealm && pRealm->IsDestroying());
  return 1;
}

int l_QueryPerformanceCounter(lua_State* L)
{
  // The count is cut to a signed 32-bit integer before it reaches Lua, here and in the precise
  // form.
  lua_pushinteger(L, int32_t(Corvel::GetTimeUnits(1000)));
  return 1;
}

int l_QueryPerformanceCounterPrecise(lua_State* L)
{
  lua_pushinteger(L, int32_t(Corvel::GetTimeUnits(100000)));
  return 1;
}

const luaL_Reg s_TimeFunctions[] = {
    {"QueryPerformanceCounter", &l_QueryPerformanceCounter},
    {"QueryPerformanceCounterPrecise", &l_QueryPerformanceCounterPrecise},
    {"IsPaused", &l_IsPaused},
    {"Pause", &l_SetPause<&GameSession::SetGamePaused, true>},
    {"Resume", &l_SetPause<&GameSession::SetGamePaused, false>},
    {"PauseRef", &l_PauseRef},
    {"ResumeRef", &l_ResumeRef},
    {"PauseLocal", &l_SetPause<&GameSession::SetLocalPaused, true>},
    {"ResumeLocal", &l_SetPause<&GameSession::SetLocalPaused, false>},
    {"PauseAnim", &l_SetPause<&GameSession::SetAnimPaused, true>},
    {"ResumeAnim", &l_SetPause<&GameSession::SetAnimPaused, false>},
    {"IsShuttingDown", &l_IsShuttingDown},
    {nullptr, nullptr},
};

} // namespace

void RegisterTimeFunctions(lua_State* L)
{
  // With a null name luaL_register fills the table on top of the stack, so the globals table is
  // pushed first and popped afterwards.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  luaL_register(L, nullptr, s_TimeFunctions);
  lua_pop(L, 1);
}

} // namespace Pelgin
