// The sound facade: the free functions through which the engine reaches the
// one sound system. Every function takes the sound lock (recursive, so
// facade functions and the library may call each other under it) and has a
// fixed fallback for the time when no system exists. Entry threads: the
// script thread (scripts, game objects, the listener), the "Sound" thread
// (UpdateSoundSystem, StopAllFades) and the main thread at start-up.
// Channels outside 0..127 are ignored; volumes are clamped to 0..100.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/snd/sndSound.h"
#include "Corvel/snd/sndSoundLib.h"

namespace Corvel {

class CSoundSystem;

// The one system, null before InitSoundSystem and after DoneSoundSystem.
// Read it under the sound lock to use it.
extern std::atomic<CSoundSystem*> g_pSoundSystem;
// The last mute that a script asked for; applied and cleared by the next
// InitSoundSystem.
extern std::atomic<bool> g_bSoundMuteRequest;
std::recursive_mutex& GetSoundLock();

// Start-up, teardown and steps.

// Replaces the system by a new one that loads the description and starts
// pLib (owned; the silent back end takes over when it is null or fails).
// pDriverData may be null. The speaker mode is the "/a" option.
void InitSoundSystem(ISoundLib* pLib, const uint32_t* pDriverData, bool bRecording);
void DoneSoundSystem();
// One step at the tick count uNow (ms); the library's answer, true without system.
bool UpdateSoundSystem(uint32_t uNow);
// Ends every fade: full channel volume and the channel stopped.
void StopAllFades();
// Stops every channel and loads the description again; the library keeps
// its set-up.
void ReloadSounds();
// Reads entry nIndex of `DataInstances.Sound` and registers it; null, or an
// error category when there is no system or no such entry.
const char* RegisterLuaSound(int32_t nIndex);

// Starting sounds: each returns a kSound* code. Optional out pointers get the
// channel used and how many ms of the sound are left to play; a start that
// played nothing reports channel -1 and 0 ms. Loop points and the expected length are -1
// when not given; positions are metres.

// The core: an entity (its reference consumed) or a file on a type.
int32_t SoundPlay(RCPtr<CSound> entity, const char* pFile, StrID type, int32_t nOffset, bool bLoop,
                  int32_t* pChannel, int32_t* pRemaining, int32_t nLoopStart, int32_t nLoopEnd,
                  int32_t nExpectedLength, int32_t nMinDistance, const SoundVec3* pPos, bool bAsync);
// The entity of that name with its own type, looping and minimum distance;
// on a start with a channel the channel is tagged with the name and the tag.
int32_t PlayFreeSound(StrID name, int32_t nOffset, int32_t* pChannel, int32_t* pRemaining, int32_t nLoopStart,
                      int32_t nLoopEnd, int32_t nExpectedLength, const SoundVec3* pPos,
                      std::optional<uint32_t> tag = std::nullopt);
int32_t PlayFreeSoundAsync(StrID name, int32_t* pChannel, int32_t* pRemaining, const SoundVec3* pPos);
// A raw file; it loops only when both loop points are given.
int32_t PlaySample(const char* pFile, StrID type, int32_t nOffset, int32_t* pChannel, int32_t* pRemaining,
                   int32_t nLoopStart, int32_t nLoopEnd, const SoundVec3* pPos);
int32_t PlaySampleAsync(const char* pFile, StrID type, int32_t* pChannel, int32_t* pRemaining);

// Entities by name. "silence" is valid, never loops, has offset 0, minimum
// distance 1 and length 0.
bool IsSoundValid(StrID name);
bool IsSoundLooping(StrID name);
// The null string ID for an unknown name; the empty ID without system.
StrID GetSoundType(StrID name);
int32_t GetSoundOffset(StrID name);
// 1 for "silence" or an unknown name; 0 without system.
int32_t GetSoundMinDistance(StrID name);
// The longest file's length, measured once; 0 for an unknown name.
int32_t GetSoundLength(StrID name);
// The library's length of a file (-1 when it cannot be opened); 0 without system.
int32_t GetSoundFileLength(const char* pFile);

// Types by ID.
uint32_t GetSoundTypeChannelCount(StrID type);
int32_t GetSoundTypeFirstChannel(StrID type); // -1 when unknown
int32_t GetSoundTypePauseFlags(StrID type);   // 1 when unknown
bool GetSoundTypeReverb(StrID type);
bool GetSoundTypeCompressor(StrID type);
int32_t GetSoundTypeVolume(StrID type);
int32_t GetSoundTypeDefaultVolume(StrID type);
std::vector<StrID> GetSoundTypes();
void SetSoundTypeVolume(StrID type, int32_t nVolume);
void StopSoundType(StrID type);

// Channels.
void SetChannelVolume(int32_t nChannel, int32_t nVolume);
int32_t GetChannelVolume(int32_t nChannel);
// Full channel volume, no fade, no tag, the library's channel stopped.
void StopChannel(int32_t nChannel);
void PauseSound(int32_t nChannel, bool bPaused);
bool IsChannelPlaying(int32_t nChannel);
// Lets a looping channel play out.
void StopChannelLooping(int32_t nChannel);
void SetChannelPosition(int32_t nChannel, const SoundVec3& pos);
// Moves the channel volume to nVolume over nDuration ms (at once for 0),
// stopping the channel at the end when asked; only a playing channel fades.
void FadeChannelVolume(int32_t nChannel, int32_t nVolume, int32_t nDuration, bool bStopAtEnd);
// The name and tag that PlayFreeSound gave the channel; false when it has none.
bool GetChannelTag(int32_t nChannel, StrID* pName, uint32_t* pTag);

// Library pass-throughs.
void SetSoundListener(const SoundVec3& pos, const SoundVec3& target);
void SetSoundReverb(const float* pParams); // kSoundReverbParamCount values
// True only when a library could set it.
bool SetSoundMute(bool bMute);
// A kPreload* state; failed for an unknown type or without system.
int32_t StartPreloadSound(const char* pFile, StrID type);
int32_t GetPreloadSoundState(const char* pFile);
void FreePreloadedSound(const char* pFile);
void LoadSoundLengthTables(const char* pDurations, const char* pSizes);
uint32_t GetSoundMaxChannels();

// The names other parts of the engine know these by.
inline int32_t FreeSound(StrID name) { return GetSoundLength(name); }
inline int32_t ReleaseSound(const char* pFile) { return GetSoundFileLength(pFile); }
inline void LoadSoundSizes(const char* pDurations, const char* pSizes) { LoadSoundLengthTables(pDurations, pSizes); }
inline void SetReverbProperties(const float* pParams) { SetSoundReverb(pParams); }
namespace SoundSystem {
inline bool Update(uint32_t uNow) { return UpdateSoundSystem(uNow); }
inline void Close() { DoneSoundSystem(); }
} // namespace SoundSystem

} // namespace Corvel
