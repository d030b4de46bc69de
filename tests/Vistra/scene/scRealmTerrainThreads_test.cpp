// The realm's terrain scene through the engine's frames. The frame builder
// makes a splat list from the terrain's type grid only while it holds the
// game lock and the realm's terrain is still the one the scene was made
// from: a script tick writing the grid, or a load freeing the terrain,
// leaves the lists for a later build. A new map, which replaces the grids of
// the same terrain, makes a new scene at the next frame start.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "common/testGameWorld.h"
#include "common/testLakeRealm.h"
#include "common/testSceneEngine.h"
#include "common/testTerrainGrid.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/camera/camFlyingCam.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/landscape/trTerrainSplats.h"
#include "Vistra/scene/scScenePasses.h"

using namespace Vistra;

namespace {

namespace Var = Pelgin::Var::vistra;
constexpr int32_t kSand = 2;

class RealmTerrainScene : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    // Splat lists within 96 m of the camera; no bakes.
    vars.Set(Var::BakedBlendEnd, 48.0f);
    vars.Set(Var::UseBakedTerrain, 0);
    Pelgin::ClearTerrainTextures();
    Run(R"(
      function GetNumberOfTerrainTextures() return 3 end
      TerrainTextures = { terrains = {
        [0] = { name = "Grass", diffuse = "grass.dds" }, { name = "Rock", diffuse = "rock.dds" },
        { name = "Sand", diffuse = "sand.dds" } } }
    )");
    Pelgin::LoadTerrainTextures();
    WriteMap("maps/Lake", Verdano::Test::kLakeSamples, Verdano::Test::kLakeSamples);
    m_pRealm.reset(Pelgin::Realm::Create("t/maps/Lake", nullptr));
    ASSERT_NE(m_pRealm, nullptr);
    m_pRealm->CloseBatch(false);
    Verdano::Test::ShapeLakeAndHill(*m_pRealm->GetTerrain(), false);
    Pelgin::SetCurrentRealm(m_pRealm.get());
    pEngine = std::make_unique<Engine>(&host, false);
    RenderDevice::ClearResourceFailure();
    RenderDevice::SetBackend(Verdano::Test::NullSceneBackend(config));
    EngineInitParams params;
    params.nWidth = 64;
    params.nHeight = 32;
    ASSERT_TRUE(pEngine->Init(params)) << pEngine->GetInitError();
    views.SetViewCount(1);
    views.GetView(0).viewport = Corvel::Box(Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(64, 32, Corvel::InvalidZ));
    pEngine->SetViews(&views);
    pPasses = std::make_unique<ScenePasses>(*pEngine, pEngine->GetDeviceFrames(), pEngine->GetRequests(), nullptr);
    pEngine->SetPasses(pPasses.get());
    // 30 m over patch (1, 1), looking steeply down.
    views.SetViewController(&camera, 0);
    camera.Lock();
    camera.SetCamera({7200, 6000, 3000}, {7200, 7200, 0});
  }
  void TearDown() override
  {
    views.SetViewController(nullptr, 0);
    Verdano::Test::StopSceneEngine(pEngine, pPasses);
    Pelgin::SetCurrentRealm(nullptr);
    m_pRealm.reset();
    Pelgin::ClearTerrainTextures();
    GameWorldTest::TearDown();
  }
  void Cycle()
  {
    m_nGameTime += 100;
    pEngine->SetGameTime(m_nGameTime);
    pEngine->BuildSide();
    pEngine->RenderSide();
  }
  // Sand painted into patch (1, 1) as a script edit does it.
  void PaintSand(Pelgin::Terrain& t)
  {
    for (int32_t y = 20; y < 24; ++y)
      for (int32_t x = 20; x < 24; ++x)
        t.m_pTypeMap[y * t.m_nTypeMapWidth + x] = kSand;
  }
  // Frames over the realm until the terrain scene stands, then a sand edit
  // that its next frame start turns into masks waiting for their lists.
  TerrainSplats* StartWithAPendingList()
  {
    for (int32_t i = 0; i < 3; ++i)
      Cycle();
    TerrainScene* pScene = pPasses->GetTerrainScene();
    TerrainSplats* pSplats = pScene ? pScene->GetRenderer().GetSplats() : nullptr;
    if (!pSplats)
      return nullptr;
    {
      std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
      PaintSand(*m_pRealm->GetTerrain());
      m_pRealm->GetTerrain()->InvalidateTypeRect(Corvel::Box({6000, 6000, 0}, {7200, 7200, 0}));
    }
    Cycle();
    return pSplats;
  }
  void BuildAfterALoad(bool bLoadHoldsTheLock);
  static bool HasList(TerrainSplats& splats)
  {
    IndexBuffer* pBuffer = nullptr;
    int32_t nCount = 0;
    return splats.GetIndexBuffer(1, 1, kSand, pBuffer, nCount);
  }

  ::Vistra::Test::VarGuard vars;
  Verdano::Test::SceneEngineHost host;
  vd3d::DeviceConfig config;
  Pelgin::ViewsLayout views;
  FlyingCam camera;
  std::unique_ptr<Engine> pEngine;
  std::unique_ptr<ScenePasses> pPasses;
  std::unique_ptr<Pelgin::Realm> m_pRealm;
  int32_t m_nGameTime = 0;
};

