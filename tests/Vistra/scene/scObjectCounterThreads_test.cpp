// The game render objects' count while build-side threads make and drop
// objects and the render thread reads the count and flips the frame parity.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Vistra/engine/enFrameWork.h"
#include "Vistra/scene/scObjectCounter.h"

using namespace Vistra;

namespace {

TEST(ObjectCountThreads, MakersAndTheReaderAgreeOnTheCount)
{
  const int32_t nBase = GetGameRenderObjectCount();
  const int32_t nParity = GetFrameParity();
  std::atomic<bool> bDone{false};
  std::atomic<int32_t> nBadReads{0};
  std::thread reader([&] {
    int32_t nFlips = 0;
    while (!bDone.load()) {
      int32_t n = GetGameRenderObjectCount() - nBase;
      nBadReads += n < 0 || n > 4 * 64 ? 1 : 0;
      FlipFrameParity();
      ++nFlips;
    }
    // An odd number of flips leaves the parity turned.
    if (nFlips % 2)
      FlipFrameParity();
  });
  std::vector<std::thread> makers;
  for (int t = 0; t < 4; ++t)
    makers.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        std::vector<std::unique_ptr<ObjectCount>> objects;
        for (int k = 0; k < 64; ++k)
          objects.push_back(std::make_unique<ObjectCount>());
        (void)GetFrameParity();
      }
    });
  for (std::thread& t : makers)
    t.join();
  bDone = true;
  reader.join();
  EXPECT_EQ(nBadReads.load(), 0);
  EXPECT_EQ(GetGameRenderObjectCount(), nBase);
  EXPECT_EQ(GetFrameParity(), nParity);
}

} // namespace
