// Render hooks: the application's own drawing at fixed stages of a frame
// (0 after the scene began, 1-2 around the reflection, 3-4 around the sun
// shadow blur, 5-7 in the view passes, 8-9 in the final pass). A hook joins
// the process-wide set when made and leaves it when destroyed; the set
// changes at start-up and shutdown only and is read by the render thread.
#pragma once

#include <cstdint>

namespace Vistra {

class IRenderHook
{
public:
  IRenderHook();
  virtual ~IRenderHook();
  IRenderHook(const IRenderHook&) = delete;
  IRenderHook& operator=(const IRenderHook&) = delete;
  virtual void OnRenderStage(int32_t nStage) = 0;
};

// For a hook taken out and put back; a hook is in the set once at most.
void AddRenderHook(IRenderHook* pHook);
void RemoveRenderHook(IRenderHook* pHook);
// Every hook of the set, in the set's order.
void CallRenderHooks(int32_t nStage);

} // namespace Vistra
