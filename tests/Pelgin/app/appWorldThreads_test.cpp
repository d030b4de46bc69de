// What the render side reads of the game while the script thread replaces
// the session's world, makes a new map in it and advances its clocks, in the
// steps a change of world takes: the clocks and the pause as the render host
// reports them, the current map, its box and road system as the minimap and
// the road system's users find them. The script thread waits at fixed points until the render side
// has read twice more, so the reads always meet the writes. Also run under
// the thread checker (tests/tsan/ThreadTests.cmake).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Pelgin/app/appRenderApi.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/app/appRequests.h"
#include "Pelgin/app/appRequestsInternal.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/place/plRoads.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/landscape/trMinimapState.h"
#include "Vistra/landscape/trMinimapWorld.h"
#include "Vistra/landscape/trRoadSystem.h"
#include "common/testGameWorld.h"

namespace {

// What the render side last read; written by it, read by the script thread
// once it has seen the count of reads grow.
struct RenderReads
{
  std::atomic<uint32_t> uCount{0};
  std::atomic<bool> bMap{false};
  std::atomic<bool> bRoads{false};
  std::atomic<bool> bPaused{false};
  std::atomic<int32_t> nGameTime{0};
  std::atomic<int32_t> nMapWidth{0};
};

RenderReads* s_pReads = nullptr;

// Until the render side has read twice more. Only the script thread's
// acquire of the count orders anything: nothing orders its writes before
// the render side's reads.
void WaitForRenderReads()
{
  uint32_t uTarget = s_pReads->uCount.load(std::memory_order_acquire) + 2;
  while (s_pReads->uCount.load(std::memory_order_acquire) < uTarget)
    std::this_thread::yield();
}

class WorldThreads : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    WriteMap("maps/Small", 33, 33);
    // Each realm gets the landscape's road system, as with a running engine.
    Pelgin::GetRealmLinks().pfnCreateRoadSystem = []() -> Pelgin::IRoadSystem* { return new Vistra::RoadSystem(); };
    Pelgin::EnsureRenderEngine();
    m_pEngine = dynamic_cast<Vistra::Engine*>(Pelgin::g_pRenderEngine.load());
    ASSERT_NE(m_pEngine, nullptr);
    Pelgin::RegisterClockSetterFunctions(L);
    Run("real = 0 "
        "function RealTime() return real end "
        "function AdvanceRealTime(t) real = t __setRealTime(t) end "
        "function AdvanceGameTime(t) __setGameTime(t) end");
    Pelgin::SetGameSession(m_pSession = new Pelgin::GameSession());
    s_pReads = &m_Reads;
    m_Render = std::thread([this] { RenderLoop(); });
  }

  void TearDown() override
  {
    m_bStop = true;
    if (m_Render.joinable())
      m_Render.join();
    s_pReads = nullptr;
    Pelgin::ReleaseRenderEngine();
    GameWorldTest::TearDown();
  }

  // The render loop's stand-in: it reads what a frame reads, without the game lock.
  void RenderLoop()
  {
    Vistra::Minimap::RealmWorld world;
    while (!m_bStop.load()) {
      m_Reads.bMap.store(world.HasMap(), std::memory_order_relaxed);
      m_Reads.bRoads.store(Vistra::GetCurrentRoadSystem() != nullptr, std::memory_order_relaxed);
      m_Reads.bPaused.store(m_pEngine->IsGamePaused(), std::memory_order_relaxed);
      m_Reads.nGameTime.store(Pelgin::GetCurrentGameTime(), std::memory_order_relaxed);
      Corvel::Box map;
      if (Vistra::Minimap::ReadMapBox(world, map))
        m_Reads.nMapWidth.store(map.max.x, std::memory_order_relaxed);
      m_Reads.uCount.fetch_add(1, std::memory_order_release);
      std::this_thread::yield();
    }
  }

  // The steps of a change of world on the script thread: the old world
  // goes, then the new one is attached and starts paused.
  void ChangeWorld(bool (*pfnBetween)())
  {
    std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
    m_pSession->DoneRealm();
    EXPECT_FALSE(pfnBetween()) << "the render side found the old world";
    Pelgin::Realm* pRealm = Pelgin::Realm::Create("t/maps/Small", nullptr);
    ASSERT_NE(pRealm, nullptr);
    m_pSession->SetRealm(pRealm);
    m_pSession->SetRealBase(s_uNow);
    m_pSession->SetGamePaused(true);
  }

  // The session's clocks one step of nMs further.
  void Advance(uint32_t nMs)
  {
    std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
    s_uNow += nMs;
    m_pSession->AdvanceTo(s_uNow);
  }

  static bool NothingBetween() { return false; }
  // After two more reads: whether the render side found a map or a road system.
  static bool RenderFoundWorld()
  {
    WaitForRenderReads();
    return s_pReads->bMap.load() || s_pReads->bRoads.load();
  }

  static inline uint32_t s_uNow = 0;
  Pelgin::GameSession* m_pSession = nullptr;
  Vistra::Engine* m_pEngine = nullptr;
  RenderReads m_Reads;
  std::atomic<bool> m_bStop{false};
  std::thread m_Render;
};

