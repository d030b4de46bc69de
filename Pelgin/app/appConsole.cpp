// The console's line queue.
#include "Pelgin/app/appConsole.h"

#include <mutex>

#include "Corvel/core/crChannels.h"

namespace Pelgin {

namespace {

// Bounded so that a console that never appears can't grow memory forever.
constexpr size_t kMaxQueued = 4096;

std::mutex s_Lock;
std::vector<ConsoleLine> s_Lines;

void Queue(const char* pText, bool bError)
{
  std::lock_guard<std::mutex> guard(s_Lock);
  if (s_Lines.size() >= kMaxQueued)
    s_Lines.erase(s_Lines.begin());
  s_Lines.push_back({pText ? pText : "", bError});
}

} // namespace

void ConsolePrint(const char* pText)
{
  Queue(pText, false);
}

void ConsoleEchoError(const char* pText)
{
  Queue(pText, true);
}

void ConsoleError(const char* pText)
{
  Queue(pText, true);
  CR_PRINT(Corvel::g_chConsole, "%s", pText);
}

std::vector<ConsoleLine> TakeConsoleLines()
{
  std::lock_guard<std::mutex> guard(s_Lock);
  std::vector<ConsoleLine> lines;
  lines.swap(s_Lines);
  return lines;
}

} // namespace Pelgin
