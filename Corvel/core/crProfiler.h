// Profiling counters: named records timed with the processor's time-stamp
// counter. While profiling runs the process is held on one processor, since
// the counters of different processors need not agree. Driven from one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crError.h"

namespace Corvel {

struct ProfileCounter
{
  char label[64] = "";
  bool bOpen = false;          // sampled by Stop
  uint64_t uMin = 0xFFFFFFFF;  // ticks
  uint64_t uMax = 0;
  uint64_t uTotal = 0;
  uint64_t uStart = 0;         // time stamp the samples measure from
  uint32_t uCount = 0;
};

// The head of the HTML profile page, shared by the script profiler's report.
extern const char g_ProfileReportHead[];
// The links to the native and script sections of the page.
extern const char g_ProfileReportLinks[];

// One time cell of the HTML report: ticks over samples in s, ms, us or ns.
std::string FormatProfileTimeCell(uint64_t uTicks, uint64_t uSamples, uint64_t uTicksPerMs);

class Profiler
{
public:
  // Pins the process to its lowest allowed processor, then resets; nothing when running.
  void Start();
  // Clears every record and restarts the clocks; only while running.
  void Reset();
  // Adds the ticks since the record's start stamp to it (the stamp stays).
  void Sample(uint32_t uIndex);
  // Samples the open records, adds up the run and lets the process run anywhere
  // it could before Start; only while running.
  void Stop();

  // Adds a record; returns its index.
  uint32_t AddCounter(const char* pLabel);
  ProfileCounter& GetCounter(uint32_t uIndex) { return m_Counters[uIndex]; }
  uint32_t GetCounterCount() const { return uint32_t(m_Counters.size()); }
  bool IsRunning() const { return m_bRunning; }
  uint32_t GetTotalMs() const { return m_uTotalMs; }
  uint64_t GetTotalTicks() const { return m_uTotalTicks; }

  // Writes what the counters collected to the path: an HTML page for ".htm"
  // and ".html", a semicolon-separated table otherwise. Returns the file
  // system's error; a running profiler is stopped while writing. A label
  // "Section|Name" gives the record's section and name.
  ErrorCategory WriteReport(const char* pPath);
  // True once an HTML report was written in this process.
  static bool WasReportWritten();

  // The process-wide profiler.
  static Profiler& Get();

private:
  std::vector<ProfileCounter> m_Counters;
  uint32_t m_uStartMs = 0;
  uint32_t m_uTotalMs = 0;
  uint64_t m_uStartTicks = 0;
  uint64_t m_uTotalTicks = 0;
  uint64_t m_uSavedMask = 0;  // process affinity before Start, 0 = untouched
  bool m_bRunning = false;
};

} // namespace Corvel
