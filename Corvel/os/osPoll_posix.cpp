// The descriptor wait over poll(2).
#include "Corvel/os/osPoll.h"

#include <cerrno>
#include <cstddef>
#include <poll.h>

#include "Corvel/os/osClock.h"

namespace Corvel::OS {

// Passes the caller's entries straight to poll(2) and resumes the wait after a signal. The
// assertions tie PollEntry to pollfd in size, field offsets and event bits, which the cast in Poll
// depends on.
static_assert(sizeof(PollEntry) == sizeof(pollfd));
static_assert(offsetof(PollEntry, nFd) == offsetof(pollfd, fd));
static_assert(offsetof(PollEntry, nEvents) == offsetof(pollfd, events));
static_assert(offsetof(PollEntry, nReady) == offsetof(pollfd, revents));
static_assert(PollIn == POLLIN && PollOut == POLLOUT && PollError == POLLERR);
static_assert(PollHangUp == POLLHUP && PollInvalid == POLLNVAL);

int Poll(PollEntry* pEntries, size_t uCount, int32_t nTimeoutMs)
{
  pollfd* pFds = reinterpret_cast<pollfd*>(pEntries);
  uint64_t uFrequency = GetCounterFrequency();
  uint64_t uStart = GetCounter();
  int32_t nLeft = nTimeoutMs;
  for (;;) {
    int nReady = poll(pFds, uCount, nLeft < 0 ? -1 : nLeft);
    if (nReady >= 0)
      return nReady;
    if (errno != EINTR)
      return -1;
    if (nTimeoutMs >= 0) {
      // Measured from the first start, so repeated signals don't stretch the wait: 300 ms into a
      // 1000 ms wait leaves 700.
      uint64_t uElapsedMs = (GetCounter() - uStart) * 1000 / uFrequency;
      nLeft = uElapsedMs >= uint64_t(nTimeoutMs) ? 0 : nTimeoutMs - int32_t(uElapsedMs);
    }
  }
}

} // namespace Corvel::OS
