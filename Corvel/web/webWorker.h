// The worker thread of one transfer and the flag that asks it to stop. The
// owner launches and joins it from one thread; a worker is always joined,
// never abandoned.
#pragma once

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>

namespace Corvel {

class WebWorker
{
public:
  WebWorker() = default;
  WebWorker(const WebWorker&) = delete;
  WebWorker& operator=(const WebWorker&) = delete;
  ~WebWorker() { StopAndJoin(); }

  // Runs the function on a new thread with the stop flag cleared; false when
  // no thread could be made. A previous thread must have been joined.
  bool Launch(std::function<void()> fn)
  {
    m_bStop = false;
    try {
      m_Thread = std::thread(std::move(fn));
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
  // Raises the stop flag and waits for the thread, when one was launched.
  void StopAndJoin()
  {
    if (m_Thread.joinable()) {
      m_bStop = true;
      m_Thread.join();
    }
  }
  bool IsStopping() const { return m_bStop.load(); }

private:
  std::thread m_Thread;
  std::atomic<bool> m_bStop{false};
};

} // namespace Corvel
