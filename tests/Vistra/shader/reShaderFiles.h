// A temporary disk folder mounted as the root of the engine file system, so
// shader sources, includes and cache packs can be written and read by path.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Corvel/os/osFolder.h"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"

// The folder and its mount, for fixtures that need more than files.
class ShaderDiskRoot
{
public:
  void Mount()
  {
    m_Dir = std::filesystem::temp_directory_path() /
            ("verdano-shader-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_Dir);
    std::filesystem::create_directories(m_Dir);
    Corvel::OS::WaitForOutsideChanges();  // the engine sees the disk as left here
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    Corvel::RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
    root->Mount(Corvel::CreateTransFS((m_Dir.string() + "/").c_str(), disk), "");
    Corvel::FS::ClearDecoders();
    Corvel::FS::Init(root.Get());
  }
  void Unmount()
  {
    Corvel::FS::Done();
    std::error_code ec;
    std::filesystem::remove_all(m_Dir, ec);
  }
  void WriteFile(const std::string& rel, const std::string& bytes)
  {
    std::filesystem::path path = m_Dir / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    Corvel::OS::WaitForOutsideChanges();  // the engine sees the disk as left here
  }

  std::filesystem::path m_Dir;
};

class ShaderFilesTest : public ::testing::Test, public ShaderDiskRoot
{
protected:
  void SetUp() override { Mount(); }
  void TearDown() override { Unmount(); }
};
