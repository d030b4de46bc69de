// Text splitting at a set of delimiter characters.
#include "Corvel/core/crString.h"

namespace Corvel {

void SplitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& out)
{
  size_t p = text.find_first_not_of(delimiters);
  while (p != std::string::npos) {
    size_t e = text.find_first_of(delimiters, p);
    out.push_back(text.substr(p, e == std::string::npos ? std::string::npos : e - p));
    p = e == std::string::npos ? e : text.find_first_not_of(delimiters, e);
  }
}

} // namespace Corvel
