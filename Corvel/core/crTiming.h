// Timing aids: named hooks that code adds its time to, and a scope timer.
// Times are in units of 10 microseconds.
#pragma once

#include <atomic>
#include <cstdint>

namespace Corvel {

// A static record that links itself into the process-wide hook list
// (newest first) when constructed; its owner adds to the totals.
struct TimingHook
{
  std::atomic<uint32_t> uTotal{0};  // 10 us units
  std::atomic<uint32_t> uCalls{0};
  const char* pName;
  TimingHook* pNext;
  uint32_t uReserved = 0;

  explicit TimingHook(const char* pHookName);
  TimingHook(const TimingHook&) = delete;
  TimingHook& operator=(const TimingHook&) = delete;
  void Add(uint32_t uTime) { uTotal += uTime; ++uCalls; }
};

// The hook of that name, or null.
TimingHook* FindTimingHook(const char* pName);

namespace Debug {
// Prints the totals of the hook "Shader :: CompileEffect" on "Debug".
void PrintTimingHook();
// Prints the totals of the named hook (the form PrintTimingHook uses).
void PrintTimingHookNamed(const char* pName);
} // namespace Debug

// Measures a scope and prints "<name>: <ms> ms" on "Debug" when it ends.
// Nested timers sharing one counter time only the outermost scope.
class ScopeTimer
{
public:
  ScopeTimer(const char* pName, int32_t& nNesting);
  ~ScopeTimer();
  ScopeTimer(const ScopeTimer&) = delete;
  ScopeTimer& operator=(const ScopeTimer&) = delete;

private:
  uint64_t m_uStart = 0;  // 10 us units
  const char* m_pName;
  int32_t& m_nNesting;
};

} // namespace Corvel
