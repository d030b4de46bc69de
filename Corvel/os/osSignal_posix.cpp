// Quit signals over sigaction.
#include "Corvel/os/osSignal.h"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>

namespace Corvel::OS {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal this long after the first ends the process even before the
// engine acknowledged it: a boot that hangs can still be stopped.
constexpr int64_t kPatienceNs = 2'000'000'000;
// One this soon after the first is the same request: `timeout` signals the
// command and then its process group, and on a busy machine the second may
// come after the engine already began to shut down.
constexpr int64_t kPairNs = 500'000'000;

std::atomic<QuitRequest> s_pfnQuit{nullptr};
std::atomic<int> s_nCount{0};
std::atomic<bool> s_bAcknowledged{false};
std::atomic<int64_t> s_nFirstNs{0};

static_assert(std::atomic<QuitRequest>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<int64_t>::is_always_lock_free,
              "the signal handler only touches lock-free atomics");

int64_t MonotonicNs()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts); // async-signal-safe
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void OnQuitSignal(int nSignal)
{
  if (s_nCount.fetch_add(1) == 0) {
    s_nFirstNs = MonotonicNs();
    if (QuitRequest pfn = s_pfnQuit.load())
      pfn();
    return;
  }
  // The engine is on its way out and may hang there: end it now. The log is
  // written line by line, so nothing it holds is lost.
  const int64_t nSinceFirst = MonotonicNs() - s_nFirstNs;
  if ((s_bAcknowledged && nSinceFirst >= kPairNs) || nSinceFirst >= kPatienceNs)
    _exit(128 + nSignal);
}

} // namespace

bool InstallQuitSignals(QuitRequest pfnQuit)
{
  // SDL would turn these signals into a quit event only a window reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  s_pfnQuit = pfnQuit;
  s_nCount = 0;
  s_bAcknowledged = false;
  struct sigaction sa{};
  sa.sa_handler = pfnQuit ? &OnQuitSignal : SIG_DFL;
  sigemptyset(&sa.sa_mask);
  // Interrupted system calls restart: the loops notice the request themselves.
  sa.sa_flags = SA_RESTART;
  bool bAll = true;
  for (int nSignal : kQuitSignals)
    bAll = sigaction(nSignal, &sa, nullptr) == 0 && bAll;
  return bAll;
}

int QuitSignalCount()
{
  return s_nCount;
}

void AcknowledgeQuit()
{
  s_bAcknowledged = true;
}

void IgnoreBrokenPipes()
{
  struct sigaction sa{};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

} // namespace Corvel::OS
