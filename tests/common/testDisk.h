// Shared test helpers: whole files of the disk written and read back.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace Corvel::Test {

// Writes the bytes as the whole file, making its folders first.
inline void WriteDisk(const std::filesystem::path& path, const std::string& bytes)
{
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadDisk(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace Corvel::Test
