// Draw lookups on worker threads while the render thread registers textures
// (the record table grows), loads them and releases them; run under
// ThreadSanitizer by the thread tests.
#include "Vistra/texture/txTextureManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/testTextureStore.h"

namespace Vistra {
namespace {

using namespace vd3d;

struct LookupThreadsTest : public ::testing::Test, public TestImages::ManagerFixture
{
};

TEST_F(LookupThreadsTest, LookupsBesideGrowthLoadsAndReleases)
{
  TestImages::DdsSpec spec;
  spec.uWidth = spec.uHeight = 4;
  spec.bPitchFlag = true;
  std::vector<uint8_t> file = TestImages::MakeDds(spec);
  files.files["common/ui/system/gold-master-error.dds"] = file;
  for (int i = 0; i < 300; ++i)
    files.files["t/a" + std::to_string(i) + ".dds"] = file;
  ASSERT_NE(manager.GetDeviceTexture(-1), nullptr); // the error texture, made here
  // Workers bind only even handles that are loaded (device work stays on this
  // thread); odd ones are released meanwhile, and all are asked for rects.
  std::atomic<int32_t> nLoaded{-1};
  std::atomic<bool> bStop{false};
  auto lookups = [&] {
    while (!bStop.load()) {
      int32_t nLast = nLoaded.load();
      for (int32_t h = -1; h <= nLast + 2; ++h) {
        EXPECT_NE(manager.GetTexCoordRect(h), nullptr);
        if (h >= 0 && h <= nLast && h % 2 == 0) {
          EXPECT_NE(manager.GetDeviceTexture(h), nullptr);
        }
      }
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i)
    workers.emplace_back(lookups);
  // 300 names: the table grows past its first chunk while the workers read.
  for (int i = 0; i < 300; ++i) {
    int32_t h = manager.GetTextureHandle(("t/a" + std::to_string(i) + ".dds").c_str(), 0);
    manager.GetDeviceTexture(h);
    nLoaded.store(h);
    if (h % 2 == 1 && h > 10)
      manager.ReleaseTexture(h - 10);
  }
  bStop.store(true);
  for (std::thread& t : workers)
    t.join();
  EXPECT_GE(manager.Store().GetRecordCount(), 300);
}

// The three sides of the forced objects: the script thread adds and removes
// objects, the frame builder reads the set and makes copies of their
// materials, the render thread hands the copies over and runs the frame
// update that asks for their textures.
TEST_F(LookupThreadsTest, ForcedObjectsComeAndGoBesideBuildsAndFrames)
{
  manager.SetStreamingSettingsFromVariables(false);
  manager.SetMode(true);
  ASSERT_NE(manager.Streaming(), nullptr);
  static int s_Objects[8];
  auto object = [](int i) { return reinterpret_cast<const Pelgin::GameObject*>(&s_Objects[i % 8]); };
  std::atomic<bool> bStop{false};
  std::mutex frameLock; // the engine's frame hand-over
  std::vector<ForcedMaterials> frame;
  std::thread script([&] {
    for (int i = 0; i < 2000; ++i)
      (i % 3 == 2) ? manager.RemoveHiResObject(object(i)) : manager.AddHiResObject(object(i));
  });
  std::thread builder([&] {
    while (!bStop.load()) {
      std::vector<ForcedMaterials> copies;
      for (const Pelgin::GameObject* pObject : manager.HiResObjects())
        copies.push_back({pObject, {MaterialRecord()}});
      std::lock_guard<std::mutex> hold(frameLock);
      frame = std::move(copies);
    }
  });
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> hold(frameLock);
      manager.SetHiResMaterials(frame);
    }
    manager.Update();
  }
  script.join();
  bStop.store(true);
  builder.join();
  EXPECT_LE(manager.Streaming()->ForcedObjectCount(), 8u);
  manager.SetMode(false);
}

} // namespace
} // namespace Vistra
