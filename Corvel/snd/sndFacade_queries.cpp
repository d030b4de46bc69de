// The sound facade: entity, type and channel queries and the library
// pass-throughs.
#include "Corvel/snd/sndFacade.h"

#include "Corvel/core/crStaticStrIDs.h"
#include "Corvel/snd/sndFacade_internal.h"

namespace Corvel {

using SoundDetail::Lib;
using SoundDetail::WithSystem;

bool IsSoundValid(StrID name)
{
  // The system is needed even for "silence": without one this is false, although PlayFreeSound
  // reports silence as started.
  return WithSystem(false, [&](CSoundSystem& s) { return name == g_sid_silence || s.FindSound(name); });
}

bool IsSoundLooping(StrID name)
{
  return WithSystem(false, [&](CSoundSystem& s) {
    // The counted reference keeps the entity alive while its field is read. "silence" has no
    // branch of its own in this query or those for offset, minimum distance and length; when no
    // entity has that name, it gets the answer for an unknown one.
    RCPtr<CSound> entity = s.FindSound(name);
    return entity && entity->m_bLooping;
  });
}

StrID GetSoundType(StrID name)
{
  // Two different answers: a default StrID when there is no system, g_sidNullString when the
  // system does not know the name.
  return WithSystem(StrID(), [&](CSoundSystem& s) {
    RCPtr<CSound> entity = s.FindSound(name);
    return entity ? entity->m_Type : g_sidNullString;
  });
}

int32_t GetSoundOffset(StrID name)
{
  return WithSystem(0, [&](CSoundSystem& s) {
    RCPtr<CSound> entity = s.FindSound(name);
    return entity ? entity->m_nOffset : 0;
  });
}

int32_t GetSoundMinDistance(StrID name)
{
  return WithSystem(0, [&](CSoundSystem& s) {
    RCPtr<CSound> entity = s.FindSound(name);
    // 1 means an unknown name here, while the 0 above stands for a missing system.
    return entity ? entity->m_nMinDistance : 1;
  });
}

int32_t GetSoundLength(StrID name)
{
  return WithSystem(0, [&](CSoundSystem& s) {
    RCPtr<CSound> entity = s.FindSound(name);
    // The length is taken with the system's library, inside the lock that keeps both alive.
    return entity ? entity->GetLength(Lib(s)) : 0;
  });
}

int32_t GetSoundFileLength(const char* pFile)
{
  return WithSystem(0, [&](CSoundSystem& s) { return s.GetFileLength(pFile); });
}

namespace {

// A query of the type of that ID, with its fallback for an unknown type.
template <class R, class Fn> R TypeQuery(StrID id, R unknown, R none, Fn fn)
{
  // `none` answers for a missing system, `unknown` for a missing type. R is deduced from both, so
  // the two must have the same type, and the result of fn is converted to it. The type pointer is
  // good under the lock alone, so fn should return a value and not a reference into it.
  return WithSystem(none, [&](CSoundSystem& s) {
    const SoundType* pType = s.FindType(id);
    return pType ? R(fn(*pType)) : unknown;
  });
}

} // namespace

uint32_t GetSoundTypeChannelCount(StrID type)
{
  // The u suffix matters: plain zeros would make R an int and send the count through a signed
  // type.
  return TypeQuery(type, 0u, 0u, [](const SoundType& t) { return t.uChannelCount; });
}

int32_t GetSoundTypeFirstChannel(StrID type)
{
  // 0 is a valid channel, so an unknown type has to answer with -1.
  return TypeQuery(type, -1, -1, [](const SoundType& t) { return int32_t(t.uFirstChannel); });
}

int32_t GetSoundTypePauseFlags(StrID type)
{
  return TypeQuery(type, 1, 1, [](const SoundType& t) { return t.nPauseFlags; });
}

bool GetSoundTypeReverb(StrID type)
{
  return TypeQuery(type, false, false, [](const SoundType& t) { return t.bReverb; });
}

bool GetSoundTypeCompressor(StrID type)
{
  return TypeQuery(type, false, false, [](const SoundType& t) { return t.bCompressor; });
}

int32_t GetSoundTypeVolume(StrID type)
{
  return TypeQuery(type, 0, 0, [](const SoundType& t) { return t.nVolume; });
}

int32_t GetSoundTypeDefaultVolume(StrID type)
{
  return TypeQuery(type, 0, 0, [](const SoundType& t) { return t.nDefaultVolume; });
}

std::vector<StrID> GetSoundTypes()
{
  // The IDs are copied out under the lock, so the list stays usable after the system is replaced.
  // Without a system it is empty.
  std::vector<StrID> ids;
  WithSystem([&](CSoundSystem& s) {
    uint32_t uCount = 0;
    const SoundType* pTypes = s.GetTypes(&uCount);
    for (uint32_t i = 0; i < uCount; ++i)
      ids.push_back(pTypes[i].id);
  });
  return ids;
}

void SetSoundTypeVolume(StrID type, int32_t nVolume)
{
  WithSystem([&](CSoundSystem& s) {
    // An unknown type is ignored; a known one is changed through the system, not by writing to its
    // field here.
    if (SoundType* pType = s.FindType(type))
      s.SetTypeVolume(*pType, nVolume);
  });
}

void StopSoundType(StrID type)
{
  WithSystem([&](CSoundSystem& s) {
    const SoundType* pType = s.FindType(type);
    if (!pType || !Lib(s))
      return;
    // The end is exclusive: first channel 8 with a count of 4 stops 8 to 11, and a count of 0
    // stops nothing. The calls go straight to the library and not through the system's
    // StopChannel.
    for (uint32_t c = pType->uFirstChannel; c < pType->uFirstChannel + pType->uChannelCount; ++c)
      Lib(s)->Stop(int32_t(c));
  });
}

void SetChannelVolume(int32_t nChannel, int32_t nVolume)
{
  WithSystem([&](CSoundSystem& s) { s.SetChannelVolume(nChannel, nVolume); });
}

int32_t GetChannelVolume(int32_t nChannel)
{
  return WithSystem(0, [&](CSoundSystem& s) { return s.GetChannelVolume(nChannel); });
}

void StopChannel(int32_t nChannel)
{
  WithSystem([&](CSoundSystem& s) { s.StopChannel(nChannel); });
}

namespace {

// A library call on a channel of the tables; none without library.
template <class R, class Fn> R ChannelCall(int32_t nChannel, R none, Fn fn)
{
  // fn runs when there is a system, it has a library and the channel is in range; any other case
  // gives `none`. fn can therefore use the library and the channel without checks of its own.
  return WithSystem(none, [&](CSoundSystem& s) {
    ISoundLib* pLib = Lib(s);
    return pLib && CSoundSystem::IsValidChannel(nChannel) ? R(fn(*pLib)) : none;
  });
}

template <class Fn> void ChannelDo(int32_t nChannel, Fn fn)
{
  // The same three conditions as ChannelCall, for calls without a result; when one fails, nothing
  // happens.
  WithSystem([&](CSoundSystem& s) {
    if (Lib(s) && CSoundSystem::IsValidChannel(nChannel))
      fn(*Lib(s));
  });
}

} // namespace

void PauseSound(int32_t nChannel, bool bPaused)
{
  ChannelDo(nChannel, [&](ISoundLib& lib) { lib.Pause(nChannel, bPaused); });
}

bool IsChannelPlaying(int32_t nChannel)
{
  return ChannelCall(nChannel, false, [&](ISoundLib& lib) { return lib.IsPlaying(nChannel); });
}

void StopChannelLooping(int32_t nChannel)
{
  // -1 for both points is how the library is told that there is no loop; the channel itself is not
  // stopped.
  ChannelDo(nChannel, [&](ISoundLib& lib) { lib.SetLoop(nChannel, -1, -1); });
}

void SetChannelPosition(int32_t nChannel, const SoundVec3& pos)
{
  ChannelDo(nChannel, [&](ISoundLib& lib) { lib.SetChannelPosition(nChannel, pos); });
}

void FadeChannelVolume(int32_t nChannel, int32_t nVolume, int32_t nDuration, bool bStopAtEnd)
{
  // Fades belong to the system, so this skips ChannelDo and leaves the channel check to Fade.
  WithSystem([&](CSoundSystem& s) { s.Fade(nChannel, nVolume, nDuration, bStopAtEnd); });
}

bool GetChannelTag(int32_t nChannel, StrID* pName, uint32_t* pTag)
{
  return WithSystem(false, [&](CSoundSystem& s) {
    // The entry belongs to the system, so its fields are copied while the lock is held. Without a
    // tag the caller's variables stay as they were.
    const SoundChannelTag* pEntry = s.GetTag(nChannel);
    if (!pEntry)
      return false;
    *pName = pEntry->name;
    *pTag = pEntry->uTag;
    return true;
  });
}

namespace {

// A library call with a result; none without system or library.
template <class R, class Fn> R LibCall(R none, Fn fn)
{
  // For calls that concern no single channel: a missing system and a missing library give the same
  // answer.
  return WithSystem(none, [&](CSoundSystem& s) { return Lib(s) ? R(fn(*Lib(s))) : none; });
}

template <class Fn> void LibDo(Fn fn)
{
  WithSystem([&](CSoundSystem& s) {
    if (Lib(s))
      fn(*Lib(s));
  });
}

} // namespace

void SetSoundListener(const SoundVec3& pos, const SoundVec3& target)
{
  LibDo([&](ISoundLib& lib) { lib.SetListener(pos, target); });
}

void SetSoundReverb(const float* pParams)
{
  LibDo([&](ISoundLib& lib) { lib.SetReverbParams(pParams); });
}

bool SetSoundMute(bool bMute)
{
  // False can mean no system, no library or a library that refused. InitSoundSystem comes through
  // here as well, holding the lock already.
  return LibCall(false, [&](ISoundLib& lib) { return lib.SetMute(bMute); });
}

int32_t StartPreloadSound(const char* pFile, StrID type)
{
  return WithSystem(int32_t(kPreloadFailed), [&](CSoundSystem& s) {
    // The type is looked up first because the library loads by flags, not by type.
    const SoundType* pType = s.FindType(type);
    if (!pType || !Lib(s))
      return int32_t(kPreloadFailed);
    // The two bits are independent: a positional type that is not stereo gives kSoundPositional
    // alone, and one with neither gives 0.
    uint32_t uFlags = (pType->bPositional ? kSoundPositional : 0u) | (pType->bStereo ? kSoundStereo : 0u);
    return Lib(s)->StartPreload(pFile, uFlags);
  });
}

int32_t GetPreloadSoundState(const char* pFile)
{
  // Without a library the state is the failed one, so a caller waiting for the load does not wait
  // forever.
  return LibCall(int32_t(kPreloadFailed), [&](ISoundLib& lib) { return lib.GetPreloadState(pFile); });
}

void FreePreloadedSound(const char* pFile)
{
  LibDo([&](ISoundLib& lib) { lib.FreePreload(pFile); });
}

void LoadSoundLengthTables(const char* pDurations, const char* pSizes)
{
  LibDo([&](ISoundLib& lib) { lib.LoadLengthTables(pDurations, pSizes); });
}

uint32_t GetSoundMaxChannels()
{
  // 0u keeps the result unsigned, and 0 channels is the answer without a system.
  return WithSystem(0u, [](CSoundSystem& s) { return s.GetMaxChannels(); });
}

} // namespace Corvel
