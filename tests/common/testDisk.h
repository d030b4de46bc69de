// Shared test helpers: whole files of the disk written and read back.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "Corvel/os/osFolder.h"

namespace Corvel::Test {

// What a test changes on the disk past the engine's file system shows in the
// engine's lookups once the change notices are read: this reads them now.
inline void SeeDiskChanges()
{
  Corvel::OS::WaitForOutsideChanges();
}

// An empty folder under the working folder named by the prefix and the
// running test, for the test's files; the engine's lookups see it afresh.
inline std::filesystem::path FreshTestFolder(const std::string& prefix)
{
  std::filesystem::path dir =
      std::filesystem::current_path() / (prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  SeeDiskChanges();
  return dir;
}

// Writes the bytes as the whole file, making its folders first; the engine's
// lookups see it at once.
inline void WriteDisk(const std::filesystem::path& path, const std::string& bytes)
{
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  SeeDiskChanges();
}

inline std::string ReadDisk(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace Corvel::Test
