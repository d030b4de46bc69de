// The silent back end.
#include "Corvel/snd/sndNullLib.h"

#include <new>

#include "Corvel/core/crChannels.h"

namespace Corvel {

int32_t NullSoundLib::GetChannelVolume(int32_t nChannel)
{
  return nChannel >= 0 && size_t(nChannel) < m_Volumes.size() ? m_Volumes[size_t(nChannel)] : 0;
}

void NullSoundLib::SetChannelVolume(int32_t nChannel, int32_t nVolume)
{
  if (nChannel >= 0 && size_t(nChannel) < m_Volumes.size())
    m_Volumes[size_t(nChannel)] = nVolume;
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
