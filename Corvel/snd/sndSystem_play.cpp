// Starting sounds: the channel of the type, the file of the entity, the
// library's start.
#include "Corvel/snd/sndSystem.h"

namespace Corvel {

// Turns a start request into one library call: the type supplies the channel range and the
// defaults, and the entity supplies the file when the caller names none. Play gives out a channel
// and a remaining length only when the library reports a start; otherwise they stay -1 and 0. A
// start also clears the channel's tag, so SetTag has to come after Play.
int32_t CSoundSystem::ChooseChannel(const SoundType& type)
{
  for (uint32_t c = type.uFirstChannel; c < type.uFirstChannel + type.uChannelCount; ++c)
    if (!m_pLib->IsPlaying(int32_t(c)))
      return int32_t(c);
  // A replacing type without channels of its own reuses the first channel
  // behind its range, as long as that is a channel at all.
  if (type.bReplace && type.uFirstChannel < kMaxChannels)
    return int32_t(type.uFirstChannel);
  return -1;
}

int32_t CSoundSystem::Play(RCPtr<CSound> entity, const char* pFile, const SoundStart& start, int32_t* pChannel,
                           int32_t* pRemaining)
{
  *pChannel = -1;
  *pRemaining = 0;
  if (!m_bEnabled)
    return kSoundDisabled;
  const SoundType* pType = FindType(start.type);
  if (!pType)
    return kSoundFailed;
  if (!pType->bEnable)
    return kSoundDisabled;
  if (!m_pLib)
    return kSoundFailed;
  int32_t nChannel = ChooseChannel(*pType);
  if (nChannel < 0)
    return kSoundNoChannel;
  // Picked only once a channel is found, so a start refused for lack of one makes no pick.
  if (!pFile && entity)
    pFile = entity->Pick();
  // Having no file counts as started although *pChannel stays -1, so a caller must check the
  // channel before using it.
  if (!pFile)
    return kSoundStarted;

  uint32_t uFlags = (pType->bPositional || start.pPos ? kSoundPositional : 0u) | (pType->bStereo ? kSoundStereo : 0u) |
                    (start.bLoop ? kSoundLoop : 0u);
  int32_t nMinDistance = start.nMinDistance == -1 ? pType->nMinDistance : start.nMinDistance;
  // Set before the library call because EffectiveVolume reads it for the starting volume.
  m_Volumes[nChannel].nSoundVolume = entity ? entity->m_nVolume : 100;
  int32_t nResult = m_pLib->Play(nChannel, pFile, start.nOffset, uFlags, start.nLoopStart, start.nLoopEnd,
                                 start.nExpectedLength, nMinDistance, start.pPos, EffectiveVolume(nChannel),
                                 start.bAsync);
  if (nResult == kSoundStarted) {
    *pChannel = nChannel;
    *pRemaining = GetFileLength(pFile) - start.nOffset;
    m_Tags[nChannel] = SoundChannelTag();
  }
  return nResult;
}

int32_t CSoundSystem::GetFileLength(const char* pFile)
{
  return m_pLib ? m_pLib->GetFileLength(pFile) : 0;
}

void CSoundSystem::SetTag(int32_t nChannel, StrID name, uint32_t uTag)
{
  if (IsValidChannel(nChannel))
    m_Tags[nChannel] = {name, uTag, true};
}

const SoundChannelTag* CSoundSystem::GetTag(int32_t nChannel) const
{
  return IsValidChannel(nChannel) && m_Tags[nChannel].bSet ? &m_Tags[nChannel] : nullptr;
}

} // namespace Corvel
