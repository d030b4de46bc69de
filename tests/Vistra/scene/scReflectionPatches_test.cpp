// The water's mirror collects terrain patches of its own through the
// engine's frames: a camera over a lake, looking steeply down into it; the
// lake reflects the hill behind it, so the mirrored view's patches hold the
// hill, and none of the dry ground south of the lake, which no water shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/testGameWorld.h"
#include "common/testSceneEngine.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/scene/scScenePasses.h"

using namespace Vistra;

namespace {

constexpr int32_t kSamples = 129; // 384 m: 8 x 8 patches of 48 m
constexpr int32_t kHillRow = 4;    // patch rows 4 and up (192 m on) hold the hill

class ReflectionPatches : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    WriteMap("maps/Lake", kSamples, kSamples);
    m_pRealm.reset(Pelgin::Realm::Create("t/maps/Lake", nullptr));
    ASSERT_NE(m_pRealm, nullptr);
    m_pRealm->CloseBatch(false);
    ShapeLakeAndHill(*m_pRealm->GetTerrain());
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
  // Ground at 10 m; a lake at 8 m over a basin at 5 m across x 150..234 m,
  // y 90..174 m; a hill rising from y 200 m to 100 m high at y 240 m.
  static void ShapeLakeAndHill(Pelgin::Terrain& t)
  {
    for (int32_t y = 0; y < t.m_nHeightMapHeight; ++y)
      for (int32_t x = 0; x < t.m_nHeightMapWidth; ++x) {
        const float fx = float(x) * 3.0f, fy = float(y) * 3.0f;
        float h = 10.0f;
        if (fx >= 150.0f && fx <= 234.0f && fy >= 90.0f && fy <= 174.0f)
          h = 5.0f;
        else if (fy > 200.0f)
          h = 10.0f + 90.0f * std::min(1.0f, (fy - 200.0f) / 40.0f);
        const size_t i = size_t(y) * size_t(t.m_nHeightMapWidth) + size_t(x);
        t.m_pHeightMap[i] = t.m_pVisHeightMap[i] = uint16_t(h * 100.0f);
      }
    for (int32_t y = 0; y < t.m_nWaterMapHeight; ++y)
      for (int32_t x = 0; x < t.m_nWaterMapWidth; ++x) {
        const float fx = float(x) * 12.0f, fy = float(y) * 12.0f;
        const bool bLake = fx >= 150.0f && fx <= 234.0f && fy >= 90.0f && fy <= 174.0f;
        t.m_pWaterMap[size_t(y) * size_t(t.m_nWaterMapWidth) + size_t(x)] = bLake ? 800 : 0;
      }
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
  // the horizon: the hill's mirror image lies well inside the view.
  views.GetView(0).transform.LookAt({192.0f, 155.0f, 0.0f}, {192.0f, 150.0f, 30.0f}, {0.0f, 0.0f, 1.0f});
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
    EXPECT_TRUE(AnyVisibleFrom(mirror, kHillRow)) << "the lake reflects the hill";
    // Dry ground south of the lake cannot show in its water, though the
    // main view, which looks back under itself, sees it.
    EXPECT_TRUE(std::any_of(main.begin(), main.end(),
                            [](const TerrainPatchEntry& e) { return (e.uFlags & 1) && e.nRow == 0; }));
    EXPECT_FALSE(std::any_of(mirror.begin(), mirror.end(),
                             [](const TerrainPatchEntry& e) { return (e.uFlags & 1) && e.nRow == 0; }));
  }
  EXPECT_TRUE(bMirrored) << "a record was built with the lake's reflection";
}

} // namespace
