// Numbered render events: objects that want to know when the render thread
// reaches certain points of a frame register here and are told the event's
// number. Shadow maps bracket the drawing of their casters with events 3 and
// 4. Listeners may be added and removed from any thread; they are told on
// the render thread, under the list's lock, so a listener that Remove has
// returned for is never told again. A listener must not add or remove
// listeners from its callback.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace Vistra {

enum RenderEvent : int32_t
{
  kRenderEventShadowCastersBegin = 3, // the shadow map's target is bound, cleared and scissored
  kRenderEventShadowCastersEnd = 4,   // the casters are drawn; the map is not resolved yet
};

class IRenderEventListener
{
public:
  virtual ~IRenderEventListener() = default;
  virtual void OnRenderEvent(int32_t nEvent) = 0;
};

class RenderEvents
{
public:
  // A listener already listed is not listed twice; null is ignored.
  void Add(IRenderEventListener* pListener);
  void Remove(IRenderEventListener* pListener);
  // Tells every listener, in the order they were added.
  void Notify(int32_t nEvent);
  size_t Count() const;

private:
  mutable std::mutex m_Lock;
  std::vector<IRenderEventListener*> m_Listeners;
};

} // namespace Vistra
