// Socket pairs and the descriptor limit over POSIX.
#include "Corvel/os/osSocket.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Corvel::OS {

namespace {

// Wraps the POSIX calls for the descriptor limit, local socket pairs and sending; limits pass
// through a clamp to 32 bits, so an unlimited one reads as 0xFFFFFFFF.
uint32_t ToCount(rlim_t value)
{
  return value == RLIM_INFINITY || value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
}

} // namespace

uint32_t RaiseOpenFileLimit(uint32_t uWanted)
{
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return 0;
  if (limit.rlim_cur < uWanted) {
    rlimit raised = limit;
    // With a hard limit of 4096, a wish for 10000 raises a soft limit of 1024 to 4096.
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > uWanted ? uWanted : limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
      limit = raised;
  }
  return ToCount(limit.rlim_cur);
}

uint32_t GetOpenFileHardLimit()
{
  rlimit limit;
  return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? ToCount(limit.rlim_max) : 0;
}

bool CreateSocketPair(int32_t aFds[2])
{
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
    return false;
  aFds[0] = fds[0];
  aFds[1] = fds[1];
  return true;
}

int64_t SendSocketBytes(int32_t nFd, const void* pData, size_t uSize)
{
  // MSG_NOSIGNAL turns a write to a closed peer into -1 instead of a SIGPIPE.
  return send(nFd, pData, uSize, MSG_NOSIGNAL);
}

void CloseSocket(int32_t nFd)
{
  if (nFd >= 0)
    close(nFd);
}

} // namespace Corvel::OS
