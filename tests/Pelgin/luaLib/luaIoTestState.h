// A script state with the engine's script libraries over a fresh disk folder
// mounted at "t" of the engine file system.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "Corvel/os/osFolder.h"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Pelgin/luaBase/luaLinks.h"
#include "Pelgin/luaLib/luaIo.h"
#include "../luaBase/luaTestState.h"
#include "common/testLuaRun.h"

class IoLibTest : public LuaStateTest
{
protected:
  void SetUp() override
  {
    // A parameterised test's name holds a slash: one folder, not two.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    m_Dir = std::filesystem::current_path() / ("luaLib_" + name);
    std::filesystem::remove_all(m_Dir);
    std::filesystem::create_directories(m_Dir);
    Corvel::OS::WaitForOutsideChanges();  // the engine sees the disk as left here
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    m_pRoot = Corvel::CreateDispatchFS();
    m_pRoot->Mount(Corvel::CreateTransFS((m_Dir.string() + "/").c_str(), disk), "t");
    Corvel::FS::ClearDecoders();
    Corvel::FS::Init(m_pRoot.Get());
    m_SavedLinks = Pelgin::GetLuaLinks();
    Pelgin::LuaInstallEngineLibraries();
    LuaStateTest::SetUp();
  }
  void TearDown() override
  {
    LuaStateTest::TearDown();
    Pelgin::GetLuaLinks() = m_SavedLinks;
    m_pRoot = nullptr;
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
  std::string ReadDisk(const std::string& rel)
  {
    std::ifstream in(m_Dir / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Results(const char* pChunk) { return Pelgin::Test::LuaRunText(L, pChunk); }
  // The console lines since the last call joined by newlines.
  std::string ConsoleText()
  {
    std::string text;
    for (const Pelgin::ConsoleLine& line : Console())
      text += line.text + "\n";
    return text;
  }

  std::filesystem::path m_Dir;
  Corvel::RCPtr<Corvel::IDispatchFS> m_pRoot;
  Pelgin::LuaLinks m_SavedLinks;
};
