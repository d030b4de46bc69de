// The render loop's part in a change of world, for the shell's tests: a
// thread that serves the world hand-overs and asset reloads the change waits
// for, until the loop is stopped or goes out of scope.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "Pelgin/app/appRequests.h"
#include "Pelgin/game/gameRenderThread.h"

namespace Verdano::Test {

class HandOverLoop
{
public:
  HandOverLoop()
    : m_Thread([this] {
        Pelgin::SetRenderLoopThread(true);
        while (!m_bStop.load()) {
          Pelgin::ApplyWorldHandOver();
          Pelgin::ServeAssetReload();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Pelgin::SetRenderLoopThread(false);
      })
  {
  }
  ~HandOverLoop() { Stop(); }
  HandOverLoop(const HandOverLoop&) = delete;
  HandOverLoop& operator=(const HandOverLoop&) = delete;

  void Stop()
  {
    m_bStop.store(true);
    if (m_Thread.joinable())
      m_Thread.join();
  }

private:
  std::atomic<bool> m_bStop{false}; // before the thread that reads it
  std::thread m_Thread;
};

} // namespace Verdano::Test
