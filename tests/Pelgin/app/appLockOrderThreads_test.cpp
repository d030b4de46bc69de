// The game's locks in their one order (g_FrameLock, g_GameLock, then the
// game-object and views locks) on the paths that close a world and reset its
// cameras: a change of world on the script thread while the render loop
// serves, and the main thread's ending after it. Also run under the thread
// checker (tests/tsan/ThreadTests.cmake), which reports any two of these
// locks taken in opposite orders even where no deadlock happens.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Corvel/os/osThread.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appThreads.h"
#include "Pelgin/game/gameLock.h"
#include "Vistra/frame/frViewsLayout.h"
#include "common/testGameWorld.h"
#include "tests/Pelgin/app/appHandOverLoop.h"

namespace {

class LockOrderThreads : public GameAppTest
{
protected:
  void SetUp() override
  {
    GameAppTest::SetUp();
    WriteMap("maps/Small", 33, 33);
    Pelgin::CreateGameViews();
    m_uSavedLuaThread = Pelgin::g_nLuaThreadId;
  }
  void TearDown() override
  {
    Pelgin::g_nLuaThreadId = m_uSavedLuaThread;
    Pelgin::DestroyGameViews();
    GameAppTest::TearDown();
  }

  // Runs the calls as the script thread does: with the game lock of its loop
  // held and a render loop on another thread serving the hand-overs.
  template <typename Fn> void OnScriptThread(Fn fn)
  {
    Verdano::Test::HandOverLoop render;
    std::thread script([&] {
      Pelgin::g_nLuaThreadId = Corvel::OS::GetCurrentThreadId();
      std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
      fn();
    });
    script.join();
    while (Pelgin::IsHandOverPending())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    render.Stop();
    Pelgin::g_nLuaThreadId = m_uSavedLuaThread;
  }

  uint32_t m_uSavedLuaThread = 0;
};

// The second change closes the running world under the change's locks; its
// camera reset must not let the game lock go and take it again under the
// game-object lock.
TEST_F(LockOrderThreads, AChangeOfWorldResetsTheCamerasUnderItsLocks)
{
  Pelgin::ViewsLayout* pViews = Pelgin::g_pViewsLayout;
  ASSERT_NE(pViews, nullptr);
  bool bFirst = false, bSecond = false;
  OnScriptThread([&] {
    bFirst = Pelgin::ChangeWorld("t/maps/Small", nullptr);
    pViews->SetControllerByKind(0, Vistra::kFlyingCamKind);
    bSecond = Pelgin::ChangeWorld("t/maps/Small", nullptr);
  });
  EXPECT_TRUE(bFirst);
  EXPECT_TRUE(bSecond);
  EXPECT_EQ(pViews->GetController(0), nullptr) << "the closed world's controller stays active";
  EXPECT_EQ(m_State.GetState(), Pelgin::GameState::kRunning);
}

// The ending closes the world on the main thread once the other threads are
// gone; it must take the frame lock before the game lock, as the script
// thread's change of world did.
TEST_F(LockOrderThreads, TheEndingClosesTheWorldInTheScriptThreadsLockOrder)
{
  bool bChanged = false;
  OnScriptThread([&] { bChanged = Pelgin::ChangeWorld("t/maps/Small", nullptr); });
  ASSERT_TRUE(bChanged);
  Pelgin::ViewsLayout* pViews = Pelgin::g_pViewsLayout;
  pViews->SetControllerByKind(0, Vistra::kFlyingCamKind);
  // The scripts' ending quits at once; the render loop has ended already.
  Run("function ShowSplashEnding() quit() end");
  Pelgin::g_bQuit = true;
  m_App.RunGame();
  Pelgin::g_bQuit = false;
  Pelgin::g_bQuitRequested = false;
  EXPECT_EQ(pViews->GetController(0), nullptr);
  EXPECT_NE(m_State.GetState(), Pelgin::GameState::kRunning);
}

} // namespace
