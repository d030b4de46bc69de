// What the renderer needs of the shell, which implements this interface and
// hands it down at start-up: the renderer never includes the shell's headers.
// Calls come from the render thread unless noted.
#pragma once

#include <cstdint>

namespace Vistra {

class IRenderHost
{
public:
  virtual ~IRenderHost() = default;
  // Queues a script event by name; the script thread fires it later. Any thread.
  virtual void PostScriptEvent(const char* pName) = 0;
  // The game time in ms.
  virtual int32_t GetGameTime() const = 0;
  // True while the game clock stands still. Any thread.
  virtual bool IsGamePaused() const { return false; }
  // The main window's OS-layer handle (null headless) and whether it is full screen.
  virtual void* GetWindow() const = 0;
  virtual bool IsFullscreen() const = 0;
  // True while the main window is minimised.
  virtual bool IsMinimized() const { return false; }
  // The game loop's state number.
  virtual int32_t GetGameLoopState() const = 0;
  // The global game lock (recursive), for renderer work that runs scripts.
  virtual void EnterGameLock() {}
  virtual void LeaveGameLock() {}
  // Enters the game lock only when it is free; true when entered.
  virtual bool TryEnterGameLock() { return true; }
  // The game clock's real time in ms (the session's, 0 without one). Any thread.
  virtual uint32_t GetRealTime() const { return 0; }
};

} // namespace Vistra
