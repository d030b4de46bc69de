// Process entry and exit, command-line splitting and the clock.
#include "Corvel/core/crSystem.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/mem/memAlloc.h"
#include "Corvel/os/osClock.h"
#include "Corvel/os/osThread.h"
#include "Corvel/core/crText.h"

namespace Corvel {

namespace {

const char* s_pCmdLine = "";
char* s_pArgText = nullptr;
char** s_ppArgs = nullptr;
int s_nArgs = 0;
// 0 means no usable counter: the time functions then fall back to GetTicks. The value stands
// alone, so relaxed ordering is enough.
std::atomic<uint32_t> s_uClockDivisor{0};

uint32_t ReadFrequencyDivisor()
{
  uint64_t uFreq = OS::GetCounterFrequency() / 10;
  // The divisor is 32 bits wide; a nanosecond counter gives 100,000,000.
  return uFreq > 0xFFFFFFFFull ? 0 : uint32_t(uFreq);
}

} // namespace

int ProcessEntry(const char* pCommandLine, AppMainFunction pfnMain)
{
  SetCommandLine(pCommandLine);
  InitTimer();
  SplitCommandLine();
  int nResult = pfnMain();
  FreeCommandLine();
  return nResult;
}

void ExitProcess(int nStatus)
{
  // std::exit runs static destructors, which would pull objects from under a main thread that is
  // still running.
  if (OS::IsMainThread())
    std::exit(nStatus);
  CR_PRINT(g_chCore, "exit(%d) off the main thread: the process ends at once, without its shutdown", nStatus);
  ExitProcessNow(nStatus);
}

void ExitProcessNow(int nStatus)
{
  // std::_Exit needn't flush stdio buffers, so both flushes come first.
  Debug::FlushLog();
  std::fflush(nullptr);
  std::_Exit(nStatus);
}

void SetCommandLine(const char* pCommandLine)
{
  // Keeps the pointer, not a copy: the text must outlive later GetCmdLine and SplitCommandLine
  // calls.
  s_pCmdLine = pCommandLine ? pCommandLine : "";
}

void SplitCommandLine()
{
  FreeCommandLine();
  size_t uLen = strlen(s_pCmdLine);
  s_pArgText = static_cast<char*>(MemAlloc(uint32_t(uLen + 1)));
  if (!s_pArgText)
    return;
  memcpy(s_pArgText, s_pCmdLine, uLen + 1);
  int nCount = 0;
  for (size_t i = 0; i < uLen; ++i)
    if (s_pArgText[i] != ' ' && (i == 0 || s_pArgText[i - 1] == ' '))
      ++nCount;
  s_ppArgs = static_cast<char**>(MemAlloc(uint32_t(sizeof(char*) * (nCount ? nCount : 1))));
  if (!s_ppArgs)
    return;
  int n = 0;
  // Spaces to the left are zero already, so a 0 before a non-space marks an argument's start. Only
  // spaces separate; quotes and tabs are ordinary characters.
  for (size_t i = 0; i < uLen; ++i) {
    if (s_pArgText[i] == ' ')
      s_pArgText[i] = 0;
    else if (i == 0 || s_pArgText[i - 1] == 0)
      s_ppArgs[n++] = s_pArgText + i;
  }
  // Set last, so a failed allocation leaves a count of 0 and GetArg doesn't touch a null array.
  s_nArgs = n;
}

int GetArgCount()
{
  return s_nArgs;
}

const char* GetArg(int i)
{
  return (i < 0 || i >= s_nArgs) ? nullptr : s_ppArgs[i];
}

const char* GetCmdLine()
{
  return s_pCmdLine;
}

void FreeCommandLine()
{
  if (s_ppArgs)
    MemFree(s_ppArgs);
  if (s_pArgText)
    MemFree(s_pArgText);
  s_ppArgs = nullptr;
  s_pArgText = nullptr;
  s_nArgs = 0;
}

int GetSpeakerModeOption()
{
  static const char* const s_Modes[] = {"RAW", "MONO", "2.0", "QUAD", "SURROUND", "5.1", "7.1", "PROLOGIC"};
  bool bArmed = false;
  for (int i = 0; i < s_nArgs; ++i) {
    // Only the argument right after /a is tried as a mode: /a 5.1 returns 5, the index in s_Modes,
    // while /a x 5.1 returns -1.
    if (bArmed) {
      for (int m = 0; m < 8; ++m)
        if (CompareNoCase(s_ppArgs[i], s_Modes[m]) == 0)
          return m;
      bArmed = false;
    } else if (CompareNoCase(s_ppArgs[i], "/a") == 0) {
      bArmed = true;
    }
  }
  return -1;
}

uint64_t PerfCounterToUnits(uint32_t uLow, uint32_t uHigh, uint32_t uMultiplier)
{
  uint64_t F = s_uClockDivisor.load(std::memory_order_relaxed);
  if (F == 0)
    return 0;
  // Divides counter * uMultiplier by F in two halves, as the whole product could pass 64 bits. R1
  // is below F, so R1 << 32 fits. Q2 and Q3 round down separately, so the sum can be 1 low. With F
  // 100,000,000, multiplier 100 and counter 2,000,000,000 the result is 2000.
  uint64_t P = uint64_t(int64_t(int32_t(uHigh))) * uMultiplier;
  uint64_t Q1 = P / F;
  uint64_t R1 = P - Q1 * F;
  uint64_t Q2 = (R1 << 32) / F;
  uint64_t Q3 = (uint64_t(uLow) * uMultiplier) / F;
  return (Q1 << 32) + Q2 + Q3;
}

uint32_t GetTimeMs()
{
  if (s_uClockDivisor.load(std::memory_order_relaxed) == 0)
    return GetTicks();
  uint64_t c = OS::GetCounter();
  // F is a tenth of the counter frequency, so the multiplier is a tenth of 1000 units per second.
  // The 32-bit result wraps after about 49.7 days.
  return uint32_t(PerfCounterToUnits(uint32_t(c), uint32_t(c >> 32), 100));
}

uint64_t GetTimeUnits(uint64_t uUnitsPerSecond)
{
  if (s_uClockDivisor.load(std::memory_order_relaxed) == 0)
    return uint64_t(GetTicks()) * uUnitsPerSecond / 1000;
  uint64_t c = OS::GetCounter();
  // The tenth is an integer, so rates should be multiples of 10: 1,000,000 passes 100,000.
  return PerfCounterToUnits(uint32_t(c), uint32_t(c >> 32), uint32_t(uUnitsPerSecond / 10));
}

uint32_t InitTimer()
{
  uint32_t u = ReadFrequencyDivisor();
  s_uClockDivisor.store(u, std::memory_order_relaxed);
  return u;
}

uint32_t GetPerfFrequency()
{
  return ReadFrequencyDivisor();
}

uint32_t GetTicks()
{
  return OS::GetTickCount() - g_StartTicks;
}

void SetClockDivisor(uint32_t uDivisor)
{
  s_uClockDivisor.store(uDivisor, std::memory_order_relaxed);
}

uint32_t GetClockDivisor()
{
  return s_uClockDivisor.load(std::memory_order_relaxed);
}

} // namespace Corvel
