// The renderer asked for from the script thread while the render loop runs:
// one engine is made whoever asks, and the render loop takes it up at its
// next tick. Also run under the thread checker (tests/tsan/ThreadTests.cmake).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Pelgin/app/appRenderEngine.h"
#include "Vistra/frame/frRenderEngine.h"

namespace {

TEST(RenderEngineThreads, InitRenderEngineFromOtherThreadsMakesOneEngineTheRenderLoopTakesUp)
{
  setenv("VERDANO_TEST", "1", 0); // no device: the engine only runs its frames
  ASSERT_EQ(Pelgin::g_pRenderEngine.load(), nullptr);
  std::atomic<bool> bStop{false};
  std::atomic<int> nFrames{0};
  std::thread render([&] {
    while (!bStop.load()) {
      if (Vistra::IRenderEngine* pEngine = Pelgin::g_pRenderEngine.load()) {
        pEngine->RenderUIFrame();
        nFrames.fetch_add(1);
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::atomic<int> nMade{0}, nReady{0};
  std::vector<std::thread> askers;
  for (int i = 0; i < 4; ++i) {
    askers.emplace_back([&] {
      // All ask at once.
      nReady.fetch_add(1);
      while (nReady.load() < 4)
        std::this_thread::yield();
      nMade.fetch_add(Pelgin::EnsureRenderEngine() ? 1 : 0);
    });
  }
  for (std::thread& t : askers)
    t.join();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (nFrames.load() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bStop = true;
  render.join();
  EXPECT_EQ(nMade.load(), 1);
  EXPECT_GE(nFrames.load(), 3);
  EXPECT_GE(Pelgin::g_pRenderEngine.load()->GetFrameCounter(), 3u);
  Pelgin::ReleaseRenderEngine();
}

} // namespace
