// Shared helpers of the tests that run the engine binary as a child process:
// its wait status within a time, and the text of its log folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace Verdano::Test {

// A boot script that renders for ever and says so after three frames; its
// ending asks for nothing, so only something outside the scripts ends the run.
inline constexpr char kNeverQuits[] = R"(
SetVar("config.RunUnfocused", 1)
local frames = 0
function Msg(name)
  if name == "OnRender" then
    frames = frames + 1
    if frames == 3 then ConsolePrint("rendering goes on") end
    return
  end
  ConsolePrint("Msg " .. name)
end
function ShowSplashEnding() ConsolePrint("ending without quit") end
)";

// Starts the engine binary; with pOutput its standard streams go to that
// file, and with pDisplay it draws into a window on that X display.
inline pid_t StartEngine(const std::filesystem::path* pOutput = nullptr, const char* pDisplay = nullptr)
{
  std::string binary = std::string(VERDANO_BINARY_DIR) + "/Verdano/verdano";
  pid_t pid = fork();
  if (pid == 0) {
    if (pOutput) {
      int fd = open(pOutput->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    if (pDisplay) {
      setenv("DISPLAY", pDisplay, 1);
      setenv("SDL_VIDEODRIVER", "x11", 1);
      unsetenv("VERDANO_TEST");
    }
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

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
