// A lake reflecting the hill behind it, drawn through the engine's own
// frames on GL (Mesa's llvmpipe): the flying camera, held still, stands
// south of the lake and looks north across it towards the hill. The
// water's mirror must draw the hill's terrain: with the hill flattened,
// the hill's dark mirror image gives way to the sky's and the water's
// pixels change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/testGolden.h"
#include "common/testLakeRealm.h"
#include "common/testRealmWorld.h"
#include "common/testSceneEngine.h"
#include "common/gl/testGLDevice.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/camera/camFlyingCam.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scScenePasses.h"

using namespace Vistra;

namespace {

constexpr int32_t kLakeWidth = 128, kLakeHeight = 64;
// A box of the screen inside the lake's far half, where the hill's mirror
// image lies.
constexpr int32_t kWaterX0 = 44, kWaterX1 = 84, kWaterY0 = 37, kWaterY1 = 43;

class GLLakeReflection : public RealmWorldTest
{
protected:
  void SetUp() override
  {
    renderer = vd3d::ProbeGLAdapter().renderer;
    if (renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    RealmWorldTest::SetUp();
    // The engine reads the demo's effects through its file system.
    std::filesystem::copy(std::filesystem::path(VERDANO_SOURCE_DIR) / "demo/packs/Packs/Boot/Base.qpk.d/shaders",
                          m_Dir / "shaders", std::filesystem::copy_options::recursive);
    Corvel::OS::WaitForOutsideChanges();
    WriteMap("maps/Lake", Verdano::Test::kLakeSamples, Verdano::Test::kLakeSamples);
    // The water's waves follow the game clock, which the frames set.
    nOldWindGameTime = Pelgin::Var::vistra::WindGameTime;
    Pelgin::Var::vistra::WindGameTime.Set(1);
    // The whole mirror rather than its blurred small copy, so that the
    // hill's outline shows at this size.
    nOldBigReflection = Pelgin::Var::vistra::UseBigReflection;
    Pelgin::Var::vistra::UseBigReflection.Set(1);
  }
  void TearDown() override
  {
    if (renderer.empty())
      return;
    Stop();
    Pelgin::Var::vistra::WindGameTime.Set(nOldWindGameTime);
    Pelgin::Var::vistra::UseBigReflection.Set(nOldBigReflection);
    RealmWorldTest::TearDown();
  }
  // The engine on GL over the lake's realm, with or without the hill.
  bool Start(bool bHill)
  {
    m_pRealm.reset(Pelgin::Realm::Create("t/maps/Lake", nullptr));
    if (!m_pRealm)
      return false;
    m_pRealm->CloseBatch(false);
    Verdano::Test::ShapeLakeAndHill(*m_pRealm->GetTerrain(), bHill);
    Pelgin::SetCurrentRealm(m_pRealm.get());
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    RenderDevice::ClearResourceFailure();
    const vd3d::DeviceConfig config;
    RenderDevice::SetBackend(
        {[config] { return vd3d::Direct3DCreate9GL(config); }, {}, Verdano::Test::ReadBootPackEffect});
    pEngine = std::make_unique<Engine>(&host, false);
    EngineInitParams params;
    params.nWidth = kLakeWidth;
    params.nHeight = kLakeHeight;
    if (!pEngine->Init(params)) {
      ADD_FAILURE() << "engine start-up: " << pEngine->GetInitError();
      return false;
    }
    views.SetViewCount(1);
    views.GetView(0).viewport =
        Corvel::Box(Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(kLakeWidth, kLakeHeight, Corvel::InvalidZ));
    views.GetSceneParams(0).SetParam("FarZ", 0, 100000, 0, 0);
    // Without a controller the map's overview camera would stand in.
    views.SetViewController(&camera, 0);
    camera.Lock();
    camera.SetCamera({19200, 6000, 2200}, {19200, 20000, 1000}); // world units
    pEngine->SetViews(&views);
    pPasses = std::make_unique<ScenePasses>(*pEngine, pEngine->GetDeviceFrames(), pEngine->GetRequests(), nullptr);
    pEngine->SetPasses(pPasses.get());
    return true;
  }
  void Stop()
  {
    views.SetViewController(nullptr, 0);
    Verdano::Test::StopSceneEngine(pEngine, pPasses);
    Pelgin::SetCurrentRealm(nullptr);
    m_pRealm.reset();
  }
  vd3d::ImageRGBA Frames()
  {
    for (int32_t i = 0; i < 6; ++i) {
      host.nGameTime = 100 * i;
      pEngine->SetGameTime(100 * i);
      pEngine->BuildSide();
      pEngine->RenderSide();
    }
    return Verdano::Test::ReadBackBuffer(*pEngine->GetDevice(), kLakeWidth, kLakeHeight);
  }

  std::string renderer;
  int32_t nOldWindGameTime = 0, nOldBigReflection = 0;
  Verdano::Test::SceneEngineHost host;
  Pelgin::ViewsLayout views;
  FlyingCam camera;
  std::unique_ptr<Engine> pEngine;
  std::unique_ptr<ScenePasses> pPasses;
  std::unique_ptr<Pelgin::Realm> m_pRealm;
};

// The mean of every colour channel's difference over the water's box.
double MeanWaterDelta(const vd3d::ImageRGBA& a, const vd3d::ImageRGBA& b)
{
  double fSum = 0.0;
  int32_t nCount = 0;
  for (int32_t y = kWaterY0; y < kWaterY1; ++y)
    for (int32_t x = kWaterX0; x < kWaterX1; ++x)
      for (size_t c = 0; c < 3; ++c) {
        const size_t i = (size_t(y) * size_t(kLakeWidth) + size_t(x)) * 4 + c;
        fSum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        ++nCount;
      }
  return fSum / double(nCount);
}

TEST_F(GLLakeReflection, TheLakeShowsTheHillBehindIt)
{
  ASSERT_TRUE(Start(true));
  const vd3d::ImageRGBA hill = Frames();
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "lake_reflection", hill, renderer));
  Stop();
  // The same lake under an open sky: a mirror that draws no terrain would
  // leave the water as it was.
  ASSERT_TRUE(Start(false));
  const vd3d::ImageRGBA flat = Frames();
  EXPECT_GT(MeanWaterDelta(hill, flat), 4.0) << "the water mirrors the hill";
}

} // namespace
