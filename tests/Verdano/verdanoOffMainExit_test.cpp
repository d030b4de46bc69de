// Ends of the process begun away from the main thread, through the engine
// binary: os.exit(n) called by a script on the game's script thread, the
// window's X server going away under a running game, and the window
// destroyed by another client (the display then refuses the engine's
// drawing into it). Each must end the
// process at once with its status and a line in the log, while the main
// thread is still drawing, with no sanitizer report and no hang.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "common/testAppSandbox.h"
#include "common/testEngineProcess.h"

namespace fs = std::filesystem;

namespace {

using Verdano::Test::KillChild;
using Verdano::Test::LogShows;
using Verdano::Test::ReadFolderText;

// Renders, says so after three frames, and calls os.exit(7) from the
// script thread's frame message after ten; the ending quits if reached.
const char kExitsFromAFrame[] = R"(
SetVar("config.RunUnfocused", 1)
local frames = 0
function Msg(name)
  if name ~= "OnRender" then return end
  frames = frames + 1
  if frames == 3 then ConsolePrint("rendering goes on") end
  if frames == 10 then
    ConsolePrint("os.exit from a frame")
    os.exit(7)
  end
end
function ShowSplashEnding() quit() end
)";


std::string ReadFile(const fs::path& path)
{
  std::stringstream ss;
  ss << std::ifstream(path, std::ios::binary).rdbuf();
  return ss.str();
}

pid_t StartEngineInto(const fs::path& output, const char* pDisplay) { return Verdano::Test::StartEngine(&output, pDisplay); }

// The run's end: a normal exit with the status, within the limit of the
// moment that began it, without a sanitizer's report. The old ends hung for
// good, so the limit only has to outlast a slow frame of a loaded machine.
// A poke, when given, runs at once and again each second until the end.
void ExpectEnded(pid_t pid, int nExpected, const fs::path& output, const std::string& log,
                 std::chrono::seconds limit, const std::function<void()>& poke = {})
{
  int nStatus = -1;
  if (poke) {
    for (int64_t s = 0; s < limit.count() && nStatus == -1; ++s) {
      poke();
      nStatus = Verdano::Test::WaitForChild(pid, std::chrono::seconds(1));
    }
  } else {
    nStatus = Verdano::Test::WaitForChild(pid, limit);
  }
  if (nStatus == -1) {
    KillChild(pid);
    FAIL() << "still running " << limit.count() << " s later\n" << ReadFile(output) << log;
  }
  ASSERT_TRUE(WIFEXITED(nStatus)) << "ended by signal " << WTERMSIG(nStatus) << "\n" << ReadFile(output);
  EXPECT_EQ(WEXITSTATUS(nStatus), nExpected) << ReadFile(output);
  const std::string out = ReadFile(output);
  EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
  EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
}

// The start-up script runs on the main thread: there os.exit is exit(),
// whose handlers run as before.
TEST(OffMainExit, OsExitInTheStartUpScriptKeepsItsStatus)
{
  Corvel::Test::AppSandbox box("osexitboot");
  Corvel::Test::WritePackFile(box.Install() / "Packs/Boot/Base.qpk",
                              {{"pelgin/core/autorun.lua", "ConsolePrint('exit from the start')\nos.exit(5)\n"}});
  const fs::path output = box.Root() / "engine.out";
  pid_t pid = StartEngineInto(output, nullptr);
  ASSERT_GT(pid, 0);
  int nStatus = Verdano::Test::WaitForChild(pid, std::chrono::seconds(60));
  if (nStatus == -1)
    KillChild(pid);
  ASSERT_TRUE(WIFEXITED(nStatus)) << ReadFile(output);
  EXPECT_EQ(WEXITSTATUS(nStatus), 5) << ReadFile(output);
  const std::string log = ReadFolderText(box.Root() / "data" / "Verdano" / "logs");
  EXPECT_NE(log.find("exit from the start"), std::string::npos) << log;
  EXPECT_EQ(log.find("off the main thread"), std::string::npos) << log;
}

