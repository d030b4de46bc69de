// Text splitting.
#pragma once

#include <string>
#include <vector>

namespace Corvel {

// Appends every maximal run of characters not in the delimiter set to out,
// in order; no empty pieces. out is not cleared first.
void SplitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& out);

} // namespace Corvel
