// Temporary files and child processes over POSIX (mkostemp, posix_spawn).
#include "Corvel/os/osProcess.h"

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
  const char* p = static_cast<const char*>(pData);
  while (uSize) {
    ssize_t n = write(m_nFd, p, uSize);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    uSize -= size_t(n);
  }
  return lseek(m_nFd, 0, SEEK_SET) == 0;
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
  if (args.empty() || args[0].empty()) {
    errorText = "no program given";
    return false;
  }
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.GetDescriptor(), 0);
  posix_spawn_file_actions_adddup2(&actions, out.GetDescriptor(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.GetDescriptor(), 2);
  if (pWorkingFolder && *pWorkingFolder)
    posix_spawn_file_actions_addchdir_np(&actions, pWorkingFolder);
  pid_t pid = 0;
  int nResult = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (nResult != 0) {
    errorText = strerror(nResult);
    return false;
  }
  int nStatus = 0;
  while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
  }
  nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  return true;
}

} // namespace Corvel::OS
