// The renderer's statistics text: every statistics sender's lines, printed
// at the top left of the screen through a text drawing object while
// "vistra.RenderStatistics" is above 0, refreshed every
// "vistra.StatsInterval" ms. Render thread.
#pragma once

#include <cstdint>
#include <string>

namespace Vistra {

class CDrawText;

// Makes the text object in "vistra.StatsTextFont" at "vistra.StatsTextSize".
void StartStatsText();
// Once per presented frame: counts the frame, reprints when the interval
// has passed (uNowMs: a monotonic clock) and shows the text again.
void StepStatsText(uint32_t uNowMs);
void StopStatsText();
// The object, null before StartStatsText (tests).
CDrawText* GetStatsText();
// Every sender's print at the detail level, in list order.
std::string PrintAllStats(float fSeconds, uint32_t uFrames, int32_t nLevel);

} // namespace Vistra
