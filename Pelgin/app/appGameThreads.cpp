// The render mode, the start and join of the worker threads, and the run of
// the game from its start to its ending.
#include "Pelgin/app/appGame.h"

#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crCrash.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/core/crTerminal.h"
#include "Corvel/core/crText.h"
#include "Corvel/os/osThread.h"
#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appGameState.h"
#include "Pelgin/app/appPacks.h"
#include "Pelgin/game/gameLock.h"
#include "Vistra/particles/parManager.h"

namespace Pelgin {

namespace {

// A mode's number is its index in this table, so the order has to match the kMode constants; the
// null entry ends the search in RequestRenderMode.
const char* const s_RenderModeNames[] = {"st ui", "ui", "scene", "movie", "height", nullptr};

std::atomic<uint32_t> s_uRenderMode{kModeUI};
std::mutex s_RequestLock;  // the pending mode and its flag change together
uint32_t s_uPendingMode = kModeUI;
bool s_bModeRequested = false;

// Records the thread's id and runs the body under the crash handler.
template <void (*Body)()> void GameThreadEntry()
{
  if (Corvel::OS::IsDebuggerAttached())
    Body();
  else
    Corvel::Debug::RunProtected(Body);
}

// The game state's four ending steps; the first failure skips the rest.
void EndGameState(GameState* pState)
{
  // Taken third when RunGame calls this, after the frame and game locks, which keeps the lock
  // order of the other threads.
  std::lock_guard<std::recursive_mutex> objects(g_GameObjectLock);
  if (!pState)
    return;
  Corvel::ErrorCategory (GameState::*const steps[])() = {&GameState::Stop, &GameState::DoneRealm,
                                                         &GameState::ClearRealmName, &GameState::Done};
  for (auto pfnStep : steps) {
    if ((pState->*pfnStep)()) {
      CR_PRINT_ERROR(Corvel::g_chDebug, "%s", "error while ending game");
      return;
    }
  }
}

bool StartGameState(GameState* pState)
{
  // Init and Start return an error that tests true, so a true result means failure; a null state
  // is reported like a failed Init.
  if (!pState || pState->Init()) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "%s", "Can not initialize the game");
    return false;
  }
  if (pState->Start()) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "%s", "Can not start the game");
    return false;
  }
  return true;
}

} // namespace

bool RequestRenderMode(const char* pName)
{
  std::lock_guard<std::mutex> guard(s_RequestLock);
  // Only one request can wait at a time: until TakeRenderModeRequest collects it, any further one
  // is refused, even for the mode already set.
  if (s_bModeRequested || !pName)
    return false;
  for (uint32_t i = 0; s_RenderModeNames[i]; ++i) {
    if (Corvel::CompareNoCase(pName, s_RenderModeNames[i]) != 0)
      continue;
    // Asking for the current mode succeeds but leaves nothing pending.
    if (i == s_uRenderMode)
      return true;
    s_uPendingMode = i;
    s_bModeRequested = true;
    return true;
  }
  return false;
}

bool TakeRenderModeRequest(uint32_t& uMode)
{
  std::lock_guard<std::mutex> guard(s_RequestLock);
  // Without a request uMode keeps the caller's value.
  if (!s_bModeRequested)
    return false;
  s_bModeRequested = false;
  uMode = s_uPendingMode;
  return true;
}

const char* GetRenderModeName()
{
  return s_RenderModeNames[s_uRenderMode.load()];
}

uint32_t GetRenderMode()
{
  return s_uRenderMode;
}

void SetRenderMode(uint32_t uMode)
{
  // A larger value is dropped and the old mode stays, since GetRenderModeName indexes the name
  // table without a check.
  if (uMode <= kModeHeight)
    s_uRenderMode = uMode;
}

void StartGameThreads()
{
  Game* pGame = g_pGame;
  if (!pGame)
    return;
  pGame->m_bThreadsStarted = true;
  // Assigning to a std::thread that is still joinable terminates the program, so JoinGameThreads
  // has to run before a second start.
  pGame->m_LuaThread = std::thread(&GameThreadEntry<&ScriptThreadMain>);
  pGame->m_BuildThread = std::thread(&GameThreadEntry<&FrameBuilderMain>);
  pGame->m_ParticlesThread = std::thread(&GameThreadEntry<&ParticlesMain>);
  StartSoundThread();
}

void JoinGameThreads()
{
  Game* pGame = g_pGame;
  if (!pGame || !pGame->m_bThreadsStarted)
    return;
  g_bQuit = true;
  for (std::thread* pThread : {&pGame->m_LuaThread, &pGame->m_BuildThread, &pGame->m_ParticlesThread})
    if (pThread->joinable())
      pThread->join();
  StopSoundThread();
  pGame->m_bThreadsStarted = false;
  g_bQuit = false;
}

void StopSoundThread()
{
  Game* pGame = g_pGame;
  if (!pGame || !pGame->m_SoundThread.joinable())
    return;
  // The flag is lowered only after the join, so the old thread can't miss it and the next sound
  // thread doesn't start with it raised.
  g_bStopSound = true;
  pGame->m_SoundThread.join();
  g_bStopSound = false;
}

void StartSoundThread()
{
  if (Game* pGame = g_pGame)
    if (!pGame->m_SoundThread.joinable())
      pGame->m_SoundThread = std::thread(&GameThreadEntry<&SoundMain>);
}

void CGameApp::RunGame()
{
  // No worker runs yet, so a failed start has only the session to tear down.
  if (!StartGameState(g_pGameState)) {
    DestroyGameSession();
    return;
  }
  SetRenderMode(kModeUI);
  Vistra::Particles::InitManager();
  StartGameThreads();
  if (Corvel::Terminal::IsActive())
    Corvel::Terminal::ReleaseCursorClip();
  if (Game* pGame = g_pGame)
    pGame->m_uLastFrameTime = Corvel::GetTicks() - 1000;
  RenderLoop();
  NoteShutdownBegun();
  // The join comes before the two locks below; a worker waiting for a lock held here would never
  // return, and the join would hang.
  JoinGameThreads();
  // The frame lock before the game lock, as on every thread: the ending's
  // world closes under both (a controller change takes the frame lock).
  std::lock_guard<std::recursive_mutex> frame(g_FrameLock);
  std::lock_guard<std::recursive_mutex> game(g_GameLock);
  // JoinGameThreads returns early without lowering the flag when no threads were started, so it is
  // cleared here before EndingLoop in either case.
  g_bQuit = false;
  ShowSplashEnding();
  EndingLoop();
  ReleaseFileSystems();
  EndGameState(g_pGameState);
}

} // namespace Pelgin
