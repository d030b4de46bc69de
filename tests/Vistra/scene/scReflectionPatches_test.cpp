// The water's mirror collects terrain patches of its own through the
// engine's frames: a camera over a lake, looking steeply down into it; the
// lake reflects the hill behind it, so the mirrored view's patches hold the
// hill, and none of the dry ground south of the lake, which no water shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/testGameWorld.h"
#include "common/testLakeRealm.h"
#include "common/testSceneEngine.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/camera/camFlyingCam.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/scene/scScenePasses.h"

using namespace Vistra;

namespace {

using Verdano::Test::kLakeHillRow;
using Verdano::Test::kLakeSamples;

class ReflectionPatches : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    WriteMap("maps/Lake", kLakeSamples, kLakeSamples);
    m_pRealm.reset(Pelgin::Realm::Create("t/maps/Lake", nullptr));
    ASSERT_NE(m_pRealm, nullptr);
    m_pRealm->CloseBatch(false);
    Verdano::Test::ShapeLakeAndHill(*m_pRealm->GetTerrain());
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
    views.GetSceneParams(0).SetParam("FarZ", 0, 100000, 0, 0);
    pEngine->SetViews(&views);
    pPasses = std::make_unique<ScenePasses>(*pEngine, pEngine->GetDeviceFrames(), pEngine->GetRequests(), nullptr);
    pEngine->SetPasses(pPasses.get());
  }
  void TearDown() override
  {
    if (pEngine) {
      pEngine->SetPasses(nullptr);
      pPasses.reset();
      pEngine->SetViews(nullptr);
      pEngine.reset();
    }
    RenderDevice::SetBackend({});
    RenderDevice::SetHost(nullptr);
    RenderDevice::ClearResourceFailure();
    Pelgin::SetCurrentRealm(nullptr);
    m_pRealm.reset();
    GameWorldTest::TearDown();
  }
  static bool AnyVisibleFrom(const std::vector<TerrainPatchEntry>& list, int32_t nRow)
  {
    return std::any_of(list.begin(), list.end(),
                       [nRow](const TerrainPatchEntry& e) { return (e.uFlags & 1) && e.nRow >= nRow; });
  }

  Verdano::Test::SceneEngineHost host;
  vd3d::DeviceConfig config;
  Pelgin::ViewsLayout views;
  std::unique_ptr<Engine> pEngine;
  std::unique_ptr<ScenePasses> pPasses;
  std::unique_ptr<Pelgin::Realm> m_pRealm;
};

TEST_F(ReflectionPatches, TheMirrorCollectsTheHillTheMainViewDoesNotSee)
{
  // 30 m over the lake's north end, looking down into it 80 degrees below
  // the horizon: the hill's mirror image lies well inside the view. The
  // flying camera, held still, places it (without a controller the map's
  // overview camera would stand in).
  FlyingCam camera;
  views.SetViewController(&camera, 0);
  camera.Lock();
  camera.SetCamera({19200, 15000, 3000}, {19200, 15500, 0});
  for (int32_t i = 0; i < 4; ++i) {
    pEngine->SetGameTime(100 * i);
    pEngine->BuildSide();
    pEngine->RenderSide();
  }
  bool bMirrored = false;
  for (int32_t n = 0; n < 2; ++n) {
    FrameRecord& record = *pEngine->GetFrameRecord(n);
    const std::vector<TerrainPatchEntry>& main = pPasses->GetPatches(record, false);
    const std::vector<TerrainPatchEntry>& mirror = pPasses->GetPatches(record, true);
    if (main.empty() || mirror.empty())
      continue;
    bMirrored = true;
    EXPECT_TRUE(AnyVisibleFrom(mirror, kLakeHillRow)) << "the lake reflects the hill";
    EXPECT_FALSE(AnyVisibleFrom(main, kLakeHillRow)) << "the main view looks down into the lake";
    // Dry ground south of the lake, behind the camera, cannot show in its water.
    EXPECT_FALSE(std::any_of(mirror.begin(), mirror.end(),
                             [](const TerrainPatchEntry& e) { return (e.uFlags & 1) && e.nRow == 0; }));
  }
  EXPECT_TRUE(bMirrored) << "a record was built with the lake's reflection";
  views.SetViewController(nullptr, 0);
}

} // namespace
