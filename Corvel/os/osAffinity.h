// Processor affinity of the whole process and the processor's time-stamp
// counter. Masks hold one bit per processor, processor 0 lowest; only the
// first 64 processors can be named.
#pragma once

#include <cstdint>

namespace Corvel::OS {

// The processors the process may run on and the processors of the system;
// false when the system does not say.
bool GetProcessAffinity(uint64_t& uProcessMask, uint64_t& uSystemMask);
// Restricts every thread of the process to the mask; false when refused.
bool SetProcessAffinity(uint64_t uMask);
// The processor's time-stamp counter (a monotonic counter where there is none).
uint64_t ReadTimeStamp();

} // namespace Corvel::OS
