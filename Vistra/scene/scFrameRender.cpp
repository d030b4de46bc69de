// Pacing, gamma, holds and the final pass's order.
#include "Vistra/scene/scFrameRender.h"

#include <algorithm>
#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"

namespace Vistra {

// Decides when a world frame is drawn, shown and paced. FrameFinal::Run drives one view's steps,
// then EndFrame presents view 0 and evaluates the hold for the next frame. The hold can be raised
// from another thread at any moment, so SharedFrameHold does its work on the inner FrameHold under
// a lock. The gamma ramp and counter colours stand apart from that path.
void FramePacer::Limit(int32_t nFps)
{
  if (nFps <= 0 || !now)
    return;
  // Whole milliseconds, rounded down: 60 fps gives 16, and above 1000 fps the period is 0, so
  // nothing sleeps.
  uint32_t uPeriod = 1000u / uint32_t(nFps);
  uint32_t uElapsed = now() - uLastFrameEnd;
  if (uElapsed < uPeriod && sleep)
    sleep(uPeriod - uElapsed);
  uLastFrameEnd = now();
}

void BuildGammaRamp(int32_t nSetting, uint16_t (&ramp)[256])
{
  double g = double(nSetting) / 1000.0;
  for (int i = 0; i < 256; ++i) {
    double v = std::pow(double(i) / 255.0, g) * 65536.0 + 0.5;
    // At setting 1000 the last entry reaches 65536, which would wrap to 0 in 16 bits without the
    // clamp.
    ramp[i] = uint16_t(std::clamp(int64_t(v), int64_t(0), int64_t(65535)));
  }
}

bool GammaRamp::Update(int32_t nSetting, uint16_t (&ramp)[256])
{
  if (nSetting == m_nApplied)
    return false;
  m_nApplied = nSetting;
  BuildGammaRamp(nSetting, ramp);
  return true;
}

void FrameHold::Evaluate(int32_t nGameTime, bool bPaused)
{
  if (nSkip > 0) {
    --nSkip;
    bHold = true;
    return;
  }
  // The unsigned cast tests both limits at once: 800 ms ahead holds, while 1 ms past wraps to a
  // huge value and releases.
  bHold = !bPaused && uint32_t(nHoldUntil - nGameTime) <= 999u;
}

void SharedFrameHold::HoldUntil(int32_t nUntil)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Hold.nHoldUntil = nUntil;
  m_Hold.bHold = true;
}

void SharedFrameHold::Skip(int32_t n)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  if (n <= 0 || (m_Hold.bHold && n <= m_Hold.nSkip))
    return;
  m_Hold.nSkip = n;
  m_Hold.bHold = true;
}

void SharedFrameHold::Clear()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Hold = FrameHold{};
}

bool SharedFrameHold::IsHolding() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Hold.bHold;
}

FrameHold SharedFrameHold::Get() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Hold;
}

void SharedFrameHold::Evaluate(int32_t nGameTime, bool bPaused)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Hold.Evaluate(nGameTime, bPaused);
}

uint32_t ObjectCounterColor(int32_t nCount)
{
  if (nCount > 6000)
    return 0xFFFF0000;
  if (nCount > 4000)
    return 0xFFFFF000;
  if (nCount > 2000)
    return 0xFF00F000;
  return 0xFF4040FF;
}

void FrameFinal::EndFrame(IFrameSteps& steps, int32_t nViewIndex)
{
  if (nViewIndex != 0)
    return;
  if (pHold && pHold->IsHolding())
    steps.CountHeldPresent();
  else
    steps.Present();
  if (pHold)
    pHold->Evaluate(steps.GameTime(), steps.IsClockPaused());
}

void FrameFinal::Run(IFrameSteps& steps, int32_t nViewIndex)
{
  if (!steps.IsCameraPlaced())
    return;
  if (pHold && pHold->IsHolding()) {
    // A held frame draws nothing but still goes through EndFrame, or view 0 would never count its
    // skips down.
    EndFrame(steps, nViewIndex);
    return;
  }
  bool bPrimary = nViewIndex == 0;
  steps.DrawViewPasses();
  if (bPrimary)
    steps.PostProcess();
  steps.DrawCodeRenderables();
  if (bPrimary) {
    steps.CopyToBackBuffer();
    // Phase 0 comes before the interface and phase 1 after it; the counters are drawn later, so
    // neither phase nor the pixel read sees them.
    steps.Screenshot(0);
    steps.DrawInterface();
    steps.Screenshot(1);
    steps.ReadPixel();
    steps.DrawCounters();
  }
  steps.EndScene();
  steps.ResetFrame();
  EndFrame(steps, nViewIndex);
  ++uFrameNumber;
  if (bPrimary)
    pacer.Limit(Pelgin::Var::vistra::MaxFps);
}

} // namespace Vistra
