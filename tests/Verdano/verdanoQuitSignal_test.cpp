// The engine binary asked to end by the system: SIGTERM, SIGINT or SIGHUP
// during a run whose scripts never quit ends it as quit() does, with exit
// status 0 and the log closed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/testAppSandbox.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Renders for ever; its ending asks for nothing either.
const char kNeverQuits[] = R"(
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

std::string ReadLogs(const fs::path& folder)
{
  std::string text;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(folder, ec)) {
    std::stringstream ss;
    ss << std::ifstream(e.path(), std::ios::binary).rdbuf();
    text += ss.str();
  }
  return text;
}

pid_t StartEngine()
{
  std::string binary = std::string(VERDANO_BINARY_DIR) + "/Verdano/verdano";
  pid_t pid = fork();
  if (pid == 0) {
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// The child's wait status within the time, -1 when it is still running.
int WaitFor(pid_t pid, std::chrono::milliseconds limit)
{
  for (Clock::time_point end = Clock::now() + limit; Clock::now() < end;) {
    int nStatus = 0;
    if (waitpid(pid, &nStatus, WNOHANG) == pid)
      return nStatus;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Polls the log until the text shows up, for at most the time given.
bool LogShows(const fs::path& logs, const char* pText, std::chrono::seconds limit)
{
  for (Clock::time_point end = Clock::now() + limit; Clock::now() < end;) {
    if (ReadLogs(logs).find(pText) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class QuitSignals : public ::testing::TestWithParam<int>
{};

TEST_P(QuitSignals, EndTheEngineAsQuitDoes)
{
  const int nSignal = GetParam();
  Corvel::Test::AppSandbox box("quitsignal" + std::to_string(nSignal));
  Corvel::Test::WritePackFile(box.Install() / "Packs/Boot/Base.qpk", {{"pelgin/core/autorun.lua", kNeverQuits}});
  fs::path logs = box.Root() / "data" / "Verdano" / "logs";
  pid_t pid = StartEngine();
  ASSERT_GT(pid, 0);
  bool bRendering = LogShows(logs, "rendering goes on", std::chrono::seconds(60));
  if (!bRendering) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "the engine never rendered:\n" << ReadLogs(logs);
  }
  ASSERT_EQ(kill(pid, nSignal), 0);
  int nStatus = WaitFor(pid, std::chrono::seconds(10));
  if (nStatus == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "still running 10 s after signal " << nSignal;
  }
  ASSERT_TRUE(WIFEXITED(nStatus)) << "ended by signal " << WTERMSIG(nStatus);
  EXPECT_EQ(WEXITSTATUS(nStatus), 0);
  std::string log = ReadLogs(logs);
  size_t uQuit = log.find("Msg ApplicationQuit");
  EXPECT_NE(uQuit, std::string::npos) << log;
  EXPECT_NE(log.find("ending without quit", uQuit), std::string::npos) << log;
  EXPECT_NE(log.find("*** Debug::Done()"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Engine, QuitSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

} // namespace
