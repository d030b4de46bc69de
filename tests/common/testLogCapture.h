// Shared test helper: a log of the test's own in a temporary folder, read
// back as text, for checking what was printed on the log-only channels.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "Corvel/core/crDebug.h"

namespace Corvel::Test {

class LogCapture
{
public:
  // Opens the log; it is closed and removed with the object.
  LogCapture()
  {
    m_Dir = std::filesystem::temp_directory_path() /
            ("verdano-log-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_Dir);
    std::filesystem::create_directories(m_Dir);
    std::string base = m_Dir.string();
    Debug::Init((base + "/logs/").c_str(), (base + "/crashes/").c_str(), (base + "/x.dmp").c_str());
  }
  ~LogCapture()
  {
    Debug::Done();
    std::error_code ec;
    std::filesystem::remove_all(m_Dir, ec);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged since the log opened.
  std::string Text() const
  {
    Debug::FlushLog();
    std::ifstream in(Debug::GetLogPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // How often the needle occurs in the log.
  size_t Count(const std::string& needle) const
  {
    std::string text = Text();
    size_t uCount = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
      ++uCount;
    return uCount;
  }

private:
  std::filesystem::path m_Dir;
};

} // namespace Corvel::Test
