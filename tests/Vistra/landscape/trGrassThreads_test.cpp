// The grass across the engine's threads: the script thread runs remover
// handshakes, places persister requests and replaces the grid while the
// render thread serves them once a frame and reads a snapshot; every
// handshake ends, and the removed instances are only ever whole ones. A
// change of world and a pack on the script thread take the game-object lock
// and the grass lock in one order.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geRealm.h"
#include "Vistra/landscape/trGrass.h"
#include "common/testGameWorld.h"

namespace Vistra {
namespace {

Grass::Grid Meadow()
{
  Grass::Grid grid;
  grid.nWidth = grid.nHeight = 2;
  grid.cells.resize(4);
  grid.names = {Corvel::StrID("Tuft")};
  for (Grass::Cell& cell : grid.cells) {
    cell.records.resize(1);
    for (uint32_t i = 0; i < 64; ++i)
      cell.records[0].instances.push_back(Grass::Instance::FromWords(0x80000000u | i << 8, 0x80646464u));
  }
  return grid;
}

TEST(GrassThreads, RemoverAndRequestsMeetTheRenderThread)
{
  Grass grass;
  grass.Replace(Meadow());
  std::atomic<bool> bStop{false};
  std::thread render([&] {
    while (!bStop.load()) {
      grass.ProcessPendingIO(); // no realm: the request waits
      grass.ProcessRemover();
      Grass::Grid seen = grass.Snapshot();
      for (const Grass::Cell& cell : seen.cells)
        for (const Grass::Record& record : cell.records)
          for (const Grass::Instance& instance : record.instances)
            ASSERT_TRUE(instance.Word1() == 0 || instance.Word1() == 0x80646464u);
      std::this_thread::yield();
    }
  });
  for (int32_t round = 0; round < 40; ++round) {
    grass.RequestSave(round % 2 ? "a" : nullptr);
    grass.RemoverRequestData(Corvel::Box(Corvel::Point(0, 0), Corvel::Point(9600, 9600)));
    while (!grass.RemoverDataReady())
      std::this_thread::yield();
    for (int32_t i = 1; i <= grass.RemoverSize(); i += 7)
      grass.RemoverDelElement(i);
    grass.RemoverDone();
    while (!grass.RemoverFinished())
      std::this_thread::yield();
    if (round % 10 == 9)
      grass.Replace(Meadow());
  }
  bStop = true;
  render.join();
  EXPECT_FALSE(grass.IsRequestDone()) << "a save waits for a realm";
}

// A world on disk whose realm, made current, loads the process's grass.
class GrassWorldThreads : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    WriteMap("maps/Lawn", 33, 33); // 9600 units: 2 x 2 cells
    m_pRealm.reset(Pelgin::Realm::Create("t/maps/Lawn", nullptr));
    ASSERT_NE(m_pRealm, nullptr);
    m_pRealm->CloseBatch(false);
    Pelgin::Test::ObjectPools::Class("Tuft", Pelgin::efVisible)->m_uClassFlags = Pelgin::cfBakeInGrass;
    Grass::InstallRealmLinks(true);
  }
  void TearDown() override
  {
    Pelgin::SetCurrentRealm(nullptr);
    Grass::InstallRealmLinks(false);
    Grass::Get().Replace({});
    m_pRealm.reset();
    GameWorldTest::TearDown();
  }

  std::unique_ptr<Pelgin::Realm> m_pRealm;
};

// A change of world makes its realm current under the change's locks, the
// game-object lock last, and so loads the grass inside it; the scripts' pack
// then retires the packed objects, which takes the game-object lock again.
// Both on the script thread, with the game lock of its loop held: the thread
// checker reports the two locks taken in opposite orders.
TEST_F(GrassWorldThreads, AChangeOfWorldAndAPackTakeTheLocksInOneOrder)
{
  size_t uLeft = 1, uRecords = 0;
  std::thread script([&] {
    std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
    {
      std::lock_guard<std::recursive_mutex> change(Pelgin::g_GameObjectLock);
      Pelgin::SetCurrentRealm(m_pRealm.get());
    }
    Pelgin::CreateObject(Corvel::StrID("Tuft"), Corvel::Point(1000, 1000));
    Grass::Get().UpdateArea(nullptr, false); // as the scripts' Grass_Pack
    Pelgin::ObjectVector all;
    m_pRealm->GetMap()->GetObjects(all, 0, 0xffffffff);
    uLeft = all.size();
    for (const Grass::Cell& cell : Grass::Get().Snapshot().cells)
      uRecords += cell.records.size();
  });
  script.join();
  EXPECT_EQ(uLeft, 0u) << "the packed tuft leaves the world";
  EXPECT_EQ(uRecords, 1u);
}

} // namespace
} // namespace Vistra
