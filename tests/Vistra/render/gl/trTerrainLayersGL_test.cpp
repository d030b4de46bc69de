// A terrain layer's own maps on GL (Mesa's llvmpipe): a sunlit slope of one
// layer drawn with the layer's diffuse texture alone and again with its
// normal map, whose ridges must bend the light across the slope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "common/gl/testGLDevice.h"
#include "common/testGolden.h"
#include "common/testTerrainGrid.h"
#include "common/testTerrainShaders.h"
#include "common/testTerrainView.h"
#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderCache.h"

namespace Vistra {
namespace {

using namespace vd3d;

// Side in pixels of the back buffer, the scene depth and the image read back, so pixel (x, y) of a
// result starts at byte (y * kSide + x) * 4.
constexpr uint32_t kSide = 96;

// Sets up the Lua state, the device and two small textures for each test; DrawSlope then defines
// one layer by script, builds a sloped terrain and returns the picture. Without a device, SetUp
// stops early and pDevice stays null, which the test has to check first.
struct GLTerrainLayers : LuaStateTest
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  TestTerrain::TerrainShaders shaders;
  ::Vistra::Test::VarGuard vars;
  // Indexed by the handles the texture hooks give out: 0 is the grey ground, 1 the ridges. Both
  // stay null when SetUp stops early.
  IDirect3DTexture9* pTextures[2] = {};

  void SetUp() override
  {
    LuaStateTest::SetUp();
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kSide, kSide))
      return;
    // The cache is a plain pointer to a member, so TearDown withdraws it before the shaders are
    // cleared, and clears those while the device still exists.
    SetShaderCache(&shaders);
    vars.Set(Pelgin::Var::vistra::UseBakedTerrain, 0);
    // A grey ground, and ridges along y: texels alternately tilted to +x and -x.
    pTextures[0] = Texture([](int32_t, int32_t) { return 0xFFA0A0A0u; });
    // Red swaps between 32 and 224 every 4 texels, about -0.75 and +0.76 when 0..255 is mapped to
    // -1..1, while green stays at 128, close to zero.
    pTextures[1] = Texture([](int32_t x, int32_t) { return (x / 4) % 2 ? 0xFFE080B0u : 0xFF2080B0u; });
  }
  void TearDown() override
  {
    Pelgin::ClearTerrainTextures();
    for (IDirect3DTexture9* p : pTextures)
      if (p)
        p->Release();
    SetShaderCache(nullptr);
    shaders.m_Shaders.clear();
    Verdano::Test::StopGLDevice(pDevice);
    LuaStateTest::TearDown();
  }
  // Makes a one-level 16 x 16 texture and fills it with texel(x, y) as ARGB values. The caller
  // owns the reference; for the fixture's pair TearDown gives it back.
  template <class F> IDirect3DTexture9* Texture(F texel)
  {
    IDirect3DTexture9* p = nullptr;
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value; hence the null check below.
    EXPECT_EQ(RenderDevice::GetDevice()->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &p, nullptr),
              S_OK);
    D3DLOCKED_RECT locked;
    if (p && p->LockRect(0, &locked, nullptr, 0) == S_OK) {
      // Rows are stepped in bytes by Pitch, which may be larger than 16 * 4; only then is the row
      // addressed as 32-bit texels.
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
          reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = texel(x, y);
      p->UnlockRect(0);
    }
    return p;
  }
  // The slope drawn with the layer the script defines.
  ImageRGBA DrawSlope(const char* pLayer)
  {
    // The test calls this twice with different layers, so the earlier layer is dropped before the
    // script defines the next one.
    Pelgin::ClearTerrainTextures();
    Run((std::string("function GetNumberOfTerrainTextures() return 1 end "
                     "TerrainTextures = { terrains = { [0] = ") + pLayer + " } }").c_str());
    Pelgin::LoadTerrainTextures();
    // The flat 500 is overwritten in both height maps by a ramp that depends on x alone: 500 at x
    // = 0, 3700 at x = 32.
    auto pTerrain = ::Vistra::Test::MakeTerrain(33, 33, 500);
    // Rising 1 m per 3 m along x.
    for (int32_t y = 0; y < 33; ++y)
      for (int32_t x = 0; x < 33; ++x)
        pTerrain->m_pHeightMap[y * 33 + x] = pTerrain->m_pVisHeightMap[y * 33 + x] = uint16_t(500 + 100 * x);
    TerrainScene scene(*pTerrain);
    // The first hook turns a file name into a handle by its first letter, "grey.dds" to 0 and
    // "ridges.dds" to 1; the second turns the handle into a texture, or null outside 0..1.
    scene.GetRenderer().SetTextureHooks(
        {[](const char* pName) { return pName[0] == 'g' ? 0 : 1; },
         [this](int32_t h) -> IDirect3DBaseTexture9* { return h >= 0 && h < 2 ? pTextures[h] : nullptr; },
         {}});
    Camera camera;
    camera.m_fAspect = 1.0f;
    camera.m_fFarZ = 1000.0f;
    camera.m_Transform.LookAt({48.0f, -10.0f, 70.0f}, {48.0f, 40.0f, 20.0f}, {0.0f, 0.0f, 1.0f});
    camera.UpdateMatrices();
    std::vector<TerrainPatchEntry> list;
    // Fills the patch list and returns the eye position, both of which Render takes below.
    const Corvel::Vec3F eye = ::Vistra::Test::ViewTerrain(scene.GetRenderer(), *pTerrain, camera, block, list);
    int32_t nDepth = EnsureSceneDepth(*pDevice, -1, kSide, kSide);
    EXPECT_GT(nDepth, 0);
    BindSceneDepth(*pDevice, nDepth);
    pDevice->SetClearColor(0xFF000000u);
    pDevice->Clear(0x3);
    pDevice->BeginScene();
    RenderDevice::GetDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    scene.GetRenderer().Render(list, {eye, false}, 0);
    pDevice->EndScene();
    return Verdano::Test::ReadBackBuffer(*pDevice, kSide, kSide);
  }
};

