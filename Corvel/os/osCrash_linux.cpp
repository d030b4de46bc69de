// Crash services over Linux signals, /proc and process_vm_readv.
#include "Corvel/os/osCrash.h"

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace Corvel::OS {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 256 * 1024;

volatile sig_atomic_t s_bInstalled = 0;
std::atomic<CrashHandler> s_pfnHandler{nullptr};
thread_local sigjmp_buf* t_pGuard = nullptr;
thread_local uint64_t t_uStackTop = 0;

// The calling thread's alternate signal stack, given back when the thread ends.
struct AltStack
{
  unsigned char* pStack = nullptr;
  // The alternate stack the thread had before ours (the sanitizers give every
  // thread one and free it themselves when the thread ends).
  stack_t previous{};

  // Puts the earlier stack back (or none) and frees ours.
  void Release()
  {
    if (!pStack)
      return;
    if (previous.ss_flags & SS_DISABLE) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    } else {
      sigaltstack(&previous, nullptr);
    }
    std::free(pStack);
    pStack = nullptr;
  }
  ~AltStack() { Release(); }
};
thread_local AltStack t_AltStack;

// Waits on a semaphore the crash handler posts (sem_post is safe there),
// then gives the report its time and ends the process.
struct Watchdog
{
  sem_t start;
  std::atomic<uint32_t> uSeconds{10};
  std::atomic<int> nExitCode{-1};
  pid_t nOwner = 0;  // the process whose thread waits; a forked child starts its own
};
Watchdog s_Watchdog;
std::mutex s_WatchdogLock;

void* WatchdogMain(void*)
{
  while (sem_wait(&s_Watchdog.start) != 0) {
  }
  timespec wait{time_t(s_Watchdog.uSeconds.load()), 0};
  while (nanosleep(&wait, &wait) != 0) {
  }
  _exit(s_Watchdog.nExitCode.load());
}

void StartWatchdog()
{
  std::lock_guard<std::mutex> guard(s_WatchdogLock);
  if (s_Watchdog.nOwner == getpid())
    return;
  sem_init(&s_Watchdog.start, 0, 0);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attr, &WatchdogMain, nullptr) == 0)
    s_Watchdog.nOwner = getpid();
  pthread_attr_destroy(&attr);
}

uint64_t AskStackTop()
{
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0)
    return 0;
  void* pAddr = nullptr;
  size_t uSize = 0;
  int nResult = pthread_attr_getstack(&attr, &pAddr, &uSize);
  pthread_attr_destroy(&attr);
  return nResult == 0 ? uint64_t(reinterpret_cast<uintptr_t>(pAddr)) + uSize : 0;
}

void FillContext(CrashContext& c, int nSignal, siginfo_t* pInfo, void* pUctx)
{
  memset(&c, 0, sizeof(c));
  c.nSignal = nSignal;
  c.nCode = pInfo ? pInfo->si_code : 0;
  c.uFaultAddress = pInfo ? uint64_t(reinterpret_cast<uintptr_t>(pInfo->si_addr)) : 0;
  auto* pUc = static_cast<ucontext_t*>(pUctx);
  if (!pUc)
    return;
  const greg_t* g = pUc->uc_mcontext.gregs;
  c.rip = uint64_t(g[REG_RIP]);
  c.rsp = uint64_t(g[REG_RSP]);
  c.rbp = uint64_t(g[REG_RBP]);
  c.rax = uint64_t(g[REG_RAX]);
  c.rbx = uint64_t(g[REG_RBX]);
  c.rcx = uint64_t(g[REG_RCX]);
  c.rdx = uint64_t(g[REG_RDX]);
  c.rsi = uint64_t(g[REG_RSI]);
  c.rdi = uint64_t(g[REG_RDI]);
  c.r8 = uint64_t(g[REG_R8]);
  c.r9 = uint64_t(g[REG_R9]);
  c.r10 = uint64_t(g[REG_R10]);
  c.r11 = uint64_t(g[REG_R11]);
  c.r12 = uint64_t(g[REG_R12]);
  c.r13 = uint64_t(g[REG_R13]);
  c.r14 = uint64_t(g[REG_R14]);
  c.r15 = uint64_t(g[REG_R15]);
  c.eflags = uint32_t(g[REG_EFL]);
  uint64_t csgsfs = uint64_t(g[REG_CSGSFS]);
  c.cs = uint16_t(csgsfs);
  c.gs = uint16_t(csgsfs >> 16);
  c.fs = uint16_t(csgsfs >> 32);
  // Bit 1 of the page-fault error code marks a write.
  c.bWrite = nSignal == SIGSEGV && (uint64_t(g[REG_ERR]) & 2) != 0;
}

void OnSignal(int nSignal, siginfo_t* pInfo, void* pUctx)
{
  if (sigjmp_buf* pGuard = t_pGuard) {
    t_pGuard = nullptr;
    siglongjmp(*pGuard, 1);
  }
  CrashHandler pfnHandler = s_pfnHandler.load();
  if (!pfnHandler) {
    signal(nSignal, SIG_DFL);
    raise(nSignal);
    return;
  }
  CrashContext context;
  FillContext(context, nSignal, pInfo, pUctx);
  pfnHandler(context);
  // The handler ends the process; should it return, die of the signal.
  signal(nSignal, SIG_DFL);
  raise(nSignal);
}

void EnsureAltStack()
{
  if (t_AltStack.pStack)
    return;
  if (sigaltstack(nullptr, &t_AltStack.previous) != 0)
    t_AltStack.previous.ss_flags = SS_DISABLE;
  auto* pStack = static_cast<unsigned char*>(std::malloc(kAltStackSize));
  if (!pStack)
    return;
  stack_t ss{};
  ss.ss_sp = pStack;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) == 0)
    t_AltStack.pStack = pStack;
  else
    std::free(pStack);
}

