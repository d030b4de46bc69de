// The terrain scene across the engine's threads: the script thread raises
// requests and dirties boxes while the render thread serves them at its
// frame starts and the frame builder walks the quadtree, the walk and the
// frame start kept apart by one lock as the world frame keeps them; and a
// frame drawn after the script thread freed the terrain it was started on.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/render/reNullBufferFixture.h"
#include "common/testTerrainGrid.h"
#include "common/testTerrainShaders.h"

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

// The demo's terrain effects on the traced device, for the frame's draws.
struct TerrainDrawThreads : ::testing::Test
{
  ::Vistra::Test::VarGuard vars;
  vd3d::TracingDevice* pTracer = nullptr;
  StandardParams block;
  TestTerrain::TerrainShaders shaders;

  void SetUp() override { pTracer = TestTerrain::StartTracedTerrainDevice(block, shaders); }
  void TearDown() override { TestTerrain::StopTracedTerrainDevice(pTracer, shaders); }
  // The draw calls the traced device recorded while draw ran.
  template <class Draw> size_t CountDraws(Draw&& draw)
  {
    const size_t uMark = pTracer->Text().size();
    draw();
    const std::string text = pTracer->Text().substr(uMark);
    size_t uCount = 0;
    for (const char* pCall : {" DrawIndexedPrimitive ", " DrawPrimitiveUP "})
      for (size_t u = text.find(pCall); u != std::string::npos; u = text.find(pCall, u + 1))
        ++uCount;
    return uCount;
  }
};

// A frame starts under the game lock; the script thread then ends the realm
// (a load, a new world) and frees its terrain while the render thread still
// draws that frame, which nothing orders after the free (the flag between
// them is relaxed, as the render thread only goes on by the clock). The
// splatted patches and the sea past the borders draw from the renderer's
// own copies, just as they drew before.
TEST_F(TerrainDrawThreads, FrameDrawnAfterTheScriptThreadFreedTheTerrainReadsOnlyTheRenderersCopies)
{
  namespace Var = Pelgin::Var::vistra;
  vars.Set(Var::UseBakedTerrain, 0);
  // 4 x 4 patches, a lake over the lower-left quarter that reaches two borders.
  auto pTerrain = ::Vistra::Test::MakeTerrain(65, 65, 1000);
  ::Vistra::Test::SetHeights(*pTerrain, 0, 0, 33, 33, 200);
  ::Vistra::Test::SetWater(*pTerrain, 0, 0, pTerrain->m_nWaterMapWidth, pTerrain->m_nWaterMapHeight, 600);
  auto pScene = std::make_unique<TerrainScene>(*pTerrain);
  TerrainRenderer& renderer = pScene->GetRenderer();
  std::mutex game;
  std::vector<TerrainPatchEntry> list;
  PatchView view;
  view.cameraPos = {96.0f, 96.0f, 80.0f};
  TerrainWaterFrame water;
  water.cameraPos = view.cameraPos;
  water.fReflectionWater = 6.0f;
  {
    std::lock_guard<std::mutex> lock(game);
    pScene->Update(0);
    renderer.RefreshHorizonLevels();
    renderer.CollectVisiblePatches(view, list);
    UpdatePatchSlots(view.cameraPos.x, view.cameraPos.y, *pTerrain);
  }
  auto drawFrame = [&] {
    renderer.Render(list, {view.cameraPos, false}, 0);
    renderer.RenderHorizonWater(water, 0);
    renderer.RenderHorizonWater(water, 1);
  };
  const size_t uDraws = CountDraws(drawFrame);
  ASSERT_GT(uDraws, 10u) << "16 base patches and the wet borders' sheets";
  std::atomic<bool> bFreed{false}, bDrawn{false};
  std::thread script([&] {
    {
      std::lock_guard<std::mutex> lock(game);
      pTerrain.reset();
    }
    bFreed.store(true, std::memory_order_relaxed);
    // Kept alive until the frame is drawn, so that the freed terrain's
    // memory is not handed out again meanwhile.
    while (!bDrawn.load(std::memory_order_relaxed))
      std::this_thread::yield();
  });
  while (!bFreed.load(std::memory_order_relaxed))
    std::this_thread::yield();
  EXPECT_EQ(CountDraws(drawFrame), uDraws);
  bDrawn.store(true, std::memory_order_relaxed);
  script.join();
  // The next frame start finds the realm's terrain gone and lets the scene go.
  pScene.reset();
}

} // namespace
} // namespace Vistra
