// Quit signals over sigaction.
#include "Corvel/os/osSignal.h"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace Corvel::OS {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<QuitRequest> s_pfnQuit{nullptr};
std::atomic<int> s_nCount{0};

static_assert(std::atomic<QuitRequest>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler only touches lock-free atomics");

void OnQuitSignal(int nSignal)
{
  // The engine is already on its way out and may hang there: end it now.
  if (s_nCount.fetch_add(1) > 0)
    _exit(128 + nSignal);
  if (QuitRequest pfn = s_pfnQuit.load())
    pfn();
}

} // namespace

bool InstallQuitSignals(QuitRequest pfnQuit)
{
  // SDL would turn these signals into a quit event only a window reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  s_pfnQuit = pfnQuit;
  s_nCount = 0;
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

} // namespace Corvel::OS
