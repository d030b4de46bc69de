// The "Sound" thread.
#include "Corvel/snd/sndThread.h"

#include "Corvel/os/osClock.h"
#include "Corvel/snd/sndFacade.h"

namespace Corvel {

// Ties the worker to the sound facade: each step passes the current tick count, and StopAllFades
// runs last.
void SoundThreadStep()
{
  UpdateSoundSystem(OS::GetTickCount());
}

void CSoundThread::Start()
{
  m_Worker.Start(&SoundThreadStep, std::chrono::milliseconds(m_uPeriodMs), &StopAllFades);
}

} // namespace Corvel
