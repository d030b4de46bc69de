// Shared test helper: the shape of a log file name.
#pragma once

#include <cctype>
#include <string>

namespace Corvel::Test {

// True for "YYYYMMDD-hh.mm.ss-xxxxxxxx.log" with a lower-case hex time stamp.
inline bool IsLogFileName(const std::string& name)
{
  const char* pShape = "dddddddd-dd.dd.dd-hhhhhhhh.log";
  if (name.size() != std::string(pShape).size())
    return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i], s = pShape[i];
    bool bOk = s == 'd'   ? std::isdigit(static_cast<unsigned char>(c)) != 0
               : s == 'h' ? std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(static_cast<unsigned char>(c))
                          : c == s;
    if (!bOk)
      return false;
  }
  return true;
}

} // namespace Corvel::Test
