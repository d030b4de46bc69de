// Script events, the change of world and its locks, the new-map request,
// packs mounted from scripts and the save and map script functions.
#include "Pelgin/app/appRequests.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "Corvel/fs/fsMulti.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/os/osFolder.h"
#include "Corvel/os/osThread.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appPacks.h"
#include "Pelgin/app/appThreads.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/terrain/terLua.h"
#include "Pelgin/terrain/terScriptPack.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/particles/parManager.h"
#include "common/testAppSandbox.h"
#include "common/testGameWorld.h"
#include "tests/Pelgin/app/appHandOverLoop.h"

namespace {

using Pelgin::GameState;

// Each test gets a 33 by 33 map in maps/Small, which scripts reach as t/maps/Small, and the point
// functions in the Lua state L. Requests come from C++ or from a script; where a test starts no
// render thread, it calls the Dispatch, Do and Apply functions itself, so it decides when a
// request is carried out and when the render side takes the new world.
class Requests : public GameAppTest
{
protected:
  void SetUp() override
  {
    GameAppTest::SetUp();
    WriteMap("maps/Small", 33, 33);
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterPointFunctions(L);
    // Whatever the registrations leave on the Lua stack is dropped, so each test begins with an
    // empty one.
    lua_settop(L, 0);
  }
};

// Lets a Lua handler post an event from inside a dispatch. It pushes nothing, hence the result
// count of 0.
int l_PostEvent(lua_State* L)
{
  Pelgin::PostLuaEvent(lua_tostring(L, 1));
  return 0;
}

// One dispatch handles the events that were queued when it began. B's handler posts C, yet the
// first dispatch ends with A,B; C fires in the second, so a handler that posts events cannot keep
// a single dispatch running for ever.
TEST_F(Requests, EventsFireInOrderAndOnesPostedMeanwhileWait)
{
  lua_register(L, "PostEvent", &l_PostEvent);
  Run("fired = {} terminal = {} "
      "function terminal.A() fired[#fired + 1] = 'A' end "
      "function terminal.B() fired[#fired + 1] = 'B' PostEvent('C') end "
      "function terminal.C() fired[#fired + 1] = 'C' end");
  Pelgin::PostLuaEvent("A");
  Pelgin::PostLuaEvent("B");
  Pelgin::DispatchLuaEvents();
  EXPECT_EQ(Eval("table.concat(fired, ',')"), "A,B");
  Pelgin::DispatchLuaEvents();
  EXPECT_EQ(Eval("table.concat(fired, ',')"), "A,B,C");
  // A missing handler is reported; the events after it still fire.
  Pelgin::PostLuaEvent("Missing");
  Pelgin::PostLuaEvent("A");
  Pelgin::DispatchLuaEvents();
  EXPECT_EQ(Eval("table.concat(fired, ',')"), "A,B,C,A");
  EXPECT_NE(ConsoleText().find("Missing"), std::string::npos);
}

// After the failed change to maps/Huge there is no world, but there is a session and the count is
// 1: the old session is gone and a new one is ready. The change to maps/Small further down relies
// on that.
TEST_F(Requests, AFailedChangeGoesOnWithANewSession)
{
  WriteMap("maps/Huge", 2049, 2049);
  EXPECT_EQ(Eval("EngineChangeMap('t/maps/Huge')"), "false");
  ASSERT_NE(Pelgin::g_pGameSession, nullptr);
  EXPECT_EQ(Pelgin::GameSession::GetCount(), 1);
  EXPECT_EQ(Pelgin::GetRealm(), nullptr);

  // An explicit nil is not the same as leaving the argument out: this call gives nil, the one
  // below with a single argument gives true.
  EXPECT_EQ(Eval("EngineChangeMap('t/maps/Small', nil)"), "nil") << "a second argument must be a string";
  EXPECT_EQ(Eval("EngineChangeMap('t/maps/Small')"), "true");
  EXPECT_EQ(Eval("GetMapPath(), settings"), "Small|t/maps/Small");
  // The realm name ends in a slash although the request had none; the settings value above keeps
  // the path without it.
  EXPECT_EQ(m_State.GetRealmName(), "t/maps/Small/");
  // An empty name ends the running game and makes no world.
  EXPECT_EQ(Eval("EngineChangeMap('')"), "true");
  EXPECT_EQ(Pelgin::GetRealm(), nullptr);
  EXPECT_EQ(m_State.GetState(), GameState::kInitialised);
  EXPECT_EQ(Eval("GetMapPath()"), "");
}

TEST_F(Requests, MapsAreFoundAsPacksFirst)
{
  EXPECT_EQ(Eval("EngineChangeMap('maps/Island/')"), "false");
  EXPECT_NE(ConsoleText().find("ChangeMap - can't find map named maps/Island/"), std::string::npos);
  // The content is plain text, not a real pack: for finding and listing the map, the file's
  // presence is enough.
  WriteDisk("packs/maps/Island.qpk", "a map pack");
  std::filesystem::create_directories(m_Dir / "Maps/Forest");
  Corvel::OS::WaitForOutsideChanges();  // the folder was made past the engine
  // Sorted by name alone Forest would come first; Island leads because packs are listed before
  // folders.
  EXPECT_EQ(Eval("table.concat(ListMaps(), ',')"), "Island,Forest");
  // The pack stands for the map; its folder need not exist (a default map loads).
  EXPECT_EQ(Eval("EngineChangeMap('maps/Island/')"), "true");
  EXPECT_EQ(Eval("GetMapPath()"), "Island");
}

// The test thread plays the script thread and a second thread the render loop. ChangeWorld waits
// for that loop, so it has to give up its locks meanwhile, or a render loop that needs one of them
// would never get to serve it.
TEST_F(Requests, TheScriptThreadLetsItsLocksGoWhileTheRenderLoopServes)
{
  // The thread id is a global shared with the other tests, so it is saved here and put back once
  // the render thread has ended.
  uint32_t uSavedLuaThread = Pelgin::g_nLuaThreadId;
  Pelgin::g_nLuaThreadId = Corvel::OS::GetCurrentThreadId();
  std::atomic<bool> bStop{false}, bRunning{false}, bSawLocksFree{false};
  std::thread render([&] {
    Pelgin::SetRenderLoopThread(true);
    bRunning = true;
    while (!bStop) {
      // The loop probes with try_lock, not lock: if the change did hold a lock while waiting, a
      // blocking call here would leave both threads waiting for each other instead of failing the
      // check below.
      if (Pelgin::IsHandOverPending() && Pelgin::g_GameLock.try_lock()) {
        bSawLocksFree = Pelgin::g_GameObjectLock.try_lock();
        if (bSawLocksFree)
          Pelgin::g_GameObjectLock.unlock();
        Pelgin::g_GameLock.unlock();
      }
      // Both locks are free again before the loop serves. The script thread's wait ends only when
      // these calls are made, so they run on each pass, whatever the probe found.
      Pelgin::ApplyWorldHandOver();
      Pelgin::ServeAssetReload();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Pelgin::SetRenderLoopThread(false);
  });
  // The change must not start before the other thread has declared itself the render loop.
  while (!bRunning)
    std::this_thread::yield();
  // ChangeWorld is entered with the game lock held and must return with it held again, since the
  // test unlocks it afterwards.
  Pelgin::g_GameLock.lock();
  bool bChanged = Pelgin::ChangeWorld("t/maps/Small", nullptr);
  Pelgin::g_GameLock.unlock();
  // A hand-over can still be pending when ChangeWorld returns. Stopping the loop earlier would
  // leave it unserved.
  while (Pelgin::IsHandOverPending())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bStop = true;
  render.join();
  Pelgin::g_nLuaThreadId = uSavedLuaThread;
  EXPECT_TRUE(bChanged);
  EXPECT_TRUE(bSawLocksFree) << "the wait for the render loop held a lock";
  bool bFree = false;
  // Asked from another thread, because a try_lock by the thread that may itself still own the lock
  // would prove nothing.
  std::thread([&] {
    bFree = Pelgin::g_GameLock.try_lock() && Pelgin::g_FrameLock.try_lock();
    Pelgin::g_FrameLock.unlock();
    Pelgin::g_GameLock.unlock();
  }).join();
  EXPECT_TRUE(bFree) << "the change left a lock taken";
}

// A change asked for during a change would wait for the render side while
// the running one holds the frame lock: it is refused at once instead.
TEST_F(Requests, AChangeDuringAChangeIsRefused)
{
  // The nested change is asked for at two points of the outer one: while the map's data script
  // runs and while its engine settings are applied.
  const struct
  {
    const char* pSite;
    const char* pMapData;
    const char* pSettings;
  } cases[] = {
      {"mapdata.lua", "nested = EngineChangeMap('t/maps/Other') mapdata = {Width = 33, Height = 33}",
       "function ApplyMapEngineSettings(folder) settings = folder end"},
      {"ApplyMapEngineSettings", "mapdata = {Width = 33, Height = 33}",
       "function ApplyMapEngineSettings(folder) nested = EngineChangeMap('t/maps/Other') end"},
  };
  // The nested target exists, so the refusal cannot come from a map that was not found.
  WriteMap("maps/Other", 17, 17);
  uint32_t uSavedLuaThread = Pelgin::g_nLuaThreadId;
  Pelgin::g_nLuaThreadId = Corvel::OS::GetCurrentThreadId();
  Verdano::Test::HandOverLoop render;
  for (const auto& c : cases) {
    WriteDisk("maps/Small/mapdata.lua", c.pMapData);
    // The value is set anew for each case. "false" further down then shows that this case did make
    // the nested call and was refused; "not asked" would show that the script never got there.
    Run((std::string("nested = 'not asked' ") + c.pSettings).c_str());
    std::promise<void> finished;
    // If the change hangs, this thread never reaches its checks, so another thread has to report
    // it. After 10 seconds it prints the site and ends the process with _Exit, which runs no
    // destructors or exit handlers that could hang in turn.
    std::thread watchdog([done = finished.get_future(), pSite = c.pSite]() mutable {
      if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        fprintf(stderr, "%s: the nested change of world hangs\n", pSite);
        std::_Exit(1);
      }
    });
    Pelgin::g_GameLock.lock();
    bool bChanged = Pelgin::ChangeWorld("t/maps/Small", nullptr);
    Pelgin::g_GameLock.unlock();
    // Wakes the watchdog at once, so a case that passes does not cost the full 10 seconds.
    finished.set_value();
    watchdog.join();
    EXPECT_TRUE(bChanged) << c.pSite;
    EXPECT_EQ(Eval("nested"), "false") << c.pSite;
    // Only the nested request is turned down; the outer change still ends in maps/Small.
    EXPECT_EQ(Eval("GetMapPath()"), "Small") << c.pSite;
    EXPECT_FALSE(Pelgin::IsWorldChanging());
  }
  EXPECT_NE(ConsoleText().find("a change of world runs already"), std::string::npos) << ConsoleText();
  render.Stop();
  Pelgin::g_nLuaThreadId = uSavedLuaThread;
}

// A render loop that never serves again (the game is ending) must not keep
// the script thread waiting once the quit is set.
TEST_F(Requests, WaitsForTheRenderLoopEndWithTheQuit)
{
  std::atomic<bool> bRunning{false};
  std::thread render([&] {
    Pelgin::SetRenderLoopThread(true);
    bRunning = true;
    // This loop declares itself the render loop but never applies a hand-over, so nothing but the
    // quit can end the wait in ChangeWorld.
    while (!Pelgin::g_bQuit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Pelgin::SetRenderLoopThread(false);
  });
  // The delay gives ChangeWorld time to be waiting already when the quit is set.
  std::thread quit([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Pelgin::g_bQuit = true;
  });
  while (!bRunning)
    std::this_thread::yield();
  Pelgin::ChangeWorld("t/maps/Small", nullptr);
  EXPECT_TRUE(Pelgin::g_bQuit) << "the change returned before the quit";
  quit.join();
  render.join();
  // The quit flag is global and would end the waits of later tests. The hand-over nobody served is
  // then applied here, so it is not left pending either.
  Pelgin::g_bQuit = false;
  Pelgin::ApplyWorldHandOver();
}

TEST_F(Requests, ANewMapReplacesTheWorldOnTheScriptThread)
{
  ASSERT_TRUE(Pelgin::ChangeWorld("t/maps/Small", nullptr));
  // These handlers only record their arguments, which lets the check below compare the paths the
  // new map was saved under.
  Run("game = { SaveRealm = function(world, target) saved = world .. ';' .. target end, "
      "         SetRealmFolder = function(folder) realm = folder end }");
  Pelgin::RequestNewMapTerrain("Fresh", Corvel::Point(100, 200, 0), 12, 3);
  EXPECT_EQ(Eval("IsSettingNewTerrain()"), "true");
  // A hand-over still with the render side holds the new map back.
  Pelgin::RequestWorldHandOver(Pelgin::GetRealm()->GetMap(), Pelgin::GetTerrain());
  // With a hand-over pending this call does nothing and keeps the request; the same call after
  // ApplyWorldHandOver carries it out.
  Pelgin::DoPendingNewMap();
  EXPECT_EQ(Eval("IsSettingNewTerrain()"), "true");
  Pelgin::ApplyWorldHandOver();
  Pelgin::DoPendingNewMap();
  EXPECT_EQ(Eval("IsSettingNewTerrain(), saved, realm"), "false|Maps/Fresh;Write/Maps/Fresh/Fresh|Maps/Fresh/Fresh");
  Pelgin::Terrain* pTerrain = Pelgin::GetTerrain();
  ASSERT_NE(pTerrain, nullptr);
  // 49 by 81 height points enclose 48 by 80 tiles of 300 units, which gives the map size of 14400
  // by 24000 checked below.
  EXPECT_EQ(pTerrain->m_nHeightMapWidth, 49);
  EXPECT_EQ(pTerrain->m_nHeightMapHeight, 81);
  // The height asked for as 12 reads back as 1200.
  EXPECT_EQ(pTerrain->GetHeight(Corvel::Point(5000, 9000)), 1200);
  EXPECT_EQ(pTerrain->m_pVisTypeMap[17], 3);
  EXPECT_EQ(Pelgin::GetRealm()->GetMap()->GetSize(), Corvel::Point(14400, 24000, Corvel::InvalidZ));
  EXPECT_TRUE(Pelgin::IsHandOverPending()) << "the renderer takes the new world";
  Pelgin::ApplyWorldHandOver();
}

// Particles placed in a new world start at its clocks, which begin again
// from 0, not at the last clocks of the world before.
TEST_F(Requests, AWorldChangeStartsTheParticleClocksAgain)
{
  ASSERT_TRUE(Pelgin::ChangeWorld("t/maps/Small", nullptr));
  // The same manager is used before and after the change, so its clocks have to be reset; they do
  // not start at 0 by being made anew.
  Vistra::Particles::Manager* pManager = Vistra::Particles::EnsureManager();
  pManager->Simulate(5000, 4000);
  ASSERT_EQ(pManager->GetLastParticleClock(), 5000);
  ASSERT_TRUE(Pelgin::ChangeWorld("t/maps/Small", nullptr));
  EXPECT_EQ(pManager->GetLastParticleClock(), 0);
  EXPECT_EQ(pManager->GetLastGameTime(), 0);
  Pelgin::ApplyWorldHandOver();
}

// The terrain table reaches the new-map request through a service pointer that
// InstallNewMapService sets. The pointer is global, so the test clears it at its end.
TEST_F(Requests, TheTerrainTableStartsANewMapThroughTheBootService)
{
  ASSERT_TRUE(Pelgin::ChangeWorld("t/maps/Small", nullptr));
  Pelgin::RegisterTerrainTable(L);
  lua_settop(L, 0);
  Pelgin::InstallNewMapService();
  Run("game = { SaveRealm = function() end, SetRealmFolder = function(folder) realm = folder end }");
  // The size comes back at once, before the map exists: 513 height points a side enclose 512
  // tiles, and the world made later is 512 * 300 units wide.
  EXPECT_EQ(Eval("terrain.SetNewMapTerrain(point(1500, 1500), 10, 2, 'Fresh')"), "513|513");
  EXPECT_EQ(Eval("IsSettingNewTerrain()"), "true");
  Pelgin::ApplyWorldHandOver(); // the change's own hand-over
  Pelgin::DoPendingNewMap();
  EXPECT_EQ(Eval("IsSettingNewTerrain(), realm"), "false|Maps/Fresh/Fresh");
  ASSERT_NE(Pelgin::GetTerrain(), nullptr);
  EXPECT_EQ(Pelgin::GetTerrain()->m_nHeightMapWidth, 513);
  EXPECT_EQ(Pelgin::GetRealm()->GetMap()->GetSize().x, 512 * 300);
  Pelgin::ApplyWorldHandOver();
  Pelgin::GetTerrainTableServices().pfnNewMap = nullptr;
}

TEST_F(Requests, InvalidateMinimapNotesThePointInTheWorldsMap)
{
  EXPECT_EQ(Eval("select('#', InvalidateMinimap(point(10, 20)))"), "0") << "no world: nothing to note";
  ASSERT_TRUE(Pelgin::ChangeWorld("t/maps/Small", nullptr));
  Pelgin::IMap* pMap = Pelgin::GetRealm()->GetMap();
  Corvel::Box change;
  // The first call takes whatever the change of world had noted, the second shows that nothing is
  // left, so the box read later comes from the script calls alone.
  pMap->TakeMinimapChange(change);
  ASSERT_FALSE(pMap->TakeMinimapChange(change));
  Run("InvalidateMinimap(point(300, 400)) InvalidateMinimap(point(900, 100)) InvalidateMinimap('x')");
  ASSERT_TRUE(pMap->TakeMinimapChange(change));
  // The box joins both points: the minimum is (300, 100), and the maximum lies one past the
  // greatest values, 900 + 1 and 400 + 1. The 'x' argument adds nothing.
  EXPECT_EQ(std::vector<int32_t>({change.min.x, change.min.y, change.max.x, change.max.y}),
            std::vector<int32_t>({300, 100, 901, 401}));
  EXPECT_EQ(ConsoleText(), "") << "argument errors are not reported";
  Pelgin::ApplyWorldHandOver();
}

TEST_F(Requests, SaveAndLoadRequestsWaitForTheScriptThread)
{
  // An empty folder name means AppData/. The call returns the path at once, but the save stays
  // pending until DoPendingSave.
  EXPECT_EQ(Eval("SaveGame('', 'quick.sav'), IsGameSaving()"), "AppData/quick.sav|true");
  WriteDisk("slots/save0004.sav", "x");
  // Without a file name the next free one is taken: save0004.sav is there, so save0005.sav
  // follows.
  EXPECT_EQ(Eval("SaveGame('t/slots/')"), "t/slots/save0005.sav");
  EXPECT_EQ(Eval("select('#', SaveGame('t/none/'))"), "3");
  EXPECT_EQ(Eval("SaveGame('a', 'b', 'c')"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_SaveGame: Invalid number of arguments - 2 expected, got 3"),
            std::string::npos);
  // A game without a world saves, but no game takes such a save.
  Pelgin::DoPendingSave();
  EXPECT_EQ(Eval("IsGameSaving(), LastSaveError()"), "false|0");
  // LoadGame returns no values and only sets the request; whether the load worked is known after
  // DoPendingLoad, through LastSaveError.
  EXPECT_EQ(Eval("select('#', LoadGame('t/slots/save0005.sav')), IsGameLoading()"), "0|true");
  Pelgin::DoPendingLoad();
  EXPECT_EQ(Eval("IsGameLoading(), LastSaveError()"), "false|1");
  EXPECT_NE(std::string(Corvel::GetThreadErrorText()).find("IsValidSavegame"), std::string::npos);
}

// A load ends the running game before it reads the save: a save that no load
// would take (one of no world, one that is missing) is refused first, and the
// running game goes on untouched.
TEST_F(Requests, ASaveNoLoadWouldTakeLeavesTheRunningGame)
{
  Pelgin::DoPendingSave(); // nothing asked yet
  EXPECT_EQ(Eval("SaveGame('', 'empty.sav')"), "AppData/empty.sav");
  Pelgin::DoPendingSave(); // no world: a save no game takes
  ASSERT_EQ(Eval("EngineChangeMap('t/maps/Small')"), "true");
  Pelgin::ApplyWorldHandOver();
  // The pointer is kept because a world torn down and loaded again could carry the same name; only
  // the same object shows that it was never touched.
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  ASSERT_NE(pRealm, nullptr);
  ASSERT_EQ(m_State.GetState(), GameState::kRunning);
  Run("autodone = 0 function MissionAutodone() autodone = autodone + 1 end");
  for (const char* pSave : {"AppData/empty.sav", "AppData/missing.sav"}) {
    EXPECT_EQ(Eval(std::string("select('#', LoadGame('") + pSave + "')), IsGameLoading()"), "0|true") << pSave;
    Pelgin::DoPendingLoad();
    EXPECT_EQ(Eval("IsGameLoading(), LastSaveError() ~= 0, autodone"), "false|true|0") << pSave;
    EXPECT_EQ(Pelgin::GetRealm(), pRealm) << pSave;
    EXPECT_EQ(m_State.GetState(), GameState::kRunning) << pSave;
    EXPECT_EQ(m_State.GetRealmName(), "t/maps/Small/") << pSave;
  }
}

// Mounts a union file system as "u", in which the packs that scripts mount become visible as one
// tree.
class ScriptPacks : public GameAppTest
{
protected:
  void SetUp() override
  {
    GameAppTest::SetUp();
    Pelgin::g_pUnionFS = Corvel::CreateMultiFS();
    m_pRoot->Mount(Pelgin::g_pUnionFS, "u");
  }
  // Undoes SetUp backwards: packs first, then the mount, then the global pointer. The base class
  // comes last because m_pRoot is still needed here.
  void TearDown() override
  {
    Pelgin::ForgetPacksInMemory();
    m_pRoot->Unmount("u");
    Pelgin::g_pUnionFS = nullptr;
    GameAppTest::TearDown();
  }
};

TEST_F(ScriptPacks, PacksInMemoryKeepTheirPositions)
{
  Corvel::Test::WritePackFile(m_Dir / "packs/one.qpk", {{"a.txt", "from one"}});
  Corvel::Test::WritePackFile(m_Dir / "packs/two.qpk", {{"a.txt", "from two"}});
  // A pack written through the script pack slot is zlib-compressed.
  ASSERT_EQ(Pelgin::OpenAndMountPackFile("t/packs/zip.qpk", "zip", true), nullptr);
  ASSERT_EQ(Corvel::FS::WriteFile("zip/z.txt", "zipped"), nullptr);
  // The pack has to be closed before it is mounted again from its file.
  ASSERT_EQ(Pelgin::UnmountPackFile(), nullptr);

  // The second result is the pack's position, counted from 0; scripts use it later to release or
  // unmount that pack.
  EXPECT_EQ(Eval("MountPackInMemory('t/packs/one.qpk', false)"), "true|0");
  EXPECT_EQ(Eval("MountPackInMemory('t/packs/two.qpk', false)"), "true|1");
  EXPECT_EQ(Eval("io.open('u/a.txt'):read('*a')"), "from two") << "the newest pack wins";
  // Releasing gives up neither the mount nor the position: the next pack gets 2, not 0, and a.txt
  // of the first pack can still be read further down.
  Eval("ReleasePackInMemory(0)");
  EXPECT_EQ(Eval("MountPackInMemory('t/packs/zip.qpk', true)"), "true|2");
  EXPECT_EQ(Eval("io.open('u/z.txt'):read('*a')"), "zipped");
  Eval("UnmountPackInMemory(1)");
  // Unmounting the same position twice must not move on to another pack. The first pack then shows
  // through again in place of the second.
  Eval("UnmountPackInMemory(1)");
  EXPECT_EQ(Eval("io.open('u/a.txt'):read('*a')"), "from one") << "released, not unmounted";
  // A pack that cannot be opened gives no values at all, whereas a call without the second
  // argument gives false.
  EXPECT_EQ(Eval("select('#', MountPackInMemory('t/packs/none.qpk', false))"), "0");
  EXPECT_EQ(Eval("MountPackInMemory('t/packs/one.qpk')"), "false");
}

} // namespace
