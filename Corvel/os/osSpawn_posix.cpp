// Starting and waiting for programs over posix_spawn.
#include "Corvel/os/osSpawn.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a program with posix_spawnp, waits for its end and writes whole buffers to a descriptor.
// SpawnChild hands back a process id on success, and WaitChild takes that id and turns the raw
// wait status into one number. Reaping the child is left to the caller of SpawnChild.
extern char** environ;

namespace Corvel::OS {

bool SpawnChild(const std::vector<std::string>& args, const char* pWorkingFolder, int nIn, int nOut, int nErr,
                int& nPid, std::string& errorText)
{
  if (args.empty() || args[0].empty()) {
    errorText = "no program given";
    return false;
  }
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  // posix_spawnp finds the end of the vector by this null; the other entries point into args,
  // which outlives the call.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[3] = {nIn, nOut, nErr};
  for (int i = 0; i < 3; ++i)
    if (fds[i] >= 0)
      posix_spawn_file_actions_adddup2(&actions, fds[i], i);
  if (pWorkingFolder && *pWorkingFolder)
    posix_spawn_file_actions_addchdir_np(&actions, pWorkingFolder);
  // Signals the engine ignores (SIGPIPE for its sockets) or blocks must not
  // reach the child that way: it starts with the default dispositions.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int nResult = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (nResult != 0) {
    // posix_spawnp returns the error number itself and need not set errno.
    errorText = strerror(nResult);
    return false;
  }
  nPid = int(pid);
  return true;
}

int WaitChild(int nPid)
{
  int nStatus = 0;
  while (waitpid(pid_t(nPid), &nStatus, 0) < 0) {
    if (errno != EINTR)
      return -1;
  }
  if (WIFEXITED(nStatus))
    return WEXITSTATUS(nStatus);
  // A child ended by SIGKILL, signal 9, gives 137.
  return WIFSIGNALED(nStatus) ? 128 + WTERMSIG(nStatus) : -1;
}

bool WriteAll(int nFd, const void* pData, size_t uSize)
{
  const char* p = static_cast<const char*>(pData);
  while (uSize) {
    ssize_t n = write(nFd, p, uSize);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    // A pipe or socket may take only part of the bytes, so the rest goes out in the next round.
    p += n;
    uSize -= size_t(n);
  }
  return true;
}

} // namespace Corvel::OS
