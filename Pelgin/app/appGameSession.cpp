// The game session's clocks and their advance through the scripts.
#include "Pelgin/app/appGameSession.h"

#include <algorithm>
#include <string>

#include "lua.hpp"
#include "Corvel/core/crPersist.h"
#include "Corvel/core/crRandom.h"
#include "Corvel/core/crSystem.h"
#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appConsole.h"
#include "Pelgin/app/appEditor.h"
#include "Pelgin/ge/geObjectSound.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "Pelgin/luaVars/luaVarsConst.h"

namespace Pelgin {

namespace {

// Advances a session's clocks by offering each new time to the scripts and measuring what they
// accept. AdvanceTo points s_pAdvancing at its record, the scripts write into it through
// __setRealTime and __setGameTime, and the change in real time drives the game, local and
// animation time. SetRealm starts the record anew for a world the session then owns, and DoneRealm
// destroys that world. Without a Lua state nothing advances.
std::atomic<int32_t> s_nSessions{0};
std::atomic<GameClock> s_pfnClock{&Corvel::GetTicks};
// The record that __setRealTime and __setGameTime write: the one being advanced.
ClockRecord* s_pAdvancing = nullptr;

int32_t ClampFactor(int64_t nFactor)
{
  return int32_t(std::clamp<int64_t>(nFactor, Var::const_::MinTimeFactor, Var::const_::MaxTimeFactor));
}

// Calls the global with one integer; on a script error hands its text to pfnReport.
void CallWithTime(lua_State* L, const char* pFunction, int32_t nTime, void (*pfnReport)(const char*))
{
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, nullptr, pFunction);
  lua_pushinteger(L, nTime);
  if (LuaProtectedCall(L, 1, 0, pFunction) != 0) {
    const char* pText = lua_tostring(L, -1);
    pfnReport(pText ? pText : "unknown");
  }
  lua_settop(L, nTop);
}

// Yields 0 when the call fails or returns no number, so a world can still be attached.
int32_t CallRealTime(lua_State* L)
{
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, nullptr, "RealTime");
  int32_t nTime = 0;
  if (LuaProtectedCall(L, 0, 1, "RealTime") == 0 && lua_isnumber(L, -1))
    nTime = int32_t(lua_tointeger(L, -1));
  lua_settop(L, nTop);
  return nTime;
}

} // namespace

uint32_t GetGameClockMs()
{
  return s_pfnClock.load()();
}

GameClock SetGameClock(GameClock pfnClock)
{
  return s_pfnClock.exchange(pfnClock ? pfnClock : &Corvel::GetTicks);
}

GameSession::GameSession()
{
  ++s_nSessions;
  m_Clock.uRealBase = GetGameClockMs();
  m_Clock.nTimeFactor = Var::const_::DefaultTimeFactor;
  m_pRandom = Corvel::CreateRandomGenerator();
  GetLuaUtilLinks().pSyncRandom = m_pRandom;
}

GameSession::~GameSession()
{
  // A session ended early (a failed world change) takes its world with it.
  DoneRealm();
  --s_nSessions;
  // A clock record that is gone is never written again.
  if (s_pAdvancing == &m_Clock)
    s_pAdvancing = nullptr;
  // Another session may have put its own generator into the links since, so the link is cleared
  // only while it still points to this one, and before the delete.
  Corvel::IRandomGenerator* pMine = m_pRandom;
  GetLuaUtilLinks().pSyncRandom.compare_exchange_strong(pMine, nullptr);
  delete m_pRandom;
}

int32_t GameSession::GetCount()
{
  return s_nSessions;
}

bool GameSession::Init()
{
  return true;
}

bool GameSession::Done()
{
  return DoneRealm();
}

// Null changes nothing and keeps the old world. Otherwise the local and animation pauses survive,
// while the game pause, both remainders, the animation speed and the time factor return to their
// defaults.
bool GameSession::SetRealm(Realm* pRealm)
{
  if (!pRealm)
    return true;
  bool bLocalPaused = m_Clock.bLocalPaused, bAnimPaused = m_Clock.bAnimPaused;
  m_Clock = ClockRecord();
  m_Clock.bLocalPaused = bLocalPaused;
  m_Clock.bAnimPaused = bAnimPaused;
  m_Clock.nRealTime = g_pLuaState ? CallRealTime(g_pLuaState) : 0;
  m_Clock.uRealBase = GetGameClockMs();
  m_Clock.nTimeFactor = Var::const_::DefaultTimeFactor;
  // Attaching the same world again must not destroy it. A different one goes before
  // SetCurrentRealm, because its teardown clears the current realm.
  if (m_pRealm != pRealm)
    DoneRealm();
  m_pRealm = pRealm;
  SetCurrentRealm(pRealm);
  OnEditorRealm(pRealm);
  return true;
}

bool GameSession::DoneRealm()
{
  Realm* pRealm = m_pRealm;
  // Cleared before the delete, so a call made by scripts during the teardown finds nothing to
  // delete twice.
  m_pRealm = nullptr;
  if (ObjectSound* pSound = pRealm ? GetObjectSound() : nullptr)
    pSound->StopOnRealmEnd();
  // The realm stays current while it is torn down (its destructor clears
  // it): scripts run meanwhile ask IsShuttingDown.
  delete pRealm;
  return true;
}

