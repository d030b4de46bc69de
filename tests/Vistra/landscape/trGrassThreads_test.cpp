// The grass across the engine's threads: the script thread runs remover
// handshakes, places persister requests and replaces the grid while the
// render thread serves them once a frame and reads a snapshot; every
// handshake ends, and the removed instances are only ever whole ones.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Vistra/landscape/trGrass.h"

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

} // namespace
} // namespace Vistra
