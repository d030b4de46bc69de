// The frame parity and the render thread as the queue and the ops see them.
#include "Vistra/queue/rqFrameSlot.h"

#include <atomic>
#include <mutex>

namespace Vistra {

namespace {

std::atomic<int> g_nFrameParity{0};
std::mutex g_RenderThreadLock;
std::thread::id g_RenderThread;

} // namespace

void SetFrameParity(int nParity) { g_nFrameParity.store(nParity & 1); }

int GetFrameParity() { return g_nFrameParity.load(); }

void SetQueueRenderThread(std::thread::id id)
{
  std::lock_guard<std::mutex> lock(g_RenderThreadLock);
  g_RenderThread = id;
}

bool IsQueueRenderThread()
{
  std::lock_guard<std::mutex> lock(g_RenderThreadLock);
  return g_RenderThread == std::thread::id() || g_RenderThread == std::this_thread::get_id();
}

int GetFrameSlot() { return IsQueueRenderThread() ? GetFrameParity() : 1 - GetFrameParity(); }

} // namespace Vistra
