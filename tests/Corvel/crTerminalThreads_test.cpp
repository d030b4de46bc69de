// The terminal's queue between the main thread, which queues window input,
// and the script thread, whose handlers may wait for the main thread (a map
// change waits for the render side) while it dispatches.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Corvel/core/crTerminal.h"

namespace {

using namespace Corvel::Terminal;
using Clock = std::chrono::steady_clock;

// Its handler for the first key waits, at most a few seconds, until the
// other thread has queued its event.
struct WaitingTarget : Target
{
  std::atomic<bool> bInHandler{false};
  std::atomic<bool> bQueued{false};
  bool bSawQueued = false;
  std::vector<uint32_t> kinds;

  int OnKeyboard(const KeyboardEvent& ev) override
  {
    kinds.push_back(ev.kind);
    if (kinds.size() != 1)
      return 1;
    bInHandler = true;
    for (auto end = Clock::now() + std::chrono::seconds(3); !bQueued && Clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bSawQueued = bQueued;
    return 1;
  }
};

TEST(TerminalThreads, InputQueuedWhileAHandlerWaitsIsNeitherBlockedNorLost)
{
  DispatchQueuedEvents();
  WaitingTarget target;
  AddTarget(&target);
  QueueKeyboardEvent(KbdKeyDown, 0x0D, '\r', 0);
  std::thread pump([&target] {
    while (!target.bInHandler)
      std::this_thread::yield();
    QueueKeyboardEvent(KbdKeyUp, 0x0D, '\r', 0);
    target.bQueued = true;
  });
  DispatchQueuedEvents();
  pump.join();
  EXPECT_TRUE(target.bSawQueued) << "the queueing thread waited for the handler to return";
  DispatchQueuedEvents();
  EXPECT_EQ(target.kinds, (std::vector<uint32_t>{KbdKeyDown, KbdKeyUp})) << "the key's release reaches the targets";
  RemoveTarget(&target);
}

} // namespace
