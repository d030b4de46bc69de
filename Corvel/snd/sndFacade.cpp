// The sound facade: the system's life, its steps and the starting functions.
#include "Corvel/snd/sndFacade.h"

#include <new>

#include "Corvel/core/crError.h"
#include "Corvel/core/crStaticStrIDs.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/snd/sndFacade_internal.h"
#include "Corvel/snd/sndScript.h"

namespace Corvel {

using SoundDetail::WithSystem;

std::atomic<CSoundSystem*> g_pSoundSystem{nullptr};
std::atomic<bool> g_bSoundMuteRequest{false};

namespace {

// Read and replaced without the sound lock. SetSoundScript swaps the pointer and deletes nothing,
// so the script stays its owner's to free.
std::atomic<ISoundScript*> s_pScript{nullptr};

// Writes the answer for "nothing played" up front, so that early returns and the fallback without
// a system leave defined values behind.
void ClearOuts(int32_t* pChannel, int32_t* pRemaining)
{
  if (pChannel)
    *pChannel = -1;
  if (pRemaining)
    *pRemaining = 0;
}

} // namespace

void SetSoundScript(ISoundScript* pScript)
{
  s_pScript.store(pScript);
}

ISoundScript* GetSoundScript()
{
  return s_pScript.load();
}

// The local static is built on the first call, so the lock works whatever the order of static
// initialisation. It has to be recursive: PlayEntity calls SoundPlay, and InitSoundSystem calls
// SetSoundMute, with the lock already held.
std::recursive_mutex& GetSoundLock()
{
  static std::recursive_mutex s_Lock;
  return s_Lock;
}

void InitSoundSystem(ISoundLib* pLib, const uint32_t* pDriverData, bool bRecording)
{
  std::lock_guard<std::recursive_mutex> lock(GetSoundLock());
  // The pointer is null before the destructor runs, so a facade call made from inside it finds no
  // system instead of a half-destroyed one.
  delete g_pSoundSystem.exchange(nullptr);
  CSoundSystem* pSystem = new (std::nothrow) CSoundSystem;
  // pLib is owned from the moment of the call, so it is freed here too; a pending mute request
  // stays set for the next attempt.
  if (!pSystem) {
    delete pLib;
    return;
  }
  // Published before the library is attached, so facade calls made on this thread during the
  // set-up reach the new system; other threads wait at the lock.
  g_pSoundSystem.store(pSystem);
  pSystem->AttachLibrary(pLib, pDriverData, bRecording, GetSpeakerModeOption());
  // Comes after AttachLibrary because SetSoundMute needs a library to pass the mute to. The
  // exchange reads and clears the request in one step.
  if (g_bSoundMuteRequest.exchange(false))
    SetSoundMute(true);
}

void DoneSoundSystem()
{
  std::lock_guard<std::recursive_mutex> lock(GetSoundLock());
  delete g_pSoundSystem.exchange(nullptr);
}

bool UpdateSoundSystem(uint32_t uNow)
{
  return WithSystem(true, [&](CSoundSystem& s) { return s.Step(int32_t(uNow)); });
}

void StopAllFades()
{
  WithSystem([](CSoundSystem& s) { s.StopAllFades(); });
}

void ReloadSounds()
{
  WithSystem([](CSoundSystem& s) { s.Reload(); });
}

const char* RegisterLuaSound(int32_t nIndex)
{
  std::lock_guard<std::recursive_mutex> lock(GetSoundLock());
  // Relaxed order is enough, as the pointer is stored under this same lock.
  CSoundSystem* pSystem = g_pSoundSystem.load(std::memory_order_relaxed);
  if (!pSystem)
    return SetError(Err::InvalidParameter, "no sound system");
  if (!pSystem->RegisterEntity(nIndex))
    return SetError(Err::InvalidParameter, "no sound description at DataInstances.Sound[%d]", nIndex);
  return nullptr;
}

int32_t SoundPlay(RCPtr<CSound> entity, const char* pFile, StrID type, int32_t nOffset, bool bLoop,
                  int32_t* pChannel, int32_t* pRemaining, int32_t nLoopStart, int32_t nLoopEnd,
                  int32_t nExpectedLength, int32_t nMinDistance, const SoundVec3* pPos, bool bAsync)
{
  ClearOuts(pChannel, pRemaining);
  SoundStart start{type, nOffset, bLoop, nLoopStart, nLoopEnd, nExpectedLength, nMinDistance, pPos, bAsync};
  return WithSystem(int32_t(kSoundPastEnd), [&](CSoundSystem& s) {
    // Play gets the addresses of locals, so it has real targets even when the caller passed null
    // for either out pointer.
    int32_t nChannel = -1, nRemaining = 0;
    int32_t nResult = s.Play(std::move(entity), pFile, start, &nChannel, &nRemaining);
    if (pChannel)
      *pChannel = nChannel;
    if (pRemaining)
      *pRemaining = nRemaining;
    return nResult;
  });
}

namespace {

// An entity start: "silence" plays nothing, an unknown name fails.
int32_t PlayEntity(StrID name, int32_t nOffset, int32_t* pChannel, int32_t* pRemaining, int32_t nLoopStart,
                   int32_t nLoopEnd, int32_t nExpectedLength, const SoundVec3* pPos, bool bAsync,
                   std::optional<uint32_t> tag)
{
  ClearOuts(pChannel, pRemaining);
  // Tested before the system is looked up, so silence counts as started even without one, with
  // channel -1 and 0 ms.
  if (name == g_sid_silence)
    return kSoundStarted;
  return WithSystem(int32_t(kSoundPastEnd), [&](CSoundSystem& s) {
    RCPtr<CSound> entity = s.FindSound(name);
    if (!entity)
      return int32_t(kSoundFailed);
    // These are read before the call below because it moves the entity away, and the order in
    // which arguments are evaluated is not fixed.
    StrID type = entity->m_Type;
    bool bLoop = entity->m_bLooping;
    int32_t nMinDistance = entity->m_nMinDistance;
    // A local, because the tag needs the channel even when the caller did not ask for it.
    int32_t nChannel = -1;
    int32_t nResult = SoundPlay(std::move(entity), nullptr, type, nOffset, bLoop, &nChannel, pRemaining, nLoopStart,
                                nLoopEnd, nExpectedLength, nMinDistance, pPos, bAsync);
    if (pChannel)
      *pChannel = nChannel;
    // A tag of 0 is still set, as the optional tells "no tag" from the value 0.
    if (nResult == kSoundStarted && tag)
      s.SetTag(nChannel, name, *tag);
    return nResult;
  });
}

} // namespace

int32_t PlayFreeSound(StrID name, int32_t nOffset, int32_t* pChannel, int32_t* pRemaining, int32_t nLoopStart,
                      int32_t nLoopEnd, int32_t nExpectedLength, const SoundVec3* pPos, std::optional<uint32_t> tag)
{
  return PlayEntity(name, nOffset, pChannel, pRemaining, nLoopStart, nLoopEnd, nExpectedLength, pPos, false, tag);
}

// Starts at offset 0 with no loop points, no expected length and no tag; looping still follows the
// entity.
int32_t PlayFreeSoundAsync(StrID name, int32_t* pChannel, int32_t* pRemaining, const SoundVec3* pPos)
{
  return PlayEntity(name, 0, pChannel, pRemaining, -1, -1, -1, pPos, true, std::nullopt);
}

int32_t PlaySample(const char* pFile, StrID type, int32_t nOffset, int32_t* pChannel, int32_t* pRemaining,
                   int32_t nLoopStart, int32_t nLoopEnd, const SoundVec3* pPos)
{
  // 0 and 5000 loop, while 0 and -1 play once, though the start point is still passed on.
  bool bLoop = nLoopStart != -1 && nLoopEnd != -1;
  return SoundPlay(nullptr, pFile, type, nOffset, bLoop, pChannel, pRemaining, nLoopStart, nLoopEnd, -1, -1, pPos,
                   false);
}

int32_t PlaySampleAsync(const char* pFile, StrID type, int32_t* pChannel, int32_t* pRemaining)
{
  return SoundPlay(nullptr, pFile, type, 0, false, pChannel, pRemaining, -1, -1, -1, -1, nullptr, true);
}

} // namespace Corvel
