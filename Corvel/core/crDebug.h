// Debug channels, the per-run log file and the fatal-message hook.
// Prints may come from any thread: the log buffer is guarded by its own lock.
// A print site stores its source location, then prints only when the channel
// is enabled (the CR_PRINT macros do both), so a disabled channel costs no
// formatting.
#pragma once

#include <atomic>
#include <cstdint>

namespace Corvel {

// A named print channel. The engine's own channels are constant data in the
// catalogue (crChannels.h), linked into the process-wide list (newest first) on
// the first use of the list, so no print depends on the order in which modules
// are initialised. Other channels link themselves when they are constructed and
// must live for the rest of the process.
class DebugChannel
{
public:
  enum : uint32_t { FlagConsole = 2, FlagDebugger = 4 };
  struct CatalogueEntry {};

  DebugChannel(const char* pName, uint32_t uFlags);
  // A catalogue channel: constant-initialised, linked with the catalogue.
  constexpr DebugChannel(const char* pName, uint32_t uFlags, CatalogueEntry) : m_uFlags(uFlags), m_pName(pName) {}
  DebugChannel(const DebugChannel&) = delete;
  DebugChannel& operator=(const DebugChannel&) = delete;

  const char* GetName() const { return m_pName; }
  uint32_t GetFlags() const { return m_uFlags; }
  bool IsEnabled() const { return m_bEnabled.load(std::memory_order_relaxed); }
  void SetEnabled(bool bEnabled) { m_bEnabled.store(bEnabled, std::memory_order_relaxed); }
  const DebugChannel* GetNext() const { return m_pNext; }

  // Head of the channel list, newest first.
  static DebugChannel* GetFirst();
  // The channel of that name (exact spelling), or null.
  static DebugChannel* Find(const char* pName);

private:
  static DebugChannel*& ListHead();
  static DebugChannel* LinkCatalogue();

  uint32_t m_uFlags;
  std::atomic<bool> m_bEnabled{true};
  const char* m_pName;
  DebugChannel* m_pNext = nullptr;
};

// A date and time in the layout of the Windows system-time record.
struct DateTime
{
  uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
  uint16_t hour = 0, minute = 0, second = 0, millisecond = 0;

  DateTime() = default;
  // The current local time when bNow is set.
  explicit DateTime(bool bNow);
};
// Fills the record with the current local date and time.
void GetLocalTime(DateTime& out);

// The general channel (defined with the rest of the catalogue, crChannels.cpp).
extern DebugChannel g_chDebug;

namespace Debug {

using ::Corvel::g_chDebug;

using FatalMessageHandler = void (*)(const char* pMessage, const char* pFile, uint32_t uLine);
using ConsoleHook = void (*)(const char* pText);

// Stores the calling thread's current source location (print sites do it).
void SetLocation(const char* pFile, uint32_t uLine);
const char* GetLocationFile();
uint32_t GetLocationLine();

void Print(DebugChannel& channel, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
void PrintError(DebugChannel& channel, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
// Formats the message, logs it and hands it to the fatal-message handler.
void FatalMessage(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
FatalMessageHandler SetFatalMessageHandler(FatalMessageHandler pHandler);
// True once any error print happened.
bool WasErrorRaised();

// The console hooks of the application: plain lines and error lines.
void SetConsoleHooks(ConsoleHook pPrint, ConsoleHook pEchoError);
// The debugger output switch (config.OutputDebugString).
void SetDebuggerOutput(bool bOn);
bool GetDebuggerOutput();

// While one lives, the debugger output of its thread's prints is held and
// written in one piece when it ends (or its room runs out), so a run of
// prints costs one write to the stream. The log file is written as always;
// a crash or an error report on the thread writes what is held first.
class ScopedDebuggerBatch
{
public:
  ScopedDebuggerBatch();
  ~ScopedDebuggerBatch();
  ScopedDebuggerBatch(const ScopedDebuggerBatch&) = delete;
  ScopedDebuggerBatch& operator=(const ScopedDebuggerBatch&) = delete;

  void Add(const char* pText, size_t uLen);
  void Flush();

private:
  static constexpr size_t kRoom = 4096;
  ScopedDebuggerBatch* m_pOuter;
  size_t m_uUsed = 0;
  char m_Text[kRoom + 1];
};

// Clears the error slots and sets the source root from the executable path.
void InitPaths();
// Opens the log in the log folder; the folders end with a separator.
void Init(const char* pLogFolder, const char* pCrashFolder, const char* pMinidumpPath);
// Prints the closing lines, writes the buffer out and closes the log.
void Done();
// After a fatal signal: from here on only the calling thread's prints reach
// the log, written straight to the file without the log's lock or the heap
// (prints of other threads are dropped, console echoes are skipped).
void EnterCrashMode();
// Writes what is buffered (at most an unfinished line: finished lines reach
// the file as they are printed) and asks the system to put it on disk.
void FlushLog();
const char* GetLogPath();
const char* GetLogFolder();
const char* GetCrashFolder();
const char* GetMinidumpPath();
const char* GetMapFileName();
const char* GetSourceRoot();
uint32_t GetExeTimeStamp();
void SetCrashFolder(const char* pPath);
// Replaces the symbol map's name (a path with a folder is used as it stands).
void SetMapFileName(const char* pPath);
// Number of writes to the log file since Init.
uint32_t GetLogWriteCount();
// The start-up report printed when the log opens.
void PrintSystemInfo(const char* pExePath);

// Sends "<root><file>(<line>) :[ERROR] <thread error text>" to the debugger only.
void ReportErrorCheck(const char* pFile, uint32_t uLine);

} // namespace Debug

// Tick count read at program start; the tick clock counts from it.
extern uint32_t g_StartTicks;

} // namespace Corvel

#define CR_PRINT(channel, ...)                                     \
  do {                                                             \
    ::Corvel::Debug::SetLocation(__FILE__, __LINE__);              \
    if ((channel).IsEnabled())                                     \
      ::Corvel::Debug::Print((channel), __VA_ARGS__);              \
  } while (0)

#define CR_PRINT_ERROR(channel, ...)                               \
  do {                                                             \
    ::Corvel::Debug::SetLocation(__FILE__, __LINE__);              \
    if ((channel).IsEnabled())                                     \
      ::Corvel::Debug::PrintError((channel), __VA_ARGS__);         \
  } while (0)

#define CR_FATAL(...)                                              \
  do {                                                             \
    ::Corvel::Debug::SetLocation(__FILE__, __LINE__);              \
    ::Corvel::Debug::FatalMessage(__VA_ARGS__);                    \
  } while (0)

// After an engine call that returned an error category.
#define CR_CHECK_ERROR(err)                                        \
  do {                                                             \
    if (err)                                                       \
      ::Corvel::Debug::ReportErrorCheck(__FILE__, __LINE__);       \
  } while (0)