TEST(OffMainExit, OsExitOnTheScriptThreadKeepsItsStatusAndEndsAtOnce)
{
  Corvel::Test::AppSandbox box("osexit");
  Corvel::Test::WritePackFile(box.Install() / "Packs/Boot/Base.qpk", {{"pelgin/core/autorun.lua", kExitsFromAFrame}});
  fs::path logs = box.Root() / "data" / "Verdano" / "logs";
  const fs::path output = box.Root() / "engine.out";
  pid_t pid = StartEngineInto(output, nullptr);
  ASSERT_GT(pid, 0);
  if (!LogShows(logs, "os.exit from a frame", std::chrono::seconds(60))) {
    KillChild(pid);
    FAIL() << "the engine never reached its tenth frame:\n" << ReadFolderText(logs);
  }
  ExpectEnded(pid, 7, output, ReadFolderText(logs), std::chrono::seconds(10));
  const std::string log = ReadFolderText(logs);
  EXPECT_NE(log.find("exit(7) off the main thread: the process ends at once"), std::string::npos) << log;
  EXPECT_EQ(log.find("*** Debug::Done()"), std::string::npos) << "no shutdown ran under the frame\n" << log;
}

// Whether the X server of the display number listens on its socket.
bool XServerListens(int nDisplay)
{
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", nDisplay);
  const bool bListens = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bListens;
}

// An X server of the test's own; the server's messages go to the file given.
// Its display number is named, not left to the server to find ("-displayfd"
// takes no lock file, and servers started side by side by the suite's tests
// then came to share a number): the server's lock file keeps any other server
// off it, and a number another server holds makes this one exit at once.
pid_t StartXServer(const fs::path& messages, std::string& display)
{
  const int nFirst = 300 + int(getpid() % 200);
  for (int nDisplay = nFirst; nDisplay < nFirst + 40; ++nDisplay) {
    char name[16];
    std::snprintf(name, sizeof name, ":%d", nDisplay);
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0); // the server and anything it starts end together
      int fd = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      execlp("Xvfb", "Xvfb", name, "-screen", "0", "320x240x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0)
      return -1;
    bool bEnded = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !bEnded && std::chrono::steady_clock::now() < end; usleep(20000)) {
      bEnded = Verdano::Test::WaitForChild(pid, std::chrono::milliseconds(0)) != -1; // the number was taken
      if (!bEnded && XServerListens(nDisplay)) {
        display = name;
        return pid;
      }
    }
    if (!bEnded)
      KillChild(pid);
  }
  return -1;
}

