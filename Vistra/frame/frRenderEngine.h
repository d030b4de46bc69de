// The render engine as the game loop sees it: the per-frame entries of the
// render thread and the frame builder, and the counters that the script
// thread watches to run its once-per-frame work. One engine per process.
#pragma once

#include <cstdint>

namespace Vistra {

class IRenderEngine
{
public:
  virtual ~IRenderEngine() = default;
  // The render loop's per-iteration step.
  virtual void Tick() = 0;
  // One frame of the UI alone, and one frame of the scene.
  virtual void RenderUIFrame() = 0;
  virtual void RenderSceneFrame() = 0;
  // The frame builder's step on its own thread.
  virtual void BuildFrame() = 0;
  // Waits up to the time for the engine's frame event; true when it came.
  virtual bool WaitFrameEvent(uint32_t uMilliseconds) = 0;
  // Rendered frames, and the frame mark the scripts read.
  virtual uint32_t GetFrameCounter() const = 0;
  virtual uint32_t GetFrameMark() const = 0;
  virtual void GetResolution(int32_t& nWidth, int32_t& nHeight) const = 0;
  virtual bool IsVSync() const = 0;
  // The game time the frame builder hands over for the next frame.
  virtual void SetGameTime(int32_t nGameTime) = 0;
};

} // namespace Vistra
