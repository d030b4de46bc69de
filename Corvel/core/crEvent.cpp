// Manual-reset events over a condition variable.
#include "Corvel/core/crEvent.h"

#include <chrono>

namespace Corvel {

// Create opens the event, Set wakes the waiters after dropping the lock, and Wait sleeps until the
// flag is up or the time runs out. One mutex guards both flags; waiting on an unopened event fails
// at once.
void Event::Create()
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_bSignalled = false;
  m_bOpen = true;
}

void Event::Set()
{
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bSignalled = true;
  }
  m_Cond.notify_all();
}

void Event::Reset()
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_bSignalled = false;
}

bool Event::Wait(uint32_t uMilliseconds)
{
  std::unique_lock<std::mutex> lock(m_Lock);
  if (!m_bOpen)
    return false;
  return m_Cond.wait_for(lock, std::chrono::milliseconds(uMilliseconds), [this] { return m_bSignalled; });
}

void Event::Close()
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_bOpen = false;
  m_bSignalled = false;
}

} // namespace Corvel
