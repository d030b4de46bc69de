// Shared test helper: how often a text (a device trace, a log) holds a
// string, counting overlapping finds.
#pragma once

#include <cstddef>
#include <string>

namespace TestText {

inline size_t CountOf(const std::string& text, const std::string& what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

} // namespace TestText