void GameSession::AdvanceTo(uint32_t uTarget)
{
  lua_State* L = g_pLuaState;
  if (!L)
    return;
  // The unsigned subtraction stays right when the millisecond counter wraps: a base of 4294967290
  // and a target of 10 give 16.
  int32_t nDelta = std::min<int32_t>(int32_t(uTarget - m_Clock.uRealBase), Var::const_::MaxGameTimeDelta);
  s_pAdvancing = &m_Clock;
  int32_t nOld = m_Clock.nRealTime;
  CallWithTime(L, "AdvanceRealTime", nOld + nDelta, &ConsoleLog);
  // Only the time the scripts accepted counts. If AdvanceRealTime fails before setting anything,
  // this is 0, the base stays put and the time is offered again later.
  int32_t nReal = m_Clock.nRealTime - nOld;
  if (!m_Clock.bGamePaused) {
    // The remainder carries fractions of a millisecond over. With a factor of 1200, 16 ms make
    // 19200, so 19 ms with 200 kept; the next 16 ms make 19400, so 19 ms with 400 kept.
    int64_t nAcc = int64_t(m_Clock.nTimeFactor) * nReal + m_Clock.nGameRemainder;
    int32_t nGame = int32_t(nAcc / 1000);
    m_Clock.nGameRemainder = int32_t(nAcc - int64_t(nGame) * 1000);
    CallWithTime(L, "AdvanceGameTime", m_Clock.nGameTime + nGame, &ConsoleError);
  }
  if (!m_Clock.bLocalPaused)
    m_Clock.nLocalTime += nReal;
  if (!m_Clock.bAnimPaused) {
    int64_t nAcc = int64_t(m_Clock.nAnimSpeed) * nReal + m_Clock.nAnimRemainder;
    int32_t nAnim = int32_t(nAcc / 10000);
    m_Clock.nAnimTime += nAnim;
    m_Clock.nAnimRemainder = int32_t(nAcc - int64_t(nAnim) * 10000);
  }
  m_Clock.uRealBase += uint32_t(nReal);
}

void GameSession::SetRealBase(uint32_t uMs)
{
  m_Clock.uRealBase = uMs;
}

void GameSession::Faster()
{
  m_Clock.nTimeFactor = ClampFactor(int64_t(m_Clock.nTimeFactor) * 120 / 100);
}

void GameSession::Slower()
{
  // Rounds up so that Slower and then Faster cancel out: 1000 gives 100119 / 120 = 834, and Faster
  // turns 834 into 1000, where 833 would give 999.
  m_Clock.nTimeFactor = ClampFactor((int64_t(m_Clock.nTimeFactor) * 100 + 119) / 120);
}

void GameSession::ToggleVeryFast()
{
  int32_t nDefault = Var::const_::DefaultTimeFactor;
  m_Clock.nTimeFactor = m_Clock.nTimeFactor <= nDefault ? 10 * nDefault : nDefault;
}

void GameSession::ToggleFast()
{
  int32_t nDefault = Var::const_::DefaultTimeFactor;
  // Any factor other than the default, slower ones included, goes back to the default first.
  m_Clock.nTimeFactor = m_Clock.nTimeFactor == nDefault ? 3 * nDefault : nDefault;
}

void GameSession::ResetGameTime()
{
  m_Clock.nGameTime = 0;
}

void GameSession::ResetLocalTime()
{
  m_Clock.nLocalTime = 0;
}

void GameSession::ResetAnimTime()
{
  m_Clock.nAnimTime = 0;
}

void GameSession::SetTimeFactor(int32_t nFactor)
{
  m_Clock.nTimeFactor = ClampFactor(nFactor);
}

void GameSession::SetAnimSpeed(int32_t nSpeed)
{
  m_Clock.nAnimSpeed = std::clamp(nSpeed, 1, 1000000000);
}

namespace {

ClockRecord* AdvancingClock()
{
  // Stays set after AdvanceTo returns, so a setter called between ticks still writes to the
  // session advanced last.
  return g_pGameSession ? s_pAdvancing : nullptr;
}

int l_setRealTime(lua_State* L)
{
  if (ClockRecord* pClock = AdvancingClock())
    pClock->nRealTime = lua_isnumber(L, 1) ? int32_t(lua_tointeger(L, 1)) : 0;
  return 0;
}

int l_setGameTime(lua_State* L)
{
  if (ClockRecord* pClock = AdvancingClock())
    pClock->nGameTime = lua_isnumber(L, 1) ? int32_t(lua_tointeger(L, 1)) : 0;
  return 0;
}

} // namespace

void RegisterClockSetterFunctions(lua_State* L)
{
  lua_register(L, "__setRealTime", &l_setRealTime);
  lua_register(L, "__setGameTime", &l_setGameTime);
}

} // namespace Pelgin
