// How fast the render side releases the frame builder: one render tick of
// the engine's hand-over, the builder woken through the build event and its
// (empty) build seen back, against a bare condition-variable ping-pong
// between two threads. Both sides answer through the same atomic counter.
// On both sides the timed thread runs on the first processor the program was
// started on and the answering one on the second: left to the scheduler, how
// often the two met on one processor, or the sleeper's processor had to be
// woken first, moved a hand-over between 4 and 9 us from turn to turn.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Vistra/engine/enEngine.h"
#include "benchPlacement.h"
#include "benchRatio.h"

namespace {

void WaitUntil(const std::atomic<uint64_t>& counter, uint64_t uValue)
{
  while (counter.load(std::memory_order_acquire) < uValue)
    std::this_thread::yield();
}

void BM_FrameEventRelease(benchmark::State& state)
{
  Vistra::Engine engine(nullptr, false);
  std::atomic<bool> bStop{false};
  std::atomic<uint64_t> uBuilt{0};
  Bench::ThreadPlacement placement(0);
  std::thread builder([&] {
    Bench::ThreadPlacement answering(1);
    while (!bStop.load(std::memory_order_acquire)) {
      if (!engine.WaitFrameEvent(200))
        continue;
      engine.BuildSide();
      uBuilt.fetch_add(1, std::memory_order_release);
    }
  });
  uint64_t uExpected = 0;
  for (auto _ : state) {
    engine.RenderSide(); // claims the last build and releases the builder
    WaitUntil(uBuilt, ++uExpected);
  }
  bStop.store(true, std::memory_order_release);
  engine.RenderSide();
  builder.join();
}
BENCHMARK(BM_FrameEventRelease)->UseRealTime();

void BM_ConditionPingPong(benchmark::State& state)
{
  std::mutex lock;
  std::condition_variable wake;
  bool bGo = false, bStop = false;
  std::atomic<uint64_t> uDone{0};
  Bench::ThreadPlacement placement(0);
  std::thread worker([&] {
    Bench::ThreadPlacement answering(1);
    for (;;) {
      std::unique_lock<std::mutex> guard(lock);
      wake.wait(guard, [&] { return bGo || bStop; });
      if (bStop)
        return;
      bGo = false;
      guard.unlock();
      uDone.fetch_add(1, std::memory_order_release);
    }
  });
  uint64_t uExpected = 0;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> guard(lock);
      bGo = true;
    }
    wake.notify_one();
    WaitUntil(uDone, ++uExpected);
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    bStop = true;
  }
  wake.notify_one();
  worker.join();
}
BENCHMARK(BM_ConditionPingPong)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
  Bench::StartProcessors();
  return Bench::RunWithRatios(argc, argv,
                              {{"builder release through the frame event / condition ping-pong",
                                "BM_FrameEventRelease/real_time", "BM_ConditionPingPong/real_time", "<= 2"}},
                              Bench::Placement::Own);
}
