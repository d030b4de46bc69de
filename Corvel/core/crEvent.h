// A manual-reset event for handing work between threads. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Corvel {

class Event
{
public:
  // Makes the event usable, not signalled.
  void Create();
  // Signals the event: it stays signalled, releasing every waiter, until Reset.
  void Set();
  void Reset();
  // True when the event was signalled within the time.
  bool Wait(uint32_t uMilliseconds);
  void Close();

private:
  std::mutex m_Lock;
  std::condition_variable m_Cond;
  bool m_bSignalled = false;
  bool m_bOpen = false;
};

} // namespace Corvel
