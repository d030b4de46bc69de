// The per-user instance lock over flock(2).
#include "Corvel/os/osInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Corvel/os/osFile.h"

namespace Corvel::OS {

// Turns the name into a lock file path, opens that file and takes a flock on it without waiting.
// The open descriptor is the only record of the lock, so closing it in Release gives the lock up.
std::string InstanceLock::PathFor(const char* pName)
{
  const char* pRuntime = getenv("XDG_RUNTIME_DIR");
  std::string folder = pRuntime && pRuntime[0] == '/' ? std::string(pRuntime) + "/" : GetTempFolder();
  if (folder.empty())
    folder = "/tmp/";
  std::string name = pName ? pName : "";
  // The name becomes one file name: separators would leave the folder.
  for (char& c : name)
    if (c == '/' || c == '\0')
      c = '_';
  return folder + name + ".lock";
}

bool InstanceLock::Acquire(const char* pName)
{
  Release();
  std::string path = PathFor(pName);
  int nFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (nFd < 0)
    return true;
  if (flock(nFd, LOCK_EX | LOCK_NB) != 0) {
    // Read errno before close, which may overwrite it.
    bool bBusy = errno == EWOULDBLOCK;
    close(nFd);
    // Any other flock failure returns true with nothing held, so IsHeld stays false.
    return !bBusy;
  }
  m_nFd = nFd;
  return true;
}

void InstanceLock::Release()
{
  if (m_nFd >= 0) {
    close(m_nFd);
    m_nFd = -1;
  }
}

} // namespace Corvel::OS
