// Streaming's device-reset hooks.
#include "Vistra/texture/txDtmDeviceHooks.h"

#include <mutex>

#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

void DtmDeviceHooks::OnDeviceLost()
{
  std::lock_guard<std::recursive_mutex> lock(m_Manager.Lock());
  if (m_Manager.IsStreaming() && m_Manager.Streaming())
    m_Manager.Streaming()->OnDeviceLost();
}

// Slot textures come back empty; streaming refills them as draws ask.
bool DtmDeviceHooks::OnDeviceRestore(uint32_t)
{
  std::lock_guard<std::recursive_mutex> lock(m_Manager.Lock());
  if (m_Manager.IsStreaming() && m_Manager.Streaming())
    return m_Manager.Streaming()->OnDeviceRestore();
  return true;
}

} // namespace Vistra
