// Streaming's memory lending on two threads: the script thread asks for
// yields and reclaims and allocates from the pool while the render thread
// runs its per-frame step. Every allocation either fails or is usable memory
// of the lent block, and the events keep pace with the requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Vistra/texture/txDtmLending.h"

namespace Vistra {
namespace {

TEST(DtmLendingThreads, ScriptRequestsAndAllocationsBesideTheRenderStep)
{
  constexpr uint32_t kBlock = 1u << 20;
  std::vector<uint64_t> block(kBlock / 8);
  DtmLending lending;
  lending.SetLentBlock(block.data(), kBlock);
  std::atomic<bool> bDone{false};
  std::atomic<int> nYields{0}, nReclaims{0}, nFlushes{0};
  std::thread render([&] {
    while (!bDone.load()) {
      lending.FrameStep([&] { ++nFlushes; }, [] {},
                        [&](const char* p) { ++(std::strcmp(p, "OnDtmYield") == 0 ? nYields : nReclaims); });
      std::this_thread::yield();
    }
  });
  // Waits (at most a second) until the render step has acted on a request.
  auto waitFor = [&](bool bYielded) {
    for (int n = 0; n < 100000 && lending.MemoryYielded() != bYielded; ++n)
      std::this_thread::sleep_for(std::chrono::microseconds(10));
    return lending.MemoryYielded() == bYielded;
  };
  int nAllocations = 0;
  for (int nRound = 0; nRound < 20; ++nRound) {
    lending.RequestMemoryYield(0);
    ASSERT_TRUE(waitFor(true)) << "round " << nRound;
    for (int i = 0; i < 20; ++i) {
      void* p = lending.AllocLent(4096);
      ASSERT_NE(p, nullptr);
      std::memset(p, i, 4096);
      EXPECT_GE(static_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(block.data()));
      EXPECT_TRUE(lending.FreeLent(p));
      ++nAllocations;
    }
    EXPECT_FALSE(lending.RequestMemoryReclaim());
    ASSERT_TRUE(waitFor(false)) << "round " << nRound;
  }
  bDone = true;
  render.join();
  EXPECT_EQ(nAllocations, 20 * 20);
  EXPECT_EQ(nYields.load(), 20);
  EXPECT_EQ(nFlushes.load(), 20);
  EXPECT_EQ(nReclaims.load(), 20);
}

} // namespace
} // namespace Vistra
