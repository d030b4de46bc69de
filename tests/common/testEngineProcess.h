// Shared helpers of the tests that run the engine binary as a child process:
// its wait status within a time, and the text of its log folder.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace Verdano::Test {

// Every file of a folder, one after another (the engine's logs).
inline std::string ReadFolderText(const std::filesystem::path& folder)
{
  std::string text;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(folder, ec)) {
    std::stringstream ss;
    ss << std::ifstream(e.path(), std::ios::binary).rdbuf();
    text += ss.str();
  }
  return text;
}

// The child's wait status within the time, -1 when it is still running.
inline int WaitForChild(pid_t pid, std::chrono::milliseconds limit)
{
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    int nStatus = 0;
    if (waitpid(pid, &nStatus, WNOHANG) == pid)
      return nStatus;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Polls the log folder until the text shows up, for at most the time given.
inline bool LogShows(const std::filesystem::path& logs, const char* pText, std::chrono::seconds limit)
{
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (ReadFolderText(logs).find(pText) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

inline void KillChild(pid_t pid)
{
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

} // namespace Verdano::Test
