// Crash services of the OS layer: fatal signals on an alternate stack,
// guarded steps inside a crash report, safe memory reads, the loaded modules
// and a watchdog. Everything but InstallCrashHandler may run inside a signal
// handler on the faulting thread: none of it allocates from the heap or
// waits for a lock (the heap's own may be held by a thread that corrupted it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvel::OS {

// What the faulting thread was doing.
struct CrashContext
{
  int nSignal;
  int nCode;              // the signal's si_code
  uint64_t uFaultAddress; // the address that faulted (memory faults)
  bool bWrite;            // a memory fault on a write
  uint64_t rip, rsp, rbp, rax, rbx, rcx, rdx, rsi, rdi;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint32_t eflags;
  uint16_t cs, fs, gs;
};

using CrashHandler = void (*)(const CrashContext& context);

// Routes SEGV, BUS, FPE, ILL and ABRT of every thread to the handler, on an
// alternate stack of the calling thread (each thread that runs protected
// code calls this; the stack is freed when the thread ends). Also notes the
// thread's stack top and starts the process's watchdog thread.
void InstallCrashHandler(CrashHandler pfnHandler);
// Starts the watchdog: unless the process has ended by then, it ends it with
// the exit code after the given seconds. Safe inside a signal handler.
void ArmCrashWatchdog(uint32_t uSeconds, int nExitCode);
// Ends the process at once with the code: no exit handlers, no destructors.
[[noreturn]] void ExitNow(int nExitCode);
// Restores the default actions of those signals.
void RemoveCrashHandler();
// Gives the calling thread back the alternate signal stack it had before the
// crash handler's, and frees the handler's (before a thread ends).
void ReleaseThreadCrashStack();
// Runs fn(pArg); a fatal signal inside it returns false instead of crashing.
bool RunGuarded(void (*fn)(void*), void* pArg);

// Copies n bytes at an address of this process; false when unreadable.
bool ReadMemory(uint64_t uAddress, void* pOut, size_t n);
// The load address of the executable's image (0 when not relocated).
uint64_t GetMainImageBase();
// One past the highest address of the calling thread's stack, 0 when unknown
// (noted by InstallCrashHandler; asked of the system otherwise).
uint64_t GetStackTop();
// The file name (without folder) of the module mapped at the address, false when none.
bool FindModuleName(uint64_t uAddress, char* pOut, size_t uSize);
// Calls fn for every file mapped with offset 0 that holds an ELF image.
void ForEachModule(void (*fn)(const char* pPath, uint64_t uBase, void* pArg), void* pArg);

} // namespace Corvel::OS
