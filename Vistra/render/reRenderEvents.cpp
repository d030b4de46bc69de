// The render-event listener list.
#include "Vistra/render/reRenderEvents.h"

#include <algorithm>

namespace Vistra {

// Keeps an ordered list of listener pointers that it never deletes. Adding, removing, notifying
// and counting take one mutex, so the list cannot change halfway through a notification.
void RenderEvents::Add(IRenderEventListener* pListener)
{
  if (!pListener)
    return;
  std::lock_guard<std::mutex> lock(m_Lock);
  if (std::find(m_Listeners.begin(), m_Listeners.end(), pListener) == m_Listeners.end())
    m_Listeners.push_back(pListener);
}

void RenderEvents::Remove(IRenderEventListener* pListener)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  // A pointer that was never added matches nothing, and the erase is then empty.
  m_Listeners.erase(std::remove(m_Listeners.begin(), m_Listeners.end(), pListener), m_Listeners.end());
}

void RenderEvents::Notify(int32_t nEvent)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  for (IRenderEventListener* p : m_Listeners)
    p->OnRenderEvent(nEvent);
}

size_t RenderEvents::Count() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Listeners.size();
}

} // namespace Vistra
