// The facade's one way into the system: the sound lock around a call, with
// the fallback when no system exists.
#pragma once

#include <mutex>

#include "Corvel/snd/sndFacade.h"
#include "Corvel/snd/sndSystem.h"

namespace Corvel::SoundDetail {

template <class R, class Fn> R WithSystem(R fallback, Fn fn)
{
  std::lock_guard<std::recursive_mutex> lock(GetSoundLock());
  CSoundSystem* pSystem = g_pSoundSystem.load(std::memory_order_relaxed);
  return pSystem ? fn(*pSystem) : fallback;
}

template <class Fn> void WithSystem(Fn fn)
{
  std::lock_guard<std::recursive_mutex> lock(GetSoundLock());
  if (CSoundSystem* pSystem = g_pSoundSystem.load(std::memory_order_relaxed))
    fn(*pSystem);
}

// The library of the system, or null (called under the lock).
inline ISoundLib* Lib(CSoundSystem& system)
{
  return system.GetLib();
}

} // namespace Corvel::SoundDetail
