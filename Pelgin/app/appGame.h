// The running game: the game object with its worker threads, the main
// thread's render loop, the render mode (it decides how finished frames pass
// from the frame builder to the render loop), the script thread's tick, and the game's
// set-up and tear-down around the splash screen.
//
// Threads: "Lua" runs every script and holds g_GameLock for its whole loop
// except while it sleeps; "Build frames", "Particles" and "Sound" serve the
// renderer, the particles and the sound; the main thread renders. Lock order:
// g_FrameLock, g_GameLock, then the views or game-object lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "Corvel/core/crEvent.h"

namespace Corvel {
class FixedSizeAllocator;
}

namespace Pelgin {

class GameKeyboard;
class CLuaTerminalTarget;

class Game
{
public:
  Game();
  virtual ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // Terminal targets of the game set-up (the terminal's first two).
  std::unique_ptr<CLuaTerminalTarget> m_pLuaTerminal;
  std::unique_ptr<GameKeyboard> m_pKeyboard;
  // The five object pools and their memory, in creation order.
  std::vector<Corvel::FixedSizeAllocator*> m_Pools;
  std::vector<void*> m_PoolBlocks;
  std::atomic<bool> m_bThreadsStarted{false};
  std::thread m_LuaThread, m_BuildThread, m_ParticlesThread, m_SoundThread;
  std::atomic<uint32_t> m_uLastFrameTime{0}; // ms since start of the last frame step
};

// The game object, made by the application's run body after boot.
extern std::atomic<Game*> g_pGame;
// Set when the program is to end; every loop of the game polls it.
extern std::atomic<bool> g_bQuit;
// Set once by the scripts' quit(); never cleared.
extern std::atomic<bool> g_bQuitRequested;
// The process's exit status: 0 unless the scripts' quit(status) gave another,
// so that a run a script judged failed ends with a non-zero status.
extern std::atomic<int32_t> g_nQuitStatus;
// Set once by a quit signal of the system (SIGTERM, SIGINT, SIGHUP); never cleared.
extern std::atomic<bool> g_bQuitSignalled;
// Ends the sound thread alone.
extern std::atomic<bool> g_bStopSound;

// The main thread has begun the shutdown: a later quit signal may end the
// process at once. Logs the first call after a quit signal; later calls do nothing.
void NoteShutdownBegun();
// Points of a run a test can stop at ("log open", "boot", "first frame",
// "shutdown"); the hook runs on the main thread. Null: none.
using RunMomentHook = void (*)(const char* pMoment);
void SetRunMomentHook(RunMomentHook pfnHook);
void NoteRunMoment(const char* pMoment);
// Set by the frame builder after each built frame.
extern Corvel::Event g_hFrameBuilt;

enum RenderMode : uint32_t { kModeStUI = 0, kModeUI = 1, kModeScene = 2, kModeMovie = 3, kModeHeight = 4 };

// A request for a mode by name (case ignored): false while one is pending or
// for an unknown name; true without a request for the current mode.
bool RequestRenderMode(const char* pName);
const char* GetRenderModeName();
uint32_t GetRenderMode();
void SetRenderMode(uint32_t uMode);
// Takes a pending request over; false when none was pending.
bool TakeRenderModeRequest(uint32_t& uMode);

// The game's set-up before the splash screen.
void InitGame();
// The game's services once the boot packs and the start-up script are there.
void InitGameServices();
// The game's tear-down after the run.
void DoneGame();
// The game's views with one placed camera, handed to the render engine;
// and their release.
void CreateGameViews();
void DestroyGameViews();
// One frame of the UI alone, and one of the scene.
void RenderUIFrame();
void RenderSceneFrame();

void StartGameThreads();
void JoinGameThreads();
void StopSoundThread();
void StartSoundThread();

// One iteration of the script thread, run with g_GameLock held. Returns the
// milliseconds to sleep with the lock released before the next one (0: none).
class CScriptTicker
{
public:
  uint32_t Tick();
  // After an idle sleep the session's real base moves to now.
  bool ShouldResetBaseAfterSleep() const { return m_bResetBase; }

private:
  void FrameWork();

  uint32_t m_uLastFrame = 0;
  bool m_bResetBase = false;
};

// The frame builder's work on the world. In scene mode, once one of the
// distance modifiers (billboard, object, auto-fade scale) has changed, its
// change flag is cleared, one a frame, and every object of the map gets its
// fade distances anew under g_GameLock; true when that ran.
bool UpdateDistanceModifiers();
// After a built frame: the current map's released chunks go back to the
// chunk allocator (under g_FrameLock, which a change of world holds).
void FreeReleasedMapChunks();

// The whole run of each worker thread.
void ScriptThreadMain();
void FrameBuilderMain();
void ParticlesMain();
void SoundMain();
// The render loop of the main thread; returns when g_bQuit is set.
void RenderLoop();
// The ending loop after the threads were joined, until the next quit().
void EndingLoop();

} // namespace Pelgin
