// Profiling counters over the time-stamp counter.
#include "Corvel/core/crProfiler.h"

#include <bit>
#include <cstring>

#include "Corvel/os/osAffinity.h"
#include "Corvel/os/osClock.h"

namespace Corvel {

// Times named counters over one run between Start and Stop. Start narrows the process to one
// processor and calls Reset, which stamps the clocks and every counter; Sample then adds the ticks
// since a counter's stamp, and Stop restores the processors, samples the open counters and adds
// the run to the totals. The totals stay at 0 until Stop has run.
void Profiler::Start()
{
  if (m_bRunning)
    return;
  uint64_t uProcess = 0, uSystem = 0;
  m_uSavedMask = 0;
  if (OS::GetProcessAffinity(uProcess, uSystem) && std::popcount(uProcess) > 1)
  {
    // Isolates the lowest set bit: 1100 in binary gives 0100. The old mask is kept only if the
    // change succeeded, so Stop never restores what was not changed.
    if (OS::SetProcessAffinity(uProcess & (~uProcess + 1)))
      m_uSavedMask = uProcess;
  }
  // Must be set before Reset, which returns at once while not running.
  m_bRunning = true;
  Reset();
}

void Profiler::Reset()
{
  if (!m_bRunning)
    return;
  m_uStartTicks = OS::ReadTimeStamp();
  m_uStartMs = OS::GetTickCount();
  m_uTotalTicks = 0;
  m_uTotalMs = 0;
  for (ProfileCounter& counter : m_Counters)
  {
    counter.uMin = 0xFFFFFFFF;
    counter.uMax = 0;
    counter.uTotal = 0;
    counter.uCount = 0;
    counter.uStart = OS::ReadTimeStamp();
  }
}

void Profiler::Sample(uint32_t uIndex)
{
  ProfileCounter& counter = m_Counters[uIndex];
  uint64_t uElapsed = OS::ReadTimeStamp() - counter.uStart;
  if (uElapsed < counter.uMin)
    counter.uMin = uElapsed;
  if (uElapsed > counter.uMax)
    counter.uMax = uElapsed;
  counter.uTotal += uElapsed;
  ++counter.uCount;
}

void Profiler::Stop()
{
  if (!m_bRunning)
    return;
  // Back to the processors the process had, which may be fewer than the system's.
  if (m_uSavedMask)
    OS::SetProcessAffinity(m_uSavedMask);
  m_uSavedMask = 0;
  for (uint32_t u = 0; u < m_Counters.size(); ++u)
    if (m_Counters[u].bOpen)
      Sample(u);
  m_uTotalTicks += OS::ReadTimeStamp() - m_uStartTicks;
  m_bRunning = false;
  m_uTotalMs += OS::GetTickCount() - m_uStartMs;
}

uint32_t Profiler::AddCounter(const char* pLabel)
{
  ProfileCounter counter;
  // Cuts the label to 63 characters; the array starts zeroed, so the last byte still ends the
  // string.
  strncpy(counter.label, pLabel, sizeof(counter.label) - 1);
  // May move the records, so a reference from GetCounter does not survive this call; the index
  // does.
  m_Counters.push_back(counter);
  return uint32_t(m_Counters.size() - 1);
}

Profiler& Profiler::Get()
{
  // Never deleted, so it can still be used while other static objects are destroyed at exit.
  static Profiler* s_pProfiler = new Profiler();
  return *s_pProfiler;
}

} // namespace Corvel
