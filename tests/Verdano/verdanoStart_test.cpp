// The engine starts, writes its log and ends with exit code 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Pelgin/app/appMain.h"
#include "common/testLogName.h"

namespace fs = std::filesystem;

TEST(EngineStart, WritesItsLogAndEnds)
{
  fs::path dir = fs::temp_directory_path() / ("verdano-start-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::create_directories(dir / "pelgin" / "core");
  std::ofstream(dir / "pelgin" / "core" / "autorun.lua") << "ConsolePrint('autorun ran: ' .. point(3, 4, 12):Len())\n";
  fs::path saved = fs::current_path();
  fs::current_path(dir);
  int nResult = Corvel::ProcessEntry("/a quad", &Pelgin::AppMain);
  fs::current_path(saved);
  EXPECT_EQ(nResult, 0);

  std::vector<fs::path> logs;
  for (auto& e : fs::directory_iterator(dir / "logs"))
    logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(Corvel::Test::IsLogFileName(logs[0].filename().string())) << logs[0];
  std::ifstream in(logs[0]);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string log = ss.str();
  EXPECT_NE(log.find("*** executable info"), std::string::npos);
  EXPECT_NE(log.find("*** Build version: "), std::string::npos);
  EXPECT_NE(log.find("Speaker mode option: 3"), std::string::npos);
  EXPECT_NE(log.find("autorun ran: 13"), std::string::npos);
  EXPECT_NE(log.find("Boot done"), std::string::npos);
  EXPECT_NE(log.find("*** Debug::Done()"), std::string::npos);
  fs::remove_all(dir);
}

TEST(EngineStart, FatalMessageEndsTheProcess)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Corvel::Debug::SetFatalMessageHandler(&Pelgin::OnFatalMessage);
        CR_FATAL("cannot go on: %d", 7);
      },
      ::testing::ExitedWithCode(255), "");
}
