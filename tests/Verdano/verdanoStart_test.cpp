// The whole program on a small installation: one instance per user, the log
// of a boot, and the start-up script's messages. Each run happens in a child
// process, since a run ends the process-wide services.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "Corvel/core/crSystem.h"
#include "Corvel/os/osInstance.h"
#include "Pelgin/app/appMain.h"
#include "Verdano/verdanoApp.h"
#include "Verdano/verdanoArgs.h"
#include "common/testAppSandbox.h"
#include "common/testLogName.h"

namespace fs = std::filesystem;

namespace {

int RunProgram(const char* pCommandLine)
{
  return Corvel::ProcessEntry(pCommandLine, [] { return Pelgin::AppMain(&CreateVerdanoApp); });
}

std::string ReadLog(const fs::path& folder)
{
  std::vector<fs::path> logs;
  if (fs::exists(folder))
    for (auto& e : fs::directory_iterator(folder))
      logs.push_back(e.path());
  if (logs.size() != 1)
    return "(" + std::to_string(logs.size()) + " logs)";
  EXPECT_TRUE(Corvel::Test::IsLogFileName(logs[0].filename().string())) << logs[0];
  std::stringstream ss;
  ss << std::ifstream(logs[0]).rdbuf();
  return ss.str();
}

// The lines of the log that begin with the prefix, without it.
std::vector<std::string> LinesAfter(const std::string& log, const std::string& prefix)
{
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.compare(0, prefix.size(), prefix) == 0)
      out.push_back(line.substr(prefix.size()));
  }
  return out;
}

const char kAutorun[] = R"(
SetVar("config.RunUnfocused", 1)
local rendered = 0
function Msg(name)
  if name == "OnRender" then
    rendered = rendered + 1
    if rendered == 3 then ConsolePrint("Msg OnRender x3") quit() end
    return
  end
  ConsolePrint("Msg " .. name)
end
function DrawSplashScreen() ConsolePrint("splash") end
function DestroyConsole() ConsolePrint("DestroyConsole") end
function ShowSplashEnding()
  ConsolePrint("ShowSplashEnding quitting=" .. tostring(IsQuitInProcess()))
  quit()
end
ConsolePrint("autorun ran: " .. point(3, 4, 12):Len() .. " " .. const.GoldMaster .. " " .. const.efGroup8)
)";

// The positions of the texts in the log, each after the one before; npos for
// the first that is missing or out of order.
size_t FindInOrder(const std::string& log, std::initializer_list<const char*> texts)
{
  size_t uAt = 0;
  for (const char* pText : texts) {
    uAt = log.find(pText, uAt);
    if (uAt == std::string::npos)
      return uAt;
  }
  return uAt;
}

TEST(EngineStart, BootsRunsTheStartUpScriptAndEnds)
{
  Corvel::Test::AppSandbox box("enginestart");
  Corvel::Test::WritePackFile(box.Install() / "Packs/Boot/Base.qpk",
                              {{"pelgin/core/autorun.lua", kAutorun}, {"boot.txt", "base"}});
  Corvel::Test::WritePackFile(box.Install() / "Packs/Boot/Override.qpk", {{"boot.txt", "override"}});
  // Forked where it stands (no thread runs yet), so the child sees this sandbox.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(std::exit(RunProgram("/a quad")), ::testing::ExitedWithCode(0), "");

  std::string log = ReadLog(box.Root() / "data" / "Verdano" / "logs");
  for (const char* pText : {"*** executable info", "Mounted pack Packs/Boot/Base.qpk",
                            "Mounted pack Packs/Boot/Override.qpk", "*** Build version: 1.05.339",
                            "autorun ran: 13 1 -2147483648", "splash", "Msg Autorun", "Msg Autodone",
                            "*** Debug::Done()"})
    EXPECT_NE(log.find(pText), std::string::npos) << pText;
  EXPECT_LT(log.find("Mounted pack Packs/Boot/Override.qpk"), log.find("*** Build version"));
  // quit() ends the render loop, the script thread says goodbye, the ending
  // runs until the next quit(), then the shutdown.
  EXPECT_NE(FindInOrder(log, {"Msg Autorun", "Msg OnRender x3", "Msg ApplicationQuit", "ShowSplashEnding quitting=true",
                              "DestroyConsole", "Msg Autodone"}),
            std::string::npos)
      << log;

  const std::vector<std::string> expected = {
      "development folders", "script stack", "utility globals", "point type", "box type", "game enum flags", "UIL",
      "sound", "engine exports", "configuration variables", "time and pause", "engine exports 2", "savegame", "web",
      "game objects", "terrain", "pass map", "object queries", "XInput", "BacktraceDisable", "debugger", "prefabs",
      "key bindings", "value grids", "cameras", "renderer", "DTM", "terminal", "asset reload", "bounce controller",
      "save-game permanents", "console platform", "light constants", "clock setters", "build constants",
      "path status", "movement", "collision", "collision checks", "serializer", "vistra", "entity persistence",
      "Steam", "OnLive", "editor", "pluto", "autorun", "crash folder", "stack top"};
  std::vector<std::string> steps = LinesAfter(log, "Register");
  ASSERT_EQ(steps.size(), expected.size() + 2) << log;
  EXPECT_EQ(steps[0], ": srp module");
  EXPECT_EQ(steps[1], ": placement functions");
  for (size_t i = 0; i < expected.size(); ++i) {
    char number[8];
    snprintf(number, sizeof(number), " %02d: ", int(i + 1));
    EXPECT_EQ(steps[i + 2], number + expected[i]);
  }
  // The start-up script runs between the registration of "pluto" and the crash folder.
  EXPECT_LT(log.find("autorun ran"), log.find("Register 48: crash folder"));
  EXPECT_GT(log.find("autorun ran"), log.find("Register 47: autorun"));
}

