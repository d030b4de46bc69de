// The start-up report that opens every log.
#include <ctime>
#include <string>

#include "Corvel/core/crCPUInfo.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/os/osSystemInfo.h"

namespace Corvel::Debug {

namespace {

// Writes the start-up report to the debug channel and, separately, maps engine paths to OS paths.
// PrintSystemInfo is the entry to the report: it checks the channel once, prints the executable's
// details and then calls the hardware and OS helpers, which rely on that check. ResolveOSPath
// shares nothing with the report.
void PrintHardwareInfo()
{
  CPUInfo cpu;
  GetCPUNameFromRegistry(cpu);
  MemoryStatus mem = GetMemoryStatus();
  uint64_t uFree = 0;
  OS::GetDiskFree(GetAppDataFolder().c_str(), uFree);
  const uint64_t kMiB = 1024 * 1024;
  CR_PRINT(g_chDebug, "%s", "*** hardware info\r\n");
  CR_PRINT(g_chDebug, "CPU           \t%s\r\n", cpu.GetDescription().c_str());
  CR_PRINT(g_chDebug, "CPU count     \t%d\r\n", int(OS::GetProcessorCount()));
  // Rounds up, so memory one byte short of 8192 MiB still prints 8192; the free disk space below
  // rounds down.
  CR_PRINT(g_chDebug, "Phys. Memory   \t%u MBytes\r\n", unsigned((mem.ullTotalPhys + kMiB - 1) / kMiB));
  CR_PRINT(g_chDebug, "Memory In Use  \t%u%%\r\n", unsigned(mem.dwMemoryLoad));
  CR_PRINT(g_chDebug, "Disk Free      \t%u MBytes\r\n", unsigned(uFree / kMiB));
  CR_PRINT(g_chDebug, "%s", "\r\n");
  CR_PRINT(g_chDebug, "%s", "\r\n");
}

void PrintOSInfo()
{
  OS::SystemVersion version = OS::GetSystemVersion();
  CR_PRINT(g_chDebug, "%s", "*** OS info\r\n");
  CR_PRINT(g_chDebug, "OS             \t%s\r\n", version.name.empty() ? "unknown" : version.name.c_str());
  CR_PRINT(g_chDebug, "Version        \t%d.%d.%d %s\r\n", version.major, version.minor, version.patch,
           version.distribution.c_str());
  CR_PRINT(g_chDebug, "MyDocs folder: \t%s\r\n", GetDocumentsFolder().c_str());
  CR_PRINT(g_chDebug, "AppData folder:\t%s\r\n", GetAppDataFolder().c_str());
  CR_PRINT(g_chDebug, "%s", "\r\n");
  CR_PRINT(g_chDebug, "%s", "\r\n");
}

} // namespace

void PrintSystemInfo(const char* pExePath)
{
  if (!g_chDebug.IsEnabled())
    return;
  time_t stamp = time_t(GetExeTimeStamp());
  // Starts empty so that the Date line prints blank when the time stamp cannot be converted.
  char date[64] = "";
  tm local;
  if (localtime_r(&stamp, &local))
    strftime(date, sizeof(date), "%a %b %d %H:%M:%S %Y", &local);
  CR_PRINT(g_chDebug, "%s", "*** executable info\r\n");
  CR_PRINT(g_chDebug, "Name:          \t%s\r\n", pExePath);
  CR_PRINT(g_chDebug, "Timestamp:     \t%x\r\n", GetExeTimeStamp());
  CR_PRINT(g_chDebug, "Date:          \t%s\r\n", date);
  CR_PRINT(g_chDebug, "%s", "\r\n");
  CR_PRINT(g_chDebug, "%s", "\r\n");
  PrintHardwareInfo();
  PrintOSInfo();
}

} // namespace Corvel::Debug

namespace Corvel {

// Falls back to the path as given whenever there is nothing to translate: a leading colon, a path
// that does not exist, or metadata that fails or is empty. Only a null path gives an empty string.
std::string ResolveOSPath(const char* pPath)
{
  if (!pPath)
    return {};
  if (pPath[0] == ':' || !FS::Exists(pPath))
    return pPath;
  std::string osPath;
  // A non-null result is an error, so the text counts only when the call returns null.
  if (FS::GetMetadataString(pPath, FS::KeyOSPath(), osPath) || osPath.empty())
    return pPath;
  return osPath;
}

} // namespace Corvel