// Reads a hexadecimal number; p moves past it.
uint64_t ParseHex(const char*& p)
{
  uint64_t u = 0;
  for (;; ++p) {
    char c = *p;
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0)
      return u;
    u = u * 16 + uint64_t(v);
  }
}

const char* SkipField(const char* p)
{
  while (*p && *p != ' ')
    ++p;
  while (*p == ' ')
    ++p;
  return p;
}

// One line of /proc/self/maps: "lo-hi perms offset dev inode   path".
bool ParseMapping(const char* p, uint64_t& lo, uint64_t& hi, uint64_t& off, const char*& pPath)
{
  lo = ParseHex(p);
  if (*p++ != '-')
    return false;
  hi = ParseHex(p);
  p = SkipField(p);  // to the permissions
  p = SkipField(p);  // to the offset
  off = ParseHex(p);
  p = SkipField(SkipField(p));  // past the device and the inode
  pPath = p;
  return *p != 0;
}

struct ModuleWalk
{
  void (*fn)(const char*, uint64_t, void*);
  void* pArg;
};

// Reads /proc/self/maps line by line into a fixed buffer, without the heap.
template <class Fn> void ForEachMapping(Fn fn)
{
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  static char s_Buf[8192];
  size_t uHave = 0;
  for (;;) {
    ssize_t n = read(fd, s_Buf + uHave, sizeof(s_Buf) - 1 - uHave);
    if (n <= 0 && uHave == 0)
      break;
    uHave += n > 0 ? size_t(n) : 0;
    s_Buf[uHave] = 0;
    char* pEnd = strchr(s_Buf, '\n');
    if (!pEnd) {
      if (n > 0 && uHave < sizeof(s_Buf) - 1)
        continue;
      pEnd = s_Buf + uHave;  // a last line without its end, or an over-long one
    }
    *pEnd = 0;
    uint64_t lo = 0, hi = 0, off = 0;
    const char* pPath = nullptr;
    if (ParseMapping(s_Buf, lo, hi, off, pPath))
      fn(lo, hi, off, pPath);
    size_t uUsed = size_t(pEnd - s_Buf) + (pEnd < s_Buf + uHave ? 1 : 0);
    memmove(s_Buf, s_Buf + uUsed, uHave - uUsed);
    uHave -= uUsed;
    if (n <= 0 && uHave == 0)
      break;
  }
  close(fd);
}

} // namespace

void InstallCrashHandler(CrashHandler pfnHandler)
{
  if (pfnHandler)
    s_pfnHandler.store(pfnHandler);
  EnsureAltStack();
  if (!t_uStackTop)
    t_uStackTop = AskStackTop();
  StartWatchdog();
  if (s_bInstalled)
    return;
  struct sigaction sa{};
  sa.sa_sigaction = &OnSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int nSignal : kSignals)
    sigaction(nSignal, &sa, nullptr);
  s_bInstalled = 1;
}

void ReleaseThreadCrashStack()
{
  t_AltStack.Release();
}

void RemoveCrashHandler()
{
  for (int nSignal : kSignals)
    signal(nSignal, SIG_DFL);
  s_bInstalled = 0;
  s_pfnHandler.store(nullptr);
}

void ArmCrashWatchdog(uint32_t uSeconds, int nExitCode)
{
  s_Watchdog.uSeconds.store(uSeconds);
  s_Watchdog.nExitCode.store(nExitCode);
  if (s_Watchdog.nOwner == getpid())
    sem_post(&s_Watchdog.start);
}

void ExitNow(int nExitCode)
{
  _exit(nExitCode);
}

bool RunGuarded(void (*fn)(void*), void* pArg)
{
  // A guard needs the signal routed here even when no crash handler is set.
  if (!s_bInstalled)
    InstallCrashHandler(nullptr);
  sigjmp_buf jb;
  sigjmp_buf* pOuter = t_pGuard;
  if (sigsetjmp(jb, 1) != 0) {
    t_pGuard = pOuter;
    return false;
  }
  t_pGuard = &jb;
  fn(pArg);
  t_pGuard = pOuter;
  return true;
}

bool ReadMemory(uint64_t uAddress, void* pOut, size_t n)
{
  iovec local{pOut, n};
  iovec remote{reinterpret_cast<void*>(uintptr_t(uAddress)), n};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == ssize_t(n);
}

uint64_t GetMainImageBase()
{
  uint64_t uBase = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* pInfo, size_t, void* pArg) {
        *static_cast<uint64_t*>(pArg) = uint64_t(pInfo->dlpi_addr);
        return 1;  // the first entry is the executable
      },
      &uBase);
  return uBase;
}

uint64_t GetStackTop()
{
  return t_uStackTop ? t_uStackTop : AskStackTop();
}

bool FindModuleName(uint64_t uAddress, char* pOut, size_t uSize)
{
  bool bFound = false;
  ForEachMapping([&](uint64_t lo, uint64_t hi, uint64_t, const char* pPath) {
    if (bFound || uAddress < lo || uAddress >= hi || pPath[0] != '/')
      return;
    const char* pName = strrchr(pPath, '/') + 1;
    snprintf(pOut, uSize, "%s", pName);
    bFound = true;
  });
  return bFound;
}

void ForEachModule(void (*fn)(const char* pPath, uint64_t uBase, void* pArg), void* pArg)
{
  ForEachMapping([&](uint64_t lo, uint64_t, uint64_t off, const char* pPath) {
    char magic[4];
    if (off != 0 || pPath[0] != '/' || !ReadMemory(lo, magic, 4) || memcmp(magic, "\x7f" "ELF", 4) != 0)
      return;
    fn(pPath, lo, pArg);
  });
}

} // namespace Corvel::OS
