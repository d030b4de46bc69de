// Unique temporary file names over open(O_CREAT | O_EXCL).
#include "Corvel/os/osTempName.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

namespace Corvel::OS {

namespace {

uint32_t NextSeed()
{
  static std::atomic<uint32_t> s_uCounter{std::random_device{}()};
  return s_uCounter.fetch_add(0x9E3779B9u);
}

} // namespace

std::string CreateUniqueTempFile(const char* pFolder, const char* pPrefix)
{
  std::string folder = pFolder && *pFolder ? pFolder : ".";
  if (folder.back() != '/')
    folder += '/';
  std::string prefix = pPrefix ? std::string(pPrefix).substr(0, 3) : std::string();
  uint32_t uStart = NextSeed();
  // 65535 numbers (0 is never used); a clash moves on to the next one.
  for (uint32_t i = 0; i < 0xFFFFu; ++i) {
    uint32_t uNumber = (uStart + i) % 0xFFFFu + 1;
    char name[16];
    snprintf(name, sizeof(name), "%04X.TMP", uNumber);
    std::string path = folder + prefix + name;
    int nFd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (nFd >= 0) {
      close(nFd);
      return path;
    }
    if (errno != EEXIST)
      return std::string();
  }
  return std::string();
}

} // namespace Corvel::OS
