// Debug channels, prints and the per-run log file.
#include "Corvel/core/crDebug.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crError.h"
#include "Corvel/os/osClock.h"
#include "Corvel/os/osFile.h"
#include "Corvel/os/osThread.h"

namespace Corvel {

// Carries each print from its formatted text to up to three outputs: the debugger stream, the log
// file and the console hook. Print, PrintError and FatalMessage format into a stack buffer and
// pass it to LogWrite, which serves the debugger (or the thread's batch) first and the shared log
// buffer second. Init must run before any text reaches the file: it settles the folders, prunes
// old logs, then opens a new one, and Done closes it. After EnterCrashMode a single thread keeps
// writing to the log, bypassing its lock.
uint32_t g_StartTicks = OS::GetTickCount();

namespace {

constexpr size_t kDebugPathSize = 1024;
constexpr uint32_t kLogBufferSize = 65536;
constexpr unsigned kMaxOldLogs = 20;

std::mutex& ChannelListLock()
{
  static std::mutex s_Lock;
  return s_Lock;
}

// The log: file, buffer and counters, all under s_LogLock.
struct LogState
{
  std::mutex lock;
  OS::NativeFile file;
  char buffer[kLogBufferSize];
  uint32_t uBuffered = 0;
  uint32_t uWrites = 0;
};

LogState& Log()
{
  // Never deleted, so a print from a static destructor at exit still finds a live lock and buffer.
  static LogState* s_pLog = ::new LogState();  // lives for the whole process
  return *s_pLog;
}

char s_LogFolder[kDebugPathSize];
char s_CrashFolder[kDebugPathSize];
char s_MinidumpPath[kDebugPathSize];
char s_DebugLogPath[kDebugPathSize];
char s_MapFileName[kDebugPathSize];
char s_SourceRoot[kDebugPathSize] = "..";
uint32_t s_uExeTimeStamp = 0;

std::atomic<bool> s_bDebuggerOutput{true};
std::atomic<uint32_t> s_uCrashThread{0};  // set once a fatal signal arrived
std::atomic<bool> s_bErrorRaised{false};
std::atomic<Debug::FatalMessageHandler> s_pFatalHandler{nullptr};
std::atomic<Debug::ConsoleHook> s_pConsolePrint{nullptr};
std::atomic<Debug::ConsoleHook> s_pConsoleEchoError{nullptr};

thread_local Debug::ScopedDebuggerBatch* t_pBatch = nullptr;
thread_local const char* t_pLocationFile = "";
thread_local uint32_t t_uLocationLine = 0;

// A longer path is cut to the field.
void CopyPath(char* pDst, const char* pSrc)
{
  // A null source is stored as an empty string. At most 1023 characters are copied, which leaves
  // the last byte for the terminator.
  const char* pText = pSrc ? pSrc : "";
  size_t uLen = strnlen(pText, kDebugPathSize - 1);
  memcpy(pDst, pText, uLen);
  pDst[uLen] = 0;
}

// The caller holds the log's lock, or is the crash thread, which goes without it.
void WriteBufferLocked(LogState& log)
{
  if (log.uBuffered && log.file.IsOpen()) {
    log.file.Write(log.buffer, log.uBuffered);
    ++log.uWrites;
  }
  // Reset even when no file is open, so old text is dropped instead of turning up in a file opened
  // later.
  log.uBuffered = 0;
}

bool InCrashMode()
{
  return s_uCrashThread.load(std::memory_order_relaxed) != 0;
}

// The crash path: the buffer goes out once, then every text straight to the file.
void CrashLogWrite(const char* pText)
{
  // No lock is taken here, so only one thread may pass.
  if (OS::GetCurrentThreadId() != s_uCrashThread.load())
    return;
  LogState& log = Log();
  // Puts the text from before the crash ahead of the report. Later calls find uBuffered at 0 and
  // go straight to the file.
  WriteBufferLocked(log);
  if (log.file.IsOpen())
    log.file.Write(pText, strlen(pText));
}

// Writes what the thread's batches hold, so a direct write keeps its place.
void FlushHeldOutput()
{
  if (t_pBatch)
    t_pBatch->Flush();
}

void DebuggerWrite(const char* pText)
{
  if (t_pBatch && !InCrashMode())
    return t_pBatch->Add(pText, strlen(pText));
  // With a batch present this is reached only in crash mode: what the batch held goes out before
  // the new text.
  FlushHeldOutput();
  OS::DebugOutput(pText);
}

void LogWrite(const char* pText, bool bDebugger)
{
  // Comes before the crash check, so threads whose log text is dropped in crash mode still reach
  // the debugger.
  if (bDebugger && s_bDebuggerOutput.load(std::memory_order_relaxed))
    DebuggerWrite(pText);
  // Must come before the lock: the crashing thread may already hold it, and locking a std::mutex
  // twice on one thread can hang.
  if (InCrashMode())
    return CrashLogWrite(pText);
  LogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  // Text printed while no file is open is not kept for later.
  if (!log.file.IsOpen())
    return;
  size_t uLen = strlen(pText);
  // With 65000 bytes buffered, a text of 1000 would make 66000, more than 65536, so the buffer is
  // written first and the text starts at offset 0.
  if (log.uBuffered + uLen > kLogBufferSize)
    WriteBufferLocked(log);
  // A text larger than the whole buffer is written directly. The step above has just emptied the
  // buffer, so the order holds.
  if (uLen > kLogBufferSize) {
    log.file.Write(pText, uLen);
    ++log.uWrites;
    return;
  }
  memcpy(log.buffer + log.uBuffered, pText, uLen);
  log.uBuffered += uint32_t(uLen);
  // Each finished line goes to the file at once: a run that is killed or
  // hangs leaves everything it printed.
  if (uLen && pText[uLen - 1] == '\n')
    WriteBufferLocked(log);
}

// Creates the folder and every missing folder above it.
bool CreateFolders(const std::string& folder)
{
  // The search starts at 1 to skip a leading slash. "/tmp/a/b/" creates "/tmp", "/tmp/a" and
  // "/tmp/a/b" in turn. Results for the parents are ignored; only the final call decides success.
  for (size_t uAt = folder.find('/', 1); uAt != std::string::npos; uAt = folder.find('/', uAt + 1))
    OS::CreateFolder(folder.substr(0, uAt).c_str());
  return OS::CreateFolder(folder.c_str()) != OS::FolderResult::Failed;
}

// Creates the log folder, falling back to the same path below the temporary
// folder (an absolute log folder lands there whole, its parents made too).
bool PrepareLogFolder()
{
  if (OS::CreateFolder(s_LogFolder) != OS::FolderResult::Failed)
    return true;
  std::string temp = OS::GetTempFolder();
  if (temp.empty())
    return false;
  // The leading slash is dropped so the path can be appended: "/tmp/" and "/var/game/" give
  // "/tmp/var/game/".
  std::string folder = temp + (s_LogFolder[0] == '/' ? s_LogFolder + 1 : s_LogFolder);
  if (!CreateFolders(folder))
    return false;
  // Later steps read s_LogFolder, so the fallback must replace it before old logs are listed or
  // the new path is built.
  CopyPath(s_LogFolder, folder.c_str());
  return true;
}

void DeleteOldLogs()
{
  std::vector<OS::FileEntry> logs;
  if (!OS::ListFiles(s_LogFolder, ".log", logs) || logs.size() <= kMaxOldLogs)
    return;
  // Oldest first; the name breaks ties between equal times so the order is definite.
  std::sort(logs.begin(), logs.end(), [](const OS::FileEntry& a, const OS::FileEntry& b) {
    return a.creationTime != b.creationTime ? a.creationTime < b.creationTime : a.name < b.name;
  });
  // Adding on the left avoids an unsigned subtraction. Of 23 logs, indexes 0 to 2 are deleted and
  // the newest 20 stay.
  for (size_t i = 0; i + kMaxOldLogs < logs.size(); ++i)
    OS::DeleteFile((std::string(s_LogFolder) + logs[i].name).c_str());
}

void KeepExecutableInfo(const std::string& exePath)
{
  s_uExeTimeStamp = uint32_t(OS::GetModificationTime(exePath.c_str()));
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is the
  // name.
  std::string name = exePath.substr(exePath.find_last_of('/') + 1);
  // The symbol map sits beside the executable: "name.exe" gives "name.map",
  // a name without extension gets ".map" appended.
  size_t uDot = name.find_last_of('.');
  // True for a dot followed by exactly three characters: "game.exe" has size 8 and its dot at 4.
  // "game.x" fails the test and becomes "game.x.map".
  if (uDot != std::string::npos && name.size() - uDot == 4)
    name.replace(name.size() - 3, 3, "map");
  else
    name += ".map";
  CopyPath(s_MapFileName, name.c_str());
}

// Needs s_LogFolder and s_uExeTimeStamp set beforehand. The folder "logs/" at 09:05:02 on 7 March
// 2024 with stamp 0x12ab34 gives "logs/20240307-09.05.02-0012ab34.log".
void FormatLogPath()
{
  DateTime now(true);
  char base[kDebugPathSize + 64];
  snprintf(base, sizeof(base), "%s%d%02d%02d-%02d.%02d.%02d-%08x.log", s_LogFolder, now.year, now.month,
           now.day, now.hour, now.minute, now.second, s_uExeTimeStamp);
  CopyPath(s_DebugLogPath, base);
  // Cuts off the four characters of ".log" so a counter can go before the extension. A second run
  // within the same second gets "-1", a third "-2".
  std::string stem(base, strlen(base) - 4);
  for (unsigned u = 1; OS::PathExists(s_DebugLogPath); ++u)
    snprintf(s_DebugLogPath, kDebugPathSize, "%s-%u%s", stem.c_str(), u, ".log");
}

} // namespace

// Links the catalogue in its declaration order, so the last one declared is
// the head; channels constructed later go on top of it.
DebugChannel* DebugChannel::LinkCatalogue()
{
  DebugChannel* pHead = nullptr;
  for (DebugChannel* p : GetChannelCatalogue())
  {
    p->m_pNext = pHead;
    pHead = p;
  }
  return pHead;
}

// Returns a reference so the constructor can read and replace the head. The first call links the
// catalogue, so it lies beneath every channel that links itself. Takes no lock of its own: callers
// hold ChannelListLock.
DebugChannel*& DebugChannel::ListHead()
{
  static DebugChannel* s_pHead = LinkCatalogue();
  return s_pHead;
}

DebugChannel::DebugChannel(const char* pName, uint32_t uFlags) : m_uFlags(uFlags), m_pName(pName)
{
  std::lock_guard<std::mutex> guard(ChannelListLock());
  m_pNext = ListHead();
  ListHead() = this;
}

DebugChannel* DebugChannel::GetFirst()
{
  std::lock_guard<std::mutex> guard(ChannelListLock());
  return ListHead();
}

DebugChannel* DebugChannel::Find(const char* pName)
{
  // Only the head is read under the lock. The walk needs none, because a linked channel's m_pNext
  // is not changed again and new channels go in front. Of two channels with the same name, the
  // newer is found.
  for (DebugChannel* p = GetFirst(); p; p = p->m_pNext)
    if (strcmp(p->m_pName, pName) == 0)
      return p;
  return nullptr;
}

DateTime::DateTime(bool bNow)
{
  if (bNow)
    GetLocalTime(*this);
}

void GetLocalTime(DateTime& out)
{
  timespec ts;
  // Seconds and milliseconds come from one clock reading, so they belong to the same instant.
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  localtime_r(&ts.tv_sec, &local);
  // tm counts years from 1900 and months from 0, while the record holds the full year and months 1
  // to 12.
  out.year = uint16_t(local.tm_year + 1900);
  out.month = uint16_t(local.tm_mon + 1);
  out.dayOfWeek = uint16_t(local.tm_wday);
  out.day = uint16_t(local.tm_mday);
  out.hour = uint16_t(local.tm_hour);
  out.minute = uint16_t(local.tm_min);
  out.second = uint16_t(local.tm_sec);
  out.millisecond = uint16_t(ts.tv_nsec / 1000000);
}

namespace Debug {

void SetLocation(const char* pFile, uint32_t uLine)
{
  // Only the pointer is kept, so the string must outlive its use; the print macros pass the
  // literal __FILE__.
  t_pLocationFile = pFile;
  t_uLocationLine = uLine;
}

const char* GetLocationFile()
{
  return t_pLocationFile;
}

uint32_t GetLocationLine()
{
  return t_uLocationLine;
}

void Print(DebugChannel& channel, const char* pFormat, ...)
{
  char text[16384];
  va_list args;
  va_start(args, pFormat);
  int n = vsnprintf(text, 16280, pFormat, args);
  va_end(args);
  // vsnprintf returns the length it wanted, not what it stored: 20000 is clipped to 16279, and a
  // negative result counts as empty text. The limit below the array size leaves room for the
  // newline added next.
  size_t uLen = n < 0 ? 0 : std::min<size_t>(size_t(n), 16279);
  text[uLen] = 0;
  if (uLen == 0 || text[uLen - 1] != '\n') {
    text[uLen++] = '\n';
    text[uLen] = 0;
  }
  LogWrite(text, (channel.GetFlags() & DebugChannel::FlagDebugger) != 0);
  if ((channel.GetFlags() & DebugChannel::FlagConsole) && !InCrashMode())
    if (ConsoleHook pHook = s_pConsolePrint.load())
      pHook(text);
}

void PrintError(DebugChannel& channel, const char* pFormat, ...)
{
  std::string format;
  // When the format begins with a source location, the tag goes after it, so the line still starts
  // with file and line.
  if (strncmp(pFormat, "%s(%d)", 6) == 0)
    format = std::string("%s(%d): [") + channel.GetName() + " Error] " + (pFormat + 6);
  else
    format = std::string("[") + channel.GetName() + " Error] " + pFormat;
  // The ending newline is what makes LogWrite send the line to the file at once.
  if (format.empty() || format.back() != '\n')
    format += '\n';

  char text[2048];
  va_list args;
  va_start(args, pFormat);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  vsnprintf(text, sizeof(text), format.c_str(), args);
#pragma GCC diagnostic pop
  va_end(args);

  LogWrite(text, (channel.GetFlags() & DebugChannel::FlagDebugger) != 0);
  s_bErrorRaised.store(true, std::memory_order_relaxed);
  if (channel.GetFlags() & DebugChannel::FlagConsole)
    if (ConsoleHook pHook = s_pConsoleEchoError.load())
      pHook(text);
}

void FatalMessage(const char* pFormat, ...)
{
  char text[2048];
  va_list args;
  va_start(args, pFormat);
  vsnprintf(text, sizeof(text), pFormat, args);
  va_end(args);
  // No channel is involved, so the debugger flag is simply passed as true; the SetDebuggerOutput
  // switch still applies.
  LogWrite(text, true);
  if (FatalMessageHandler pHandler = s_pFatalHandler.load())
    pHandler(text, t_pLocationFile, t_uLocationLine);
}

FatalMessageHandler SetFatalMessageHandler(FatalMessageHandler pHandler)
{
  // Hands back the previous handler so a caller can restore it.
  return s_pFatalHandler.exchange(pHandler);
}

// Set by PrintError alone, and not cleared again here. Errors skipped by CR_PRINT_ERROR on a
// disabled channel do not count, nor do fatal messages.
bool WasErrorRaised()
{
  return s_bErrorRaised.load(std::memory_order_relaxed);
}

void SetConsoleHooks(ConsoleHook pPrint, ConsoleHook pEchoError)
{
  s_pConsolePrint.store(pPrint);
  s_pConsoleEchoError.store(pEchoError);
}

void SetDebuggerOutput(bool bOn)
{
  s_bDebuggerOutput.store(bOn, std::memory_order_relaxed);
}

bool GetDebuggerOutput()
{
  return s_bDebuggerOutput.load(std::memory_order_relaxed);
}

void InitPaths()
{
  ClearErrorSlots();
  // The build folder plays the part of the binaries folder: the source root
  // is the folder that holds it.
  std::string exe = OS::GetExecutablePath();
  // "/home/dev/game/build/bin/app" gives the root "/home/dev/game". A match at 0 would leave an
  // empty root, so it takes the ".." fallback as well.
  size_t uAt = exe.find("/build/");
  if (uAt == std::string::npos || uAt == 0)
    CopyPath(s_SourceRoot, "..");
  else
    CopyPath(s_SourceRoot, exe.substr(0, uAt).c_str());
}

void Init(const char* pLogFolder, const char* pCrashFolder, const char* pMinidumpPath)
{
  for (const char* pLine : {"\r\n", "\r\n", "*** Debug::Init()\r\n", "\r\n", "\r\n"})
    CR_PRINT(g_chDebug, "%s", pLine);

  CopyPath(s_LogFolder, pLogFolder);
  CopyPath(s_CrashFolder, pCrashFolder);
  CopyPath(s_MinidumpPath, pMinidumpPath);
  LogState& log = Log();
  {
    std::lock_guard<std::mutex> guard(log.lock);
    // Cleared before the folder is prepared, so GetLogPath returns an empty string if that fails.
    s_DebugLogPath[0] = 0;
    log.uBuffered = 0;
    log.uWrites = 0;
  }
  if (!PrepareLogFolder())
    return;
  // Runs before the new file exists, so up to 20 old logs remain beside the new one.
  DeleteOldLogs();
  std::string exe = OS::GetExecutablePath();
  KeepExecutableInfo(exe);
  FormatLogPath();
  {
    // The lock covers only the creation and is released before PrintSystemInfo, whose prints take
    // it again.
    std::lock_guard<std::mutex> guard(log.lock);
    if (!log.file.Create(s_DebugLogPath))
      return;
  }
  PrintSystemInfo(exe.c_str());
}

void Done()
{
  CR_PRINT(g_chDebug, "%s", "\r\n");
  CR_PRINT(g_chDebug, "%s", "\r\n");
  CR_PRINT(g_chDebug, "%s", "*** Debug::Done()\r\n");
  CR_PRINT(g_chDebug, "Time (ms)\t%u\r\n", OS::GetTickCount() - g_StartTicks);
  CR_PRINT(g_chDebug, "%s", "\r\n");
  CR_PRINT(g_chDebug, "%s", "\r\n");
  LogState& log = Log();
  // The lock is skipped because the crashing thread may have been holding it when the signal came.
  if (InCrashMode()) {
    log.file.Close();  // the crash path has written everything already
    return;
  }
  std::lock_guard<std::mutex> guard(log.lock);
  if (log.file.IsOpen()) {
    WriteBufferLocked(log);
    log.file.Close();
  }
}

void EnterCrashMode()
{
  uint32_t uNone = 0;
  // Only the first caller claims crash mode, since the exchange succeeds only while the id is 0. A
  // second crashing thread changes nothing and its log prints are dropped.
  s_uCrashThread.compare_exchange_strong(uNone, OS::GetCurrentThreadId());
}

void FlushLog()
{
  LogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  WriteBufferLocked(log);
  log.file.Flush();
}

const char* GetLogPath() { return s_DebugLogPath; }
const char* GetLogFolder() { return s_LogFolder; }
const char* GetCrashFolder() { return s_CrashFolder; }
const char* GetMinidumpPath() { return s_MinidumpPath; }
const char* GetMapFileName() { return s_MapFileName; }
const char* GetSourceRoot() { return s_SourceRoot; }
uint32_t GetExeTimeStamp() { return s_uExeTimeStamp; }

void SetCrashFolder(const char* pPath)
{
  CopyPath(s_CrashFolder, pPath);
}

void SetMapFileName(const char* pPath)
{
  CopyPath(s_MapFileName, pPath);
}

uint32_t GetLogWriteCount()
{
  LogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  return log.uWrites;
}

void ReportErrorCheck(const char* pFile, uint32_t uLine)
{
  static std::mutex s_Lock;
  static char s_Report[5120];
  static const char* s_pFile;
  static uint32_t s_uLine;
  std::lock_guard<std::mutex> guard(s_Lock);
  s_pFile = pFile;
  s_uLine = uLine;
  const char* pText = GetThreadErrorText();
  // The first two characters of the file are dropped, so "../core/a.cpp" under the root
  // "/home/dev/game" becomes "/home/dev/game/core/a.cpp".
  snprintf(s_Report, sizeof(s_Report), "%s%s(%d) :[ERROR] %s\n", s_SourceRoot,
           strlen(s_pFile) >= 2 ? s_pFile + 2 : s_pFile, int(s_uLine), pText ? pText : "(null)");
  // Held prints go out first so the report appears after them. The report itself is sent whatever
  // SetDebuggerOutput was given.
  FlushHeldOutput();
  OS::DebugOutput(s_Report);
}

// Batches on one thread form a stack through m_pOuter, so they must end in reverse order, on the
// thread that created them.
ScopedDebuggerBatch::ScopedDebuggerBatch() : m_pOuter(t_pBatch)
{
  m_Text[0] = 0;
  t_pBatch = this;
}

ScopedDebuggerBatch::~ScopedDebuggerBatch()
{
  Flush();
  t_pBatch = m_pOuter;
}

void ScopedDebuggerBatch::Add(const char* pText, size_t uLen)
{
  // With 4000 bytes held, a text of 200 would exceed 4096, so the held part is written first and
  // the new text starts the next piece.
  if (m_uUsed + uLen > kRoom)
    Flush();
  // Too long to hold at all; the flush above has already written the earlier text, so the order is
  // kept.
  if (uLen > kRoom) {
    OS::DebugOutput(pText);
    return;
  }
  memcpy(m_Text + m_uUsed, pText, uLen);
  m_uUsed += uLen;
  m_Text[m_uUsed] = 0;
}

void ScopedDebuggerBatch::Flush()
{
  // The outer batch holds older text, because Add goes to the innermost one, so it must be written
  // first.
  if (m_pOuter)
    m_pOuter->Flush();
  if (m_uUsed)
    OS::DebugOutput(m_Text);
  m_uUsed = 0;
  m_Text[0] = 0;
}

} // namespace Debug
} // namespace Corvel
