// Streaming's reads started on the render thread beside the reloads scripts
// ask for on their thread and the render thread's own (the sky's): every read
// start takes the store's lock before the reader's. Run under
// ThreadSanitizer by the thread tests, which report the opposite order.
#include "Vistra/texture/txTextureManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "Vistra/texture/txDynamicTextureManager.h"
#include "common/testTextureStore.h"

namespace Vistra {
namespace {

struct StreamReloadThreadsTest : public ::testing::Test, public TestImages::ManagerFixture
{
  static std::vector<uint8_t> Dds(uint32_t uSide, uint32_t uLevels, uint32_t uFourCC)
  {
    TestImages::DdsSpec spec;
    spec.uWidth = spec.uHeight = uSide;
    spec.uLevels = uLevels;
    spec.uFourCC = uFourCC;
    spec.bPitchFlag = uFourCC == 0;
    return TestImages::MakeDds(spec);
  }
};

TEST_F(StreamReloadThreadsTest, ReloadsBesideStreamingReadsTakeTheStoreLockFirst)
{
  files.files["t/streamed.dds"] = Dds(512, 10, TestImages::kFourDxt1);
  for (const char* pName : {"t/sky_a.dds", "t/sky_b.dds", "t/ui_a.dds", "t/ui_b.dds"})
    files.files[pName] = Dds(8, 1, TestImages::kFourDxt1);
  manager.SetStreamingSettingsFromVariables(false);
  manager.SetMode(true);
  manager.StreamingSettings().nVideoMemory = 2;
  manager.StreamingSettings().nMaxSlotSize = 512;
  int32_t hStreamed = manager.GetTextureHandle("t/streamed.dds", 1);
  // Records whose files are given by reloads, as the sky's and the scripts' are.
  int32_t hSky = manager.NewCustomTextureRecord();
  int32_t hScripted = manager.NewCustomTextureRecord();
  ASSERT_TRUE(manager.Store().RawRecord(hStreamed).bStreamed);

  // The script thread queues reloads; the render thread's update carries them out.
  std::atomic<bool> bStop{false};
  std::thread script([&] {
    for (int i = 0; i < 100 && !bStop.load(); ++i) {
      manager.ReloadTexture(hScripted, i % 2 ? "t/ui_a.dds" : "t/ui_b.dds", false);
      std::this_thread::yield();
    }
  });
  int32_t nSlot = -1;
  for (int nFrame = 0; nFrame < 8; ++nFrame) {
    manager.SetTexturePriority(hStreamed, 600.0f, 0);
    const char* pWhy = manager.ReloadTexture(hSky, nFrame % 2 ? "t/sky_a.dds" : "t/sky_b.dds", false);
    EXPECT_EQ(pWhy, nullptr) << pWhy;
    manager.Update();
    // The sky polls its read to the end before its next reload.
    while (manager.PollAsyncLoad(hSky) == 1)
      std::this_thread::yield();
    manager.PollAsyncLoad(hScripted);
    nSlot = std::max(nSlot, manager.Streaming()->DisplayedSlot(hStreamed));
  }
  bStop.store(true);
  script.join();
  manager.Update();
  EXPECT_GE(nSlot, 0) << "the streamed texture reached a slot";
  EXPECT_EQ(manager.Store().RawRecord(hSky).path, Corvel::StrID("t/sky_a.dds"));
  manager.SetMode(false);
}

} // namespace
} // namespace Vistra
