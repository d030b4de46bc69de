// The terrain's water and influence overlay on GL (Mesa's llvmpipe): a
// 2 x 2-patch basin flooded to 6 m seen from above into a 64 x 64 target,
// once with its water and once with an influence grid laid over the banks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

constexpr uint32_t kWaterSide = 64;

// Holds the device, the flooded basin and the patch list for both tests. Draw renders the terrain
// and then calls back for the water or the overlay, which reuse the list that Draw has just
// filled.
struct GLTerrainWater : ::testing::Test
{
  // Handed to the skip macro when no device could be started, and to the golden comparison
  // otherwise.
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  TestTerrain::TerrainShaders shaders;
  ::Vistra::Test::VarGuard vars;
  // Each TerrainScene is built on a reference to this terrain, so the tests keep their scenes in
  // an inner block that ends first.
  std::unique_ptr<Pelgin::Terrain> pTerrain;
  std::vector<TerrainPatchEntry> list;

  void SetUp() override
  {
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kWaterSide, kWaterSide))
      return;
    SetShaderCache(&shaders);
    // A round basin 8 m deep in 10 m high ground, water at 6 m.
    pTerrain = ::Vistra::Test::MakeTerrain(33, 33, 1000);
    // The bowl is a parabola over a radius of 12 samples: 200 at the centre, 400 halfway out (1000
    // - 800 * 0.75), and an untouched 1000 from d = 1 outwards. Water at 600 meets the ground
    // where d * d = 0.5, about 8.5 samples from the centre.
    for (int32_t y = 0; y < 33; ++y)
      for (int32_t x = 0; x < 33; ++x) {
        const double d = std::hypot(double(x - 16), double(y - 16)) / 12.0;
        if (d < 1.0)
          ::Vistra::Test::SetHeights(*pTerrain, x, y, x + 1, y + 1, uint16_t(1000 - 800.0 * (1.0 - d * d)));
      }
    ::Vistra::Test::SetWater(*pTerrain, 0, 0, pTerrain->m_nWaterMapWidth, pTerrain->m_nWaterMapHeight, 600);
  }
  void TearDown() override
  {
    // The cache pointer is withdrawn first, then the shaders are released, and the device that
    // made them stops last.
    SetShaderCache(nullptr);
    shaders.m_Shaders.clear();
    Verdano::Test::StopGLDevice(pDevice);
  }
  // The view from above the basin's south rim; the terrain drawn, then `more`.
  template <class F> ImageRGBA Draw(TerrainScene& scene, F more)
  {
    Camera camera;
    camera.m_fAspect = 1.0f;
    camera.m_fFarZ = 500.0f;
    camera.m_Transform.LookAt({48.0f, 50.0f, 0.0f}, {48.0f, 8.0f, 36.0f}, {0.0f, 0.0f, 1.0f});
    camera.UpdateMatrices();
    // Has to come before both Render and `more`: it fills `list`, and the eye it returns is passed
    // on to each of them.
    const Corvel::Vec3F eye = ::Vistra::Test::ViewTerrain(scene.GetRenderer(), *pTerrain, camera, block, list);
    // The shared parameter block gets the eye as a point, with w = 1.
    block.SetVector(kVecEyePosWorld, {eye.x, eye.y, eye.z, 1.0f});
    int32_t nDepth = EnsureSceneDepth(*pDevice, -1, kWaterSide, kWaterSide);
    EXPECT_GT(nDepth, 0);
    BindSceneDepth(*pDevice, nDepth);
    pDevice->SetClearColor(0xFF304050u);
    pDevice->Clear(0x3);
    pDevice->BeginScene();
    RenderDevice::GetDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The terrain goes first so that its colour and depth are in the target when `more` draws;
    // both stay between BeginScene and EndScene.
    scene.GetRenderer().Render(list, {eye, false}, 0);
    more(eye);
    pDevice->EndScene();
    return Verdano::Test::ReadBackBuffer(*pDevice, kWaterSide, kWaterSide);
  }
  // Describes one frame for the water passes, with the basin's level given in metres (6.0 for the
  // raw 600). The callback keeps a reference to the scene, so the frame must not outlive it.
  TerrainWaterFrame Frame(TerrainScene& scene, const Corvel::Vec3F& camera)
  {
    TerrainWaterFrame f;
    f.cameraPos = camera;
    f.bHasWater = true;
    f.fReflectionWater = 6.0f;
    f.nRealMs = 1000;
    f.viewport[2] = f.viewport[3] = int32_t(kWaterSide);
    f.patchWaterLevel = [&scene](int32_t c, int32_t r, int32_t s) { return scene.GetPatchWaterLevel(c, r, s); };
    return f;
  }
  // Points at the red byte of a pixel, with green at [1] and blue at [2]. The pointer is valid
  // only as long as the image is, and x and y must be below kWaterSide.
  const uint8_t* Pixel(const ImageRGBA& image, uint32_t x, uint32_t y) { return &image.pixels[(y * kWaterSide + x) * 4]; }
};

