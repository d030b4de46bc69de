// The "Sound" thread: it steps the sound system with the tick count every
// 30 ms until it is asked to stop, then ends every fade. The application
// shell owns one; the recording restarts stop it and start a new one around
// the replacement of the system.
#pragma once

#include <cstdint>

#include "Corvel/snd/sndWorker.h"

namespace Corvel {

// One step of the thread: UpdateSoundSystem with the tick count.
void SoundThreadStep();

class CSoundThread
{
public:
  static constexpr uint32_t kPeriodMs = 30;

  explicit CSoundThread(uint32_t uPeriodMs = kPeriodMs) : m_uPeriodMs(uPeriodMs) {}

  // Starts the thread; nothing when it runs already.
  void Start();
  // Asks the thread to end and waits for it (StopAllFades is its last call).
  void Stop() { m_Worker.Stop(); }
  bool IsRunning() const { return m_Worker.IsRunning(); }

private:
  CSoundWorker m_Worker;
  uint32_t m_uPeriodMs;
};

} // namespace Corvel
