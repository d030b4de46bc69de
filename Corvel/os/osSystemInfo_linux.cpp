// System information over Linux: XDG folders, /proc, sysinfo and statvfs.
#include "Corvel/os/osSystemInfo.h"

#include <pthread.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Corvel::OS {

namespace {

// Answers questions about the user, the machine and the kernel by asking the C library and by
// reading text files under /proc, /etc and the user's configuration folder. The folder lookups
// build on each other: an absolute path from the environment wins, else a default is put below the
// home folder, and the documents and pictures folders are first looked up in user-dirs.dirs.
// Nothing is cached, so each call asks the system afresh.
std::string EnvFolder(const char* pVar)
{
  const char* pValue = getenv(pVar);
  // The XDG rules ignore relative paths.
  if (pValue && pValue[0] == '/') {
    std::string s = pValue;
    while (s.size() > 1 && s.back() == '/')
      s.pop_back();
    return s;
  }
  return {};
}

// Reads in chunks until nothing more comes, because files under /proc report a size of 0. A file
// that can't be opened gives an empty text, in which the callers' searches find nothing.
std::string ReadWholeFile(const char* pPath)
{
  std::string text;
  FILE* pFile = fopen(pPath, "rb");
  if (!pFile)
    return text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pFile)) > 0)
    text.append(buf, n);
  fclose(pFile);
  return text;
}

// A folder of ~/.config/user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string UserDir(const char* pKey, const char* pFallback)
{
  std::string home = GetHomeFolder();
  std::string text = ReadWholeFile((GetConfigFolder() + "/user-dirs.dirs").c_str());
  std::string key = std::string(pKey) + "=\"";
  for (size_t uAt = 0; uAt < text.size();) {
    size_t uEnd = text.find('\n', uAt);
    std::string line = text.substr(uAt, uEnd == std::string::npos ? std::string::npos : uEnd - uAt);
    uAt = uEnd == std::string::npos ? text.size() : uEnd + 1;
    // The length check keeps a line that ends right after the opening quote from passing that
    // quote off as the closing one.
    if (line.compare(0, key.size(), key) != 0 || line.size() < key.size() + 1 || line.back() != '"')
      continue;
    // For XDG_DOCUMENTS_DIR="$HOME/Documents" the key takes 19 of 35 characters, which leaves 35 -
    // 19 - 1 = 15 for $HOME/Documents.
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.compare(0, 5, "$HOME") == 0)
      value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') {
      while (value.size() > 1 && value.back() == '/')
        value.pop_back();
      return value;
    }
  }
  return home + "/" + pFallback;
}

} // namespace

std::string GetComputerName()
{
  // The zeroed last byte ends the text even when the name fills the other 255.
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0)
    return {};
  return name;
}

std::string GetHomeFolder()
{
  std::string home = EnvFolder("HOME");
  if (!home.empty())
    return home;
  std::vector<char> buf(16384);
  passwd pw;
  passwd* pResult = nullptr;
  // A user without an entry gives 0 with a null pResult. The strings of pw lie in buf, so they are
  // copied out before it goes.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &pResult) == 0 && pResult && pw.pw_dir)
    return pw.pw_dir;
  return {};
}

std::string GetConfigFolder()
{
  std::string folder = EnvFolder("XDG_CONFIG_HOME");
  return folder.empty() ? GetHomeFolder() + "/.config" : folder;
}

std::string GetDataFolder()
{
  std::string folder = EnvFolder("XDG_DATA_HOME");
  return folder.empty() ? GetHomeFolder() + "/.local/share" : folder;
}

std::string GetDocumentsFolder()
{
  return UserDir("XDG_DOCUMENTS_DIR", "Documents");
}

std::string GetPicturesFolder()
{
  return UserDir("XDG_PICTURES_DIR", "Pictures");
}

std::string GetUserName()
{
  std::vector<char> buf(16384);
  passwd pw;
  passwd* pResult = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &pResult) == 0 && pResult && pw.pw_name)
    return pw.pw_name;
  const char* pUser = getenv("USER");
  return pUser ? pUser : "";
}

bool GetMemoryInfo(MemoryInfo& out)
{
  struct sysinfo si;
  if (sysinfo(&si) != 0)
    return false;
  uint64_t uUnit = si.mem_unit ? si.mem_unit : 1;
  out.uTotalPhys = uint64_t(si.totalram) * uUnit;
  out.uAvailPhys = (uint64_t(si.freeram) + uint64_t(si.bufferram)) * uUnit;
  // MemAvailable counts the page cache the system would give back.
  std::string text = ReadWholeFile("/proc/meminfo");
  size_t uAt = text.find("MemAvailable:");
  // The 13 characters of the label are skipped; the number after it is in units of 1024 bytes.
  if (uAt != std::string::npos)
    out.uAvailPhys = strtoull(text.c_str() + uAt + 13, nullptr, 10) * 1024;
  out.uTotalSwap = uint64_t(si.totalswap) * uUnit;
  out.uAvailSwap = uint64_t(si.freeswap) * uUnit;
  out.uTotalVirtual = uint64_t(1) << 47;
  out.uAvailVirtual = out.uTotalVirtual;
  // 8 GiB in total with 2 GiB available gives 75.
  out.uLoad = out.uTotalPhys ? uint32_t((out.uTotalPhys - out.uAvailPhys) * 100 / out.uTotalPhys) : 0;
  return true;
}

uint32_t GetProcessorCount()
{
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? uint32_t(n) : 1;
}

bool GetDiskFree(const char* pPath, uint64_t& uBytes)
{
  if (!pPath)
    return false;
  // A folder not made yet lies on the volume of its nearest existing parent.
  std::string path = pPath;
  struct statvfs sv;
  while (statvfs(path.c_str(), &sv) != 0) {
    size_t uCut = path.find_last_of('/');
    if (uCut == std::string::npos || path.size() <= 1)
      return false;
    // /home/a/new/x is tried as /home/a/new, then /home/a; the loop gives up after "/" or when no
    // slash is left.
    path = uCut == 0 ? "/" : path.substr(0, uCut);
  }
  uBytes = uint64_t(sv.f_bavail) * uint64_t(sv.f_frsize);
  return true;
}

std::string ReadProcessorText()
{
  return ReadWholeFile("/proc/cpuinfo");
}

SystemVersion GetSystemVersion()
{
  SystemVersion v;
  struct utsname un;
  if (uname(&un) == 0) {
    v.name = un.sysname;
    v.release = un.release;
    // 6.1.0-13-amd64 gives 6, 1 and 0; a part that is missing stays 0.
    sscanf(un.release, "%d.%d.%d", &v.major, &v.minor, &v.patch);
  }
  std::string text = ReadWholeFile("/etc/os-release");
  size_t uAt = text.find("PRETTY_NAME=");
  if (uAt != std::string::npos) {
    size_t uEnd = text.find('\n', uAt);
    std::string value = text.substr(uAt + 12, uEnd == std::string::npos ? std::string::npos : uEnd - uAt - 12);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    v.distribution = value;
  }
  return v;
}

void SetThreadName(const char* pName)
{
  if (!pName)
    return;
  // The system refuses a name over 15 bytes outright, so it is cut here first.
  char name[16];
  snprintf(name, sizeof(name), "%s", pName);
  pthread_setname_np(pthread_self(), name);
}

} // namespace Corvel::OS
