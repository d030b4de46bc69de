// The "Sound" thread.
#include "Corvel/snd/sndThread.h"

#include <chrono>

#include "Corvel/os/osClock.h"
#include "Corvel/snd/sndFacade.h"

namespace Corvel {

void SoundThreadStep()
{
  UpdateSoundSystem(OS::GetTickCount());
}

void CSoundThread::Start()
{
  if (m_Thread.joinable())
    return;
  m_bStop = false;
  m_Thread = std::thread(&CSoundThread::Run, this);
}

void CSoundThread::Stop()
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

void CSoundThread::Run()
{
  std::unique_lock<std::mutex> lock(m_Mutex);
  while (!m_bStop) {
    lock.unlock();
    SoundThreadStep();
    lock.lock();
    m_Wake.wait_for(lock, std::chrono::milliseconds(m_uPeriodMs), [this] { return m_bStop; });
  }
  lock.unlock();
  StopAllFades();
}

} // namespace Corvel
