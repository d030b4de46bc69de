// Channel volumes, type volumes and the fades that the "Sound" thread steps.
#include "Corvel/snd/sndSystem.h"

#include <algorithm>

namespace Corvel {

namespace {

// Milliseconds from nStart to nNow; the tick count may wrap in between.
int32_t Elapsed(int32_t nStart, int32_t nNow)
{
  // Unsigned subtraction wraps where signed would overflow: from 0x7FFFFFFF to 0x80000001 it gives
  // 2.
  return int32_t(uint32_t(nNow) - uint32_t(nStart));
}

} // namespace

// Multiplies three percentages, so type 50, sound 80 and channel 50 give 50 * 80 * 50 / 10000 =
// 20. A channel without a type counts as type volume 100.
int32_t CSoundSystem::EffectiveVolume(int32_t nChannel) const
{
  int32_t nType = m_anChannelType[nChannel];
  int64_t nTypeVolume = nType >= 0 ? m_Types[nType].nVolume : 100;
  int64_t nVolume = nTypeVolume * m_Volumes[nChannel].nSoundVolume * m_Volumes[nChannel].nVolume / 10000;
  return int32_t(std::clamp<int64_t>(nVolume, 0, 100));
}

void CSoundSystem::ApplyVolume(int32_t nChannel)
{
  if (m_pLib)
    m_pLib->SetChannelVolume(nChannel, EffectiveVolume(nChannel));
}

void CSoundSystem::SetChannelVolume(int32_t nChannel, int32_t nVolume)
{
  if (!IsValidChannel(nChannel))
    return;
  m_Volumes[nChannel].nVolume = std::clamp<int32_t>(nVolume, 0, 100);
  ApplyVolume(nChannel);
}

int32_t CSoundSystem::GetChannelVolume(int32_t nChannel) const
{
  return IsValidChannel(nChannel) ? m_Volumes[nChannel].nVolume : 0;
}

void CSoundSystem::StopChannel(int32_t nChannel)
{
  if (!IsValidChannel(nChannel))
    return;
  // A fade left running would set the volume again at the next step.
  m_Fades.erase(nChannel);
  // Back to full for the next sound, but not applied, so the old one does not get louder before it
  // stops.
  m_Volumes[nChannel].nVolume = 100;
  m_Tags[nChannel] = SoundChannelTag();
  if (m_pLib)
    m_pLib->Stop(nChannel);
}

// ApplyVolume reads the volume from m_Types, so the type passed in must be the entry there, not a
// copy.
void CSoundSystem::SetTypeVolume(SoundType& type, int32_t nVolume)
{
  type.nVolume = std::clamp<int32_t>(nVolume, 0, 100);
  for (uint32_t c = type.uFirstChannel; c < type.uFirstChannel + type.uChannelCount; ++c)
    ApplyVolume(int32_t(c));
}

void CSoundSystem::Fade(int32_t nChannel, int32_t nVolume, int32_t nDuration, bool bStopAtEnd)
{
  if (!IsValidChannel(nChannel))
    return;
  nVolume = std::clamp<int32_t>(nVolume, 0, 100);
  if (nDuration <= 0) {
    m_Fades.erase(nChannel);
    SetChannelVolume(nChannel, nVolume);
    return;
  }
  int32_t nCurrent = GetChannelVolume(nChannel);
  // Already at the target; a running fade still has to be replaced, as it may lead elsewhere.
  if (nCurrent == nVolume && m_Fades.count(nChannel) == 0)
    return;
  // Starts from the current volume, so replacing a fade makes no jump. The start time is that of
  // the last Step.
  if (m_pLib && m_pLib->IsPlaying(nChannel))
    m_Fades[nChannel] = SoundFade{nCurrent, nVolume, m_nNow, nDuration, bStopAtEnd};
}

bool CSoundSystem::Step(int32_t nNow)
{
  bool bResult = m_pLib ? m_pLib->Update() : true;
  m_nNow = nNow;
  for (auto& [nChannel, fade] : m_Fades) {
    // The clamp makes a late step land exactly on the target. From 100 to 0 over 1000 ms, t = 250
    // gives 75. Fade stores only durations above 0, so the division holds.
    int32_t t = std::clamp(Elapsed(fade.nStartTime, nNow), 0, fade.nDuration);
    int64_t nVolume = fade.nStartVolume + int64_t(fade.nTargetVolume - fade.nStartVolume) * t / fade.nDuration;
    m_Volumes[nChannel].nVolume = int32_t(nVolume);
    ApplyVolume(nChannel);
  }
  for (auto it = m_Fades.begin(); it != m_Fades.end();) {
    // A copy, because the entry is erased below while its values were still needed.
    auto [nChannel, fade] = *it;
    if (m_pLib && m_pLib->IsPlaying(nChannel) && Elapsed(fade.nStartTime, nNow) <= fade.nDuration) {
      ++it;
      continue;
    }
    if (fade.bStopAtEnd) {
      m_Volumes[nChannel].nVolume = 100;
      if (m_pLib)
        m_pLib->Stop(nChannel);
    }
    it = m_Fades.erase(it);
  }
  return bResult;
}

// Stops every fading channel, even one whose fade was not meant to stop it.
void CSoundSystem::StopAllFades()
{
  for (const auto& entry : m_Fades) {
    m_Volumes[entry.first].nVolume = 100;
    if (m_pLib)
      m_pLib->Stop(entry.first);
  }
  m_Fades.clear();
}

} // namespace Corvel
