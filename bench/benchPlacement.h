// Keeps the threads of a benchmark on fixed processors while it runs: its
// k-th thread on the k-th of the processors the program was started on,
// counted from the one it started on, round robin. Two benchmarks of a ratio
// then run on the same processors turn after turn. Left to the scheduler, a
// thread moved between processors that ran at different speeds (a busy
// neighbour on the host's core), one side of a ratio met the slow one more
// often than the other, and on such a processor a few dependent loads lose
// more speed than a locked instruction.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <vector>

namespace Bench {

// The processors the program may run on, read once before any thread is
// placed (a placed main thread would otherwise see only its own). The one
// the program was running on when first asked comes first: thread 0 stays
// where the scheduler put the program, so two programs started side by side
// on the same processors do not both crowd onto the lowest one.
inline const std::vector<int>& StartProcessors()
{
  static const std::vector<int> s_Processors = [] {
    std::vector<int> processors;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
      for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
          processors.push_back(i);
    auto itStart = std::find(processors.begin(), processors.end(), sched_getcpu());
    if (itStart != processors.end())
      std::rotate(processors.begin(), itStart, processors.end());
    return processors;
  }();
  return s_Processors;
}

// Places the calling thread for its lifetime as the given benchmark thread
// and gives it back the processors it had; placement that fails leaves the
// thread where it is.
class ThreadPlacement
{
public:
  explicit ThreadPlacement(int nThread)
  {
    const std::vector<int>& processors = StartProcessors();
    m_bPlaced = !processors.empty() && pthread_getaffinity_np(pthread_self(), sizeof m_Old, &m_Old) == 0;
    if (!m_bPlaced)
      return;
    m_nProcessor = processors[size_t(nThread) % processors.size()];
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(m_nProcessor, &one);
    m_bPlaced = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
  }
  ~ThreadPlacement()
  {
    if (m_bPlaced)
      pthread_setaffinity_np(pthread_self(), sizeof m_Old, &m_Old);
  }
  ThreadPlacement(const ThreadPlacement&) = delete;
  ThreadPlacement& operator=(const ThreadPlacement&) = delete;

  // The processor the thread is held on; -1 when placing it failed.
  int Processor() const { return m_bPlaced ? m_nProcessor : -1; }

private:
  cpu_set_t m_Old;
  int m_nProcessor = -1;
  bool m_bPlaced = false;
};

} // namespace Bench