// A script tick holds the game lock and paints the type grid while the
// builder, which gives up waiting for the lock, builds the frame: the sand's
// list is not made from the grid meanwhile, but by the next build.
TEST_F(RealmTerrainScene, ABuildWithoutTheGameLockLeavesTheListsForTheNext)
{
  TerrainSplats* pSplats = StartWithAPendingList();
  ASSERT_NE(pSplats, nullptr);
  ASSERT_TRUE(pSplats->IsListPending(1, 1, kSand));
  std::atomic<bool> bHeld{false}, bBuilt{false};
  std::thread script([&] {
    std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
    PaintSand(*m_pRealm->GetTerrain());
    // Relaxed: nothing but the game lock orders the tick's writes before a read.
    bHeld.store(true, std::memory_order_relaxed);
    while (!bBuilt.load(std::memory_order_relaxed))
      std::this_thread::yield();
  });
  while (!bHeld.load(std::memory_order_relaxed))
    std::this_thread::yield();
  pEngine->BuildSide();
  bBuilt.store(true, std::memory_order_relaxed);
  script.join();
  pEngine->RenderSide();
  EXPECT_FALSE(HasList(*pSplats)) << "a list made without the game lock";
  EXPECT_TRUE(pSplats->IsListPending(1, 1, kSand));
  Cycle();
  EXPECT_TRUE(HasList(*pSplats)) << "the next build with the lock makes it";
}

// A load ends the realm on the script thread, freeing its terrain, after the
// frame start that left the sand's list pending, and goes on reading the
// save under the game lock or lets it go; the next build, still on the
// scene of the freed terrain, reads no grid of it either way.
void RealmTerrainScene::BuildAfterALoad(bool bLoadHoldsTheLock)
{
  TerrainSplats* pSplats = StartWithAPendingList();
  ASSERT_NE(pSplats, nullptr);
  ASSERT_TRUE(pSplats->IsListPending(1, 1, kSand));
  std::atomic<bool> bFreed{false}, bBuilt{false};
  std::thread script([&] {
    std::unique_lock<std::recursive_mutex> game(Pelgin::g_GameLock);
    Pelgin::SetCurrentRealm(nullptr);
    m_pRealm.reset();
    if (!bLoadHoldsTheLock)
      game.unlock();
    bFreed.store(true, std::memory_order_relaxed);
    // Kept alive until the build is done, so that the freed terrain's memory
    // is not handed out again meanwhile.
    while (!bBuilt.load(std::memory_order_relaxed))
      std::this_thread::yield();
  });
  while (!bFreed.load(std::memory_order_relaxed))
    std::this_thread::yield();
  pEngine->BuildSide();
  bBuilt.store(true, std::memory_order_relaxed);
  script.join();
  EXPECT_TRUE(pSplats->IsListPending(1, 1, kSand));
  // The next frame start lets the scene go.
  pEngine->RenderSide();
  EXPECT_EQ(pPasses->GetTerrainScene(), nullptr);
}

TEST_F(RealmTerrainScene, ABuildDuringALoadReadsNoneOfTheFreedTerrain) { BuildAfterALoad(true); }

TEST_F(RealmTerrainScene, ABuildAfterALoadReadsNoneOfTheFreedTerrain) { BuildAfterALoad(false); }

// A script starts a new, smaller map on the realm (its terrain object
// stays): the next frame start makes the scene anew, with the new
// map's sizes, instead of drawing the new grids through the old map's.
TEST_F(RealmTerrainScene, ANewMapOnTheSameTerrainMakesANewScene)
{
  for (int32_t i = 0; i < 3; ++i)
    Cycle();
  ASSERT_NE(pPasses->GetTerrainScene(), nullptr);
  ASSERT_EQ(pPasses->GetTerrainScene()->GetRenderer().GetPatchColumns(), 8);
  {
    std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
    ASSERT_TRUE(m_pRealm->ResetWorld(65, 65, 1000, 0));
  }
  Cycle();
  TerrainScene* pScene = pPasses->GetTerrainScene();
  ASSERT_NE(pScene, nullptr);
  EXPECT_EQ(pScene->GetRenderer().GetTerrainWidth(), 65);
  EXPECT_EQ(pScene->GetRenderer().GetPatchColumns(), 4);
  EXPECT_EQ(pScene->GetQuadtree().GetPatchesPerSide(), 4);
  Cycle();
}

} // namespace
