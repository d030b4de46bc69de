// A disk folder of the test mounted at "t" of a fresh root, removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Corvel/os/osFolder.h"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"

class DiskRootTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Dir = std::filesystem::current_path() /
            ("ioDisk_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(m_Dir);
    std::filesystem::create_directories(m_Dir);
    Corvel::OS::WaitForOutsideChanges();  // the engine sees the disk as left here
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    Corvel::RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
    root->Mount(Corvel::CreateTransFS((m_Dir.string() + "/").c_str(), disk), "t");
    Corvel::FS::ClearDecoders();
    Corvel::FS::Init(root.Get());
  }
  void TearDown() override
  {
    Corvel::FS::Done();
    std::error_code ec;
    std::filesystem::remove_all(m_Dir, ec);
  }
  void WriteDisk(const std::string& rel, const std::string& bytes)
  {
    std::filesystem::path path = m_Dir / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    Corvel::OS::WaitForOutsideChanges();  // the engine sees the disk as left here
  }

  std::filesystem::path m_Dir;
};
