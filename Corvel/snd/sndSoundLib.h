// The seam between the sound system and the code that makes sound. The sound
// system owns exactly one library and calls it only while it holds the sound
// lock, so the calls below never overlap. A library ignores channels outside
// the count given to Init. Times are milliseconds, volumes percentages
// 0..100, positions metres in the engine's axes (z up).
#pragma once

#include <cstdint>

namespace Corvel {

struct SoundVec3
{
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Results of starting a sound, shared by the library and the facade.
enum : int32_t {
  kSoundStarted = 0,     // started or queued (channel -1 when nothing was to be played)
  kSoundNoChannel = 1,   // every channel of the type is busy and it may not replace
  kSoundPastEnd = 2,     // a one-shot sound asked to start past its last sample; no system
  kSoundDisabled = 3,    // the system or the type is disabled
  kSoundFailed = 4,      // unknown type or entity, or the file could not be opened or played
};

// Play flags.
enum : uint32_t { kSoundPositional = 1, kSoundStereo = 2, kSoundLoop = 4 };

// Background load states.
enum : int32_t { kPreloadLoading = 0, kPreloadLoaded = 1, kPreloadFailed = 2 };

constexpr int kSoundReverbParamCount = 15;
constexpr int kSoundCompressorParamCount = 4;

class ISoundLib
{
public:
  // Deletes the library and everything it plays.
  virtual ~ISoundLib() = default;

  // Starts the file on the channel, replacing what played there; a result above.
  // Loop points and the expected length are -1 when not given; pPos may be null.
  virtual int32_t Play(int32_t nChannel, const char* pFile, int32_t nOffset, uint32_t uFlags, int32_t nLoopStart,
                       int32_t nLoopEnd, int32_t nExpectedLength, int32_t nMinDistance, const SoundVec3* pPos,
                       int32_t nVolume, bool bAsync) = 0;
  // True while a sound plays or waits to start on the channel.
  virtual bool IsPlaying(int32_t nChannel) = 0;
  virtual void Stop(int32_t nChannel) = 0;
  virtual void Pause(int32_t nChannel, bool bPaused) = 0;
  // Forgets which files failed, so that they are tried again.
  virtual void Reload() = 0;
  virtual int32_t GetChannelCount() = 0;
  virtual int32_t GetChannelVolume(int32_t nChannel) = 0;
  virtual void SetChannelVolume(int32_t nChannel, int32_t nVolume) = 0;
  // Loops the channel between the two times; -1, -1 lets it play out. Always 0.
  virtual int32_t SetLoop(int32_t nChannel, int32_t nLoopStart, int32_t nLoopEnd) = 0;
  // The file's length, -1 when it cannot be opened.
  virtual int32_t GetFileLength(const char* pFile) = 0;
  // Begins loading the file in the background; its load state.
  virtual int32_t StartPreload(const char* pFile, uint32_t uFlags) = 0;
  virtual int32_t GetPreloadState(const char* pFile) = 0;
  virtual void FreePreload(const char* pFile) = 0;
  virtual void SetChannelPosition(int32_t nChannel, const SoundVec3& pos) = 0;
  // The listener stands at pos and looks at target.
  virtual void SetListener(const SoundVec3& pos, const SoundVec3& target) = 0;
  // pParams holds fifteen values in this order: "DryLevel", "Room", "RoomHF", "RoomRolloffFactor", "DecayTime",
  // "DecayHFRatio", "ReflectionsLevel", "ReflectionsDelay", "ReverbLevel",
  // "ReverbDelay", "Diffusion", "Density", "HFReference", "RoomLF", "LFReference".
  virtual void SetReverbParams(const float* pParams) = 0;
  // Threshold, attack, release, gain makeup.
  virtual void SetCompressorParams(const float* pParams) = 0;
  // Starts the library once; false when it cannot run (the system then falls
  // back to the silent back end). pDriverData may be null; nSpeakerMode -1
  // keeps the device's.
  virtual bool Init(uint32_t uChannels, const uint32_t* pDriverData, bool bRecording, int32_t nSpeakerMode) = 0;
  // Routing and effects, once after a successful Init.
  virtual void Setup() = 0;
  // One step of the "Sound" thread; false when it took too long.
  virtual bool Update() = 0;
  virtual void SetMasterVolume(int32_t nVolume) = 0;
  virtual int32_t GetMasterVolume() = 0;
  // True when the output could be muted or unmuted.
  virtual bool SetMute(bool bMute) = 0;
  virtual bool GetMute() = 0;
  virtual void Set3DSettings(float fRolloff) = 0;
  // Reads the tables of known lengths; either name may be null.
  virtual void LoadLengthTables(const char* pDurations, const char* pSizes) = 0;
};

} // namespace Corvel
