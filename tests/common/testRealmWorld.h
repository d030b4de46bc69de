// Shared test helper of the world: a script state over a fresh disk folder
// (mounted at "t" and at the top of the engine file system), small object
// pools with a handle table, and map folders written on demand. The realm
// and its links are undone after each test. It needs no game application,
// so renderer tests link it without the shell.
#pragma once

#include <string>

#include "Corvel/fs/fsPageBlock.h"
#include "Pelgin/ge/geRealm.h"
#include "../Pelgin/luaLib/luaIoTestState.h"
#include "common/testObjectPools.h"

class RealmWorldTest : public IoLibTest
{
protected:
  void SetUp() override
  {
    IoLibTest::SetUp();
    Corvel::RegisterPageDecoders();
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    m_pRoot->Mount(Corvel::CreateTransFS((m_Dir.string() + "/").c_str(), disk), "");
    m_Pools.Create(m_uObjectsEx);
    Pelgin::Test::ObjectPools::Class("Object");
    Pelgin::GetRealmLinks() = Pelgin::RealmLinks();
  }

  void TearDown() override
  {
    Pelgin::SetCurrentRealm(nullptr);
    Pelgin::GetRealmLinks() = Pelgin::RealmLinks();
    m_Pools.Destroy();
    IoLibTest::TearDown();
  }

  // A map folder of the test's disk whose "mapdata.lua" gives the size.
  void WriteMap(const std::string& folder, int nWidth, int nHeight)
  {
    WriteDisk(folder + "/mapdata.lua",
              "mapdata = {Width = " + std::to_string(nWidth) + ", Height = " + std::to_string(nHeight) + "}");
  }

  Pelgin::Test::ObjectPools m_Pools;
  // Extended object records the pool holds; a fixture that makes hundreds
  // of objects asks for more before SetUp.
  uint32_t m_uObjectsEx = Pelgin::Test::ObjectPools::kObjectsEx;
};
