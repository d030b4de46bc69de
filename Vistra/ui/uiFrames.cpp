// The per-frame step of sprite-sheet sequences.
#include "Vistra/ui/uiLayer.h"

#include "Vistra/ui/uiLayerData.h"

namespace Vistra::UIL {

namespace {

// Zero grid sides, frame counts and intervals count as 1, so no step divides by 0.
uint32_t AtLeastOne(uint32_t u) { return u ? u : 1; }

// A count of -1 means the full sheet, so 4 rows of 8 columns give 32 frames. Other values are read
// as unsigned 16-bit numbers.
uint32_t FrameCountOf(const FrameAnim& r)
{
  if (r.m_nFrameCount != -1)
    return AtLeastOne(uint32_t(uint16_t(r.m_nFrameCount)));
  return AtLeastOne(r.m_nRows) * AtLeastOne(r.m_nColumns);
}

// Steps one record; true when the command's visibility may have changed.
bool StepOne(FrameAnim& r, uint32_t uSessionMs, uint32_t uTicks)
{
  // A start time ahead of the session clock cannot have been taken from it, so the tick clock
  // measures that record.
  bool bTicks = r.m_uStartTime > uSessionMs || (r.m_uFlags & kFrameRealtime);
  uint32_t uElapsed = (bTicks ? uTicks : uSessionMs) - r.m_uStartTime;
  uint32_t uFrames = FrameCountOf(r);
  uint64_t uPosition =
      uint64_t(r.m_nIntervalFrames) * uElapsed / AtLeastOne(r.m_nIntervalDuration) + r.m_nStartFrame;
  // With 16 frames, one frame per 50 ms and 1000 ms elapsed, the position is 20: cycle 1, frame 4.
  // In reverse mode odd cycles run backwards, so frame 4 becomes 16 - 4 - 1 = 11.
  uint64_t uCycle = uPosition / uFrames;
  uint32_t uFrame = uint32_t(uPosition % uFrames);
  uint32_t uCurrent = uint32_t(uint16_t(r.m_nFrame));
  // A sequential animation moves one frame per step, so a long gap between updates skips no
  // picture.
  if ((r.m_uFlags & kFrameSequential) && uFrame != uCurrent)
    uFrame = (uCurrent + 1) % uFrames;
  if (r.m_nLoops != 0 && uCycle >= r.m_nLoops) {
    // An even number of back-and-forth loops ends where it began, on frame 0; otherwise the last
    // frame stays.
    bool bBackAtStart = (r.m_uFlags & kFrameReverse) && r.m_nLoops % 2 == 0;
    r.m_nFrame = int16_t(bBackAtStart ? 0 : uFrames - 1);
    return false;
  }
  if ((r.m_uFlags & kFrameReverse) && (uCycle & 1))
    uFrame = uFrames - uFrame - 1;
  if (uFrame == uCurrent)
    return false;
  r.m_nFrame = int16_t(uFrame);
  return r.m_nActiveFrame != -1;
}

} // namespace

void StepFrameAnimations(uint32_t uSessionMs, uint32_t uTicks)
{
  LayerData& d = Data();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  for (const Command& c : d.commands) {
    // Animations are reached through the commands, so a record that no command refers to stands
    // still.
    if (c.m_nAnim < 0 || size_t(c.m_nAnim) >= d.anims.size())
      continue;
    if (StepOne(d.anims[size_t(c.m_nAnim)], uSessionMs, uTicks))
      d.bDirty = true;
  }
}

} // namespace Vistra::UIL
