// Timing hooks and the scope timer.
#include "Corvel/core/crTiming.h"

#include <cstring>
#include <mutex>

#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"

namespace Corvel {

namespace {

// Keeps a process-wide list of named time totals, prints them in milliseconds, and times scopes
// through a shared nesting counter. Hook construction and lookup both take this one mutex, while
// the totals are atomics read without it. Lock and list head are function-local statics, so hooks
// constructed during static initialisation elsewhere find them ready.
std::mutex& HookLock()
{
  static std::mutex* s_pLock = new std::mutex();
  return *s_pLock;
}

TimingHook*& HookHead()
{
  static TimingHook* s_pHead = nullptr;
  return s_pHead;
}

constexpr uint64_t kUnitsPerSecond = 100000;  // 10 us units

} // namespace

TimingHook::TimingHook(const char* pHookName) : pName(pHookName)
{
  std::lock_guard<std::mutex> guard(HookLock());
  pNext = HookHead();
  HookHead() = this;
}

TimingHook* FindTimingHook(const char* pName)
{
  std::lock_guard<std::mutex> guard(HookLock());
  for (TimingHook* p = HookHead(); p; p = p->pNext) {
    if (strcmp(p->pName, pName) == 0)
      return p;
  }
  return nullptr;
}

namespace Debug {

void PrintTimingHookNamed(const char* pName)
{
  TimingHook* pHook = FindTimingHook(pName);
  if (!pHook) {
    CR_PRINT(g_chDebug, "Hook '%s' not found!\n", pName);
    return;
  }
  uint32_t uTotal = pHook->uTotal.load(), uCalls = pHook->uCalls.load();
  // 250 units over 5 calls print as 2.5 ms and 0.5 per call; with no calls the division is
  // skipped.
  double fPerCall = uCalls ? double(uTotal) / double(uCalls) * 0.01 : 0.0;
  CR_PRINT(g_chDebug, "%s: %0.5f ms in %d calls, %0.5f per call\n", pHook->pName, double(uTotal) * 0.01,
           int(uCalls), fPerCall);
}

void PrintTimingHook()
{
  PrintTimingHookNamed("Shader :: CompileEffect");
}

} // namespace Debug

ScopeTimer::ScopeTimer(const char* pName, int32_t& nNesting) : m_pName(pName), m_nNesting(nNesting)
{
  if (m_nNesting == 0)
    m_uStart = GetTimeUnits(kUnitsPerSecond);
  ++m_nNesting;
}

ScopeTimer::~ScopeTimer()
{
  // Only the timer that found the counter at 0 set m_uStart, and it is destroyed last.
  if (--m_nNesting == 0)
    CR_PRINT(Debug::g_chDebug, "%s: %0.5f ms\n", m_pName,
             double(GetTimeUnits(kUnitsPerSecond) - m_uStart) * 0.01);
}

} // namespace Corvel
