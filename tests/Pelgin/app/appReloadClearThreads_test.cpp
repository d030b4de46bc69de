// The scripts' reloads on the script thread while the render loop runs on
// its own and its tick blocks on a lock the script holds: the reload goes on
// without waiting for that tick, the frames are cleared on the render thread
// only, and a later tick applies the reload's releases. Also run under the
// thread checker (tests/tsan/ThreadTests.cmake).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "Corvel/os/osThread.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/app/appThreads.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/game/gameRenderThread.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enRoadLua.h"
#include "Vistra/landscape/trRoadSystem.h"
#include "Vistra/texture/txReloadLua.h"
#include "tests/Pelgin/luaBase/luaTestState.h"

namespace {

// A lock a render tick's frame start takes, as the scene passes take the
// road lock to make a road's render object and the world hand-over the
// frame lock; it says when it blocks on another thread's hold.
struct LockingFrameStart final : Vistra::IFramePasses
{
  std::recursive_mutex* pLock = nullptr;
  std::atomic<bool> bBlocked{false};
  void FrameStart(Vistra::FrameRecord*) override
  {
    if (!pLock->try_lock()) {
      bBlocked.store(true);
      pLock->lock();
    }
    pLock->unlock();
  }
};

// Counts the clears' flushes made off the render thread.
struct FlushThreads final : Vistra::ISceneRenderer
{
  std::atomic<uint64_t> uRender{0};
  std::atomic<int32_t> nElsewhere{0};
  void FlushRenderObjects() override
  {
    if (Corvel::OS::GetCurrentThreadId() != uRender.load())
      nElsewhere.fetch_add(1);
  }
};

// The locks the script thread holds when it reloads (the game lock of its
// loop among them), taken in the game's lock order before and let go after.
struct Holds
{
  const char* pName;
  std::recursive_mutex* pRenderBlocksOn;
  std::function<void()> take, letGo;
};

class ReloadClearThreads : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    setenv("VERDANO_TEST", "1", 0); // no device: the engine only runs its frames
    Vistra::RegisterReloadFunctions(L);
    Vistra::RegisterRoadFunctions(L);
    Vistra::SetRoadScriptSystem(&m_Roads);
    m_uSavedLuaThread = Pelgin::g_nLuaThreadId;
  }
  void TearDown() override
  {
    Pelgin::g_nLuaThreadId = m_uSavedLuaThread;
    Vistra::SetRoadScriptSystem(nullptr);
    LuaStateTest::TearDown();
  }

  // Reloads a model file on a script thread holding the case's locks once
  // the render loop, through the shell's own engine and host, blocks on one
  // of them. False when the reload did not finish: the wait deadlocked.
  bool ReloadWhileTheRenderTickBlocks(const Holds& holds)
  {
    // The engine goes first: its end still reaches the scene renderer and the passes.
    FlushThreads scene;
    LockingFrameStart passes;
    std::unique_ptr<Vistra::IRenderEngine> pOwner = Pelgin::CreateRenderEngine(false);
    auto& engine = dynamic_cast<Vistra::Engine&>(*pOwner);
    passes.pLock = holds.pRenderBlocksOn;
    engine.SetServices({&scene, nullptr, nullptr, nullptr});
    engine.SetPasses(&passes);
    std::atomic<bool> bStop{false};
    std::atomic<uint32_t> uTicksAtReload{0};
    std::thread render([&] {
      Pelgin::SetRenderLoopThread(true);
      scene.uRender.store(Corvel::OS::GetCurrentThreadId());
      engine.SetRenderThread(Corvel::OS::GetCurrentThreadId());
      while (!bStop.load()) {
        engine.RenderSceneFrame();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      Pelgin::SetRenderLoopThread(false);
    });
    std::promise<void> reloaded;
    std::thread script([&] {
      Pelgin::g_nLuaThreadId = Corvel::OS::GetCurrentThreadId();
      holds.take();
      while (!passes.bBlocked.load())
        std::this_thread::yield();
      Run("ReloadGrannyFile('units/cart.gr2')");
      uTicksAtReload.store(engine.GetFrameCounter());
      reloaded.set_value();
      holds.letGo();
    });
    const bool bFinished = reloaded.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // A deadlocked wait ends with the render loop's end (quitting).
    if (!bFinished)
      Pelgin::g_bQuit = true;
    script.join();
    Pelgin::g_bQuit = false;
    // The tick after the one under way when the reload returned applies its release.
    while (bFinished && engine.GetFrameCounter() < uTicksAtReload.load() + 2)
      std::this_thread::yield();
    bStop.store(true);
    render.join();
    EXPECT_EQ(scene.nElsewhere.load(), 0) << "frames cleared off the render thread";
    if (bFinished) {
      EXPECT_TRUE(engine.TakeModelReloads().empty()) << "the reload's release was never applied";
    }
    return bFinished;
  }

  Vistra::RoadSystem m_Roads;
  uint32_t m_uSavedLuaThread = 0;
};

// The script loop's own game lock, that lock taken again on the way to the
// script (its error reporter, the console), a script's road hold across
// calls, and the locks of a change of world whose map settings run scripts:
// the render tick blocks on each while the script reloads.
TEST_F(ReloadClearThreads, AReloadFinishesAndItsReleasesGoWhateverTheScriptThreadHolds)
{
  using Pelgin::g_FrameLock, Pelgin::g_GameLock, Pelgin::g_GameObjectLock;
  const Holds cases[] = {
      {"the script loop's game lock", &g_GameLock, [] { g_GameLock.lock(); }, [] { g_GameLock.unlock(); }},
      {"game lock twice", &g_GameLock,
       [] {
         g_GameLock.lock();
         g_GameLock.lock();
       },
       [] {
         g_GameLock.unlock();
         g_GameLock.unlock();
       }},
      {"road hold", &Vistra::GetRoadLock(),
       [this] {
         g_GameLock.lock();
         Run("LockRoadSystem(true)");
       },
       [this] {
         Run("LockRoadSystem(false)");
         g_GameLock.unlock();
       }},
      {"change of world's locks", &g_FrameLock,
       [] {
         g_FrameLock.lock();
         g_GameLock.lock();
         g_GameObjectLock.lock();
       },
       [] {
         g_GameObjectLock.unlock();
         g_GameLock.unlock();
         g_FrameLock.unlock();
       }},
  };
  for (const Holds& holds : cases) {
    SCOPED_TRACE(holds.pName);
    EXPECT_TRUE(ReloadWhileTheRenderTickBlocks(holds)) << "the reload's wait deadlocked";
  }
}

} // namespace
