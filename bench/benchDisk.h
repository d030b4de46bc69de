// A scratch folder of the benchmark's own, mounted as "disk" in the engine's
// file system for as long as the object lives; the folder goes with it.
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMulti.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"

namespace Bench {

class TempDisk
{
public:
  explicit TempDisk(const char* pTag)
      : m_dir(std::filesystem::temp_directory_path() /
              ("verdano_bench_" + std::string(pTag) + "_" + std::to_string(getpid())))
  {
    std::filesystem::create_directories(m_dir);
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    m_root = Corvel::CreateDispatchFS();
    m_root->Mount(Corvel::CreateTransFS((m_dir.string() + "/").c_str(), disk), "disk");
    Corvel::FS::Init(m_root.Get());
  }

  ~TempDisk()
  {
    m_root = nullptr;
    Corvel::FS::Done();
    std::error_code error;
    std::filesystem::remove_all(m_dir, error);
  }

  TempDisk(const TempDisk&) = delete;
  TempDisk& operator=(const TempDisk&) = delete;

  const std::filesystem::path& Dir() const { return m_dir; }

  // Mounts a folder of the real disk at pPath ("" is the top) as well.
  void Mount(const std::string& folder, const char* pPath)
  {
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    m_root->Mount(Corvel::CreateTransFS((folder + "/").c_str(), disk), pPath);
  }

  // Folders of the real disk laid over one another at pPath, as the game
  // lays its packs: a later folder's file hides an earlier one's.
  void MountUnion(const std::vector<std::string>& folders, const char* pPath)
  {
    Corvel::RCPtr<Corvel::IMultiFS> layers = Corvel::CreateMultiFS();
    for (const std::string& folder : folders) {
      Corvel::RCPtr<Corvel::IFileSystem> disk;
      Corvel::CreateWinFS(disk);
      layers->Add(Corvel::CreateTransFS((folder + "/").c_str(), disk));
    }
    m_root->Mount(layers, pPath);
  }

private:
  std::filesystem::path m_dir;
  Corvel::RCPtr<Corvel::IDispatchFS> m_root;
};

} // namespace Bench
