// The start-up listing of the packed mesh and animation files: each record
// read back through the model runtime and printed on one line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vistra {

// One line per record of a record stream ("meshes.gr2.bin" or
// "animations.bin" bytes): name, kind, bones and sub-meshes or duration. A
// damaged record ends the walk with a line that says so.
std::vector<std::string> DescribePackedRecords(const std::vector<uint8_t>& stream);
// Prints the lines of the folder's packed files on "Debug" (the folder
// ends in "/", or is empty for the root); a missing file prints nothing.
void LogPackedAssets(const char* pFolder);

} // namespace Vistra
