// Entity tests: a disk folder mounted at the root of a fresh file system,
// description files written into it, empty entity tables around each test,
// and the entity channel's messages collected.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Corvel/os/osFolder.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"

// Every table of the entity subsystem back to its start values.
inline void ResetEntityTables()
{
  using namespace Pelgin;
  Entity::DeleteAll();
  g_StateIndexMap.clear();
  g_nStateCount = 0;
  g_nIdleState = 0;
  g_nWalkState = 1;
  g_nSpotTypeCount = 0;
  g_nOriginSpotType = -1;
  g_nMaxEntityRadius = 0;
  g_MaxEntityBox = Corvel::Box();
  g_nMaxEntityExtent = 0;
  g_SpotMatrices.Clear();
  GetEntityServices() = EntityServices();
}

class EntityTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ResetEntityTables();
    m_Dir = std::filesystem::current_path() /
            ("ent_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(m_Dir);
    std::filesystem::create_directories(m_Dir);
    Corvel::OS::WaitForOutsideChanges();  // the engine sees the disk as left here
    MountRoot(m_Dir.string());
    Messages().clear();
    Corvel::Debug::SetConsoleHooks(&Collect, &Collect);
  }

  void TearDown() override
  {
    Corvel::Debug::SetConsoleHooks(nullptr, nullptr);
    ResetEntityTables();
    Corvel::FS::Done();
    std::error_code ec;
    std::filesystem::remove_all(m_Dir, ec);
  }

  // Makes a disk folder the root of the engine file system.
  void MountRoot(const std::string& folder)
  {
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    Corvel::RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
    root->Mount(Corvel::CreateTransFS((folder + "/").c_str(), disk), "");
    Corvel::FS::ClearDecoders();
    Corvel::FS::Init(root.Get());
  }

  void Write(const std::string& rel, const std::string& text)
  {
    std::filesystem::path path = m_Dir / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    Corvel::OS::WaitForOutsideChanges();  // the engine sees the disk as left here
  }

  // Loads and registers the file under its name; the registered entity or null.
  static Pelgin::Entity* Load(const char* pName, const std::string& path, bool* pFailed = nullptr)
  {
    bool bFailed = false;
    Pelgin::Entity::LoadEntity(Corvel::StrID(pName), path.c_str(), pFailed ? pFailed : &bFailed);
    return Pelgin::Entity::Find(Corvel::StrID(pName));
  }

  static int32_t StateIdx(const char* pName)
  {
    auto it = Pelgin::g_StateIndexMap.find(Corvel::StrID(pName));
    return it != Pelgin::g_StateIndexMap.end() ? it->second : -1;
  }

  // Every console and error line printed since the test began.
  static std::string& Messages()
  {
    static std::string s_text;
    return s_text;
  }
  static size_t Count(const std::string& needle)
  {
    size_t uCount = 0;
    for (size_t at = Messages().find(needle); at != std::string::npos; at = Messages().find(needle, at + 1))
      ++uCount;
    return uCount;
  }

  std::filesystem::path m_Dir;

private:
  static void Collect(const char* pText) { Messages() += pText; }
};