// The server's whole process group, so no child of it keeps a client's
// connection open.
void KillServer(pid_t pid)
{
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool HaveXvfb()
{
  return system("command -v Xvfb >/dev/null 2>&1") == 0;
}

// The engine drawing on an X server of the test's own: Start skips the test
// without the tools it names (fails with REQUIRE_GL=1), and leaves the
// engine rendering.
class OnXServer
{
public:
  ~OnXServer()
  {
    if (pid > 0 && Verdano::Test::WaitForChild(pid, std::chrono::seconds(0)) == -1)
      KillChild(pid);
    if (xpid > 0)
      KillServer(xpid);
  }
  bool Start(const char* pName, bool bXdotool, const std::string& autorun = Verdano::Test::kNeverQuits)
  {
    if (!HaveXvfb() || (bXdotool && system("command -v xdotool >/dev/null 2>&1") != 0)) {
      if (const char* pRequire = getenv("REQUIRE_GL"); pRequire && std::string(pRequire) == "1")
        ADD_FAILURE() << "no Xvfb or xdotool (REQUIRE_GL=1)";
      else
        Skip();
      return false;
    }
    box = std::make_unique<Corvel::Test::AppSandbox>(pName);
    Corvel::Test::WritePackFile(box->Install() / "Packs/Boot/Base.qpk",
                                {{"pelgin/core/autorun.lua", autorun}});
    logs = box->Root() / "data" / "Verdano" / "logs";
    output = box->Root() / "engine.out";
    xpid = StartXServer(box->Root() / "xvfb.out", display);
    if (xpid <= 0) {
      ADD_FAILURE() << ReadFile(box->Root() / "xvfb.out");
      return false;
    }
    pid = StartEngineInto(output, display.c_str());
    if (pid <= 0 || !LogShows(logs, "rendering goes on", std::chrono::seconds(60))) {
      ADD_FAILURE() << "the engine never rendered on " << display << ":\n" << ReadFolderText(logs) << ReadFile(output);
      return false;
    }
    return true;
  }
  // The engine ended with status 1, its log naming why, without Xlib's own line.
  void ExpectEndedSaying(const std::string& line, const char* pXlibLine, const std::function<void()>& poke = {})
  {
    // The engine meets the dead connection, or the refusal, at its next
    // request to the X server, which a sanitizer build on a busy machine may
    // make only after a frame that compiles its shaders for several seconds.
    ExpectEnded(pid, 1, output, ReadFolderText(logs), std::chrono::seconds(30), poke);
    pid = -1;
    const std::string log = ReadFolderText(logs);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(ReadFile(output).find(pXlibLine), std::string::npos) << "Xlib's own handler did not run";
  }

  static void Skip() { GTEST_SKIP() << "no Xvfb or xdotool"; }

  std::unique_ptr<Corvel::Test::AppSandbox> box;
  fs::path logs, output;
  std::string display;
  pid_t xpid = -1, pid = -1;
};

TEST(OffMainExit, LosingTheXServerEndsTheGameAtOnceWithAFailureStatus)
{
  OnXServer x;
  if (!x.Start("displaylost", false))
    return;
  KillServer(x.xpid);
  x.xpid = -1;
  x.ExpectEndedSaying("lost the connection to the display \"" + x.display + "\"", "XIO: ");
}

// Another client (here xdotool) destroys the engine's window: the engine
// ends on the server's notice of it, or on the display's refusal of its next
// drawing into the window, whichever comes first (Xlib's own handler would
// print the refusal and call exit() on the drawing thread, under the main
// thread's frame). A window that draws nothing (not the active one, on a
// busy machine) ends it as well.
TEST(OffMainExit, TheWindowDestroyedByAnotherClientEndsTheGameWithAFailureStatus)
{
  OnXServer x;
  if (!x.Start("windowgone", true))
    return;
  // The game's shown windows (SDL's helper windows of the same class are
  // never mapped), destroyed again each second until the game ends: on a
  // slow start SDL may still replace the window the first search found.
  const std::string destroy =
      "DISPLAY=" + x.display + " xdotool search --onlyvisible --class verdano windowclose %@ >/dev/null 2>&1";
  x.ExpectEndedSaying("the display \"" + x.display + "\" ", "X Error of failed request",
                      [&] { [[maybe_unused]] int n = system(destroy.c_str()); });
}

// A game that idles while its window is not the active one (as the game
// does by default) draws nothing once its window is taken off the screen;
// destroyed then, only the server's notice of the window's end reaches it.
TEST(OffMainExit, AnIdleGamesWindowDestroyedByAnotherClientEndsItToo)
{
  OnXServer x;
  const std::string idles = std::string(Verdano::Test::kNeverQuits) + R"(
local counted = Msg
function Msg(name)
  counted(name)
  if name == "OnRender" and frames == 3 then SetVar("config.RunUnfocused", 0) end
end
)";
  if (!x.Start("windowgone_idle", true, idles))
    return;
  const std::string hideThenDestroy = "export DISPLAY=" + x.display +
                                      "; w=$(xdotool search --onlyvisible --class verdano | head -n 1); "
                                      "[ -n \"$w\" ] && xdotool windowunmap --sync $w && sleep 1 && "
                                      "xdotool windowclose $w >/dev/null 2>&1";
  x.ExpectEndedSaying("the display \"" + x.display + "\" destroyed the game's window", "X Error of failed request",
                      [&] { [[maybe_unused]] int n = system(hideThenDestroy.c_str()); });
}

} // namespace
