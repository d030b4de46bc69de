// The render loop's thread marker.
#include "Pelgin/game/gameRenderThread.h"

#include <atomic>
#include <cstdint>

#include "Corvel/os/osThread.h"

namespace Pelgin {

namespace {

// Tested before the thread ids are compared; without that test IsRenderLoopElsewhere would answer
// true to ordinary threads while no loop runs.
constexpr uint32_t kNoThread = 0xFFFFFFFF;
std::atomic<uint32_t> s_uRenderThread{kNoThread};

} // namespace

void SetRenderLoopThread(bool bRunning)
{
  s_uRenderThread = bRunning ? Corvel::OS::GetCurrentThreadId() : kNoThread;
}

bool IsRenderLoopThread()
{
  uint32_t uRender = s_uRenderThread;
  return uRender != kNoThread && uRender == Corvel::OS::GetCurrentThreadId();
}

bool IsRenderLoopElsewhere()
{
  // Loaded once, so both comparisons judge the same value.
  uint32_t uRender = s_uRenderThread;
  return uRender != kNoThread && uRender != Corvel::OS::GetCurrentThreadId();
}

} // namespace Pelgin
