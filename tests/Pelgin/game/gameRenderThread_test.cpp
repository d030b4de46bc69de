// The render loop's thread marker as the threads on either side see it.
#include "Pelgin/game/gameRenderThread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(RenderLoopThread, OnlyTheAnnouncingThreadIsTheRenderLoop)
{
  EXPECT_FALSE(Pelgin::IsRenderLoopThread());
  // Elsewhere means that another thread has announced itself, so before any announcement both
  // answers are false.
  EXPECT_FALSE(Pelgin::IsRenderLoopElsewhere());
  Pelgin::SetRenderLoopThread(true);
  EXPECT_TRUE(Pelgin::IsRenderLoopThread());
  EXPECT_FALSE(Pelgin::IsRenderLoopElsewhere());
  // Starting values are the opposite of the expected ones, and join makes the other thread's
  // writes visible before they are checked.
  bool bThere = true, bElsewhere = false;
  std::thread other([&] {
    bThere = Pelgin::IsRenderLoopThread();
    bElsewhere = Pelgin::IsRenderLoopElsewhere();
  });
  other.join();
  EXPECT_FALSE(bThere);
  EXPECT_TRUE(bElsewhere);
  Pelgin::SetRenderLoopThread(false);
  EXPECT_FALSE(Pelgin::IsRenderLoopThread());
  EXPECT_FALSE(Pelgin::IsRenderLoopElsewhere());
}

} // namespace
