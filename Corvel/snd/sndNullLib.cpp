// The silent back end.
#include "Corvel/snd/sndNullLib.h"

#include <new>

#include "Corvel/core/crChannels.h"
#include "Corvel/snd/sndDecoder.h"
#include "Corvel/snd/sndLengths.h"
#include "Corvel/snd/sndSource.h"

namespace Corvel {

// Keeps channel volumes and file lengths for an engine that runs without sound. Init sizes the
// volume table; before that it is empty, so reads give 0 and writes are ignored. GetFileLength
// opens a decoder once per normalised name and answers from m_Lengths afterwards.
int32_t NullSoundLib::GetChannelVolume(int32_t nChannel)
{
  return nChannel >= 0 && size_t(nChannel) < m_Volumes.size() ? m_Volumes[size_t(nChannel)] : 0;
}

void NullSoundLib::SetChannelVolume(int32_t nChannel, int32_t nVolume)
{
  if (nChannel >= 0 && size_t(nChannel) < m_Volumes.size())
    m_Volumes[size_t(nChannel)] = nVolume;
}

int32_t NullSoundLib::GetFileLength(const char* pFile)
{
  constexpr int32_t kUnmeasured = 1000;
  if (!pFile)
    return kUnmeasured;
  std::string key = NormaliseSoundName(pFile);
  auto it = m_Lengths.find(key);
  if (it != m_Lengths.end())
    return it->second;
  int32_t nLength = kUnmeasured;
  if (RCPtr<IBlock> block = OpenSoundBlock(pFile))
    if (auto decoder = OpenSoundDecoder(std::make_unique<SoundSource>(block)))
      nLength = decoder->GetLengthMs();
  // Failures are cached too, so a file that could not be opened stays at 1000 until Reload clears
  // the map.
  m_Lengths.emplace(std::move(key), nLength);
  return nLength;
}

bool NullSoundLib::Init(uint32_t uChannels, const uint32_t*, bool, int32_t)
{
  m_Volumes.resize(uChannels, 0);
  CR_PRINT(g_chDebug, "[SND] silent back end, %u channels", uChannels);
  return true;
}

ISoundLib* CreateNullSoundLib()
{
  return new (std::nothrow) NullSoundLib;
}

} // namespace Corvel
