// Process affinity over sched_setaffinity, applied to every thread in /proc/self/task.
#include "Corvel/os/osAffinity.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace Corvel::OS {

namespace {

// Processors 64 and up in the set are dropped, as the mask has no bit for them.
uint64_t MaskOf(const cpu_set_t& set)
{
  uint64_t uMask = 0;
  for (int i = 0; i < 64; ++i)
    if (CPU_ISSET(i, &set))
      uMask |= uint64_t(1) << i;
  return uMask;
}

} // namespace

bool GetProcessAffinity(uint64_t& uProcessMask, uint64_t& uSystemMask)
{
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0)
    return false;
  uProcessMask = MaskOf(set);
  long nCpus = sysconf(_SC_NPROCESSORS_ONLN);
  // With 8 processors online this gives (1 << 8) - 1 = 0xFF. Shifting by 64 would be undefined, so
  // 64 or more take the full mask; a failed sysconf (-1) counts as one processor.
  uSystemMask = nCpus >= 64 ? ~uint64_t(0) : (uint64_t(1) << (nCpus > 0 ? nCpus : 1)) - 1;
  return true;
}

bool SetProcessAffinity(uint64_t uMask)
{
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < 64; ++i)
    if (uMask & (uint64_t(1) << i))
      CPU_SET(i, &set);
  // sched_setaffinity acts on a single thread, so each thread listed here is set in turn.
  DIR* pDir = opendir("/proc/self/task");
  if (!pDir)
    return sched_setaffinity(0, sizeof(set), &set) == 0;
  bool bOk = true;
  while (dirent* pEntry = readdir(pDir))
  {
    pid_t tid = pid_t(atoi(pEntry->d_name));
    // The entries "." and ".." parse to 0, which would mean the calling thread. After a refusal
    // the walk goes on, so false can leave some threads changed.
    if (tid > 0 && sched_setaffinity(tid, sizeof(set), &set) != 0)
      bOk = false;
  }
  closedir(pDir);
  return bOk;
}

uint64_t ReadTimeStamp()
{
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
#endif
}

} // namespace Corvel::OS
