// The start-up report at the top of the log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Corvel/core/crDebug.h"

namespace {

// Opens a log in a folder of its own, closes it and returns its text.
std::string WriteLog(const std::filesystem::path& folder)
{
  std::filesystem::create_directories(folder);
  std::string logs = (folder / "logs").string() + "/";
  Corvel::Debug::Init(logs.c_str(), (folder.string() + "/crashes/").c_str(), (folder.string() + "/x.dmp").c_str());
  // Asked for while the log is still open; Done then closes the file before it is read.
  std::string path = Corvel::Debug::GetLogPath();
  Corvel::Debug::Done();
  // Binary mode keeps the "\r\n" line ends that the searches look for.
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(StartupReport, LogOpensWithTheSystemBlock)
{
  auto folder = std::filesystem::temp_directory_path() / ("corvel-report-" + std::to_string(getpid()));
  std::string text = WriteLog(folder);
  size_t uExe = text.find("*** executable info\r\n");
  size_t uHw = text.find("*** hardware info\r\n");
  size_t uOs = text.find("*** OS info\r\n");
  ASSERT_NE(uExe, std::string::npos);
  EXPECT_LT(uExe, uHw);
  EXPECT_LT(uHw, uOs);
  EXPECT_NE(text.find("CPU count     \t"), std::string::npos);
  EXPECT_NE(text.find("Phys. Memory   \t"), std::string::npos);
  EXPECT_NE(text.find("AppData folder:\t"), std::string::npos);

  // With the debug channel off, the hardware block must stay out of the log.
  Corvel::Debug::g_chDebug.SetEnabled(false);
  // The second folder lies inside the first, so one remove_all at the end clears both.
  std::string quiet = WriteLog(folder / "quiet");
  // The channel is a global shared with other tests, so it is switched on again at once, before
  // the check.
  Corvel::Debug::g_chDebug.SetEnabled(true);
  EXPECT_EQ(quiet.find("*** hardware info"), std::string::npos);
  std::filesystem::remove_all(folder);
}

} // namespace
