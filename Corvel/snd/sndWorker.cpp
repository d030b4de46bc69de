// Sound worker threads.
#include "Corvel/snd/sndWorker.h"

namespace Corvel {

// Runs a step on its own thread, then waits until the period ends or Wake or Stop cuts it short.
// Stop and Wake set their flags under the mutex and the wait tests them, so a notification during
// a step is not lost.
void CSoundWorker::Start(std::function<void()> fnStep, std::chrono::milliseconds period, std::function<void()> fnEnd)
{
  if (m_Thread.joinable())
    return;
  m_bStop = false;
  m_Thread = std::thread(&CSoundWorker::Run, this, std::move(fnStep), period, std::move(fnEnd));
}

void CSoundWorker::Stop()
{
  if (!m_Thread.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bStop = true;
  }
  m_Wake.notify_all();
  m_Thread.join();
}

void CSoundWorker::Wake()
{
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bWoken = true;
  }
  m_Wake.notify_all();
}

void CSoundWorker::Run(std::function<void()> fnStep, std::chrono::milliseconds period, std::function<void()> fnEnd)
{
  std::unique_lock<std::mutex> lock(m_Mutex);
  while (!m_bStop) {
    // Cleared before the step, so a Wake during it brings another step at once.
    m_bWoken = false;
    lock.unlock();
    fnStep();
    lock.lock();
    m_Wake.wait_for(lock, period, [this] { return m_bStop || m_bWoken; });
  }
  lock.unlock();
  if (fnEnd)
    fnEnd();
}

} // namespace Corvel