// Draws the water sheet over the basin, then asks for the horizon water as well, and checks
// colours at two spots before the golden image.
TEST_F(GLTerrainWater, WaterFillsTheBasinUpToItsShore)
{
  if (!pDevice)
    VERDANO_SKIP_WITHOUT_GL(renderer);
  vars.Set(Pelgin::Var::vistra::UseBakedTerrain, 0);
  ImageRGBA image;
  {
    // The scene ends with this block while the image lives on, so the checks on its water records
    // have to stand inside.
    TerrainScene scene(*pTerrain);
    image = Draw(scene, [&](const Corvel::Vec3F& camera) {
      scene.GetRenderer().RenderWaterAndOverlay(list, Frame(scene, camera));
      // The borders are dry: no sheet is drawn, but both horizon variants are built.
      scene.GetRenderer().RefreshHorizonLevels();
      // The two calls differ in their last argument alone; together they make the renderer ask for
      // both horizon variants.
      scene.GetRenderer().RenderHorizonWater(Frame(scene, camera), 0);
      scene.GetRenderer().RenderHorizonWater(Frame(scene, camera), 1);
    });
    EXPECT_FALSE(scene.GetRenderer().GetWaterRecords().empty());
    // The cache is keyed by file name and defines, so finding this key shows that the variant was
    // requested even though no horizon sheet reached the picture.
    EXPECT_EQ(shaders.m_Shaders.count("shaders/vistra/water.fx|HORIZON|FRESNEL|SPECULAR|GAMMA565INPS|SEABED"), 1u);
  }
  // The basin's middle is water (blue over green), the near rim is ground.
  const uint8_t* pMiddle = Pixel(image, kWaterSide / 2, kWaterSide / 2);
  EXPECT_GT(pMiddle[2], pMiddle[1]) << "water in the middle";
  // Row 62 of 0..63, close to the bottom edge of the picture, where the bank nearest to the camera
  // lies.
  const uint8_t* pRim = Pixel(image, kWaterSide / 2, kWaterSide - 2);
  EXPECT_GT(pRim[1], pRim[2]) << "ground at the near rim";
  EXPECT_TRUE(Verdano::Test::MatchesGolden("landscape", "terrain-water", image, renderer));
}

// Lays a striped grid over the terrain with the water pass switched off. The basin still has its
// water level, and the golden image holds where the colours may appear.
TEST_F(GLTerrainWater, InfluenceGridColoursTheBanksButNotTheDrownedGround)
{
  if (!pDevice)
    VERDANO_SKIP_WITHOUT_GL(renderer);
  vars.Set(Pelgin::Var::vistra::UseBakedTerrain, 0);
  vars.Set(Pelgin::Var::vistra::ShowInfluenceGrid, 1);
  IDirect3DDevice9* d = RenderDevice::GetDevice();
  // A 16 x 16 grid of stripes in a 32 texture, and a palette from red to blue.
  IDirect3DTexture9* pGrid = nullptr;
  IDirect3DTexture9* pPalette = nullptr;
  ASSERT_EQ(d->CreateTexture(32, 32, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &pGrid, nullptr), S_OK);
  ASSERT_EQ(d->CreateTexture(256, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pPalette, nullptr), S_OK);
  D3DLOCKED_RECT rect;
  ASSERT_EQ(pGrid->LockRect(0, &rect, nullptr, 0), S_OK);
  // Rows 0 to 3 are 0, rows 4 to 7 are 255, and so on. At one byte per texel a row takes 32 bytes,
  // but the next one starts Pitch bytes later.
  for (int32_t y = 0; y < 32; ++y)
    std::memset(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch, (y / 4) % 2 ? 255 : 0, 32);
  pGrid->UnlockRect(0);
  ASSERT_EQ(pPalette->LockRect(0, &rect, nullptr, 0), S_OK);
  // Entry 0 is pure red (0xFFFF0000) and entry 255 pure blue (0xFF0000FF), so the stripes of 0 and
  // 255 pick the two ends of the palette.
  for (uint32_t i = 0; i < 256; ++i)
    static_cast<uint32_t*>(rect.pBits)[i] = 0xFF000000u | (255 - i) << 16 | i;
  pPalette->UnlockRect(0);
  ImageRGBA image;
  {
    TerrainScene scene(*pTerrain);
    image = Draw(scene, [&](const Corvel::Vec3F& camera) {
      TerrainWaterFrame f = Frame(scene, camera);
      f.bHasWater = false; // the overlay alone
      f.influence.pGrid = pGrid;
      f.influence.pPalette = pPalette;
      // The grid uses 16 of the texture's 32 texels along a side: 16 / 32 = 0.5.
      f.influence.fCoverage = 0.5f;
      // Linear filtering would mix 0 and 255 at the stripe edges and look up the palette's purple
      // middle; point sampling keeps the edges hard.
      f.influence.bPointFilter = true;
      scene.GetRenderer().RenderWaterAndOverlay(list, f);
    });
  }
  // The test's own references are given back only after the scene that drew with the textures is
  // gone.
  pGrid->Release();
  pPalette->Release();
  EXPECT_TRUE(Verdano::Test::MatchesGolden("landscape", "terrain-influence", image, renderer));
}

} // namespace
