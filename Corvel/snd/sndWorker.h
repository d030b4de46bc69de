// A thread of the sound system that runs one step, then waits for its
// period, a wake-up or the request to stop; the "Sound" thread and the
// streamer are made of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Corvel {

class CSoundWorker
{
public:
  CSoundWorker() = default;
  ~CSoundWorker() { Stop(); }
  CSoundWorker(const CSoundWorker&) = delete;
  CSoundWorker& operator=(const CSoundWorker&) = delete;

  // Starts the thread unless it runs; fnEnd (may be empty) is its last call.
  void Start(std::function<void()> fnStep, std::chrono::milliseconds period, std::function<void()> fnEnd = {});
  // Asks the thread to end and waits for it.
  void Stop();
  // Lets the thread run its next step at once.
  void Wake();
  bool IsRunning() const { return m_Thread.joinable(); }

private:
  void Run(std::function<void()> fnStep, std::chrono::milliseconds period, std::function<void()> fnEnd);

  std::thread m_Thread;
  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  bool m_bStop = false;  // guarded by m_Mutex
  bool m_bWoken = false; // guarded by m_Mutex
};

} // namespace Corvel
