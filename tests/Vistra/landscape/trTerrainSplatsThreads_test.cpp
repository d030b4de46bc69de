// Splat lists across threads: the frame builder stages lists as the camera
// moves while the render thread uploads them, rebuilds masks for type edits,
// draws from the slots and goes through a device reset.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "Vistra/landscape/trTerrainSplats.h"
#include "Vistra/render/reNullBufferFixture.h"
#include "common/testTerrainGrid.h"

namespace Vistra {
namespace {

struct SplatThreads : ::Vistra::Test::NullBufferFixture
{
};

TEST_F(SplatThreads, StagingMeetsUploadsMaskRebuildsAndResets)
{
  auto pTerrain = ::Vistra::Test::MakeTerrain(257, 257, 800);
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x)
      pTerrain->m_pTypeMap[y * 256 + x] = uint8_t((x / 5 + y / 7) % 3);
  auto pSplats = std::make_unique<TerrainSplats>(*pTerrain, 16, 16, 3, 0, std::vector<int32_t>{0, 1, 0}, 298.0f);
  for (int32_t r = 0; r < 16; ++r)
    for (int32_t c = 0; c < 16; ++c)
      pSplats->BuildMasks(c, r);
  std::atomic<bool> bStop{false};
  std::thread build([&] {
    for (int32_t i = 0; !bStop; ++i)
      pSplats->Update(float(i % 700), 300.0f);
  });
  for (int32_t i = 0; i < 300; ++i) {
    pSplats->Upload();
    if (i % 40 == 0)
      pSplats->BuildMasks(i % 16, 6);
    if (i == 150) {
      pSplats->ReleaseBuffers();
      pSplats->CreateBuffers();
    }
    std::lock_guard<std::mutex> lock(pSplats->DrawLock());
    IndexBuffer* pBuffer = nullptr;
    int32_t nCount = 0;
    if (pSplats->GetIndexBuffer(6, 6, 1, pBuffer, nCount)) {
      EXPECT_GT(nCount, 0);
    }
    std::this_thread::yield();
  }
  bStop = true;
  build.join();
  pSplats->Upload();
  char text[256];
  pSplats->StatsText(text, sizeof(text));
  EXPECT_NE(std::string(text).find(" in 1043 IBs"), std::string::npos) << text;
}

} // namespace
} // namespace Vistra
