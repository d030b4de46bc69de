// Sound entities: building from a description, picking a file, the length.
#include "Corvel/snd/sndSound.h"

#include "Corvel/core/crRandom.h"
#include "Corvel/snd/sndScript.h"
#include "Corvel/snd/sndSoundLib.h"

namespace Corvel {

// Picks one of a sound's files at random by weight and finds the length of the longest. Files
// without a name or with a negative weight are dropped here, so m_Files and m_Weights stay in
// step. The silence weight joins only the total, which lets Pick return nothing.
CSound::CSound(const SoundEntityDesc& desc)
    : m_Type(desc.type.c_str()), m_nOffset(desc.nOffset), m_bLooping(desc.bLooping), m_nVolume(desc.nVolume),
      m_nMinDistance(desc.nMinDistance == 0 ? 1000 : desc.nMinDistance)
{
  for (const SoundFileDesc& file : desc.files) {
    if (file.file.empty() || file.nFrequency < 0)
      continue;
    m_Files.push_back(file.file);
    m_Weights.push_back(file.nFrequency);
    m_nTotalWeight += file.nFrequency;
  }
  if (desc.nSilenceFrequency > 0)
    m_nTotalWeight += desc.nSilenceFrequency;
}

const char* CSound::Pick()
{
  int64_t nTotal = m_nTotalWeight;
  if (nTotal <= 0)
    return nullptr;
  int32_t nExcluded = -1;
  // With three or more files the last pick sits out, unless no weight would remain. For weights
  // 10, 20, 30 and last pick 1, the total is 40 and r = 10 chooses the third file.
  if (m_nLastPick >= 0 && m_Files.size() >= 3 && nTotal - m_Weights[size_t(m_nLastPick)] > 0) {
    nExcluded = m_nLastPick;
    nTotal -= m_Weights[size_t(nExcluded)];
  }
  int64_t r = RuntimeRand() % nTotal;
  int64_t nSum = 0;
  for (size_t i = 0; i < m_Files.size(); ++i) {
    if (int32_t(i) == nExcluded)
      continue;
    nSum += m_Weights[i];
    if (nSum > r) {
      m_nLastPick = int32_t(i);
      return m_Files[i].c_str();
    }
  }
  return nullptr; // r fell into the silence weight
}

int32_t CSound::GetLength(ISoundLib* pLib)
{
  if (m_nLength != -1)
    return m_nLength;
  // Set first, so unmeasurable files give 0 and are not tried again.
  m_nLength = 0;
  for (const std::string& file : m_Files) {
    int32_t nLength = pLib ? pLib->GetFileLength(file.c_str()) : 0;
    if (nLength > m_nLength)
      m_nLength = nLength;
  }
  return m_nLength;
}

} // namespace Corvel
