// What the script sound API reaches beyond the sound system: the
// application's sound listener, the camera views, the "Sound" thread and the
// library factory for restarts. The shell fills the links at game set-up,
// before scripts run on the script thread; an empty link gives the
// documented fallback.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/snd/sndSoundLib.h"

namespace Pelgin {

// The listener as the scripts see it: its place, its pause groups, the
// channels it started and its attached sounds. Called on the script thread.
class ISoundListener
{
public:
  virtual ~ISoundListener() = default;
  virtual float GetRadius() = 0;                 // metres
  virtual Corvel::SoundVec3 GetPosition() = 0;   // metres
  virtual uint32_t GetPauseFlags() = 0;
  // Pauses, resumes or (bStop) stops the listener's channels whose groups changed.
  virtual void SetFlags(uint32_t uFlags, bool bStop) = 0;
  // Stops every channel the listener started.
  virtual void StopAll() = 0;
  // Places a marker object at the listener.
  virtual void Show() = 0;
  // The radius line and camera distance from "sound.config.".
  virtual void ApplyConfig() = 0;
  // Starts the file on the type and keeps the channel; true when started.
  virtual bool PlaySample(Corvel::StrID type, const char* pFile, int32_t* pChannel, int32_t* pRemaining) = 0;
  // Attaches the sound, or updates it when attached already, and lets it play.
  virtual void AttachSound(Corvel::StrID name, float fRefHeight, float fHeightRange, int32_t nRestartDelay) = 0;
  virtual bool IsSoundAttached(Corvel::StrID name) = 0;
  // A stopped attached sound plays again; pFile (may be null) replaces its file once.
  virtual void PlayAttachedSound(Corvel::StrID name, const char* pFile) = 0;
  virtual void StopAttachedSound(Corvel::StrID name, int32_t nFadeMs) = 0;
  virtual void SetAttachedSoundVolume(Corvel::StrID name, int32_t nVolume) = 0;
  virtual bool IsAttachedSoundPlaying(Corvel::StrID name) = 0;
};

struct SoundLinks
{
  // The application's listener. Empty: radius 0, position (0, 0, 0), no
  // pause groups or attached sounds, samples start straight on the system.
  ISoundListener* pListener = nullptr;
  // How far (map units, ignoring height) the point lies from the closest
  // view camera; -1 when there are no views. Empty: -1.
  int32_t (*pfnNearestViewDistance)(const Corvel::Point& pt) = nullptr;
  // Stop the "Sound" thread and wait for it / start a new one, around the
  // restarts of SoundRecordingBegin and SoundRecordingEnd. Empty: nothing.
  void (*pfnStopSoundThread)() = nullptr;
  void (*pfnStartSoundThread)() = nullptr;
  // The library a restart starts the new system with. Empty: the mixer back
  // end over "config.FmodMemory" (the silent back end takes over without a device).
  Corvel::ISoundLib* (*pfnCreateSoundLib)() = nullptr;
  // The driver data handed to the library's Init (may be null).
  const uint32_t* pDriverData = nullptr;
};

// The process-wide links.
SoundLinks& GetSoundLinks();

} // namespace Pelgin
