// How fast the render side releases the frame builder: one render tick of
// the engine's hand-over, the builder woken through the build event and its
// (empty) build seen back, against a bare condition-variable ping-pong
// between two threads. Both sides answer through the same atomic counter.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Vistra/engine/enEngine.h"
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
  std::thread builder([&] {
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
BENCHMARK(BM_FrameEventRelease)->Repetitions(9)->UseRealTime();

void BM_ConditionPingPong(benchmark::State& state)
{
  std::mutex lock;
  std::condition_variable wake;
  bool bGo = false, bStop = false;
  std::atomic<uint64_t> uDone{0};
  std::thread worker([&] {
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
BENCHMARK(BM_ConditionPingPong)->Repetitions(9)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(argc, argv,
                              {{"builder release through the frame event / condition ping-pong",
                                "BM_FrameEventRelease", "BM_ConditionPingPong", "<= 2"}},
                              Bench::Placement::Own);
}
