// Monotonic clocks of the OS layer. All functions are thread-safe.
#pragma once

#include <cstdint>

namespace Corvel::OS {

// Current value of the high-resolution monotonic counter.
uint64_t GetCounter();
// Counts of GetCounter per second; never 0 on this platform.
uint64_t GetCounterFrequency();
// Milliseconds of the monotonic clock, wrapping after about 49 days.
uint32_t GetTickCount();

} // namespace Corvel::OS
