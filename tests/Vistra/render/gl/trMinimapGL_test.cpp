// The minimap on GL (Mesa's llvmpipe), 64 x 64: the object layer with two
// overlapping markers, the higher priority on top, and a minimap item drawn
// by a harness in place of the interface: turned, cut by a round mask,
// the object layer and the camera's marker over a checkered terrain.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "common/gl/testFilledTextures.h"
#include "common/gl/testGLDevice.h"
#include "common/testBootShaders.h"
#include "common/testGolden.h"
#include "common/testMinimapWorld.h"
#include "Vistra/landscape/trMinimap.h"
#include "Vistra/landscape/trMinimapDraw.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

using Verdano::Test::FilledTexture;

constexpr uint32_t kMinimapSide = 64;

struct GLMinimap : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  TestShaders::BootPackShaders shaders;
  TestMinimap::FakeWorld world;
  Minimap::ObjectLayer layer;
  std::unique_ptr<Minimap::Renderer> pMinimap;

  void SetUp() override
  {
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kMinimapSide, kMinimapSide))
      return;
    SetShaderCache(&shaders);
    world.mapBox = Corvel::Box({0, 0}, {6400, 6400});
    // Priority 1 (blue) and 5 (red), overlapping in a corner.
    world.objects = {TestMinimap::Object(2600, 2600, 1, 0xFF2040FFu), TestMinimap::Object(3400, 3000, 5, 0xFFFF2020u)};
    world.objects[0].size = world.objects[1].size = 1600;
    pMinimap = std::make_unique<Minimap::Renderer>(layer);
    ASSERT_TRUE(pMinimap->Init(*pDevice, int32_t(kMinimapSide)));
    Corvel::Box box;
    ASSERT_TRUE(layer.GetRefreshBox(world, true, pDevice->GetResetCount(), box));
    layer.UpdateObjects(world, box);
    pDevice->BeginScene();
    pMinimap->RenderLayer(world.GetMapBox(), 0, nullptr);
    pDevice->EndScene();
  }
  void TearDown() override
  {
    pMinimap.reset();
    SetShaderCache(nullptr);
    shaders.m_Shaders.clear();
    Verdano::Test::StopGLDevice(pDevice);
  }
};

TEST_F(GLMinimap, TheHigherPriorityMarkerShowsWhereTheyOverlap)
{
  const ImageRGBA image = Verdano::Test::ReadBackTarget(
      RenderDevice::GetDevice(), pDevice->GetRenderTargetSurface(pMinimap->GetLayerTarget()), kMinimapSide, kMinimapSide);
  // (3000, 2900) lies in both squares: 30, 29 in layer texels.
  const uint8_t* p = &image.pixels[(29 * kMinimapSide + 30) * 4];
  EXPECT_GT(p[0], 200) << "red, priority 5";
  EXPECT_LT(p[2], 80);
  EXPECT_EQ(image.pixels[(2 * kMinimapSide + 2) * 4 + 3], 0) << "cleared where no marker is";
  EXPECT_TRUE(Verdano::Test::MatchesGolden("landscape", "minimap-layer", image, renderer));
}

TEST_F(GLMinimap, ATurnedMaskedItem)
{
  IDirect3DTexture9* pTerrain = FilledTexture(8, 8, [](uint32_t x, uint32_t y) {
    return (x + y) % 2 ? 0xFF50A040u : 0xFF807040u;
  });
  IDirect3DTexture9* pNormals = FilledTexture(4, 4, [](uint32_t, uint32_t) { return 0xFF8080FFu; });
  IDirect3DTexture9* pMask = FilledTexture(32, 32, [](uint32_t x, uint32_t y) {
    const double d = std::hypot(double(x) - 15.5, double(y) - 15.5) / 16.0;
    return d < 0.95 ? 0xFFFFFFFFu : 0x00FFFFFFu;
  });
  Minimap::ItemInputs in;
  in.pTerrain = pTerrain;
  in.pNormalMap = pNormals;
  in.pMask = pMask;
  in.sunDir = {0.0f, 0.0f, -1.0f, 0.0f};
  in.nMapWidth = 6400;
  in.bCamera = true;
  // A view over (20..40, 10..30) m of the 64 m map, its near side at y = 10.
  const Corvel::PlaneF planes[4] = {{1, 0, 0, -20}, {1, 0, 0, -40}, {0, 1, 0, -30}, {0, 1, 0, -10}};
  std::copy(planes, planes + 4, in.planes);
  pDevice->BindRenderTarget(0, 0x3);
  pDevice->SetClearColor(0xFF202020u);
  pDevice->Clear(0x1);
  pDevice->BeginScene();
  pMinimap->SetDrawParams(Corvel::Box({8, 8}, {56, 56}), Corvel::Box({4, 4}, {60, 60}), 30.0f);
  pMinimap->DrawTerrain(in);
  pMinimap->DrawOverlays(in);
  pDevice->EndScene();
  const ImageRGBA image = Verdano::Test::ReadBackBuffer(*pDevice, kMinimapSide, kMinimapSide);
  const uint8_t* pCorner = &image.pixels[(1 * kMinimapSide + 1) * 4];
  EXPECT_EQ(pCorner[0], 0x20) << "outside the clip rectangle";
  EXPECT_TRUE(Verdano::Test::MatchesGolden("landscape", "minimap-item", image, renderer));
  for (IDirect3DTexture9* p : {pTerrain, pNormals, pMask})
    p->Release();
}

} // namespace
