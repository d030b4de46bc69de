// Shared test helper: opens the engine's log in a fresh temporary folder for
// one scope, so a test can read back exactly what the channels printed.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Corvel/core/crDebug.h"

namespace Corvel::Test {

class ScopedLogCapture
{
public:
  ScopedLogCapture()
  {
    static std::atomic<int> s_nNext{0};
    m_Folder = std::filesystem::temp_directory_path() /
               ("verdano-logcapture-" + std::to_string(getpid()) + "-" + std::to_string(s_nNext++));
    std::filesystem::remove_all(m_Folder);
    std::filesystem::create_directories(m_Folder);
    Debug::Init((m_Folder.string() + "/logs/").c_str(), (m_Folder.string() + "/crashes/").c_str(), "capture.dmp");
  }
  ~ScopedLogCapture()
  {
    Debug::Done();
    std::error_code ec;
    std::filesystem::remove_all(m_Folder, ec);
  }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  // Everything printed since the log opened (the start-up report first).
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
  std::filesystem::path m_Folder;
};

using LogCapture = ScopedLogCapture;

} // namespace Corvel::Test
