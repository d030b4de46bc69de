// System information, special folders, executable path and small services.
#include "Corvel/core/crSystemInfo.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Corvel/core/crDebug.h"
#include "Corvel/os/osFile.h"
#include "Corvel/os/osMessageBox.h"
#include "Corvel/os/osSystemInfo.h"
#include "Corvel/os/osThread.h"

namespace Corvel {

namespace {

// Answers questions about the machine and the running program, mostly by passing on what the OS
// layer reports in the engine's own form. The executable's name and folder are kept in two static
// buffers; both getters run the same fill step first, under one mutex, and return pointers into
// those buffers. The system version is not queried but is a fixed record put through the version
// table. The slash and formatting helpers at the end also serve the path and message functions
// here.
constexpr size_t kInfoPathSize = 1024;

std::mutex s_ExecLock;
// Until a fill succeeds, the getters return these placeholder texts, so a caller gets readable
// text and not null.
char s_ExecFilename[kInfoPathSize] = "Couldn't get Exec filename";
char s_ExecDirectory[kInfoPathSize] = "Couldn't get Exec Directory";
bool s_bExecDone = false;

// Fills both executable caches once; a failure leaves them for the next call.
void FillExecPaths()
{
  std::lock_guard<std::mutex> guard(s_ExecLock);
  if (s_bExecDone)
    return;
  std::string path = OS::GetExecutablePath();
  if (path.empty())
    return;
  std::string folder, name;
  SplitExecPath(path.c_str(), folder, name);
  snprintf(s_ExecFilename, kInfoPathSize, "%s", name.c_str());
  snprintf(s_ExecDirectory, kInfoPathSize, "%s", folder.c_str());
  // Set only after both buffers are written. Later calls then return early, so the contents behind
  // pointers already handed out no longer change.
  s_bExecDone = true;
}

} // namespace

// Platform 1 is accepted only with major version 4, platform 2 is the NT line, and other platforms
// give 0. For example (2, 5, 1) gives 7 + 1 = 8, (2, 5, 3) gives 0, and (2, 6, 1) passes every
// test and ends at 10.
int OSVersionCode(uint32_t uPlatform, uint32_t uMajor, uint32_t uMinor, uint32_t uBuild)
{
  if (uPlatform == 1 && uMajor == 4) {
    if (uMinor < 10)
      return 1;
    // Only the low 16 bits of the build count here: 0x040A08AE is masked to 2222 and gives 3, one
    // less gives 2.
    if (uMinor < 90)
      return (uBuild & 0xFFFF) < 2222 ? 2 : 3;
    return 4;
  }
  if (uPlatform != 2)
    return 0;
  if (uMajor < 4)
    return 5;
  if (uMajor == 4)
    return uMinor == 0 ? 6 : 0;
  if (uMajor == 5)
    return uMinor <= 2 ? int(7 + uMinor) : 0;
  return 10;
}

int GetOSVersion()
{
  // Scripts and the clipboard see a current desktop system.
  return OSVersionCode(2, 6, 1, 7601);
}

bool IsWin9x()
{
  int nCode = GetOSVersion();
  return nCode >= 1 && nCode <= 4;
}

MemoryStatus GetMemoryStatus()
{
  MemoryStatus status;
  OS::MemoryInfo info;
  // When the query fails, the record goes back with its defaults, length 64 and zeros elsewhere.
  if (OS::GetMemoryInfo(info)) {
    status.dwMemoryLoad = info.uLoad;
    status.ullTotalPhys = info.uTotalPhys;
    status.ullAvailPhys = info.uAvailPhys;
    // The page-file figures are memory plus swap: 8 GB of memory with 2 GB of swap is reported as
    // 10 GB.
    status.ullTotalPageFile = info.uTotalPhys + info.uTotalSwap;
    status.ullAvailPageFile = info.uAvailPhys + info.uAvailSwap;
    status.ullTotalVirtual = info.uTotalVirtual;
    status.ullAvailVirtual = info.uAvailVirtual;
  }
  return status;
}

std::string GetSpecialFolderPath(int nFolderId)
{
  switch (nFolderId) {
  case FolderAppData: return OS::GetDataFolder();
  case FolderDocuments: return OS::GetDocumentsFolder();
  case FolderPictures: return OS::GetPicturesFolder();
  default: return {};
  }
}

std::string GetPicturesFolder() { return GetSpecialFolderPath(FolderPictures); }
std::string GetAppDataFolder() { return GetSpecialFolderPath(FolderAppData); }
std::string GetDocumentsFolder() { return GetSpecialFolderPath(FolderDocuments); }

std::string AnsiToUtf8(const char* pText)
{
  return pText ? pText : "";
}

// Cuts just behind the last separator of either kind: "C:\Games\run.exe" gives "C:/Games/" and
// "run.exe". Without a separator the folder is empty and the whole text is the name; a null path
// gives two empty texts.
void SplitExecPath(const char* pPath, std::string& folder, std::string& name)
{
  std::string path = pPath ? pPath : "";
  size_t uCut = path.find_last_of("/\\");
  folder = uCut == std::string::npos ? std::string() : path.substr(0, uCut + 1);
  name = uCut == std::string::npos ? path : path.substr(uCut + 1);
  BackslashesToSlashes(folder.data());
  BackslashesToSlashes(name.data());
}

const char* GetExecFilename()
{
  FillExecPaths();
  return s_ExecFilename;
}

const char* GetExecDirectory()
{
  FillExecPaths();
  return s_ExecDirectory;
}

std::string GetUserName()
{
  std::string name = OS::GetUserName();
  return name.empty() ? "UNKNOWN" : name;
}

void BackslashesToSlashes(char* pText)
{
  if (!pText)
    return;
  for (char* p = pText; *p; ++p) {
    if (*p != '\\')
      continue;
    // The pair is stepped over as a whole, so of three backslashes in a row the first two stay and
    // the third becomes "/".
    if (p[1] == '\\') {
      ++p;  // a doubled backslash stays as it is
      continue;
    }
    *p = '/';
  }
}

void SetThreadName(const char* pName)
{
  OS::SetThreadName(pName);
}

void SPrintf(std::string& out, const char* pFormat, ...)
{
  va_list args;
  va_start(args, pFormat);
  va_list copy;
  // The measuring pass uses up its argument list, so it works on a copy and leaves the original
  // for the pass that writes.
  va_copy(copy, args);
  int nLen = vsnprintf(nullptr, 0, pFormat, copy);
  va_end(copy);
  // A format error (negative length) ends like an empty result: the text is cleared.
  out.assign(nLen > 0 ? size_t(nLen) : 0, '\0');
  if (nLen > 0)
    vsnprintf(out.data(), size_t(nLen) + 1, pFormat, args);
  va_end(args);
}

void MessageBoxF(const char* pCaption, const char* pFormat, ...)
{
  // Longer messages are cut to 8191 characters, in the box and in the debugger line alike.
  char text[8192];
  va_list args;
  va_start(args, pFormat);
  vsnprintf(text, sizeof(text), pFormat, args);
  va_end(args);
  OS::ShowMessageBox(pCaption, text);
  std::string line;
  SPrintf(line, "%s: %s\n", pCaption ? pCaption : "", text);
  OS::DebugOutput(line.c_str());
}

} // namespace Corvel
