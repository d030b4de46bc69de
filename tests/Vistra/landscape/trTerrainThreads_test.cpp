// The terrain scene across the engine's threads: the script thread raises
// requests and dirties boxes while the render thread serves them at its
// frame starts and the frame builder walks the quadtree, the walk and the
// frame start kept apart by one lock as the world frame keeps them.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/render/reNullBufferFixture.h"
#include "common/testTerrainGrid.h"

namespace Vistra {
namespace {

struct TerrainThreads : ::Vistra::Test::NullBufferFixture
{
};

TEST_F(TerrainThreads, RequestsAndEditsMeetFrameStartsAndWalks)
{
  auto pTerrain = ::Vistra::Test::MakeTerrain(65, 65, 800);
  auto pScene = std::make_unique<TerrainScene>(*pTerrain);
  std::mutex walkLock;
  std::atomic<bool> bStop{false};
  std::atomic<int32_t> nWalks{0};
  std::thread script([&] {
    for (int32_t i = 0; i < 200; ++i) {
      pScene->RequestRebake();
      if (i % 50 == 0)
        pScene->RequestRecreateLOD();
      pTerrain->InvalidateTypeRect(Corvel::Box({300 * (i % 60), 0, 0}, {300 * (i % 60) + 600, 600, 0}));
      std::this_thread::yield();
    }
  });
  std::thread build([&] {
    std::vector<TerrainPatchEntry> list;
    PatchView view;
    while (!bStop) {
      view.cameraPos = {float(nWalks % 190), 40.0f, 60.0f};
      std::lock_guard<std::mutex> lock(walkLock);
      pScene->GetRenderer().CollectVisiblePatches(view, list);
      pScene->ChooseReflectionWaterLevel(list, 60.0f);
      ++nWalks;
    }
  });
  for (int32_t nFrame = 0; nFrame < 100; ++nFrame) {
    {
      std::lock_guard<std::mutex> lock(walkLock);
      pScene->Update(1000 * nFrame);
    }
    std::this_thread::yield();
  }
  script.join();
  {
    std::lock_guard<std::mutex> lock(walkLock);
    pScene->Update(1000000);
  }
  while (nWalks.load() < 3)
    std::this_thread::yield();
  bStop = true;
  build.join();
  EXPECT_GT(nWalks.load(), 0);
  EXPECT_GT(pScene->GetBakeCount(), 0);
  pScene.reset();
}

} // namespace
} // namespace Vistra
