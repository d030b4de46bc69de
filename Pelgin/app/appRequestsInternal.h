// Shared by the request files: the waits for the render loop and the locks
// a world change or a load holds around them.
#pragma once

#include <functional>
#include <string>

namespace Pelgin::Requests {

// True when a render loop runs on another thread and serves the render side.
bool RenderLoopServes();

// Polls each millisecond until done() holds; serves the render side on this
// thread when no render loop runs on another one. False when the program
// quits first.
bool WaitForRenderSide(const std::function<bool()>& done);

// g_FrameLock, g_GameLock and g_GameObjectLock in their order. The script
// thread, which holds the game lock once for its loop, lets it go for the
// waits; the destructor leaves the caller holding what it held on entry.
class LockSet
{
public:
  LockSet();
  ~LockSet();
  LockSet(const LockSet&) = delete;
  LockSet& operator=(const LockSet&) = delete;

  // Every lock let go before a wait for the render loop.
  void LetGo();
  void Take();

private:
  bool m_bScriptThread;
  bool m_bGameLetGo = false;
  bool m_bTaken = false;
};

// Takes the asset folder of a new world; a different one than in use waits
// for the render side to reload (case ignored in the comparison).
void ReloadAssetsFor(const std::string& newFolder, LockSet& locks);

// A failed world change or load has ended the session: the game goes on
// with a new one.
void RenewGameSession();
void SetWaitCursor(bool bOn);

} // namespace Pelgin::Requests
