// Deferred lights on GL (Mesa's llvmpipe): a house box on a ground slab
// drawn into the G-buffer, lit by a point light and a spot light through
// the light buffer and composed, in rendering types 1 and 2, once with the
// eye inside the point light's volume, once with the light buffer holding
// light as itself and once over a stale screen; 64x64 targets compared
// with goldens.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "common/testBoxShaders.h"
#include "common/testDeferredDefines.h"
#include "common/testGolden.h"
#include "common/gl/testBootPackShaders.h"
#include "common/gl/testDeferredLightShaders.h"
#include "common/gl/testGLDevice.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scDeferred.h"
#include "Vistra/scene/scFrameBuild.h"
#include "Vistra/scene/scLightShaders.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"

namespace VL = Vistra;

namespace {

constexpr uint32_t kLightShotSize = 64;

struct GLDeferredLights : Verdano::Test::DeferredLightScene
{
  void SetUp() override { StartScene(kLightShotSize, false); }

  // A red point light (3 m) beside the house and a green spot light (8 m) looking down on the ground.
  static void AddLights(VL::Lights::LightFrame& lights)
  {
    lights.entries.resize(VL::Lights::LightFrame::kMaxEntries);
    lights.views.resize(VL::Lights::LightFrame::kShadowViews);
    lights.nCount = 2;
    VL::Lights::LightRecord& point = lights.entries[0].light;
    point = VL::Lights::LightRecord{};
    point.m_flags = VL::Lights::eLightTypePoint | VL::Lights::elfSeen;
    point.m_pos = {134.0f, 140.0f, 1.0f};
    point.m_innerRadius = 0.5f;
    point.m_radius = 3.0f;
    point.m_attenScale = 3.0f / 2.5f;
    point.m_color[0] = 3.0f;
    point.m_color[1] = 0.6f;
    point.m_color[2] = 0.3f;
    point.m_color[3] = -1.0f / 2.5f;
    VL::Lights::LightRecord& spot = lights.entries[1].light;
    spot = point;
    spot.m_flags = VL::Lights::eLightTypeSpot | VL::Lights::elfSeen;
    spot.m_pos = {146.0f, 138.0f, 6.0f};
    spot.m_radius = 8.0f;
    spot.m_attenScale = 8.0f / 7.5f;
    spot.m_color[0] = 0.3f;
    spot.m_color[1] = 2.0f;
    spot.m_color[2] = 0.5f;
    spot.m_color[3] = -1.0f / 7.5f;
    spot.m_coneAngle = 0.9f;
    spot.m_dir = {0.0f, 0.0f, 1.0f}; // unturned: the cone opens downwards
  }