TEST_F(WorldThreads, TheRenderSideSeesTheClocksTheScriptsAdvance)
{
  for (int nRound = 0; nRound < 3; ++nRound) {
    ChangeWorld(&NothingBetween);
    WaitForRenderReads();
    EXPECT_TRUE(m_Reads.bPaused.load()) << "a new world starts paused";
    m_pSession->SetGamePaused(false);
    for (int nTick = 0; nTick < 3; ++nTick) {
      Advance(100);
      WaitForRenderReads();
      EXPECT_EQ(m_Reads.nGameTime.load(), int32_t(m_pSession->GetClock().nGameTime)) << nRound << "/" << nTick;
      EXPECT_FALSE(m_Reads.bPaused.load());
    }
    EXPECT_EQ(int32_t(m_pSession->GetClock().nGameTime), 300);
  }
}

// The map and the road system go with the old realm: the render side finds
// neither until the new one is attached, then both of it. A road system is
// uninstalled before it is deleted.
TEST_F(WorldThreads, TheRenderSideFindsTheCurrentRealmsMapAndRoadsOnly)
{
  for (int nRound = 0; nRound < 3; ++nRound) {
    ChangeWorld(&RenderFoundWorld);
    WaitForRenderReads();
    EXPECT_TRUE(m_Reads.bMap.load()) << nRound;
    EXPECT_TRUE(m_Reads.bRoads.load()) << nRound;
    EXPECT_EQ(Pelgin::GetRoadSystem(), m_pSession->GetRealm()->GetRoads());
  }
}

// A new map resizes the realm's terrain in place on the script thread while
// the minimap reads the map box: each read finds the old box or the new one.
TEST_F(WorldThreads, TheMinimapReadsTheMapBoxWhileANewMapResizesTheTerrain)
{
  Run("game = { SaveRealm = function() end, SetRealmFolder = function() end }");
  ChangeWorld(&NothingBetween);
  Pelgin::ApplyWorldHandOver(); // one an earlier test left waits for the render side
  for (int nRound = 0; nRound < 6; ++nRound) {
    // 100 m: 33 cells, 48 rounded up to sixteens, 14,400 units; 200 m: 24,000.
    const int32_t nMetres = nRound % 2 == 0 ? 100 : 200;
    Pelgin::RequestNewMapTerrain("Fresh", Corvel::Point(nMetres, 100, 0), 1, 1);
    // As the script thread does it, its game lock let go while it waits for the render side.
    Pelgin::DoPendingNewMap();
    ASSERT_FALSE(Pelgin::IsNewMapPending());
    Pelgin::ApplyWorldHandOver();
    WaitForRenderReads();
    EXPECT_EQ(m_Reads.nMapWidth.load(), nMetres == 100 ? 14400 : 24000) << nRound;
  }
}

// A failed load or change of world ends the session and starts a new one
// while the render side goes on reading the clocks through the host: each
// read finds the old session whole, the new one or none, never a freed one.
TEST_F(WorldThreads, TheRenderSideReadsTheClocksWhileAFailedLoadRenewsTheSession)
{
  for (int nRound = 0; nRound < 20; ++nRound) {
    {
      Pelgin::Requests::LockSet locks;
      locks.Take();
      Pelgin::Requests::RenewGameSession();
      m_pSession = Pelgin::g_pGameSession;
      ASSERT_NE(m_pSession, nullptr);
      m_pSession->SetGamePaused(nRound % 2 == 0);
    }
    WaitForRenderReads();
    EXPECT_EQ(m_Reads.bPaused.load(), nRound % 2 == 0) << nRound;
    EXPECT_EQ(m_Reads.nGameTime.load(), 0) << "a new session starts at game time 0";
  }
}

} // namespace
