// The render side's frame rules that do not need a device: frame pacing,
// the gamma ramp, the frame hold, the object counter's colour, and the
// order of one world frame's final pass with its screenshot and pixel
// points. FrameFinal drives an IFrameSteps; the engine's passes implement it
// over the device, tests over a recorder. Render thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace Vistra {

class FramePacer
{
public:
  // Sleeps so that frame ends lie at least 1000 / fps ms apart; 0 never sleeps.
  void Limit(int32_t nFps);

  std::function<uint32_t()> now;          // ms since start
  std::function<void(uint32_t)> sleep;    // ms
  uint32_t uLastFrameEnd = 0;
};

// Entry i = pow(i / 255, setting / 1000) x 65536 + 0.5, clamped to 16 bits.
void BuildGammaRamp(int32_t nSetting, uint16_t (&ramp)[256]);

// Applies the ramp only when "vistra.DisplayGamma" changed since the last time.
class GammaRamp
{
public:
  // True (with the ramp filled) when the setting differs from the applied one.
  bool Update(int32_t nSetting, uint16_t (&ramp)[256]);
  int32_t GetApplied() const { return m_nApplied; }

private:
  int32_t m_nApplied = -1;
};

struct FrameHold
{
  bool bHold = false;
  int32_t nSkip = 0;
  int32_t nHoldUntil = 0; // game ms

  // After a primary frame: counts skipped frames down, else holds while the
  // hold time is at most 999 ms ahead of an unpaused game clock.
  void Evaluate(int32_t nGameTime, bool bPaused);
};

// The engine's frame hold: scripts raise or clear it on their thread while
// the render thread reads it and evaluates it after each primary frame; the
// lock keeps a request made meanwhile from being overwritten.
class SharedFrameHold
{
public:
  // Holds until the game time nUntil (ms).
  void HoldUntil(int32_t nUntil);
  // Holds n frames; a smaller count than the one running is ignored, as is n <= 0.
  void Skip(int32_t n);
  void Clear();
  bool IsHolding() const;
  FrameHold Get() const;
  void Evaluate(int32_t nGameTime, bool bPaused);

private:
  mutable std::mutex m_Lock;
  FrameHold m_Hold;
};

// The render-object counter's colour for the count.
uint32_t ObjectCounterColor(int32_t nCount);

// One world frame's steps, in the order FrameFinal calls them.
class IFrameSteps
{
public:
  virtual ~IFrameSteps() = default;
  virtual bool IsCameraPlaced() = 0;
  virtual void DrawViewPasses() = 0;        // main target bound, the view's passes
  virtual void PostProcess() = 0;           // primary only
  virtual void DrawCodeRenderables() = 0;
  virtual void CopyToBackBuffer() = 0;      // primary only
  virtual void Screenshot(int32_t nPhase) = 0;
  virtual void DrawInterface() = 0;         // primary only
  virtual void ReadPixel() = 0;
  virtual void DrawCounters() = 0;
  virtual void EndScene() = 0;
  virtual void ResetFrame() = 0;
  virtual void Present() = 0;               // not called while holding
  virtual void CountHeldPresent() = 0;
  virtual int32_t GameTime() = 0;
  virtual bool IsClockPaused() = 0;
};

class FrameFinal
{
public:
  // The final pass of a frame that shows the views-layout view nViewIndex.
  void Run(IFrameSteps& steps, int32_t nViewIndex);
  // Presents (or counts a held frame) and evaluates the hold after primary frames.
  void EndFrame(IFrameSteps& steps, int32_t nViewIndex);

  SharedFrameHold* pHold = nullptr; // the engine's; null never holds
  FramePacer pacer;
  uint32_t uFrameNumber = 0;
};

} // namespace Vistra
