// Which copy of the per-frame op values (distance, opacity) a thread uses:
// the render thread uses the current frame parity (the frame work's, which
// the render thread flips), every other thread the other one, so the frame
// being built and the frame being drawn never share. The engine names the
// render thread. Any thread.
#pragma once

#include <thread>

namespace Vistra {

// Until a render thread is named, every thread counts as the render thread.
void SetQueueRenderThread(std::thread::id id);
bool IsQueueRenderThread();
// 0 or 1 for the calling thread.
int GetFrameSlot();

} // namespace Vistra