// A script that judges its run failed ends it with quit(status): the status
// outlives the ending's own quit() and becomes the process's exit status.
TEST(EngineStart, QuitWithAStatusIsTheExitStatus)
{
  Corvel::Test::AppSandbox box("quitstatus");
  Corvel::Test::WritePackFile(box.Install() / "Packs/Boot/Base.qpk", {{"pelgin/core/autorun.lua", R"(
SetVar("config.RunUnfocused", 1)
function Msg(name) if name == "OnRender" then ConsolePrint("failing run") quit(3) end end
function ShowSplashEnding() quit() end
)"}});
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(std::exit(RunProgram("")), ::testing::ExitedWithCode(3), "");
  EXPECT_NE(ReadLog(box.Root() / "data" / "Verdano" / "logs").find("failing run"), std::string::npos);
}

TEST(EngineStart, ASecondInstanceEndsAtOnceNamingTheLock)
{
  Corvel::Test::AppSandbox box("secondinstance");
  Corvel::OS::InstanceLock first;
  ASSERT_TRUE(first.Acquire(Pelgin::GetInstanceLockName().c_str()));
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(std::exit(RunProgram("")), ::testing::ExitedWithCode(1),
              "another instance is already running .*runtime/.*VerdanoMutex\\.lock");
  EXPECT_FALSE(fs::exists(box.Root() / "data" / "Verdano" / "logs"));
}

// A game folder that gives no start-up script ends the run at once, saying
// why, with a failure status and a closed log: no idling behind a splash
// screen that has nothing to draw.
TEST(EngineStart, ABootPackThatIsMissingOrDamagedEndsTheRun)
{
  const std::string kPack = "Packs/Boot/Base.qpk";
  struct Case
  {
    const char* pName;
    std::function<void(Corvel::Test::AppSandbox&)> make;
    const char* pMessage;
  };
  const Case cases[] = {
      {"nofolder", [](Corvel::Test::AppSandbox&) {}, "has no boot pack \\(Packs/Boot/\\*\\.qpk\\)"},
      {"truncated",
       [&](Corvel::Test::AppSandbox& box) {
         Corvel::Test::WritePackFile(box.Install() / kPack, {{"pelgin/core/autorun.lua", kAutorun}});
         fs::resize_file(box.Install() / kPack, fs::file_size(box.Install() / kPack) / 2);
       },
       "boot pack Packs/Boot/Base\\.qpk is damaged or unreadable: "},
      {"garbage", [&](Corvel::Test::AppSandbox& box) { box.Write(kPack, std::string(300, 'x')); },
       "boot pack Packs/Boot/Base\\.qpk is damaged or unreadable: "},
      {"noscript",
       [&](Corvel::Test::AppSandbox& box) {
         Corvel::Test::WritePackFile(box.Install() / kPack, {{"boot.txt", "base"}});
       },
       "the boot packs hold no start-up script pelgin/core/autorun\\.lua"},
  };
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pName);
    Corvel::Test::AppSandbox box(std::string("bootfault") + c.pName);
    c.make(box);
    EXPECT_EXIT(std::exit(RunProgram("")), ::testing::ExitedWithCode(1), c.pMessage);
    std::string log = ReadLog(box.Root() / "data" / "Verdano" / "logs");
    EXPECT_NE(log.find("Start-up failed: "), std::string::npos) << log;
    EXPECT_NE(log.find("*** Debug::Done()"), std::string::npos) << log;
  }
}

