// Monotonic clocks over clock_gettime.
#include "Corvel/os/osClock.h"

#include <ctime>

namespace Corvel::OS {

// Reads CLOCK_MONOTONIC as nanoseconds or milliseconds.
uint64_t GetCounter()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t GetCounterFrequency()
{
  return 1000000000ull;
}

uint32_t GetTickCount()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cast keeps the low 32 bits: 4294967295 ms is followed by 0.
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

} // namespace Corvel::OS
