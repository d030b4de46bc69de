// Script events and the requests the script thread carries out after
// "OnRender": save, asset reload and load, with the waits they share.
#include "Pelgin/app/appRequests.h"

#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/os/osThread.h"
#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appGameState.h"
#include "Pelgin/app/appRequestsInternal.h"
#include "Pelgin/app/appSaveGame.h"
#include "Pelgin/app/appThreads.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"

namespace Pelgin {

namespace {

// Scripts record a save name, a load name or a reload flag here, and the DoPending functions take
// each record out before acting on it. Work that needs the render side goes through flags or a
// world hand-over: the script thread raises the request, drops its locks through LockSet, polls in
// WaitForRenderSide and takes the locks again. Script events run apart from this, through a queue
// under its own mutex. Saves and loads report through the same last-error value.
std::mutex g_LuaEventLock;
std::vector<std::string> s_Events;

// Script thread only.
std::string s_PendingSave;
std::string s_PendingLoad;
Corvel::ErrorCategory s_pLastSaveError = nullptr;
bool s_bAssetReloadRequested = false;
// Set by DoPendingAssetReload and used up by LoadInLocks, so one later load waits for its world
// hand-over to finish.
bool s_bWaitAfterLoad = false;
std::string s_AssetFolder; // the render assets in use, empty = the root's

// The reload hand-shake with the render side.
std::atomic<bool> s_bReloadRequested{false};
std::atomic<bool> s_bReloadDone{false};

// The pointer may point into the argument's own buffer, so it holds only while that string lives
// unchanged.
const char* FolderText(const std::string& folder)
{
  return folder.empty() ? "<root>" : folder.c_str();
}

} // namespace

namespace Requests {

// done() is tested before g_bQuit, so work already finished counts as success even while quitting.
// RenderLoopServes is asked again each round, which covers a render loop that starts or stops
// during the wait.
bool WaitForRenderSide(const std::function<bool()>& done)
{
  while (!done()) {
    if (g_bQuit)
      return false;
    if (!RenderLoopServes()) {
      ApplyWorldHandOver();
      ServeAssetReload();
      if (done())
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

LockSet::LockSet() : m_bScriptThread(Corvel::OS::GetCurrentThreadId() == g_nLuaThreadId) {}

// Gives back only what this object took. After LetGo without Take, the script thread just gets its
// game lock back.
LockSet::~LockSet()
{
  if (!m_bTaken) {
    if (m_bGameLetGo)
      g_GameLock.lock();
    return;
  }
  g_GameObjectLock.unlock();
  // The script thread keeps the game lock it held for its loop.
  if (!m_bGameLetGo)
    g_GameLock.unlock();
  g_FrameLock.unlock();
}

void LockSet::LetGo()
{
  if (m_bTaken) {
    g_GameObjectLock.unlock();
    g_GameLock.unlock();
    g_FrameLock.unlock();
    m_bTaken = false;
  }
  // The caller's own hold is given up only once. On the script thread the count goes from 1 to 0
  // here, Take brings it back to 1, and a second LetGo drops that one above and must not unlock
  // again.
  if (m_bScriptThread && !m_bGameLetGo) {
    g_GameLock.unlock();
    m_bGameLetGo = true;
  }
}

// Not to be called twice without LetGo between: m_bTaken stands for a single hold of each lock.
void LockSet::Take()
{
  g_FrameLock.lock();
  g_GameLock.lock();
  g_GameObjectLock.lock();
  m_bTaken = true;
}

// The old session is destroyed before its successor is made, so the two never go through here side
// by side.
void RenewGameSession()
{
  DestroyGameSession();
  SetGameSession(g_pApp ? g_pApp->CreateGameSession() : new (std::nothrow) GameSession());
}

void SetWaitCursor(bool bOn)
{
  if (g_pApp)
    g_pApp->SetWaitCursor(bOn);
}

} // namespace Requests

// A null name is queued as an empty string.
void PostLuaEvent(const char* pName)
{
  std::lock_guard<std::mutex> guard(g_LuaEventLock);
  s_Events.emplace_back(pName ? pName : "");
}

void DispatchLuaEvents()
{
  // Swapping the queue out keeps the mutex free during the script calls, so a handler can post
  // events without deadlock. With no Lua state the names taken are dropped.
  std::vector<std::string> events;
  {
    std::lock_guard<std::mutex> guard(g_LuaEventLock);
    events.swap(s_Events);
  }
  lua_State* L = g_pLuaState;
  for (const std::string& name : events)
    if (L)
      LuaCallGlobal(L, "terminal", name.c_str());
}

// There is one slot: a later name replaces an earlier one, and null or an empty name withdraws the
// request.
void SetSaveName(const char* pName)
{
  s_PendingSave = pName ? pName : "";
}

void SetLoadName(const char* pName)
{
  s_PendingLoad = pName ? pName : "";
}

bool IsSavePending()
{
  return !s_PendingSave.empty();
}

bool IsLoadPending()
{
  return !s_PendingLoad.empty();
}

bool IsAssetReloadPending()
{
  return s_bAssetReloadRequested;
}

void RequestAssetReload()
{
  s_bAssetReloadRequested = true;
}

Corvel::ErrorCategory GetLastSaveError()
{
  return s_pLastSaveError;
}

void SetLastSaveError(Corvel::ErrorCategory err)
{
  s_pLastSaveError = err;
}

void DoPendingSave()
{
  if (s_PendingSave.empty())
    return;
  Requests::SetWaitCursor(true);
  std::string name;
  // Emptying the slot first means IsSavePending is already false while the save runs, and a name
  // recorded meanwhile is kept for the next call.
  name.swap(s_PendingSave);
  s_pLastSaveError = g_pGameState ? g_pGameState->Save(name.c_str())
                                  : Corvel::SetError(Err::GameStateError, "%s", "no game state");
  if (s_pLastSaveError) {
    const char* pDetails = Corvel::GetThreadErrorText();
    CR_PRINT_ERROR(Corvel::g_chDebug, "Failed saving game: %s (%s)", s_pLastSaveError, pDetails ? pDetails : "");
    // The image this save went into must not replace a good file on disk.
    MarkSaveImageFailed(s_pLastSaveError, pDetails);
  }
  Requests::SetWaitCursor(false);
}

// Goes back to the root's assets: newFolder stays empty, and there is nothing to do when the
// root's are already in use.
void DoPendingAssetReload()
{
  if (!s_bAssetReloadRequested)
    return;
  s_bAssetReloadRequested = false;
  if (s_AssetFolder.empty())
    return;
  s_bWaitAfterLoad = true;
  std::string newFolder;
  // Done is cleared before the request is raised. The other way round, the render side could
  // answer in between and have its answer wiped, leaving the wait to run until quit.
  s_bReloadDone = false;
  s_bReloadRequested = true;
  CR_PRINT(Corvel::g_chDebug, "Reloading assets from folder %s", FolderText(newFolder));
  {
    // Take is not called here; the destructor at the end of the block restores the script thread's
    // game lock.
    Requests::LockSet locks;
    locks.LetGo();
    Requests::WaitForRenderSide([] { return s_bReloadDone.load(); });
  }
  s_AssetFolder = newFolder;
}

namespace Requests {

void ReloadAssetsFor(const std::string& newFolder, Requests::LockSet& locks)
{
  // The size test keeps a mere prefix from matching: "Snow" against "SnowPeak" fails at 4 against
  // 8.
  if (newFolder.size() == s_AssetFolder.size() &&
      Corvel::FS::EqualNoCase(newFolder.c_str(), s_AssetFolder.c_str(), newFolder.size())) {
    CR_PRINT(Corvel::g_chDebug, "Using assets from folder %s (already loaded)", FolderText(newFolder));
    return;
  }
  s_bReloadDone = false;
  s_bReloadRequested = true;
  CR_PRINT(Corvel::g_chDebug, "Reloading assets from folder %s", FolderText(newFolder));
  locks.LetGo();
  Requests::WaitForRenderSide([] { return s_bReloadDone.load(); });
  locks.Take();
  // Recorded only after the wait, so until then s_AssetFolder still names the previous folder.
  s_AssetFolder = newFolder;
}

} // namespace Requests

void ServeAssetReload()
{
  // No render assets exist yet: the reload is done as soon as it is asked for.
  if (s_bReloadRequested.exchange(false))
    s_bReloadDone = true;
}

namespace {

// Ends the running game before a load; false (the session renewed) when it can't.
bool EndRunningGame(GameState& state)
{
  if (state.GetState() == GameState::kRunning) {
    Corvel::ErrorCategory err = state.Stop();
    if (!err)
      err = state.DoneRealm();
    if (err) {
      CR_PRINT_ERROR(Corvel::g_chDebug, "%s", "Loading of file failed");
      s_pLastSaveError = err;
      Requests::RenewGameSession();
      Requests::SetWaitCursor(false);
      return false;
    }
  }
  state.ClearRealmName();
  return true;
}

void ReportFailedLoad(const std::string& name)
{
  const char* pDetails = Corvel::GetThreadErrorText();
  CR_PRINT_ERROR(Corvel::g_chDebug, "Loading of %s failed: %s (%s)", name.c_str(), s_pLastSaveError,
                 pDetails ? pDetails : "");
}

// Expects the locks taken and the old world already detached from the render side.
void LoadInLocks(const std::string& name, Requests::LockSet& locks)
{
  GameState* pState = g_pGameState;
  if (!pState) {
    s_pLastSaveError = Corvel::SetError(Err::GameStateError, "%s", "no game state");
    return;
  }
  if (!EndRunningGame(*pState))
    return;
  s_pLastSaveError = pState->Load(name.c_str());
  if (s_pLastSaveError) {
    ReportFailedLoad(name);
    if (g_pGameSession)
      g_pGameSession->DoneRealm();
    // After a failed load the render side is told to take no world, so it does not hold on to a
    // half-loaded one.
    RequestWorldHandOver(nullptr, nullptr);
  }
  if (s_bWaitAfterLoad) {
    s_bWaitAfterLoad = false;
    // The render side needs these locks free to carry out the hand-over; they are taken again
    // before returning to the caller.
    locks.LetGo();
    Requests::WaitForRenderSide([] { return !IsHandOverPending(); });
    locks.Take();
  }
}

} // namespace

void DoPendingLoad()
{
  if (s_PendingLoad.empty())
    return;
  s_pLastSaveError = nullptr;
  std::string name;
  name.swap(s_PendingLoad);
  // A save whose header does not read, or is not this game's, is refused
  // while the running game still runs: the load would end it first.
  if (g_pGameState) {
    s_pLastSaveError = g_pGameState->CheckSavegame(name.c_str());
    if (s_pLastSaveError) {
      ReportFailedLoad(name);
      return;
    }
  }
  if (g_pLuaState)
    LuaCallGlobal(g_pLuaState, nullptr, "MissionAutodone");
  Requests::LockSet locks;
  // The render side must let go of the old world before LoadInLocks ends the game that owns it,
  // hence the empty hand-over and the wait before Take.
  locks.LetGo();
  RequestWorldHandOver(nullptr, nullptr);
  Requests::WaitForRenderSide([] { return !IsHandOverPending(); });
  locks.Take();
  LoadInLocks(name, locks);
}

} // namespace Pelgin
