// Shared test helper of the world and the game: the realm's helper with the
// game session undone after each test, and a running game around it.
#pragma once

#include <string>

#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appEngineExports.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appGameState.h"
#include "Pelgin/app/appRequests.h"
#include "Pelgin/app/appSaveGame.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/luaPersist/luaPluto.h"
#include "Pelgin/luaPersist/luaSaveGame.h"
#include "common/testRealmWorld.h"

// The world's test helper with the game session undone after each test.
class GameWorldTest : public RealmWorldTest
{
protected:
  void TearDown() override
  {
    Pelgin::DestroyGameSession();
    RealmWorldTest::TearDown();
  }
};

// A running game around the world: the application object, the game state
// initialised on a new session, the engine's script functions and the
// scripts' clock, save and world callbacks, on a wall clock the test moves.
class GameAppTest : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    s_uNow = 1000;
    m_pfnOldClock = Pelgin::SetGameClock([] { return s_uNow; });
    Pelgin::g_pApp = &m_App;
    Pelgin::g_pGameState = &m_State;
    Pelgin::SetGameSession(new Pelgin::GameSession());
    Pelgin::RegisterEngineExports(L);
    Pelgin::RegisterEngineExports2(L);
    Pelgin::RegisterTimeFunctions(L);
    Pelgin::RegisterClockSetterFunctions(L);
    Pelgin::RegisterSaveGameFunctions(L);
    Pelgin::RegisterSaveGamePermanents(L);
    Pelgin::luaopen_pluto(L);
    lua_settop(L, 0);
    Run("real, game = 0, 0 "
        "function RealTime() return real end "
        "function AdvanceRealTime(t) real = t __setRealTime(t) end "
        "function AdvanceGameTime(t) game = t __setGameTime(t) end "
        "function MissionAutodone() autodone = (autodone or 0) + 1 end "
        "function ApplyMapEngineSettings(folder) settings = folder end "
        "world = { name = 'test', list = { 1, 2, 3 } } "
        "function GetLuaSaveGameData() "
        "  return setmetatable({}, { __index = __indexSavePermanents }), world end "
        "function GetLuaLoadGamePermanents() "
        "  return setmetatable({}, { __index = __indexLoadPermanents }) end "
        "function LuaLoadGameData(root) world = root end");
    ASSERT_EQ(m_State.Init(), nullptr);
  }

  void TearDown() override
  {
    Pelgin::CloseSaveImage();
    Pelgin::UnmountSaveFile();
    Pelgin::ForgetPacksInMemory();
    Pelgin::SetSaveName("");
    Pelgin::SetLoadName("");
    Pelgin::g_pGameState = nullptr;
    Pelgin::g_pApp = nullptr;
    Pelgin::SetGameClock(m_pfnOldClock);
    GameWorldTest::TearDown();
  }

  // The session's clocks one step of nMs further.
  void Advance(uint32_t nMs)
  {
    s_uNow += nMs;
    Pelgin::g_pGameSession->AdvanceTo(s_uNow);
  }

  const Pelgin::ClockRecord& Clock() const { return Pelgin::g_pGameSession->GetClock(); }

  // The results of "return <expressions>" joined by "|".
  std::string Eval(const std::string& expressions) { return Results(("return " + expressions).c_str()); }

  static inline uint32_t s_uNow = 0;
  Pelgin::CGameApp m_App;
  Pelgin::GameState m_State;
  Pelgin::GameClock m_pfnOldClock = nullptr;
};