  // Draws the boxes seen from the eye through the G-buffer, the light
  // buffer (with a dim sun in type 1) and the composition, over a screen
  // first filled with uStale (0: left as it is); answers the image.
  VL::vd3d::ImageRGBA Draw(const Corvel::Vec3F& eye, int32_t nType, const VL::Lights::LightFrame& lights,
                           uint32_t uStale = 0)
  {
    VL::SetActiveDeferredType(nType);
    kit.PrepareDeferred();
    queue->SetDeferredSplit(true);
    VL::FrameBuilder builder;
    VL::SceneFrame frame;
    Verdano::Test::BuildFixedFrame(builder, frame, queue.get(), {140.0f, 142.0f, 0.0f}, eye, kLightShotSize);
    const VL::Camera& camera = builder.FixedCamera();
    VL::BoxStandIn ground(kit), house(kit);
    Verdano::Test::PlaceGroundAndBox(ground, house, 140.0f, 142.0f, {3.0f, 3.0f, 2.5f});
    queue->Clear();
    ground.QueueOps(frame.mainView, 0, 1.0f, 0);
    house.QueueOps(frame.mainView, 0, 1.0f, 0);
    VL::SetCurrentView(block, frame.mainView);
    int32_t nDepth = VL::Deferred::EnsureReadableDepth(*pDevice, -1, kLightShotSize, kLightShotSize);
    EXPECT_GT(nDepth, 0);
    VL::BindSceneDepth(*pDevice, nDepth);
    pDevice->BeginScene();
    if (uStale != 0) {
      pDevice->BindRenderTarget(0, VL::kBindColour | VL::kBindForced);
      pDevice->SetRenderTargetViewport(0);
      pDevice->SetClearColor(uStale);
      pDevice->Clear(0x1);
    }
    queue->Prepare(0);
    queue->Prepare(1);
    VL::Deferred::UpdateTargets(*pDevice, targets, nType, kLightShotSize, kLightShotSize);
    const VL::Deferred::PassInputs pass = Verdano::Test::SunPass(
        nType, nDepth, VL::Deferred::GetDepthLinearization(camera.m_fNearZ, camera.m_fFarZ, 0.0f, frame.mainView.proj),
        {0.3f, -0.4f, 0.866f, 0.0f}, {0.4f, 0.4f, 0.35f, 0.0f}, 0xFF203040u);
    VL::Deferred::SceneDraws draws;
    draws.gbuffer = [&] { queue->Render(2); };
    draws.compose = [&] { queue->Render(4); };
    EXPECT_EQ(VL::Deferred::RenderPass(*pDevice, targets, lights, pass, draws), lights.nCount);
    VL::BindSceneDepth(*pDevice, nDepth);
    queue->Render(0);
    pDevice->EndScene();
    VL::ClearCurrentView(block);
    pDevice->DeleteRenderTarget(nDepth);
    return Verdano::Test::ReadBackBuffer(*pDevice, kLightShotSize, kLightShotSize);
  }
};

// Red on the ground about the point light, green under the spot light.
void ExpectLitLightPools(const VL::vd3d::ImageRGBA& lit, const VL::vd3d::ImageRGBA& dark)
{
  int nRedder = 0, nGreener = 0;
  for (size_t i = 0; i + 3 < lit.pixels.size(); i += 4) {
    nRedder += lit.pixels[i] > dark.pixels[i] + 20;
    nGreener += lit.pixels[i + 1] > dark.pixels[i + 1] + 20 && lit.pixels[i] <= dark.pixels[i] + 20;
  }
  EXPECT_GT(nRedder, 10);
  EXPECT_GT(nGreener, 10);
}

TEST_F(GLDeferredLights, PointAndSpotLightOverAHouse)
{
  VL::Lights::LightFrame none, lights;
  AddLights(lights);
  const Corvel::Vec3F eye{140.0f, 122.0f, 14.0f};
  for (int32_t nType : {1, 2}) {
    VL::vd3d::ImageRGBA dark = Draw(eye, nType, none);
    VL::vd3d::ImageRGBA lit = Draw(eye, nType, lights);
    EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "deferred-lights-type" + std::to_string(nType), lit, renderer));
    ExpectLitLightPools(lit, dark);
  }
}

TEST_F(GLDeferredLights, EyeInsideThePointLight)
{
  VL::Lights::LightFrame none, lights;
  AddLights(lights);
  lights.nCount = 1;
  const Corvel::Vec3F eye{135.0f, 139.0f, 2.0f}; // within 3 m of the light
  VL::vd3d::ImageRGBA dark = Draw(eye, 1, none);
  VL::vd3d::ImageRGBA lit = Draw(eye, 1, lights);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "deferred-lights-inside", lit, renderer));
  int nRedder = 0;
  for (size_t i = 0; i + 3 < lit.pixels.size(); i += 4)
    nRedder += lit.pixels[i] > dark.pixels[i] + 20;
  EXPECT_GT(nRedder, 40) << "the light reaches the ground around the eye";
}

// Where the G-buffer holds nothing, the composition leaves the background
// (0x203040), whatever the screen held before it.
TEST_F(GLDeferredLights, TheBackgroundCoversAStaleScreen)
{
  VL::Lights::LightFrame none;
  for (int32_t nType : {1, 2}) {
    SCOPED_TRACE(nType);
    const VL::vd3d::ImageRGBA image = Draw({140.0f, 122.0f, 14.0f}, nType, none, 0xFFFF00FFu);
    int nStale = 0, nBackground = 0;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
      const uint8_t* p = &image.pixels[i];
      nStale += p[0] == 0xFF && p[1] == 0x00 && p[2] == 0xFF;
      nBackground += p[0] == 0x20 && p[1] == 0x30 && p[2] == 0x40;
    }
    EXPECT_EQ(nStale, 0);
    EXPECT_GT(nBackground, 500) << "the view's upper part shows no geometry";
  }
}

// Light stored as itself (black start, added) in place of exp2(-light):
// the pools show all the same.
TEST_F(GLDeferredLights, LightStoredAsItselfShowsThePools)
{
  VL::Lights::LightFrame none, lights;
  AddLights(lights);
  Pelgin::Var::vistra::ExpDeferredLighting.Set(0);
  VL::ClearLightShaderMaps();
  const Corvel::Vec3F eye{140.0f, 122.0f, 14.0f};
  for (int32_t nType : {1, 2}) {
    VL::vd3d::ImageRGBA dark = Draw(eye, nType, none);
    VL::vd3d::ImageRGBA lit = Draw(eye, nType, lights);
    ExpectLitLightPools(lit, dark);
    if (nType == 2) {
      EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "deferred-lights-linear", lit, renderer));
    }
  }
  Pelgin::Var::vistra::ExpDeferredLighting.Set(1);
}

} // namespace
