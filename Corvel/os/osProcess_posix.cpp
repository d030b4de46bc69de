// Temporary files and child processes over POSIX (mkostemp, posix_spawn).
#include "Corvel/os/osProcess.h"
#include "Corvel/os/osSpawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Corvel/os/osFile.h"

extern char** environ;

namespace Corvel::OS {

bool TempFile::Create(std::string& errorText)
{
  Close();
  std::string folder = GetTempFolder();
  if (folder.empty())
    folder = "/tmp/";
  // mkostemp picks a fresh name and creates it exclusively, trying again on
  // a clash; a few outer tries cover a folder that is busy being cleaned.
  for (int nTry = 0; nTry < 4; ++nTry) {
    std::string path = folder + "~corvel-temp-XXXXXX";
    m_nFd = mkostemp(path.data(), O_CLOEXEC);
    if (m_nFd >= 0) {
      unlink(path.c_str());
      return true;
    }
    if (errno != EEXIST)
      break;
  }
  errorText = strerror(errno);
  return false;
}

bool TempFile::WriteAndRewind(const void* pData, size_t uSize)
{
  return WriteAll(m_nFd, pData, uSize) && lseek(m_nFd, 0, SEEK_SET) == 0;
}

bool TempFile::ReadAll(std::string& out) const
{
  out.clear();
  char buf[16384];
  for (off_t uAt = 0;;) {
    ssize_t n = pread(m_nFd, buf, sizeof(buf), uAt);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    out.append(buf, size_t(n));
    uAt += n;
  }
}

void TempFile::Close()
{
  if (m_nFd >= 0)
    close(m_nFd);
  m_nFd = -1;
}

bool SpawnAndWait(const char* pWorkingFolder, const std::vector<std::string>& args, const TempFile& in,
                  const TempFile& out, const TempFile& err, int& nExitCode, std::string& errorText)
{
  int nPid = -1;
  if (!SpawnChild(args, pWorkingFolder, in.GetDescriptor(), out.GetDescriptor(), err.GetDescriptor(), nPid,
                  errorText))
    return false;
  int nCode = WaitChild(nPid);
  nExitCode = nCode > 127 ? -1 : nCode;
  return true;
}

} // namespace Corvel::OS
