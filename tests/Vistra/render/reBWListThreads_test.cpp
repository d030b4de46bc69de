// The range allocator from several threads at once (also built under the
// thread checker): every range a thread gets is its own, and when all are
// released the list is one free item again.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Vistra/render/reBWList.h"

TEST(BWListThreads, RangesFromSeveralThreadsNeverOverlap)
{
  Vistra::BWList list;
  list.Init();
  list.Grow(4096);
  constexpr int kThreads = 4;
  // Each unit of the range remembers the thread that holds it (0 = none).
  std::vector<std::atomic<int>> owners(4096);
  std::atomic<int> nOverlaps{0};
  std::vector<std::thread> threads;
  for (int t = 1; t <= kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::pair<int32_t, uint32_t>> held;
      for (int i = 0; i < 2000; ++i) {
        uint32_t uSize = 1 + uint32_t(i * 7 + t) % 32;
        int32_t nStart = -1;
        if (held.size() < 8 && list.Allocate(uSize, nStart)) {
          for (uint32_t u = 0; u < uSize; ++u) {
            int nFree = 0;
            if (!owners[size_t(nStart) + u].compare_exchange_strong(nFree, t))
              ++nOverlaps;
          }
          held.emplace_back(nStart, uSize);
        } else if (!held.empty()) {
          auto [nAt, uHeld] = held.back();
          held.pop_back();
          for (uint32_t u = 0; u < uHeld; ++u)
            owners[size_t(nAt) + u].store(0);
          list.Release(uint32_t(nAt));
        }
      }
      for (auto [nAt, uHeld] : held) {
        for (uint32_t u = 0; u < uHeld; ++u)
          owners[size_t(nAt) + u].store(0);
        list.Release(uint32_t(nAt));
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(nOverlaps.load(), 0);
  EXPECT_EQ(list.AllocatedItems(), 0u);
  EXPECT_EQ(list.FreeSize(), 4096u);
  uint32_t uSize = 0;
  bool bAllocated = true;
  ASSERT_TRUE(list.ItemAt(0, uSize, bAllocated));
  EXPECT_EQ(uSize, 4096u);
  EXPECT_FALSE(list.ItemAt(1, uSize, bAllocated));
}
