// The cell index across threads: the game thread marks cells, switches
// marking and flushes the pending list while the render thread rebuilds,
// and the build thread queries only between rebuilds, as the frame
// hand-over arranges.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Vistra/frame/frClipVolume.h"
#include "Vistra/scene/scCellCuller.h"

namespace {

using namespace Vistra;

// Runs the cell culler from three threads over a world whose objects never move. One thread marks
// objects, switches marking on and off and flushes without any lock, while the main thread
// rebuilds and a third queries. Those last two alternate through a mutex and a flag, so a query
// never overlaps a rebuild. The marking thread is stopped last, so it runs beside all 200 rounds.
struct StillWorld final : ICellCullerWorld
{
  StillWorld()
  {
    for (int32_t i = 0; i < 400; ++i) {
      CellCandidate c;
      // Made-up, distinct, non-null addresses that serve as identities; this world never reads
      // through them.
      c.pObject = reinterpret_cast<Pelgin::GameObject*>(uintptr_t(i + 1) * 16);
      c.uGameFlags = 0x4;
      // Every third object carries the flag that puts it on the pending list, so the flushes have
      // something to clear.
      c.uEnumFlags = 0x8 | (i % 3 ? 0 : CellCuller::kCulledByMap);
      c.uFade = uint16_t((20 + i % 200) << 5);
      at.push_back(Corvel::Point((i * 977) % 19200, (i * 613) % 19200, 0));
      c.centre = Corvel::Vec3F{float(at.back().x) * 0.01f, float(at.back().y) * 0.01f, 0.0f};
      objs.push_back(c);
    }
  }
  bool HasRealm() const override { return true; }
  Corvel::Point GetMapSize() const override { return Corvel::Point(19200, 19200, 0); }
  void CollectCell(const Corvel::Box& b, std::vector<CellCandidate>& out) override
  {
    // The lower edge counts and the upper does not, so an object on a border belongs to one cell.
    for (size_t i = 0; i < objs.size(); ++i)
      if (at[i].x >= b.min.x && at[i].x < b.max.x && at[i].y >= b.min.y && at[i].y < b.max.y)
        out.push_back(objs[i]);
  }
  void ClearCulledByMap(Pelgin::GameObject*) override { cleared.fetch_add(1); }
  // Filled by the constructor and only read afterwards, which lets the threads share it without a
  // lock.
  std::vector<CellCandidate> objs;
  std::vector<Corvel::Point> at;
  std::atomic<int> cleared{0};
};

struct Sink final : ICellCullerSink
{
  void Queue(Pelgin::GameObject*, int32_t, int32_t, uint32_t) override { ++n; }
  size_t n = 0;
};

TEST(CellCullerThreads, MarksAndRebuildsBesideQueries)
{
  StillWorld world;
  CellCuller cells(world);
  std::atomic<bool> bStop{false};
  std::thread game([&] {
    for (int i = 0; !bStop.load(); ++i) {
      const size_t k = size_t(i) % world.objs.size();
      cells.MarkObjectDirty(world.objs[k], world.at[k]);
      // Step 0 switches on, 97 off, 194 on again, so rebuilds meet both states.
      if (i % 97 == 0)
        cells.SetEnabled(i % 2 == 0);
      if (i % 13 == 0)
        cells.FlushPending();
      std::this_thread::yield();
    }
    cells.SetEnabled(true);
  });
  // The render thread rebuilds and the build thread queries, taking turns.
  std::mutex turn;
  std::condition_variable cv;
  bool bBuildTurn = false;
  std::thread build([&] {
    ClipVolume volume, reduced;
    CellQueryView v{&volume, &reduced, Corvel::Vec3F{96.0f, 96.0f, 2.0f}, nullptr};
    for (int f = 0; f < 200; ++f) {
      std::unique_lock<std::mutex> lock(turn);
      // The condition is tested before sleeping, so a notification sent too early is not lost.
      cv.wait(lock, [&] { return bBuildTurn; });
      Sink s;
      cells.QueueVisible(v, s, false);
      // A failing ASSERT would leave the thread before the turn is handed back, and the main loop
      // would wait forever.
      EXPECT_GT(s.n, 0u);
      bBuildTurn = false;
      cv.notify_all();
    }
  });
  // The number of rounds must equal the build thread's, or one side waits for a turn that never
  // comes.
  for (int f = 0; f < 200; ++f) {
    std::unique_lock<std::mutex> lock(turn);
    cells.Update(false);
    bBuildTurn = true;
    cv.notify_all();
    cv.wait(lock, [&] { return !bBuildTurn; });
  }
  build.join();
  bStop = true;
  game.join();
  // With both threads joined nothing can add to the list again, so the zero below is exact.
  cells.FlushPending();
  EXPECT_EQ(cells.PendingCount(), 0u);
  EXPECT_GT(world.cleared.load(), 0);
}

} // namespace
