// Crash reports and assertions. A crash on a protected thread writes a text
// report to the log, a dump beside it, renames both and copies them into the
// crash folder, then ends the process with exit code -1. The assertion dialog
// offers three ways on: debug the scripts, quit, or carry on.
#pragma once

#include <cstdint>

namespace Corvel::OS {
struct CrashContext;
enum class AssertButton;
}

namespace Corvel::Debug {

using CrashHook = void (*)();

// Runs fn with fatal signals routed to the crash report, which uses no heap
// and no lock (the symbol map and the user name are read here, before).
// Callers run fn directly instead when a debugger is attached.
void RunProtected(void (*fn)());
void RunProtected(void (*fn)(void*), void* pArg);
// A worker thread's body: protected, or run directly under a debugger.
void RunWorkerProtected(void (*fn)(void*), void* pArg);
// Writes the crash report for the context (only the first crash of the process).
void PrintErrorInfo(const OS::CrashContext& context);
// Writes the dump of the crashing process to the dump path.
void WriteMinidump(const OS::CrashContext& context);
// Renames the log and the dump in the log folder and copies them into the
// crash folder (below a subfolder named after the crashing function when known).
void SaveCrashFiles();
// The report's name of the fault ("Access violation", ...).
const char* GetExceptionName(const OS::CrashContext& context);
// The fault's code in the engine's table of exception codes.
uint32_t GetExceptionCode(const OS::CrashContext& context);
// Shows the assertion dialog; true when the user chose Debug.
bool AssertFailed(const char* pMessage, const char* pCallStack);

// The assertion dialog is allowed (config.LuaErrorMessage).
void SetAssertDialogAllowed(bool bAllowed);
// Hook that stops the vibration of every game pad before the dialog shows.
void SetStopVibrationHook(CrashHook pfnHook);
// Replaces the dialog that AssertFailed shows (null restores the system's).
using AssertDialog = OS::AssertButton (*)(const char* pTitle, const char* pText);
void SetAssertDialog(AssertDialog pfnDialog);
// The crashing function's name kept by the last report, empty when unknown.
const char* GetCrashName();
// The crash folder's copy of the log, empty when none was made.
const char* GetCrashLogCopy();

} // namespace Corvel::Debug
