// Process entry, command line and clock.
// The process values are written once by ProcessEntry before the application's
// main function runs and read afterwards without a lock; the time services
// may be called from any thread.
#pragma once

#include <cstdint>

namespace Corvel {

using AppMainFunction = int (*)();

// The program's entry: keeps the command-line text (the arguments after the
// program name joined by spaces), starts the clock, splits the command line,
// runs the application's main function and returns its result. The heap's
// settings are left to the program (OS::KeepHeap in its main).
int ProcessEntry(const char* pCommandLine, AppMainFunction pfnMain);

// Ends the process with nStatus from any thread. On the main thread this is
// exit(): the exit handlers and static destructors run. Begun on another
// thread, where the main thread may still be drawing with those objects, it
// is ExitProcessNow.
[[noreturn]] void ExitProcess(int nStatus);
// Ends the process with nStatus at once, from any thread: the log and the C
// streams are written out, no exit handler and no static destructor runs.
[[noreturn]] void ExitProcessNow(int nStatus);

// Splits the kept command-line text at spaces into the argument vector.
void SplitCommandLine();
void SetCommandLine(const char* pCommandLine);
int GetArgCount();
// The i-th argument, or null when i is out of range.
const char* GetArg(int i);
const char* GetCmdLine();
void FreeCommandLine();
// Index 0..7 of the speaker mode named after "/a", or -1.
int GetSpeakerModeOption();

// Milliseconds of a monotonic clock (wraps after about 49 days).
uint32_t GetTimeMs();
// Time in the given units per second (a multiple of ten).
uint64_t GetTimeUnits(uint64_t uUnitsPerSecond);
// counter * multiplier / clock divisor, in three pieces of 64-bit arithmetic.
uint64_t PerfCounterToUnits(uint32_t uLow, uint32_t uHigh, uint32_t uMultiplier);
// Sets the clock divisor (counter frequency / 10) again and returns it.
uint32_t InitTimer();
// The counter frequency divided by ten, without storing it.
uint32_t GetPerfFrequency();
// Milliseconds since program start.
uint32_t GetTicks();
// Replaces the clock divisor (0 = no counter, use the tick count).
void SetClockDivisor(uint32_t uDivisor);
uint32_t GetClockDivisor();

} // namespace Corvel
