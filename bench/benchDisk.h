// A benchmark's own folder under the temporary directory, mounted as "disk"
// in a fresh engine file system for the benchmark's lifetime; removed with
// everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>

#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"

namespace Bench {

class TempDisk
{
public:
  // The folder is "verdano_bench_<name>_<pid>".
  explicit TempDisk(const char* pName)
      : m_Dir(std::filesystem::temp_directory_path() / ("verdano_bench_" + std::string(pName) + "_" +
                                                          std::to_string(getpid())))
  {
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    m_pRoot = Corvel::CreateDispatchFS();
    std::filesystem::create_directories(m_Dir);
    m_pRoot->Mount(Corvel::CreateTransFS((m_Dir.string() + "/").c_str(), disk), "disk");
    Corvel::FS::Init(m_pRoot.Get());
  }
  ~TempDisk()
  {
    m_pRoot = nullptr;
    Corvel::FS::Done();
    std::error_code ec;
    std::filesystem::remove_all(m_Dir, ec);
  }
  TempDisk(const TempDisk&) = delete;
  TempDisk& operator=(const TempDisk&) = delete;

  const std::filesystem::path& GetDir() const { return m_Dir; }

private:
  std::filesystem::path m_Dir;
  Corvel::RCPtr<Corvel::IDispatchFS> m_pRoot;
};

} // namespace Bench
