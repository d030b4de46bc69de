// The console's early queue and pending list.
#include "Pelgin/game/gameConsole.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crText.h"

namespace Pelgin {

namespace {

// Bounded so that a console that never appears can't grow memory forever.
constexpr size_t kMaxQueued = 4096;

// Guards s_Queue. ConsoleDrain takes s_ConsoleLock while it holds this lock, so code that holds
// s_ConsoleLock must not take this one.
std::mutex s_QueueLock;
std::deque<ConsoleLine> s_Queue;
std::mutex s_ConsoleLock;
std::vector<std::string> s_Pending;
std::atomic<ConsoleReadyCheck> s_pfnReady{nullptr};

void Queue(const char* pText, bool bError)
{
  std::lock_guard<std::mutex> guard(s_QueueLock);
  // At the limit the oldest line makes room for the new one: with 4096 lines waiting, the next
  // line pushes out the first.
  if (s_Queue.size() >= kMaxQueued)
    s_Queue.pop_front();
  s_Queue.push_back({pText ? pText : "", bError});
}

// Prints "file(line)rest" with the file's operating-system path.
void PrintWithOSPath(const char* pText)
{
  // Sized to the whole text plus its terminator, which leaves room for any file name that is a
  // part of the text.
  std::string file(strlen(pText) + 1, '\0');
  int32_t nLine = 0;
  const char* pRest = nullptr;
  const char* pStart = Corvel::ParseFileLine(pText, file.data(), &nLine, &pRest);
  if (!pStart) {
    CR_PRINT(Corvel::g_chConsole, "%s", pText);
    return;
  }
  // The text ahead of pStart is joined to pRest, so in the print it comes after the file and line.
  std::string rest = std::string(pText, pStart - pText) + pRest;
  rest.resize(std::min<size_t>(rest.size(), 4000));
  std::string osPath = Corvel::ResolveOSPath(file.c_str());
  CR_PRINT(Corvel::g_chConsole, "%s(%d)%s", osPath.c_str(), int(nLine), rest.c_str());
}

} // namespace

bool IsConsoleReady()
{
  // Read once into a local, so that an exchange on another thread can't turn the pointer null
  // between the test and the call.
  ConsoleReadyCheck pfnCheck = s_pfnReady;
  return pfnCheck && pfnCheck();
}

ConsoleReadyCheck SetConsoleReadyCheck(ConsoleReadyCheck pfnCheck)
{
  return s_pfnReady.exchange(pfnCheck);
}

void ConsoleAddLine(const char* pText)
{
  std::lock_guard<std::mutex> guard(s_ConsoleLock);
  s_Pending.emplace_back(pText ? pText : "");
}

void ConsoleDrain()
{
  if (!IsConsoleReady())
    return;
  // The queue lock stays held while lines move, so a producer that drains
  // after us adds its own line behind every older one.
  std::lock_guard<std::mutex> guard(s_QueueLock);
  // ConsoleAddLine copies the text before pop_front destroys it. The error mark is dropped here,
  // as the pending list holds plain strings.
  while (!s_Queue.empty()) {
    ConsoleAddLine(s_Queue.front().text.c_str());
    s_Queue.pop_front();
  }
}

void ConsolePrint(const char* pText)
{
  // Draining first puts the older queued lines ahead of this one in the pending list.
  ConsoleDrain();
  if (IsConsoleReady())
    ConsoleAddLine(pText);
  else
    Queue(pText, false);
}

void ConsoleError(const char* pText)
{
  ConsoleDrain();
  if (IsConsoleReady()) {
    ConsoleAddLine(pText);
    CR_PRINT(Corvel::g_chConsole, "%s", pText);
  } else {
    Queue(pText, true);
    CR_PRINT_ERROR(Corvel::g_chConsole, "%s", pText);
  }
}

void ConsoleLog(const char* pText)
{
  ConsoleDrain();
  if (IsConsoleReady()) {
    ConsoleAddLine(pText);
    // The path is parsed and resolved just when the channel will print it.
    if (Corvel::g_chConsole.IsEnabled())
      PrintWithOSPath(pText);
  } else {
    Queue(pText, false);
    CR_PRINT(Corvel::g_chConsole, "%s", pText);
  }
}

void ConsoleEchoError(const char* pText)
{
  ConsoleDrain();
  if (IsConsoleReady())
    ConsoleAddLine(pText);
  else
    Queue(pText, true);
}

std::vector<std::string> TakeConsolePending()
{
  std::vector<std::string> lines;
  std::lock_guard<std::mutex> guard(s_ConsoleLock);
  // The swap empties the shared list in one step, so the lock is held briefly.
  lines.swap(s_Pending);
  return lines;
}

std::vector<ConsoleLine> TakeConsoleLines()
{
  // One lock spans the copy and the clear, so a line added by another thread can't be cleared
  // without being copied.
  std::lock_guard<std::mutex> guard(s_QueueLock);
  std::vector<ConsoleLine> lines(s_Queue.begin(), s_Queue.end());
  s_Queue.clear();
  return lines;
}

} // namespace Pelgin
