// What the operating system tells about itself, the machine and the user.
// Thread-safe; folders are UTF-8 paths without a trailing '/'.
#pragma once

#include <cstdint>
#include <string>

namespace Corvel::OS {

// The user's configuration folder (XDG_CONFIG_HOME, else ~/.config).
std::string GetConfigFolder();
// The user's application-data folder (XDG_DATA_HOME, else ~/.local/share).
std::string GetDataFolder();
// The user's documents and pictures folders (the XDG user folders, else
// ~/Documents and ~/Pictures).
std::string GetDocumentsFolder();
std::string GetPicturesFolder();
// The home folder; empty when unknown.
std::string GetHomeFolder();
// The machine's host name; empty when unknown.
std::string GetComputerName();
// Login name of the user; empty when unknown.
std::string GetUserName();

struct MemoryInfo
{
  uint32_t uLoad = 0;  // percent of physical memory in use
  uint64_t uTotalPhys = 0, uAvailPhys = 0;
  uint64_t uTotalSwap = 0, uAvailSwap = 0;
  uint64_t uTotalVirtual = 0, uAvailVirtual = 0;  // address space of the process
};
bool GetMemoryInfo(MemoryInfo& out);
// Number of processors the system runs.
uint32_t GetProcessorCount();
// Bytes free for the user on the volume of the path; false when unknown.
bool GetDiskFree(const char* pPath, uint64_t& uBytes);
// The text of the system's processor description file; empty when unknown.
std::string ReadProcessorText();

struct SystemVersion
{
  std::string name;          // kernel name, "Linux"
  std::string release;       // kernel release text
  int major = 0, minor = 0, patch = 0;
  std::string distribution;  // the distribution's pretty name, may be empty
};
SystemVersion GetSystemVersion();

// Names the calling thread for debuggers and system tools (the system keeps
// the first 15 bytes).
void SetThreadName(const char* pName);

} // namespace Corvel::OS
