// The terrain on GL (Mesa's llvmpipe): a 4 x 4-patch terrain with a hill,
// its near patches drawn from their slots and the far 2 x 2 blocks as LOD
// patches, seen through a fixed camera into a 128x128 target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/testGolden.h"
#include "common/gl/testGLDevice.h"
#include "common/testTerrainGrid.h"
#include "common/testTerrainShaders.h"
#include "common/testTerrainView.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

constexpr uint32_t kSide = 128;

struct GLTerrain : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  TestTerrain::TerrainShaders shaders;
  ::Vistra::Test::VarGuard vars;

  void SetUp() override
  {
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kSide, kSide))
      return;
    SetShaderCache(&shaders);
  }
  void TearDown() override
  {
    SetShaderCache(nullptr);
    shaders.m_Shaders.clear();
    Verdano::Test::StopGLDevice(pDevice);
  }
};

TEST_F(GLTerrain, HillAndLodBlocksThroughAFixedCamera)
{
  vars.Set(Pelgin::Var::vistra::LOD2Distance, 60.0f);
  vars.Set(Pelgin::Var::vistra::LOD4Distance, 100000.0f);
  auto pTerrain = ::Vistra::Test::MakeTerrain(65, 65, 500);
  // A round hill of 25 m over the middle of the far half.
  for (int32_t y = 0; y < 65; ++y)
    for (int32_t x = 0; x < 65; ++x) {
      const double d = std::hypot(double(x - 44), double(y - 40)) / 14.0;
      if (d < 1.0)
        pTerrain->m_pHeightMap[y * 65 + x] = uint16_t(500 + 2500.0 * (1.0 - d * d) * (1.0 - d * d));
    }
  int32_t nFrames = 0;
  {
    TerrainScene scene(*pTerrain);
    Camera camera;
    camera.m_fAspect = 1.0f;
    camera.m_fFarZ = 1000.0f;
    camera.m_Transform.LookAt({110.0f, 120.0f, 10.0f}, {10.0f, -20.0f, 70.0f}, {0.0f, 0.0f, 1.0f});
    camera.UpdateMatrices();
    std::vector<TerrainPatchEntry> list;
    const Corvel::Vec3F eye = ::Vistra::Test::ViewTerrain(scene.GetRenderer(), *pTerrain, camera, block, list);
    const auto nLod = std::count_if(list.begin(), list.end(), [](auto& e) { return e.nLodSize == 2; });
    EXPECT_GE(nLod, 1) << "a far 2 x 2 block is one LOD patch";
    int32_t nDepth = EnsureSceneDepth(*pDevice, -1, kSide, kSide);
    ASSERT_GT(nDepth, 0);
    BindSceneDepth(*pDevice, nDepth);
    pDevice->SetClearColor(0xFF304050u);
    pDevice->Clear(0x3);
    pDevice->BeginScene();
    RenderDevice::GetDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    scene.GetRenderer().Render(list, {eye, false}, 0);
    pDevice->EndScene();
    nFrames = scene.GetRenderer().GetCounter(TerrainRenderer::kVisible);
  }
  EXPECT_GT(nFrames, 0);
  ImageRGBA image =
      Verdano::Test::ReadBackBuffer(*pDevice, kSide, kSide);
  // The ground fills the lower half; the sky's clear colour stays above the far edge.
  const uint8_t* pBottom = &image.pixels[((kSide - 4) * kSide + kSide / 2) * 4];
  EXPECT_GT(pBottom[1], pBottom[2]) << "green ground under the camera";
  EXPECT_TRUE(Verdano::Test::MatchesGolden("landscape", "terrain-hill-lod", image, renderer));
}

} // namespace
