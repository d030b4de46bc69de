// The crash report, the saving of crash files and the assertion dialog.
#include "Corvel/core/crCrash.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crParsemap.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/mem/memAlloc.h"
#include "Corvel/os/osAssertDialog.h"
#include "Corvel/os/osCrash.h"
#include "Corvel/os/osFile.h"
#include "Corvel/os/osThread.h"

namespace Corvel::Debug {

namespace {

// Turns a fatal signal into a written report and saves the files that go with it. RunProtected
// prepares what the report needs, installs OnCrash and runs the caller's function; on a fault
// OnCrash prints the report, moves and copies the log and the dump, and ends the process. The
// steps pass data through static buffers: PrintFunctionLine leaves the name that SaveCrashFiles
// uses for the folder. Steps likely to fault again run under OS::RunGuarded, so the report can go
// on without them. AssertFailed stands apart and asks the user while the program still runs.
constexpr size_t kPathSize = 1024;
constexpr int kCrashExitCode = -1;
constexpr uint32_t kReportSeconds = 10;  // the watchdog ends a report that takes longer

// Set by the first report and not cleared again, so a process writes one report.
std::atomic<bool> s_bInReport{false};
std::atomic<bool> s_bInAssert{false};
std::atomic<bool> s_bAssertAllowed{true};
std::atomic<CrashHook> s_pfnStopVibration{nullptr};
std::atomic<AssertDialog> s_pfnAssertDialog{nullptr};
// Short name of the faulting function, empty when it is unknown.
char s_CrashName[kPathSize];
char s_CrashLogCopy[kPathSize];
// This and s_DumpPath follow their files: they change when MoveIntoLogFolder renames one.
char s_LogPath[kPathSize];
char s_DumpPath[kPathSize];
// Read before any crash, so the report needs neither the heap nor a lock.
char s_UserName[256] = "UNKNOWN";
// The map path last tried; together with s_bMapParsed it tells PrepareReport whether to parse
// again.
char s_MapPath[kPathSize];
std::atomic<bool> s_bMapParsed{false};
// Several threads may enter RunProtected at once, and PrepareReport writes shared buffers.
std::mutex s_PrepareLock;

struct ExceptionName
{
  uint32_t uCode;
  const char* pName;
};

// Windows exception codes, used here as a common vocabulary for the report. GetExceptionCode maps
// signals onto some of them; the other entries are not produced by it.
const ExceptionName s_Names[] = {
    {0xC0000005, "Access violation"},        {0x80000002, "Datatype misalignment"},
    {0xC000008C, "Array bounds exceeded"},   {0xC000008D, "Float denormal operand"},
    {0xC000008E, "Float divide by zero"},    {0xC000008F, "Float inexact result"},
    {0xC0000090, "Float invalid operation"}, {0xC0000091, "Float overflow"},
    {0xC0000092, "Float stack check"},       {0xC0000093, "Float underflow"},
    {0xC0000094, "Integer divide by zero"},  {0xC0000095, "Integer overflow"},
    {0xC0000096, "Privilege instruction"},   {0xC0000025, "Noncontinuable exception"},
    {0xC000001D, "Illegal instruction"},     {0xC0000006, "In page error"},
    {0xC0000026, "Invalid disposition"},     {0xC00000FD, "Stack overflow"},
};

void Line(const char* pText)
{
  // The text goes in as an argument, so a percent sign in it is not taken for a format.
  CR_PRINT(g_chDebug, "%s", pText);
}

// The text of the map error when no symbols could be read.
const char* MapErrorText()
{
  return GetMapFileName()[0] ? "COULDN'T FIND OR PARSE MAP FILE" : "MAP FILE PATH (g_pMapFileLocation) NOT INITIALIZED";
}

std::string MapFilePath()
{
  // The build writes the symbol map beside the executable; a name with a
  // folder is used as it stands.
  if (strchr(GetMapFileName(), '/'))
    return GetMapFileName();
  std::string exe = OS::GetExecutablePath();
  // "/opt/game/run" leaves "/opt/game/". Without a slash npos + 1 wraps to 0, the folder is empty
  // and the name stands alone.
  return exe.substr(0, exe.find_last_of('/') + 1) + GetMapFileName();
}

// What the report needs of the heap, done while the heap is sound: the user
// name and the symbols of the map (parsed again when the map's name changed).
void PrepareReport()
{
  std::lock_guard<std::mutex> guard(s_PrepareLock);
  snprintf(s_UserName, sizeof(s_UserName), "%s", GetUserName().c_str());
  if (!s_UserName[0])
    snprintf(s_UserName, sizeof(s_UserName), "UNKNOWN");
  if (!GetMapFileName()[0])
    return;
  std::string path = MapFilePath();
  // A failed parse leaves the flag false, so the next call tries the same path again.
  if (path == s_MapPath && s_bMapParsed.load())
    return;
  snprintf(s_MapPath, sizeof(s_MapPath), "%s", path.c_str());
  s_bMapParsed.store(MapFile::Parse(s_MapPath));
}

void PrintInstructionBytes(uint64_t uIp)
{
  Line("\r\n");
  Line("CS:EIP:\r\n");
  for (int nRow = 0; nRow < 2; ++nRow) {
    char text[128];
    size_t n = 0;
    for (int i = 0; i < 16; ++i) {
      uint8_t b;
      if (OS::ReadMemory(uIp + uint64_t(nRow * 16 + i), &b, 1))
        n += size_t(snprintf(text + n, sizeof(text) - n, "%02x ", b));
      else
        n += size_t(snprintf(text + n, sizeof(text) - n, "?? "));
    }
    snprintf(text + n, sizeof(text) - n, "%s", nRow == 0 ? "\r\n" : "\r\n\r\n");
    Line(text);
  }
}

void PrintRegisters(const OS::CrashContext& c)
{
  using ull = unsigned long long;
  Line("Registers:\r\n");
  CR_PRINT(g_chDebug, "RAX=%016llx CS=%04x RIP=%016llx EFLAGS=%08x\r\n", ull(c.rax), c.cs, ull(c.rip), c.eflags);
  CR_PRINT(g_chDebug, "RBX=%016llx SS=%04x RSP=%016llx RBP=%016llx\r\n", ull(c.rbx), 0, ull(c.rsp), ull(c.rbp));
  CR_PRINT(g_chDebug, "RCX=%016llx DS=%04x RSI=%016llx FS=%04x\r\n", ull(c.rcx), 0, ull(c.rsi), c.fs);
  CR_PRINT(g_chDebug, "RDX=%016llx ES=%04x RDI=%016llx GS=%04x\r\n", ull(c.rdx), 0, ull(c.rdi), c.gs);
  CR_PRINT(g_chDebug, "R8=%016llx R9=%016llx R10=%016llx R11=%016llx\r\n", ull(c.r8), ull(c.r9), ull(c.r10),
           ull(c.r11));
  CR_PRINT(g_chDebug, "R12=%016llx R13=%016llx R14=%016llx R15=%016llx\r\n", ull(c.r12), ull(c.r13), ull(c.r14),
           ull(c.r15));
  Line("\r\n");
}

// The dump covers 1024 bytes above the stack pointer, or less when the stack ends sooner. With uSp
// 0x1000 a top of 0x1200 gives 0x1200, while a top of 0 or one below uSp is ignored and gives
// 0x1400.
uint64_t StackEnd(uint64_t uSp)
{
  uint64_t uTop = OS::GetStackTop();
  uint64_t uEnd = uSp + 1024;
  return (uTop > uSp && uTop < uEnd) ? uTop : uEnd;
}

void PrintStack(uint64_t uSp)
{
  Line("Stack:\r\n");
  uint64_t uEnd = StackEnd(uSp);
  for (uint64_t uRow = uSp; uRow < uEnd; uRow += 16) {
    uint8_t bytes[16];
    size_t uCount = size_t(uEnd - uRow < 16 ? uEnd - uRow : 16);
    // Memory past an unreadable row is not tried.
    if (!OS::ReadMemory(uRow, bytes, uCount))
      break;
    char text[256];
    size_t n = size_t(snprintf(text, sizeof(text), "%llx: ", static_cast<unsigned long long>(uRow)));
    for (size_t i = 0; i < uCount; ++i)
      n += size_t(snprintf(text + n, sizeof(text) - n, "%02x ", bytes[i]));
    n += size_t(snprintf(text + n, sizeof(text) - n, " "));
    // Three blanks for each missing byte keep the character column aligned in a short last row.
    for (size_t i = uCount; i < 16; ++i)
      n += size_t(snprintf(text + n, sizeof(text) - n, "   "));
    // This write has no bounds check of its own. A full row needs at most 18 characters of
    // address, 48 of hex, 1 blank, 16 of text and 2 for the line end, 85 of the 256.
    for (size_t i = 0; i < uCount; ++i)
      text[n++] = bytes[i] <= 0x1F ? '.' : char(bytes[i]);
    snprintf(text + n, sizeof(text) - n, "\r\n");
    Line(text);
  }
}

// RunGuarded passes its step a single pointer, so the two inputs of PrintCalls travel together.
struct CallsArgs
{
  const OS::CrashContext* pContext;
  bool bMapParsed;
};

// Does not unwind frames. It prints the faulting function, then takes each 8-byte word near the
// stack pointer as a possible return address and prints those that resolve to a symbol. The list
// can therefore hold stale addresses and function pointers besides the real callers.
void PrintCalls(void* pArg)
{
  auto* p = static_cast<CallsArgs*>(pArg);
  if (!p->bMapParsed) {
    CR_PRINT(g_chDebug, "%s\r\n", MapErrorText());
    return;
  }
  char text[256];
  uint64_t uIp = p->pContext->rip;
  if (MapFile::FormatSymbol(MapFile::FindSymbol(uIp), uIp, text))
    CR_PRINT(g_chDebug, "%s --> exception fired here.\r\n", text);
  else
    CR_PRINT(g_chDebug, "%s --> exception fired here.\r\n", "Unknown Function");
  // Return addresses lie on 8-byte boundaries; a damaged pointer such as 0x1003 is rounded down to
  // 0x1000.
  uint64_t uSp = p->pContext->rsp & ~uint64_t(7);
  uint64_t uEnd = StackEnd(uSp);
  for (uint64_t uAt = uSp; uAt + 8 <= uEnd; uAt += 8) {
    uint64_t uValue;
    if (OS::ReadMemory(uAt, &uValue, 8) && MapFile::FormatSymbol(MapFile::FindSymbol(uValue), uValue, text))
      CR_PRINT(g_chDebug, "%s\r\n", text);
  }
}

void PrintModule(const char* pPath, uint64_t uBase, void*)
{
  long long nSize = OS::GetFileSize(pPath);
  CR_PRINT(g_chDebug, "%s, loaded at 0x%llx, size %lld bytes\r\n", pPath, static_cast<unsigned long long>(uBase),
           nSize < 0 ? 0 : nSize);
}

void PrintFunctionLine(const OS::CrashContext& c, bool bMapParsed)
{
  // Cleared first, so that on either early return SaveCrashFiles puts the files straight into the
  // crash folder.
  s_CrashName[0] = 0;
  if (!bMapParsed) {
    CR_PRINT(g_chDebug, "Function:      \t%s\r\n", MapErrorText());
    return;
  }
  const MapFile::Symbol* pSym = MapFile::FindSymbol(c.rip);
  if (!pSym) {
    CR_PRINT(g_chDebug, "Function:      \t%s\r\n", "Unknown");
    return;
  }
  char shortName[1024];
  MapFile::GetShortName(pSym, shortName);
  snprintf(s_CrashName, sizeof(s_CrashName), "%s", shortName);
  CR_PRINT(g_chDebug, "Function:      \t%s\r\n", shortName);
}

void PrintExceptionInfo(const OS::CrashContext& c, bool bMapParsed)
{
  Line("--------------------------------------------------------------\r\n");
  Line("-- Exception Information\r\n");
  Line("--\r\n");
  Line("\r\n");
  char module[256];
  if (!OS::FindModuleName(c.rip, module, sizeof(module)))
    snprintf(module, sizeof(module), "Unknown");
  CR_PRINT(g_chDebug, "Module:        \t%s\r\n", module);
  CR_PRINT(g_chDebug, "Address:       \t%04x:%016llx\r\n", c.cs, static_cast<unsigned long long>(c.rip));
  PrintFunctionLine(c, bMapParsed);
  CR_PRINT(g_chDebug, "Error:         \t%s\r\n", GetExceptionName(c));
  // Only an access violation gets the fault address and its direction in the remarks.
  if (GetExceptionCode(c) == 0xC0000005)
    CR_PRINT(g_chDebug, "Remarks:       \t%s location %016llx\r\n", c.bWrite ? "Write to" : "Read from",
             static_cast<unsigned long long>(c.uFaultAddress));
  else
    CR_PRINT(g_chDebug, "Remarks:       \t%s", "none\r\n");
}

// Adapts WriteMinidump to the one-pointer form that RunGuarded calls.
void DumpStep(void* pArg)
{
  WriteMinidump(*static_cast<const OS::CrashContext*>(pArg));
}

void ParseStep(void* pArg)
{
  // The symbols were read at start-up: parsing now would need the heap.
  *static_cast<bool*>(pArg) = s_bMapParsed.load();
}

// "folder/user-base.ext", with a counter before the extension while taken.
void CrashFileName(char (&out)[kPathSize], const char* pFolder, const char* pBase, const char* pExt)
{
  size_t uLen = strlen(pFolder);
  // No second slash after a folder that ends in one, and none for an empty folder, where a slash
  // would make the path absolute.
  const char* pSep = uLen && pFolder[uLen - 1] != '/' ? "/" : "";
  snprintf(out, sizeof(out), "%s%s%s-%s%s", pFolder, pSep, s_UserName, pBase, pExt);
  // With "logs", user "UNKNOWN", base "game" and ".crash" the first choice is
  // "logs/UNKNOWN-game.crash", then "logs/UNKNOWN-game-1.crash", and so on until a name is free.
  for (unsigned u = 1; OS::PathExists(out); ++u)
    snprintf(out, sizeof(out), "%s%s%s-%s-%u%s", pFolder, pSep, s_UserName, pBase, u, pExt);
}

// Renames the file in the log folder to its crash name; the path follows it.
void MoveIntoLogFolder(char (&path)[kPathSize], const char* pBase, const char* pExt)
{
  if (!OS::PathExists(path))
    return;
  char to[kPathSize];
  CrashFileName(to, GetLogFolder(), pBase, pExt);
  // When the move fails the path keeps the old name, so CopyCrashFiles still finds the file.
  if (OS::MoveFile(path, to))
    snprintf(path, sizeof(path), "%s", to);
}

void CopyCrashFiles(const char* pFolder, const char* pBase)
{
  char logCopy[kPathSize], dumpCopy[kPathSize];
  CrashFileName(logCopy, pFolder, pBase, ".crash");
  // The copy's path is recorded only once the copy exists, because OnCrash takes a non-empty
  // s_CrashLogCopy as its source. The log and the dump look for a free name separately, so their
  // counters can differ.
  if (OS::PathExists(s_LogPath) && OS::CopyFile(s_LogPath, logCopy))
    snprintf(s_CrashLogCopy, sizeof(s_CrashLogCopy), "%s", logCopy);
  CrashFileName(dumpCopy, pFolder, pBase, ".dmp");
  if (OS::PathExists(s_DumpPath))
    OS::CopyFile(s_DumpPath, dumpCopy);
}

// Runs on the faulting thread after a fatal signal, perhaps with the heap
// corrupted and its lock held: no heap, no lock, and a watchdog that ends
// the process should anything here stall.
void OnCrash(const OS::CrashContext& context)
{
  // Armed before anything else, so that it covers each later step.
  OS::ArmCrashWatchdog(kReportSeconds, kCrashExitCode);
  g_bAborted = true;
  EnterCrashMode();
  // Nothing of the engine's own reports runs here: they take locks and the
  // heap. The object-handle statistics are printed at a normal shutdown.
  PrintErrorInfo(context);
  Done();
  // Must follow PrintErrorInfo, which writes the dump and sets the function name this step uses.
  SaveCrashFiles();
  // One more copy under a fixed name, relative to the working directory.
  if (s_CrashLogCopy[0])
    OS::CopyFile(s_CrashLogCopy, "crash.log");
  if (GlobalAllocator) {
    GlobalAllocator->EndLeakCheck();
    GlobalAllocator->DisableReports();
  }
  // The file systems are not released and no exit handler runs: both would
  // take locks and free memory of a heap that may be corrupted.
  OS::ExitNow(kCrashExitCode);
}

} // namespace

void RunProtected(void (*fn)())
{
  // Comes before the handler is installed: OnCrash reads the user name and the symbols but can't
  // fetch them itself.
  PrepareReport();
  OS::InstallCrashHandler(&OnCrash);
  fn();
  OS::ReleaseThreadCrashStack();
}

void RunProtected(void (*fn)(void*), void* pArg)
{
  PrepareReport();
  OS::InstallCrashHandler(&OnCrash);
  fn(pArg);
}

void RunWorkerProtected(void (*fn)(void*), void* pArg)
{
  // Under a debugger this call neither prepares a report nor installs the handler; the function
  // just runs.
  if (OS::IsDebuggerAttached())
    fn(pArg);
  else
    RunProtected(fn, pArg);
}

// Translates a signal and its code into the Windows exception code that s_Names and the remarks
// line work with. A signal without a counterpart gives 0, which no table entry has, so its name is
// "Unknown exception".
uint32_t GetExceptionCode(const OS::CrashContext& c)
{
  switch (c.nSignal) {
  case SIGSEGV: {
    // A fault just below the stack pointer is the stack running out.
    uint64_t uDist = c.uFaultAddress > c.rsp ? c.uFaultAddress - c.rsp : c.rsp - c.uFaultAddress;
    // The distance is absolute, so the last test must still ask for an address below the stack
    // pointer. A fault 4096 bytes below it is a stack overflow; one 4096 above it, or at address
    // 0, is an access violation.
    return c.uFaultAddress && uDist < 65536 && c.uFaultAddress < c.rsp ? 0xC00000FD : 0xC0000005;
  }
  case SIGBUS:
    // Only a misaligned address has its own code; other bus errors count as in-page errors.
    return c.nCode == BUS_ADRALN ? 0x80000002 : 0xC0000006;
  case SIGFPE:
    switch (c.nCode) {
    case FPE_INTDIV: return 0xC0000094;
    case FPE_INTOVF: return 0xC0000095;
    case FPE_FLTDIV: return 0xC000008E;
    case FPE_FLTOVF: return 0xC0000091;
    case FPE_FLTUND: return 0xC0000093;
    case FPE_FLTRES: return 0xC000008F;
    case FPE_FLTINV: return 0xC0000090;
    case FPE_FLTSUB: return 0xC000008C;
    // Codes not listed are reported as an invalid float operation.
    default: return 0xC0000090;
    }
  case SIGILL:
    // Privileged opcodes and registers are told apart from plain illegal instructions.
    return (c.nCode == ILL_PRVOPC || c.nCode == ILL_PRVREG) ? 0xC0000096 : 0xC000001D;
  default:
    return 0;
  }
}

const char* GetExceptionName(const OS::CrashContext& context)
{
  uint32_t uCode = GetExceptionCode(context);
  for (const ExceptionName& e : s_Names)
    if (e.uCode == uCode)
      return e.pName;
  return "Unknown exception";
}

void WriteMinidump(const OS::CrashContext& c)
{
  // No system minidump writer here: the dump is a text record of the fault,
  // the registers and the memory map, under the same name.
  OS::NativeFile file;
  if (!file.Create(GetMinidumpPath()))
    return;
  char text[512];
  // The result serves as the length to write. snprintf returns the length it wanted, not what it
  // stored, so the text has to fit: these few numbers of bounded width stay well under 512.
  int n = snprintf(text, sizeof(text), "Crash dump\nsignal %d code %d address %016llx\nrip %016llx rsp %016llx rbp %016llx\n",
                   c.nSignal, c.nCode, static_cast<unsigned long long>(c.uFaultAddress),
                   static_cast<unsigned long long>(c.rip), static_cast<unsigned long long>(c.rsp),
                   static_cast<unsigned long long>(c.rbp));
  file.Write(text, size_t(n));
  // The file goes through the untyped argument, as a lambda used as a plain function pointer can't
  // capture it.
  OS::ForEachModule(
      [](const char* pPath, uint64_t uBase, void* pArg) {
        char line[1200];
        int m = snprintf(line, sizeof(line), "module %016llx %s\n", static_cast<unsigned long long>(uBase), pPath);
        static_cast<OS::NativeFile*>(pArg)->Write(line, size_t(m));
      },
      &file);
  file.Close();
}

void PrintErrorInfo(const OS::CrashContext& context)
{
  // Stops a fault inside the report, or a crash on a second thread, from starting another report
  // over the first.
  if (s_bInReport.exchange(true))
    return;
  // The guarded steps take an untyped, non-const pointer, so they get a local copy of the caller's
  // context.
  OS::CrashContext c = context;
  Line("-- PrintErrorInfo() start --\r\n");
  Line("Writing minidump (if there's no 'Minidump Done' below, it crashed)\r\n");
  if (!OS::RunGuarded(&DumpStep, &c))
    Line("\t\tMinidump Crashed\r\n");
  Line("\t\tMinidump Done\r\n");
  Line("Parsing map file (if there's no 'ParseMap Done' below, it crashed)\r\n");
  bool bMapParsed = false;
  if (!OS::RunGuarded(&ParseStep, &bMapParsed)) {
    // A step that failed midway may have written the flag, so it is set back; the function and
    // call sections then print the map error instead of looking up symbols.
    bMapParsed = false;
    Line("\t\tParseMap Crashed\r\n");
  }
  Line("\t\tParseMap Done\r\n");
  PrintExceptionInfo(c, bMapParsed);
  PrintInstructionBytes(c.rip);
  PrintRegisters(c);
  PrintStack(c.rsp);
  Line("\r\n\r\n");
  Line("Calls:\r\n");
  CallsArgs args{&c, bMapParsed};
  // Reading words off a damaged stack may fault again; guarded, that costs the rest of this
  // section and the module list still follows.
  if (!OS::RunGuarded(&PrintCalls, &args))
    Line("Error dumping stack!!!\r\n");
  Line("\r\n");
  Line("Modules:\r\n");
  OS::ForEachModule(&PrintModule, nullptr);
  Line("\r\nLast lua lines:\r\n");
  Line("\r\n");
  // The symbols stay: freeing them would touch the heap.
  Line("-- PrintErrorInfo() end --\r\n");
}

void SaveCrashFiles()
{
  // Taken into own buffers because MoveIntoLogFolder rewrites the paths below.
  snprintf(s_LogPath, sizeof(s_LogPath), "%s", GetLogPath());
  snprintf(s_DumpPath, sizeof(s_DumpPath), "%s", GetMinidumpPath());
  s_CrashLogCopy[0] = 0;
  char base[kPathSize];
  // "/logs/game.log" becomes "game.log" and, without its extension, "game". The dump is named
  // after the log too, so the two can be matched.
  const char* pSlash = strrchr(s_LogPath, '/');
  snprintf(base, sizeof(base), "%s", pSlash ? pSlash + 1 : s_LogPath);
  if (char* pDot = strrchr(base, '.'))
    *pDot = 0;
  MoveIntoLogFolder(s_LogPath, base, ".crash");
  MoveIntoLogFolder(s_DumpPath, base, ".dmp");
  char crashFolder[kPathSize];
  // One byte is held back for the slash added below: up to 1022 characters pass, and with the
  // slash and the terminator they fill the 1024.
  size_t uLen = size_t(snprintf(crashFolder, sizeof(crashFolder) - 1, "%s", GetCrashFolder()));
  // With no usable crash folder the files stay where the moves above left them, and s_CrashLogCopy
  // stays empty.
  if (uLen == 0 || uLen >= sizeof(crashFolder) - 1)
    return;
  if (crashFolder[uLen - 1] != '/')
    strcat(crashFolder, "/");
  if (OS::CreateFolder(crashFolder) == OS::FolderResult::Failed)
    return;
  if (s_CrashName[0]) {
    char folder[kPathSize];
    int n = snprintf(folder, sizeof(folder), "%s%s", crashFolder, s_CrashName);
    // Starts behind the crash folder so that its own slashes survive. In the function name,
    // characters that file names can't hold become underscores: "Foo::Bar" gives "Foo__Bar".
    for (char* p = folder + strlen(crashFolder); *p; ++p)
      if (strchr("\\/:*?\"<>|", *p))
        *p = '_';
    // A length at or over the buffer size means the path was cut. Then, or when the folder can't
    // be made, the files go into the crash folder itself.
    if (n > 0 && size_t(n) < sizeof(folder) && OS::CreateFolder(folder) != OS::FolderResult::Failed) {
      CopyCrashFiles(folder, base);
      return;
    }
  }
  CopyCrashFiles(crashFolder, base);
}

// Returns true only when the user chose the Debug button. The message must not be null: it is made
// into a string as the key for the ignored set.
bool AssertFailed(const char* pMessage, const char* pCallStack)
{
  static std::mutex s_IgnoredLock;
  static std::set<std::string> s_Ignored;
  // One assertion at a time: a second one, from another thread or raised while the dialog is open,
  // returns false at once without being shown.
  if (s_bInAssert.exchange(true))
    return false;
  if (CrashHook pfn = s_pfnStopVibration.load())
    pfn();
  bool bResult = false;
  bool bIgnored;
  {
    // Held only for the lookup, not while the dialog waits for the user.
    std::lock_guard<std::mutex> guard(s_IgnoredLock);
    bIgnored = s_Ignored.count(pMessage) != 0;
  }
  if (s_bAssertAllowed.load() && !bIgnored) {
    std::string text = std::string("Assert Info:\n") + pMessage + "\n\nCallStack:\n" + (pCallStack ? pCallStack : "");
    // Cutting the end keeps the message, which comes first, and drops the tail of a long call
    // stack.
    if (text.size() > 511)
      text.resize(511);
    AssertDialog pfnDialog = s_pfnAssertDialog.load();
    switch ((pfnDialog ? pfnDialog : &OS::ShowAssertDialog)("Assert failed", text.c_str())) {
    case OS::AssertButton::Abort:
      g_bAborted = true;
      ExitProcess(0);
    case OS::AssertButton::IgnoreAll: {
      std::lock_guard<std::mutex> guard(s_IgnoredLock);
      // Keyed by the message text, so other assertions with the same text are silenced too, until
      // the process ends.
      s_Ignored.insert(pMessage);
      break;
    }
    case OS::AssertButton::Debug:
      bResult = true;
      break;
    default:
      break;
    }
  }
  // Cleared only after the dialog has closed; each path that returns past the first test must come
  // through here, or later assertions would stay silent.
  s_bInAssert.store(false);
  return bResult;
}

void SetAssertDialogAllowed(bool bAllowed) { s_bAssertAllowed.store(bAllowed); }
void SetStopVibrationHook(CrashHook pfnHook) { s_pfnStopVibration.store(pfnHook); }
// Null brings back the system dialog.
void SetAssertDialog(AssertDialog pfnDialog) { s_pfnAssertDialog.store(pfnDialog); }
// Points at the static buffer, which is empty until a report finds the function's name.
const char* GetCrashName() { return s_CrashName; }
const char* GetCrashLogCopy() { return s_CrashLogCopy; }

} // namespace Corvel::Debug

// A call of a pure virtual function becomes an access violation, so that it
// reaches the crash report.
extern "C" void __cxa_pure_virtual()
{
  *static_cast<volatile int*>(nullptr) = 0;
  // The store above normally ends the process through its fault; this makes sure the function
  // can't return into the broken call.
  std::abort();
}
