// The frame parity and the render thread as the queue and the ops see them.
#include "Vistra/queue/rqFrameSlot.h"

#include <mutex>

#include "Vistra/engine/enFrameWork.h"

namespace Vistra {

namespace {

std::mutex g_RenderThreadLock;
std::thread::id g_RenderThread;

} // namespace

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

int GetFrameSlot()
{
  int nParity = int(GetFrameParity() & 1);
  return IsQueueRenderThread() ? nParity : 1 - nParity;
}

} // namespace Vistra