TEST_F(GLTerrainLayers, ANormalMappedLayerBendsTheLightAcrossALitSlope)
{
  if (!pDevice)
    GTEST_SKIP() << "no EGL";
  // The two scripts differ only in the normal entry, so a difference between the images comes from
  // the normal map.
  const ImageRGBA plain = DrawSlope(R"({ name = "Ground", diffuse = "grey.dds", tiles = 1 })");
  const ImageRGBA bumped = DrawSlope(R"({ name = "Ground", diffuse = "grey.dds", normal = "ridges.dds", tiles = 1 })");
  ASSERT_EQ(plain.pixels.size(), bumped.pixels.size());
  // Along one row of the slope the plain layer is lit evenly; the ridges
  // alternate brighter and darker than it.
  const uint32_t y = kSide / 2;
  int nBrighter = 0, nDarker = 0, nPlainSpread = 0;
  // Leaves out 8 pixels at either edge, so 80 pixels of the row are compared.
  for (uint32_t x = 8; x < kSide - 8; ++x) {
    const int p = plain.pixels[(y * kSide + x) * 4], b = bumped.pixels[(y * kSide + x) * 4];
    nPlainSpread = std::max(nPlainSpread, std::abs(p - int(plain.pixels[(y * kSide + 8) * 4])));
    // The margin of 12 is twice the spread allowed to the plain row, so its own unevenness can't
    // count as a ridge.
    nBrighter += b > p + 12;
    nDarker += b < p - 12;
  }
  // Guards the spread check below, which an entirely black picture would also pass.
  EXPECT_GT(plain.pixels[(y * kSide + kSide / 2) * 4], 40) << "the slope is lit";
  EXPECT_LE(nPlainSpread, 6) << "a flat-shaded slope without the normal map";
  EXPECT_GT(nBrighter, 8) << "ridge sides facing the sun";
  EXPECT_GT(nDarker, 8) << "ridge sides facing away";
  EXPECT_TRUE(Verdano::Test::MatchesGolden("landscape", "terrain-layer-normalmap", bumped, renderer));
}

} // namespace
} // namespace Vistra
