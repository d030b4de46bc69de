// The engine asked to end by the system: SIGTERM, SIGINT or SIGHUP during a
// run whose scripts never quit ends it as quit() does, with exit status 0 and
// the log closed, at whatever moment the signal comes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Corvel/core/crSystem.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appMain.h"
#include "Verdano/verdanoApp.h"
#include "common/testAppSandbox.h"
#include "common/testEngineProcess.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Quits after three frames and again in its ending: reaches the shutdown.
const char kQuitsItself[] = R"(
SetVar("config.RunUnfocused", 1)
local frames = 0
function Msg(name)
  if name == "OnRender" then
    frames = frames + 1
    if frames == 3 then quit() end
    return
  end
  ConsolePrint("Msg " .. name)
end
function ShowSplashEnding() quit() end
)";

std::string ReadLogs(const fs::path& folder) { return Verdano::Test::ReadFolderText(folder); }

using Verdano::Test::kNeverQuits;
using Verdano::Test::StartEngine;
using Verdano::Test::LogShows;

int WaitFor(pid_t pid, std::chrono::milliseconds limit) { return Verdano::Test::WaitForChild(pid, limit); }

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

// The moment of a run at which the signals come, how many come, and the
// time between them (none: sent together).
const char* s_pMoment = "";
int s_nSignal = 0;
int s_nTimes = 0;
int s_nGapMs = 0;

void SignalAtMoment(const char* pMoment)
{
  if (strcmp(pMoment, s_pMoment) != 0)
    return;
  for (int i = 0; i < s_nTimes; ++i) {
    if (i > 0 && s_nGapMs > 0)
      usleep(useconds_t(s_nGapMs) * 1000);
    raise(s_nSignal);
  }
}

int RunWithSignals(const char* pMoment, int nSignal, int nTimes, int nGapMs = 0)
{
  s_pMoment = pMoment;
  s_nSignal = nSignal;
  s_nTimes = nTimes;
  s_nGapMs = nGapMs;
  Pelgin::SetRunMomentHook(&SignalAtMoment);
  return Corvel::ProcessEntry("", [] { return Pelgin::AppMain(&CreateVerdanoApp); });
}

bool FolderIsEmpty(const fs::path& folder)
{
  std::error_code ec;
  return !fs::exists(folder) || fs::is_empty(folder, ec);
}

struct Moment
{
  const char* pMoment;
  int nSignal;
  int nTimes;
};

class QuitSignalMoments : public ::testing::TestWithParam<Moment>
{};

// A quit signal at any moment of a run, from the log's opening to the
// shutdown, ends it with status 0, the log closed and no crash report; a
// second one sent together with it is the same request. Engine objects that
// write files are gone before main returns, so nothing writes from freed
// memory at exit.
TEST_P(QuitSignalMoments, EndCleanly)
{
  const Moment& m = GetParam();
  Corvel::Test::AppSandbox box("quitmoment");
  // Only a run that ends by itself reaches its shutdown; the others end by the signal alone.
  const char* pScript = strcmp(m.pMoment, "shutdown") == 0 ? kQuitsItself : kNeverQuits;
  Corvel::Test::WritePackFile(box.Install() / "Packs/Boot/Base.qpk", {{"pelgin/core/autorun.lua", pScript}});
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(std::exit(RunWithSignals(m.pMoment, m.nSignal, m.nTimes)), ::testing::ExitedWithCode(0), "");
  fs::path user = box.Root() / "data" / "Verdano";
  std::string log = ReadLogs(user / "logs");
  EXPECT_NE(log.find("*** Debug::Done()"), std::string::npos) << log;
  EXPECT_TRUE(FolderIsEmpty(user / "crashes"));
  EXPECT_FALSE(fs::exists(box.Install() / "crash.log"));
}

// "log open": before the script state exists; "boot": the script state is
// new, the start-up script has not run; then the first rendered frame and the
// application's shutdown.
INSTANTIATE_TEST_SUITE_P(Engine, QuitSignalMoments,
                         ::testing::Values(Moment{"log open", SIGTERM, 1}, Moment{"log open", SIGHUP, 2},
                                           Moment{"boot", SIGINT, 1}, Moment{"boot", SIGTERM, 2},
                                           Moment{"first frame", SIGHUP, 1}, Moment{"first frame", SIGINT, 2},
                                           Moment{"shutdown", SIGTERM, 1}));

// Once the engine has begun its shutdown, a further signal (not the pair
// `timeout` sends) ends the process at once with the signal's status; the
// log holds every line printed so far.
TEST(QuitSignalShutdown, ASecondSignalEndsAtOnce)
{
  Corvel::Test::AppSandbox box("quitshutdown");
  Corvel::Test::WritePackFile(box.Install() / "Packs/Boot/Base.qpk", {{"pelgin/core/autorun.lua", kQuitsItself}});
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(std::exit(RunWithSignals("shutdown", SIGINT, 2, 700)), ::testing::ExitedWithCode(128 + SIGINT), "");
  std::string log = ReadLogs(box.Root() / "data" / "Verdano" / "logs");
  EXPECT_NE(log.find("Msg ApplicationQuit"), std::string::npos) << log;
  EXPECT_EQ(log.find("*** Debug::Done()"), std::string::npos) << log;
  EXPECT_TRUE(FolderIsEmpty(box.Root() / "data" / "Verdano" / "crashes"));
}

// `timeout` signals the engine and then its process group: whatever the
// engine is doing after a second, it ends with status 0 and a closed log.
TEST(QuitSignalShutdown, UnderTimeoutTheRunEndsCleanly)
{
  Corvel::Test::AppSandbox box("quittimeout");
  Corvel::Test::WritePackFile(box.Install() / "Packs/Boot/Base.qpk", {{"pelgin/core/autorun.lua", kNeverQuits}});
  std::string binary = std::string(VERDANO_BINARY_DIR) + "/Verdano/verdano";
  pid_t pid = fork();
  if (pid == 0) {
    execlp("timeout", "timeout", "--preserve-status", "1", binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int nStatus = WaitFor(pid, std::chrono::seconds(60));
  if (nStatus == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "still running a minute after timeout's signal";
  }
  ASSERT_TRUE(WIFEXITED(nStatus)) << "ended by signal " << WTERMSIG(nStatus);
  fs::path user = box.Root() / "data" / "Verdano";
  std::string log = ReadLogs(user / "logs");
  EXPECT_TRUE(FolderIsEmpty(user / "crashes"));
  // Before the engine's handlers exist the system's default ends it; there
  // is no log yet then. From there on it is the engine's orderly end.
  if (WEXITSTATUS(nStatus) == 128 + SIGTERM && log.empty())
    return;
  EXPECT_EQ(WEXITSTATUS(nStatus), 0);
  EXPECT_NE(log.find("*** Debug::Done()"), std::string::npos) << log;
}

} // namespace