// Files "<name>.<extension>.new" that a killed save or script-pack write left
// in the user's folder go at the next start; other files stay.
TEST(EngineStart, StaleCopiesOfUnfinishedWritesGoAtTheNextStart)
{
  Corvel::Test::AppSandbox box("stalewrites");
  Corvel::Test::WritePackFile(box.Install() / "Packs/Boot/Base.qpk", {{"pelgin/core/autorun.lua", kAutorun}});
  fs::path user = box.Root() / "data" / "Verdano";
  fs::create_directories(user / "Saves");
  for (const char* pName : {"k.sav.new", "Saves/k.qpk.new", "k.sav", "notes.new"})
    std::ofstream(user / pName) << "bytes";
  Corvel::OS::WaitForOutsideChanges();
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(std::exit(RunProgram("")), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(user / "k.sav.new"));
  EXPECT_FALSE(fs::exists(user / "Saves/k.qpk.new"));
  EXPECT_TRUE(fs::exists(user / "k.sav"));
  EXPECT_TRUE(fs::exists(user / "notes.new"));
  std::string log = ReadLog(user / "logs");
  EXPECT_NE(log.find("Removed AppData/k.sav.new, left by a write that did not finish"), std::string::npos) << log;
}

// The product's command line: known arguments go on to the engine, help is
// printed on request, anything else names the argument and ends with 2.
TEST(EngineStart, ArgumentsAreCheckedBeforeTheEngineStarts)
{
  struct Case
  {
    std::vector<const char*> args;
    int nExit;
    const char* pError; // in the error text, "" for none
  };
  const Case cases[] = {
      {{}, -1, ""},
      {{"-safe", "/a", "5.1", "-webport", "8080"}, -1, ""},
      {{"-SAFE", "/A", "quad", "--window"}, -1, ""},
      {{"-mapgen", "Maps/Demo.gen/"}, -1, ""},
      {{"--help"}, 0, ""},
      {{"-h"}, 0, ""},
      {{"--nonsense"}, 2, "unknown argument \"--nonsense\""},
      {{"-safe", "extra"}, 2, "unknown argument \"extra\""},
      {{"-mapgen"}, 2, "-mapgen needs <folder>"},
      {{"-mapgen", "-safe"}, 2, "-mapgen needs <folder>"},
      {{"-webport", "http"}, 2, "-webport needs <port>"},
      {{"-webport", "70000"}, 2, "-webport needs <port>"},
      {{"/a", "9.1"}, 2, "/a needs <mode>"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"verdano"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    char* pOut = nullptr;
    char* pErr = nullptr;
    size_t uOut = 0, uErr = 0;
    FILE* out = open_memstream(&pOut, &uOut);
    FILE* err = open_memstream(&pErr, &uErr);
    int nExit = CheckVerdanoArguments(int(argv.size()), argv.data(), out, err);
    fclose(out);
    fclose(err);
    std::string outText(pOut, uOut), errText(pErr, uErr);
    free(pOut);
    free(pErr);
    std::string name = argv.size() > 1 ? argv[1] : "(none)";
    EXPECT_EQ(nExit, c.nExit) << name;
    EXPECT_NE(errText.find(c.pError), std::string::npos) << name << ": " << errText;
    // The usage goes where the answer goes: stdout for help, stderr for a mistake.
    EXPECT_EQ(outText.find("usage: verdano") != std::string::npos, c.nExit == 0) << name;
    EXPECT_EQ(errText.find("usage: verdano") != std::string::npos, c.nExit == 2) << name;
  }
}

} // namespace
