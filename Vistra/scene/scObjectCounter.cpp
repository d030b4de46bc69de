// The game render objects' count and its counter on screen.
#include "Vistra/scene/scObjectCounter.h"

#include <atomic>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reFrameCounter.h"
#include "Vistra/scene/scFrameRender.h"

namespace Vistra {

namespace {
// Keeps a process-wide tally that ObjectCount raises in both constructors and lowers in its
// destructor, and draws it while the option is on.
std::atomic<int32_t> g_nGameRenderObjects{0};
} // namespace

int32_t GetGameRenderObjectCount() { return g_nGameRenderObjects.load(std::memory_order_relaxed); }

ObjectCount::ObjectCount() { g_nGameRenderObjects.fetch_add(1, std::memory_order_relaxed); }
// A copy is one more live holder. An implicit copy constructor would not add it, yet its
// destructor would still subtract, leaving the count too low.
ObjectCount::ObjectCount(const ObjectCount&) { g_nGameRenderObjects.fetch_add(1, std::memory_order_relaxed); }
ObjectCount::~ObjectCount() { g_nGameRenderObjects.fetch_sub(1, std::memory_order_relaxed); }

void DrawObjectCounter()
{
  if (Pelgin::Var::vistra::ObjectCounter == 0)
    return;
  int32_t nCount = GetGameRenderObjectCount();
  DrawCounterNumber(1, 1, nCount, 0, ObjectCounterColor(nCount));
}

} // namespace Vistra
