// Child processes over posix_spawn, pipes and poll.
#include "Corvel/os/osChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "Corvel/os/osProcess.h"
#include "Corvel/os/osSpawn.h"

namespace Corvel::OS {

namespace {

// Starts a child through SpawnChild and, with capture, keeps the read ends of two pipes in the
// object. Wait needs a successful Start; it empties both pipes, collects the exit code and clears
// the pid. The destructor hands a child not yet waited for to a detached thread. A descriptor of
// -1 means none, so CloseFd can be called on it again.
void CloseFd(int& nFd)
{
  if (nFd >= 0)
    close(nFd);
  nFd = -1;
}

// Reads both pipes until both are closed, whatever their order and sizes.
void Drain(int nOut, int nErr, std::string& out, std::string& err)
{
  pollfd fds[2] = {{nOut, POLLIN, 0}, {nErr, POLLIN, 0}};
  std::string* targets[2] = {&out, &err};
  char buffer[16384];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // Both pipes are watched at once: reading one to its end first could block forever while the
    // child is stuck writing to the other, full one.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR)
        continue;
      // End of file or a read error. poll skips negative descriptors, so the other pipe goes on
      // alone.
      if (n <= 0)
        fds[i].fd = -1;
      else
        targets[i]->append(buffer, size_t(n));
    }
  }
}

} // namespace

ChildProcess::~ChildProcess()
{
  CloseFd(m_nOut);
  CloseFd(m_nErr);
  if (m_nPid > 0) {
    int nPid = m_nPid;
    // Captures the pid by value, as the object is gone while the thread waits.
    std::thread([nPid] { WaitChild(nPid); }).detach();
  }
}

bool ChildProcess::Start(const std::vector<std::string>& args, const std::string* pInput, bool bCapture,
                         std::string& errorText)
{
  if (args.empty() || args[0].empty()) {
    errorText = "no program given";
    return false;
  }
  TempFile input;
  if (pInput && (!input.Create(errorText) || !input.WriteAndRewind(pInput->data(), pInput->size()))) {
    if (errorText.empty())
      errorText = strerror(errno);
    return false;
  }
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (bCapture && (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)) {
    errorText = strerror(errno);
    for (int* p : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]})
      CloseFd(*p);
    return false;
  }
  int nPid = -1;
  bool bStarted = SpawnChild(args, nullptr, pInput ? input.GetDescriptor() : -1, bCapture ? outPipe[1] : -1,
                             bCapture ? errPipe[1] : -1, nPid, errorText);
  // The parent's write ends must be closed, or the pipes would not reach end of file and Drain
  // would not return.
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  if (!bStarted) {
    CloseFd(outPipe[0]);
    CloseFd(errPipe[0]);
    return false;
  }
  m_nPid = nPid;
  m_nOut = outPipe[0];
  m_nErr = errPipe[0];
  return true;
}

int ChildProcess::Wait(std::string& out, std::string& err)
{
  if (m_nPid <= 0)
    return -1;
  if (m_nOut >= 0 && m_nErr >= 0)
    Drain(m_nOut, m_nErr, out, err);
  CloseFd(m_nOut);
  CloseFd(m_nErr);
  int nCode = WaitChild(m_nPid);
  // A second Wait now returns -1, and the destructor starts no thread.
  m_nPid = -1;
  return nCode;
}

} // namespace Corvel::OS
