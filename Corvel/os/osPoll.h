// Waiting on many descriptors at once (sockets, pipes), without the 1024
// descriptor ceiling of the classic set-based wait. Thread-safe; the entries
// belong to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvel::OS {

// One descriptor to watch. The layout is the system's own record, so an
// array of entries goes to the system as it stands.
struct PollEntry
{
  int32_t nFd = -1;      // a negative descriptor is ignored
  int16_t nEvents = 0;   // PollIn and/or PollOut
  int16_t nReady = 0;    // set by Poll: the events that happened
};

constexpr int16_t PollIn = 0x001;
constexpr int16_t PollOut = 0x004;
constexpr int16_t PollError = 0x008;     // reported, never asked for
constexpr int16_t PollHangUp = 0x010;    // reported, never asked for
constexpr int16_t PollInvalid = 0x020;   // the descriptor is not open

// Waits until an entry is ready or the time runs out (nTimeoutMs < 0 waits
// without limit). A signal does not end the wait early. Returns the number of
// ready entries, 0 on timeout, -1 when the system refused the wait.
int Poll(PollEntry* pEntries, size_t uCount, int32_t nTimeoutMs);

} // namespace Corvel::OS
