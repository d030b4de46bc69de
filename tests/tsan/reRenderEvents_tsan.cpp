// Render-event listeners added and taken out by another thread while the
// render thread tells events 3 and 4 over and over, built with the thread
// checker from the listener list alone. Exits non-zero when a listener is
// told anything after its removal returned, or a listener that stays hears
// the two events out of turn.
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "Vistra/render/reRenderEvents.h"

namespace {

struct Listener final : Vistra::IRenderEventListener
{
  std::atomic<bool> bRemoved{false};
  std::atomic<int> nLate{0}, nOutOfTurn{0}, nHeard{0};
  int nLast = 4; // render thread only
  void OnRenderEvent(int32_t nEvent) override
  {
    if (bRemoved.load())
      nLate.fetch_add(1);
    nHeard.fetch_add(1);
    if (nEvent == nLast)
      nOutOfTurn.fetch_add(1);
    nLast = nEvent;
  }
};

} // namespace

int main()
{
  Vistra::RenderEvents events;
  Listener stays;
  events.Add(&stays);
  std::atomic<bool> bStop{false};
  std::thread render([&] {
    while (!bStop.load()) {
      events.Notify(Vistra::kRenderEventShadowCastersBegin);
      events.Notify(Vistra::kRenderEventShadowCastersEnd);
    }
  });
  int nLate = 0;
  for (int i = 0; i < 2000; ++i) {
    auto p = std::make_unique<Listener>();
    events.Add(p.get());
    std::this_thread::yield();
    events.Remove(p.get());
    p->bRemoved.store(true);
    std::this_thread::yield();
    nLate += p->nLate.load();
  }
  bStop.store(true);
  render.join();
  // The render thread has stopped: plain reads from here on.
  const bool bOk = nLate == 0 && stays.nOutOfTurn.load() == 0 && stays.nHeard.load() > 0 && events.Count() == 1;
  std::printf("render events: %d heard by the staying listener, %d out of turn, %d after removal\n",
              stays.nHeard.load(), stays.nOutOfTurn.load(), nLate);
  return bOk ? 0 : 1;
}
