// Thread ids and debugger output over Linux system calls.
#include "Corvel/os/osThread.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Corvel::OS {

uint32_t GetCurrentThreadId()
{
  thread_local uint32_t s_uId = uint32_t(syscall(SYS_gettid));
  return s_uId;
}

bool IsMainThread()
{
  // On Linux the first thread's id is the process id. Asked afresh, not
  // from the cached id: a forked child's thread has a new one.
  return syscall(SYS_gettid) == getpid();
}

void DebugOutput(const char* pText)
{
  if (!pText)
    return;
  size_t uLen = strlen(pText);
  while (uLen) {
    ssize_t n = write(STDERR_FILENO, pText, uLen);
    if (n <= 0)
      break;
    pText += n;
    uLen -= size_t(n);
  }
}

bool IsDebuggerAttached()
{
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof(buf) - 1);
  close(fd);
  if (n <= 0)
    return false;
  buf[n] = 0;
  const char* p = strstr(buf, "TracerPid:");
  if (!p)
    return false;
  p += 10;
  while (*p == ' ' || *p == '\t')
    ++p;
  return *p && *p != '0';
}

} // namespace Corvel::OS
