// Which thread runs the render loop. The loop announces its thread while it
// runs; code that is called from both sides (particle geometry, the waits of
// the script thread's requests) asks whether it is on that thread. Any
// thread; the marker is atomic.
#pragma once

namespace Pelgin {

// The calling thread becomes the render loop's (true) or no thread is (false).
void SetRenderLoopThread(bool bRunning);
// True on the render loop's thread while it runs.
bool IsRenderLoopThread();
// True while a render loop runs on a thread other than the caller's.
bool IsRenderLoopElsewhere();

} // namespace Pelgin
