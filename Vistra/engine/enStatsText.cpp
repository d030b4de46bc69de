// The statistics text object and its periodic reprint.
#include "Vistra/engine/enStatsText.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Corvel/core/crStats.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/ui/uiDrawText.h"

namespace Vistra {

namespace {

constexpr float kStatsLeft = 5.0f; // pixels from the screen's left edge
constexpr uint32_t kStatsBufferBytes = 8192;

struct StatsTextState
{
  // Null before StartStatsText and after StopStatsText, and StepStatsText then does nothing.
  std::unique_ptr<CDrawText> pText;
  uint32_t uLastPrintMs = 0;
  uint32_t uFrames = 0; // since the last print
  bool bStarted = false;
};

StatsTextState& Stats()
{
  static StatsTextState s_State;
  return s_State;
}

struct PrintContext
{
  std::vector<char> buffer;
  uint32_t uUsed = 0;
  float fSeconds = 0.0f;
  uint32_t uFrames = 0;
  int32_t nLevel = 0;
};

void PrintOne(Corvel::StatsSender& sender, void* pUser)
{
  PrintContext& c = *static_cast<PrintContext*>(pUser);
  // The room includes the terminator, so with one byte left nothing more can be printed and later
  // senders are passed over.
  const uint32_t uRoom = uint32_t(c.buffer.size()) - c.uUsed;
  if (uRoom <= 1)
    return;
  const uint32_t uWritten = sender.PrintStats(c.fSeconds, c.uFrames, c.nLevel, c.buffer.data() + c.uUsed, uRoom);
  // A sender that did not fit reports the whole room: keep what is terminated.
  c.uUsed += uWritten >= uRoom ? uRoom - 1 : uWritten;
  // uUsed leaves the terminator out, so the next sender writes over it and the prints join into
  // one string. A sender given 100 bytes that reports 100 moves uUsed by 99.
  c.buffer[c.uUsed] = '\0';
}

} // namespace

std::string PrintAllStats(float fSeconds, uint32_t uFrames, int32_t nLevel)
{
  PrintContext c;
  c.buffer.assign(kStatsBufferBytes, '\0');
  c.fSeconds = fSeconds;
  c.uFrames = uFrames;
  c.nLevel = nLevel;
  Corvel::StatsSender::ForEach(&PrintOne, &c);
  return std::string(c.buffer.data(), c.uUsed);
}

void StartStatsText()
{
  StatsTextState& s = Stats();
  const std::string font = *Pelgin::Var::vistra::StatsTextFont.Get();
  s.pText.reset(CreateDrawText(font.c_str(), int32_t(Pelgin::Var::vistra::StatsTextSize), false));
  s.pText->SetPosition(kStatsLeft, s.pText->GetY());
  s.uFrames = 0;
  s.bStarted = false;
}

void StepStatsText(uint32_t uNowMs)
{
  StatsTextState& s = Stats();
  if (!s.pText)
    return;
  const int32_t nLevel = Pelgin::Var::vistra::RenderStatistics;
  if (nLevel <= 0) {
    s.pText->SetText(nullptr);
    // The next step with a level above 0 restarts the clock, so time spent switched off is not
    // counted as elapsed.
    s.bStarted = false;
    return;
  }
  ++s.uFrames;
  if (!s.bStarted) {
    s.bStarted = true;
    s.uLastPrintMs = uNowMs;
  }
  // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms.
  const uint32_t uElapsed = uNowMs - s.uLastPrintMs;
  // An interval of 0 or less counts as 1 ms; cast straight to unsigned, -1 would mean a wait of
  // about 49 days.
  if (s.pText->GetText().empty() || uElapsed >= uint32_t(std::max(1, int32_t(Pelgin::Var::vistra::StatsInterval)))) {
    const std::string text = PrintAllStats(float(uElapsed) / 1000.0f, s.uFrames, nLevel);
    // A space stands in for an empty print, since empty text would meet the condition above on
    // every frame.
    s.pText->SetText(text.empty() ? " " : text.c_str());
    s.uLastPrintMs = uNowMs;
    s.uFrames = 0;
  }
  s.pText->Show();
}

void StopStatsText() { Stats().pText.reset(); }

CDrawText* GetStatsText() { return Stats().pText.get(); }

} // namespace Vistra
