// The sky between the script thread (prefetches, switches, sprites) and the
// render thread (loads, fade bookkeeping, sprite placement), and the
// minimap's collection beside its refresh queries; run under
// ThreadSanitizer as tsan_sky.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Vistra/landscape/trMinimap.h"
#include "Vistra/landscape/trMinimapState.h"
#include "Vistra/landscape/trSky.h"
#include "common/testMinimapWorld.h"
#include "common/testSkyTextures.h"

namespace {

TEST(SkyThreads, ScriptCallsBesideTheRenderThread)
{
  TestSky::FakeSkyTextures textures;
  textures.m_nReadFrames = 1;
  Vistra::SkyCylinder sky;
  Vistra::SkySprites sprites(sky.Lock());
  std::atomic<int32_t> nNow{1};
  std::atomic<bool> bStop{false};
  sky.SetTextures(&textures);
  sky.SetClock({[&nNow] { return nNow.load(); }, [] { return false; }});
  std::thread render([&] {
    while (!bStop.load()) {
      sky.LoadTextures();
      {
        std::lock_guard<std::recursive_mutex> guard(sky.Lock());
        textures.Tick();
        const Vistra::SkyCylinder::Frame frame = sky.BeginFrame();
        EXPECT_GE(frame.nOpacity, 0);
        for (const auto& s : sprites.GetSprites())
          Vistra::SkySprites::Place(s, nNow.load());
      }
      nNow += 7;
    }
  });
  const char* const names[] = {"a", "b", "c"};
  int32_t nSwitches = 0;
  // On a loaded machine the render thread may not have finished a load within
  // the first 1500 calls: the script side goes on until one switch went through.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; i < 1500 || (nSwitches == 0 && std::chrono::steady_clock::now() < deadline); ++i) {
    // The next sky is asked for until the render thread has loaded it and
    // the switch went through, however slow its frames are.
    sky.Prefetch(names[nSwitches % 3]);
    if (sky.IsPrefetchDone() && sky.SetSkybox(sky.GetPrefetchedName().c_str(), i, i % 2 ? 50 : 0, 255))
      ++nSwitches;
    Vistra::SkySprites::Sprite s;
    s.nEnd = i;
    const int32_t id = sprites.Add(s);
    // Sprites come and go in pairs, so the render thread's copy stays small.
    if (i % 2) {
      sprites.Remove(id - 1);
      sprites.Remove(id);
    }
    if (i % 100 == 0)
      sky.ResetFade();
    std::this_thread::yield();
  }
  bStop = true;
  render.join();
  EXPECT_GT(nSwitches, 0);
}

TEST(SkyThreads, MinimapCollectionBesideRefreshQueries)
{
  TestMinimap::FakeWorld world;
  for (int32_t i = 0; i < 50; ++i)
    world.objects.push_back(TestMinimap::Object(i * 100, i * 100, i % 5));
  Vistra::Minimap::SetWorld(&world);
  std::atomic<bool> bStop{false};
  std::thread other([&] {
    Corvel::Box box;
    while (!bStop.load())
      Vistra::Minimap::GetRefreshBox(box);
  });
  for (int i = 0; i < 500; ++i)
    Vistra::Minimap::UpdateObjects(Corvel::Box({i, i}, {i + 100, i + 100}));
  bStop = true;
  other.join();
  Vistra::Minimap::SetWorld(nullptr);
}

} // namespace
