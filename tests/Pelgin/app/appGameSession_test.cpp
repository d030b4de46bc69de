// The game session's clocks as the scripts drive them, the script thread's
// tick on an injected clock, and the scripts' speed and pause functions.
#include "Pelgin/app/appGameSession.h"

#include <gtest/gtest.h>

#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appEngineExports.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaVars/luaVarsConfig.h"

namespace {

// Drives a game session by hand and reads its clocks back, with s_uNow standing in for the wall
// clock. The session offers each new time to the script functions AdvanceRealTime and
// AdvanceGameTime, and a clock moves only when the script passes the value on to its setter. Tests
// either call AdvanceTo directly or let a CScriptTicker work out the step from TestClock. The
// fixture creates a fresh session for each test and puts the global clock and settings back
// afterwards.
uint32_t s_uNow = 0;
uint32_t TestClock()
{
  return s_uNow;
}

class Clocks : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    m_pfnOldClock = Pelgin::SetGameClock(&TestClock);
    s_uNow = 0;
    Pelgin::RegisterTimeFunctions(L);
    Pelgin::RegisterClockSetterFunctions(L);
    Pelgin::RegisterEngineExports(L);
    Pelgin::RegisterEngineExports2(L);
    lua_settop(L, 0);
    // These handlers accept each offered time at once; the offered list also keeps the game times
    // so that a test can look at single steps.
    Run("offered = {} "
        "function AdvanceRealTime(t) __setRealTime(t) end "
        "function AdvanceGameTime(t) offered[#offered + 1] = t __setGameTime(t) end");
    Pelgin::SetGameSession(m_pSession = new Pelgin::GameSession());
  }
  // Some tests have already destroyed the session, so DestroyGameSession must accept that there is
  // none.
  void TearDown() override
  {
    Pelgin::DestroyGameSession();
    Pelgin::SetGameClock(m_pfnOldClock);
    Pelgin::Var::config::RunUnfocused.Set(0);
    LuaStateTest::TearDown();
  }
  // A Lua boolean would convert to 0 whether true or false, which is why callers write "and 1 or
  // 0".
  int32_t Int(const char* pExpression)
  {
    std::string chunk = std::string("return ") + pExpression;
    EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
    int32_t n = int32_t(lua_tointeger(L, -1));
    lua_settop(L, 0);
    return n;
  }
  const Pelgin::ClockRecord& Clock() { return m_pSession->GetClock(); }

  Pelgin::GameSession* m_pSession = nullptr;
  Pelgin::GameClock m_pfnOldClock = nullptr;
};

TEST_F(Clocks, GameTimeCarriesTheRemainderOfTheTimeFactor)
{
  // At factor 1500, 33 ms are 49.5 ms of game time: the first step gives 49 and keeps the half,
  // the second gives 50.
  m_pSession->SetTimeFactor(1500);
  m_pSession->AdvanceTo(33);
  m_pSession->AdvanceTo(66);
  EXPECT_EQ(Int("offered[1]"), 49);
  EXPECT_EQ(Int("offered[2] - offered[1]"), 50);
  EXPECT_EQ(Clock().nRealTime, 66);
  EXPECT_EQ(Clock().uRealBase, 66u);
  EXPECT_EQ(Clock().nLocalTime, 66);
  EXPECT_EQ(Clock().nAnimTime, 66);
}

TEST_F(Clocks, TheWorldReadsTheCurrentSessionsClocks)
{
  m_pSession->SetTimeFactor(1500);
  m_pSession->AdvanceTo(40);
  const Pelgin::IGameClock* pClock = Pelgin::g_pGameClock;
  ASSERT_EQ(pClock, m_pSession);
  EXPECT_EQ(pClock->GetGameTime(), 60);
  EXPECT_EQ(pClock->GetRealTime(), 40);
  EXPECT_EQ(pClock->GetTimeFactor(), 1500);
  EXPECT_EQ(pClock->GetRandom(), m_pSession->GetRandom());
  Pelgin::DestroyGameSession();
  EXPECT_EQ(Pelgin::g_pGameClock.load(), nullptr);
  Pelgin::SetGameSession(m_pSession = new Pelgin::GameSession());
  EXPECT_EQ(Pelgin::g_pGameClock.load(), m_pSession);
}

TEST_F(Clocks, ARealTimeTheScriptDoesNotApplyStopsEveryClock)
{
  // With this handler the offered real time is dropped, so the base stays put as well and the
  // clocks don't drift apart.
  Run("function AdvanceRealTime(t) end");
  m_pSession->AdvanceTo(40);
  EXPECT_EQ(Clock().nRealTime, 0);
  EXPECT_EQ(Clock().nGameTime, 0);
  EXPECT_EQ(Clock().nLocalTime, 0);
  EXPECT_EQ(Clock().nAnimTime, 0);
  EXPECT_EQ(Clock().uRealBase, 0u);
}

