// System services: operating-system and memory information, special folders,
// the executable's path, the user name, the application's registry record,
// temporary files, child processes, thread names and message boxes.
// Thread-safe unless a function says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crError.h"
#include "Corvel/core/crRefCounted.h"

namespace Corvel::OS {
class TempFile;
}

namespace Corvel {

class IBlock;

namespace Err {
extern const char TempFile[];    // "Error creating temp file"
extern const char RunProcess[];  // "Error running proccess"
} // namespace Err

// Operating-system code of a Windows version record: 1..4 the 95 family,
// 5..10 NT below 4, 4.0, 5.0, 5.1, 5.2, 6 and up, 0 anything else.
int OSVersionCode(uint32_t uPlatform, uint32_t uMajor, uint32_t uMinor, uint32_t uBuild);
// The code of this system: a current desktop system, 10.
int GetOSVersion();
bool IsWin9x();

// The extended memory-status record (64 bytes, length 64).
struct MemoryStatus
{
  uint32_t dwLength = 64;
  uint32_t dwMemoryLoad = 0;  // percent
  uint64_t ullTotalPhys = 0, ullAvailPhys = 0;
  uint64_t ullTotalPageFile = 0, ullAvailPageFile = 0;
  uint64_t ullTotalVirtual = 0, ullAvailVirtual = 0;
  uint64_t ullAvailExtendedVirtual = 0;
};
MemoryStatus GetMemoryStatus();

enum : int { FolderDocuments = 0x05, FolderAppData = 0x1A, FolderPictures = 0x27 };
// UTF-8 path of a special folder by its shell folder id; empty when unknown.
std::string GetSpecialFolderPath(int nFolderId);
std::string GetPicturesFolder();
std::string GetAppDataFolder();
std::string GetDocumentsFolder();
// Texts of the system's 8-bit code page as UTF-8 (the code page is UTF-8 here).
std::string AnsiToUtf8(const char* pText);

// The executable's file name without folder, and its folder ending in "/".
const char* GetExecFilename();
const char* GetExecDirectory();
// Splits a native path (either separator) into its folder with a trailing
// "/" and its file name.
void SplitExecPath(const char* pPath, std::string& folder, std::string& name);
// The user's login name, "UNKNOWN" when the system can't give it.
std::string GetUserName();
// In place: a backslash becomes "/", except two in a row, which both stay.
void BackslashesToSlashes(char* pText);

// Registry record below "Software\Quillford Games\<application key>" of the
// current user. The caches are filled on first use.
std::string GetAppKeyName();
// Sets the application key and empties the application-name and language caches.
void SetAppKeyName(const char* pName);
// Reads "AppName" (else "appname") into the cache; error category or null.
ErrorCategory GetAppName();
// Reads "Language" (else "language") into the cache; error category or null.
ErrorCategory GetLanguage();
std::string GetCachedAppName(bool bAllowEmpty);
// Reads any value of the application key (empty when missing); error or null.
ErrorCategory ReadAppRecordValue(const char* pName, std::string& out);
// The language, "English" when none can be read.
std::string GetCurrentLanguage();
// The override when set, else the current language.
std::string GetEffectiveLanguage();
void SetLanguageOverride(const char* pLanguage);
// Takes the language boot selected (its language pack) as the current one.
void SetLanguageFromBoot(const char* pLanguage);

// Names the calling thread for debuggers and system tools.
void SetThreadName(const char* pName);
// printf-style formatting into a text, of any length.
void SPrintf(std::string& out, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
// Shows a message box (not under tests or without a display) and writes
// "caption: message" to the debugger output. Any thread.
void MessageBoxF(const char* pCaption, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));

// Creates an anonymous temporary file (gone when closed); "Error creating
// temp file" with the system's message when it can't.
ErrorCategory CreateTempFile(OS::TempFile& out);
// Splits a command line into arguments the way the original platform's C
// runtime does: spaces and tabs separate, double quotes group, a backslash
// escapes a quote only before it.
std::vector<std::string> SplitProcessCommandLine(const char* pCommandLine);
// Runs a program without a shell and waits for it; the input bytes are its
// standard input, its standard output and error are returned. The working
// folder may be null or empty (the current one). Error category or null.
ErrorCategory RunProcessArgs(const char* pWorkingFolder, const std::vector<std::string>& args,
                             const std::string& input, std::string& output, std::string& errors);
// The same with a command line split by SplitProcessCommandLine.
ErrorCategory RunProcessText(const char* pWorkingFolder, const char* pCommandLine, const std::string& input,
                             std::string& output, std::string& errors);

// The same with blocks: the input block's bytes go to the program, its
// standard output and error replace the contents of the two other blocks.
// All three are required.
ErrorCategory RunProcess(const char* pWorkingFolder, const char* pCommandLine, RCPtr<IBlock> input,
                         RCPtr<IBlock> output, RCPtr<IBlock> errors);
// Makes the block's contents the whole file; the block's error or null.
ErrorCategory ReadFileIntoBlock(const OS::TempFile& file, RCPtr<IBlock> block);
// Replaces the block's contents with the bytes.
ErrorCategory SetBlockContents(const std::string& bytes, RCPtr<IBlock> block);

// The native path of an engine path for leak and crash reports: a path that
// starts with ':' as given; else its OSPath when the file system has it;
// else the path as given.
std::string ResolveOSPath(const char* pPath);

} // namespace Corvel
