// The game's run: render-mode requests, a game that can't start, and the
// scripts' system information.
#include "Pelgin/app/appGame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "Corvel/core/crSystemInfo.h"
#include "Corvel/snd/sndFacade.h"
#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appEngineExports.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appGameState.h"
#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaSound/luaSoundLinks.h"
#include "common/testAppSandbox.h"
#include "common/testSoundLib.h"

namespace {

// Exercises the parts of a game's run that work without a window: handing over render modes, a
// failed start, wiring and stopping sound, and the system information scripts ask for. A mode
// request waits until it is taken, and while it waits other requests are refused; asking for the
// current mode succeeds but leaves nothing to take. Names match in any letter case. The tests hang
// local Game objects on global pointers, so each must clear those pointers before it returns.
TEST(RenderMode, RequestsAndTheirHandOver)
{
  uint32_t uMode = 99;
  Pelgin::SetRenderMode(Pelgin::kModeUI);
  EXPECT_TRUE(Pelgin::RequestRenderMode("UI"));
  EXPECT_FALSE(Pelgin::TakeRenderModeRequest(uMode));
  EXPECT_FALSE(Pelgin::RequestRenderMode("no such mode"));
  EXPECT_TRUE(Pelgin::RequestRenderMode("Scene"));
  EXPECT_FALSE(Pelgin::RequestRenderMode("movie"));
  EXPECT_FALSE(Pelgin::RequestRenderMode("ui"));
  ASSERT_TRUE(Pelgin::TakeRenderModeRequest(uMode));
  EXPECT_EQ(uMode, uint32_t(Pelgin::kModeScene));
  Pelgin::SetRenderMode(uMode);
  EXPECT_STREQ(Pelgin::GetRenderModeName(), "scene");
  // The mode is global, so later tests rely on it being put back.
  Pelgin::SetRenderMode(Pelgin::kModeUI);
}

struct FailingStart : Pelgin::GameState
{
  // A non-null category means the start failed.
  Corvel::ErrorCategory Start() override { return "cannot"; }
};

TEST(RunGame, AGameThatCannotStartStartsNoThread)
{
  FailingStart state;
  Pelgin::Game game;
  Pelgin::g_pGameState = &state;
  Pelgin::g_pGame = &game;
  Pelgin::SetGameSession(new Pelgin::GameSession());
  Pelgin::CGameApp app;
  // RunGame itself has to destroy the session on this path; the test never does.
  app.RunGame();
  EXPECT_EQ(Pelgin::g_pGameSession, nullptr);
  EXPECT_FALSE(game.m_bThreadsStarted);
  EXPECT_FALSE(game.m_LuaThread.joinable());
  EXPECT_EQ(Pelgin::GameSession::GetCount(), 0);
  Pelgin::g_pGame = nullptr;
  Pelgin::g_pGameState = nullptr;
}

// The game's set-up gives the sound scripts the "Sound" thread and the
// cameras; the tear-down takes them back with the sound system.
TEST(GameSetUp, WiresTheSoundLinksAndTearsThemDown)
{
  Pelgin::Game game;
  Pelgin::g_pGame = &game;
  Pelgin::InitGame();
  // The reference is read again after DoneGame, which must clear these same links.
  const Pelgin::SoundLinks& links = Pelgin::GetSoundLinks();
  EXPECT_EQ(links.pfnStopSoundThread, &Pelgin::StopSoundThread);
  EXPECT_EQ(links.pfnStartSoundThread, &Pelgin::StartSoundThread);
  ASSERT_NE(links.pfnNearestViewDistance, nullptr);
  EXPECT_EQ(links.pfnNearestViewDistance({0, 0, 0}), 10000) << "the fixed camera 100 m south of the origin";
  // Gives DoneGame a sound system to take down; without it the null check below would prove
  // nothing.
  Corvel::InitSoundSystem(new Corvel::Test::RecordingSoundLib, nullptr, false);
  Pelgin::DoneGame();
  EXPECT_EQ(Corvel::g_pSoundSystem.load(), nullptr);
  EXPECT_EQ(links.pfnNearestViewDistance, nullptr);
  EXPECT_EQ(links.pfnStopSoundThread, nullptr);
  Pelgin::g_pGame = nullptr;
}

// The "Sound" thread steps the system until it is stopped alone (a sound
// restart) and then ends every fade; a new one steps again.
TEST(SoundThread, StepsTheSystemAndEndsItsFadesWhenStopped)
{
  Pelgin::Game game;
  Pelgin::g_pGame = &game;
  auto* pLib = new Corvel::Test::RecordingSoundLib;
  Corvel::InitSoundSystem(pLib, nullptr, false);
  // The sound thread changes the counter, so it is read under the sound lock.
  auto updates = [pLib] {
    std::lock_guard<std::recursive_mutex> lock(Corvel::GetSoundLock());
    return pLib->nUpdates;
  };
  // Polls up to 500 times, 2 ms apart, so a thread that never steps fails the test after about a
  // second instead of hanging it.
  auto waitForStep = [&updates](int nAfter) {
    for (int i = 0; i < 500 && updates() <= nAfter; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return updates() > nAfter;
  };
  {
    std::lock_guard<std::recursive_mutex> lock(Corvel::GetSoundLock());
    pLib->channels[3].bPlaying = true;
  }
  Corvel::FadeChannelVolume(3, 0, 600000, true);
  // Taken before the thread starts, so that even its very first step counts.
  int nBefore = updates();
  Pelgin::StartSoundThread();
  EXPECT_TRUE(waitForStep(nBefore));
  Pelgin::StopSoundThread();
  EXPECT_FALSE(game.m_SoundThread.joinable());
  // The flag must be down again, or the next thread would stop at once.
  EXPECT_FALSE(Pelgin::g_bStopSound);
  EXPECT_FALSE(Corvel::IsChannelPlaying(3)) << "the fade ended with the thread";
  // The channel's volume is back at 100, not left at the fade's target of 0.
  EXPECT_EQ(Corvel::GetChannelVolume(3), 100);
  Pelgin::StartSoundThread();
  EXPECT_TRUE(waitForStep(updates()));
  Pelgin::StopSoundThread();
  // The thread has to be stopped before the system it steps goes away.
  Corvel::DoneSoundSystem();
  Pelgin::g_pGame = nullptr;
}

class SystemInfo : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Pelgin::RegisterEngineExports(L);
    lua_settop(L, 0);
  }
  // Booleans, tables and nil have no text in Lua's C API, so tests wrap such results in tostring.
  // The text is copied before the stack is cleared, since Lua may free it afterwards.
  std::string Eval(const char* pExpression)
  {
    std::string chunk = std::string("return ") + pExpression;
    EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
    std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not text)";
    lua_settop(L, 0);
    return text;
  }
};

TEST_F(SystemInfo, VersionAppNameDateAndSystem)
{
  Corvel::Test::AppSandbox box("sysinfo");
  Corvel::SetAppKeyName("Verdano");
  EXPECT_EQ(Eval("table.concat({Version()}, ' ')"), "1.05.339 105 148317");
  EXPECT_EQ(Eval("GetAppName()"), "Verdano");
  std::string date = Eval("GetDate()");
  // C's asctime text is 25 characters with its closing newline; 24 means the newline was cut.
  EXPECT_EQ(date.size(), 24u) << date;
  EXPECT_NE(date.back(), '\n');
  EXPECT_EQ(Eval("GetOSName():sub(1, 6)"), "Linux ");
  EXPECT_EQ(Eval("tostring(GetMemoryInfo().total > 0 and GetCPUInfo().count > 0)"), "true");
  EXPECT_EQ(Eval("tostring(IsQuitInProcess())"), "false");
}

} // namespace
