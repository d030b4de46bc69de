// Shared test helper of the world and the game: a script state over a fresh
// disk folder (mounted at "t" and at the top of the engine file system),
// small object pools with a handle table, and map folders written on demand.
// The game session, its realm and the realm's links are undone after each test.
#pragma once

#include <string>

#include "Corvel/fs/fsPageBlock.h"
#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appEngineExports.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appGameState.h"
#include "Pelgin/app/appRequests.h"
#include "Pelgin/app/appSaveGame.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaPersist/luaPluto.h"
#include "Pelgin/luaPersist/luaSaveGame.h"
#include "../Pelgin/luaLib/luaIoTestState.h"
#include "common/testObjectPools.h"

class GameWorldTest : public IoLibTest
{
protected:
  void SetUp() override
  {
    IoLibTest::SetUp();
    Corvel::RegisterPageDecoders();
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    m_pRoot->Mount(Corvel::CreateTransFS((m_Dir.string() + "/").c_str(), disk), "");
    m_Pools.Create(m_uObjectsEx);
    Pelgin::Test::ObjectPools::Class("Object");
    Pelgin::GetRealmLinks() = Pelgin::RealmLinks();
  }

  void TearDown() override
  {
    Pelgin::DestroyGameSession();
    Pelgin::SetCurrentRealm(nullptr);
    Pelgin::GetRealmLinks() = Pelgin::RealmLinks();
    m_Pools.Destroy();
    IoLibTest::TearDown();
  }

  // A map folder of the test's disk whose "mapdata.lua" gives the size.
  void WriteMap(const std::string& folder, int nWidth, int nHeight)
  {
    WriteDisk(folder + "/mapdata.lua",
              "mapdata = {Width = " + std::to_string(nWidth) + ", Height = " + std::to_string(nHeight) + "}");
  }

  Pelgin::Test::ObjectPools m_Pools;
  // Extended object records the pool holds; a fixture that makes hundreds
  // of objects asks for more before SetUp.
  uint32_t m_uObjectsEx = Pelgin::Test::ObjectPools::kObjectsEx;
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