TEST_F(Clocks, PausesStopTheirClocksOnly)
{
  Run("Pause() PauseLocal()");
  m_pSession->AdvanceTo(20);
  EXPECT_EQ(Clock().nRealTime, 20);
  EXPECT_EQ(Clock().nGameTime, 0);
  EXPECT_EQ(Clock().nLocalTime, 0);
  EXPECT_EQ(Clock().nAnimTime, 20);
  // One PauseRef stays open after this line. Resume still ends the pause, and the last ResumeRef
  // balances the count.
  Run("PauseRef() PauseRef() ResumeRef()");
  EXPECT_TRUE(Clock().bGamePaused);
  Run("Resume()");
  EXPECT_FALSE(Clock().bGamePaused);
  Run("ResumeRef()");
}

TEST_F(Clocks, ATickAdvancesAtMost55Milliseconds)
{
  // Without this setting the ticker would only sleep, as in the unfocused test below. Each tick
  // aims 5 ms past the wall clock: 30 gives 35, 51 is cut from 56 to 55, and a gap as long as 1500
  // is dropped, leaving 5.
  Pelgin::Var::config::RunUnfocused.Set(1);
  // Wall clock at the tick -> real time that tick adds (the base starts at 0).
  const std::pair<uint32_t, int32_t> cases[] = {{1500, 5}, {900, 55}, {51, 55}, {30, 35}, {0, 5}};
  for (const auto& [uNow, nAdded] : cases) {
    Pelgin::DestroyGameSession();
    Pelgin::SetGameSession(m_pSession = new Pelgin::GameSession());
    m_pSession->SetRealBase(0);
    s_uNow = uNow;
    Pelgin::CScriptTicker ticker;
    EXPECT_EQ(ticker.Tick(), 0u) << uNow;
    EXPECT_EQ(Clock().nRealTime, nAdded) << uNow;
  }
  // Ahead of the wall clock: the tick sleeps the difference.
  s_uNow = 2;
  // The last case left the base at 5, and the wall clock now says 2, so the sleep is 3.
  Pelgin::CScriptTicker ticker;
  EXPECT_EQ(ticker.Tick(), 3u);
}

TEST_F(Clocks, AnUnfocusedGameDoesNotTick)
{
  Pelgin::CScriptTicker ticker;
  s_uNow = 500;
  EXPECT_EQ(ticker.Tick(), 100u);
  // Resetting the base after the sleep keeps the time spent unfocused out of the clocks.
  EXPECT_TRUE(ticker.ShouldResetBaseAfterSleep());
  EXPECT_EQ(Clock().nRealTime, 0);
}

TEST_F(Clocks, SpeedFunctions)
{
  // The rows share one session, so each starts from the factor the row above left. A step is a
  // factor of 1.2; going down, 833.3 becomes 834. Results stay within 100 to 100000, and
  // ToggleSpeed swaps 1000 with the last other speed, here 3000.
  const std::pair<const char*, int32_t> cases[] = {
      {"GameSpeedUp()", 1200},
      {"GameSpeedUp()", 1440},
      {"GameSpeedUp()", 1728},
      {"SetTimeFactor(1000) GameSpeedDown()", 834},
      {"SetTimeFactor(1200) GameSpeedDown()", 1000},
      {"SetTimeFactor(100) GameSpeedDown()", 100},
      {"SetTimeFactor(100000) GameSpeedUp()", 100000},
      {"SetTimeFactor(3000) ToggleSpeed()", 1000},
      {"ToggleSpeed()", 3000},
      {"ToggleSpeed()", 1000},
      {"SetTimeFactor(1500) ToggleHighSpeed()", 1000},
      {"ToggleHighSpeed()", 10000},
      {"SetTimeFactor(50)", 100},
      {"SetTimeFactor(1000000)", 100000},
  };
  for (const auto& [pScript, nFactor] : cases) {
    Run(pScript);
    EXPECT_EQ(Int("GetTimeFactor()"), nFactor) << pScript;
  }
  Run("SetAnimTimeFactor(0)");
  EXPECT_EQ(Int("GetAnimTimeFactor()"), 1);
  Run("SetAnimTimeFactor(2000000000)");
  EXPECT_EQ(Int("GetAnimTimeFactor()"), 1000000000);
  // Reading the console here leaves entry 0 for the report of the bad argument that follows.
  Console();
  EXPECT_EQ(Int("SetTimeFactor('fast') == nil and 1 or 0"), 1);
  EXPECT_NE(Console().at(0).text.find("Pelgin::l_SetTimeFactor"), std::string::npos);
}

TEST_F(Clocks, ClockSettersNeverWriteAGoneSession)
{
  m_pSession->AdvanceTo(10);
  Pelgin::DestroyGameSession();
  Run("__setRealTime(5) __setGameTime(7)");
  EXPECT_FALSE(Int("IsPaused() and 1 or 0"));
  Run("Pause() PauseRef() GameSpeedUp()");
}

} // namespace
