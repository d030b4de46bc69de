// Thread identity and debugger services of the OS layer. Thread-safe.
#pragma once

#include <cstdint>

namespace Corvel::OS {

// The calling thread's system id; never 0 and never 0xFFFFFFFF.
uint32_t GetCurrentThreadId();
// True on the thread that entered main().
bool IsMainThread();
// Sends a text to the debugger output (standard error on this platform).
void DebugOutput(const char* pText);
// True when a debugger traces this process.
bool IsDebuggerAttached();

} // namespace Corvel::OS
