// Case lookups of the folder index on two threads while a third creates,
// renames and removes files through the OS layer and writes others past it
// (seen only through the change notification); built with the thread checker
// from the folder sources alone. Exits non-zero on a wrong answer (the checker on
// a race).
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Corvel/os/osFolder.h"

namespace fsys = std::filesystem;
using namespace Corvel::OS;

namespace {

constexpr int kReaders = 2;
constexpr int kRounds = 300;

bool Touch(const std::string& path)
{
  File file;
  return file.Open(path.c_str(), File::AccessWrite, File::CreateAlways) == FsError::None;
}

} // namespace

int main()
{
  fsys::path dir = fsys::temp_directory_path() / ("verdano_index_tsan_" + std::to_string(::getpid()));
  fsys::create_directories(dir / "Kept");
  std::ofstream(dir / "Kept" / "Always.txt") << "x";
  std::string root = dir.string();
  std::atomic<bool> bDone{false};
  std::atomic<int> nWrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r)
    readers.emplace_back([&] {
      while (!bDone.load()) {
        bool bMissing = false;
        if (ResolvePath((root + "/kept/ALWAYS.TXT").c_str(), &bMissing) != root + "/Kept/Always.txt" || bMissing)
          ++nWrong;
        ResolvePath((root + "/work/file7.tmp").c_str());
      }
    });
  fsys::create_directories(dir / "Work");
  for (int i = 0; i < kRounds; ++i) {
    std::string a = root + "/Work/File" + std::to_string(i % 10) + ".tmp";
    std::string b = root + "/Work/Moved" + std::to_string(i % 10) + ".tmp";
    bool bOk = Touch(a) && RenameEntry(a.c_str(), b.c_str()) == FsError::None &&
               RemoveFile(b.c_str()) == FsError::None;
    std::ofstream(dir / "Work" / ("Other" + std::to_string(i % 10) + ".tmp")) << i;
    if (!bOk)
      ++nWrong;
  }
  bDone = true;
  for (std::thread& t : readers)
    t.join();
  fsys::remove_all(dir);
  if (nWrong)
    std::fprintf(stderr, "%d wrong answers\n", nWrong.load());
  return nWrong ? 1 : 0;
}
