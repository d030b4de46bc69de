// The script time profiler (module "profiler": start and stop) and its HTML
// report of local and total times per function, written to
// "Write/profile.html" after the engine's own profiler report when that one
// began the file in this run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crError.h"

struct lua_State;

namespace Pelgin {

struct ProfileRecord
{
  std::string label;
  int64_t maxLocal = 0;  // ticks of the performance counter
  int64_t maxTotal = 0;
  int64_t localTime = 0;
  int64_t totalTime = 0;
  uint32_t calls = 0;
};

struct ProfileReport
{
  int64_t frequency = 0;  // ticks per second
  std::vector<ProfileRecord> records;
};

// Appends a record labelled "name - source(line)", or "name - source" for line -1.
void AddProfileRecord(ProfileReport& report, const char* pSource, const char* pName, int64_t localTime,
                      int64_t totalTime, int64_t maxLocal, int64_t maxTotal, uint32_t calls, int line);
// Writes the page; null or the file system's error.
Corvel::ErrorCategory WriteProfileReport(ProfileReport& report);
// Opens the module "profiler" (its table becomes the global of that name).
int OpenProfilerLib(lua_State* L);

} // namespace Pelgin
