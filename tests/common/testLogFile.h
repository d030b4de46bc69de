// Shared test helper: the text of the log file open now.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "Corvel/core/crDebug.h"

namespace Corvel::Test {

// Writes the log buffer out and reads the whole file.
inline std::string ReadCurrentLog()
{
  Corvel::Debug::FlushLog();
  std::ifstream in(Corvel::Debug::GetLogPath(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace Corvel::Test
