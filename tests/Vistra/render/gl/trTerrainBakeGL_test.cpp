// The terrain bake on GL (Mesa's llvmpipe): a 4 x 4-patch map of grass with
// a sand and a rock patch baked whole, its level images and the DXT1 levels
// of the baked texture checked against each other, a type edit re-baked,
// and the far terrain drawn with the baked colour into a 64 x 64 golden.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <utility>

#include "common/gl/testGLDevice.h"
#include "common/testGolden.h"
#include "common/testShaderCacheStub.h"
#include "common/testTerrainGrid.h"
#include "common/testTerrainView.h"
#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/device/vdBlocks.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/landscape/trTerrainBakeGpu.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {
namespace {

using namespace vd3d;

// Bakes a small terrain's layers into one texture through TerrainScene and checks the result at
// each stage: the baker's level images, the compressed texture and a drawn view. The fixture
// combines a Lua state holding the terrain texture table, a GL device, one solid texture per layer
// and a type map with two odd patches. A test builds a scene, calls Update with a time to let
// baking run, and then compares texels or the tile and quad counters from before and after. Edits
// to the type map need an explicit invalidation before the next Update.
constexpr uint32_t kBakeSide = 64;

// Any effect of the demo's boot pack by its name, the key's defines
// written into the text as the real cache hands them to the compiler.
class BakeBootShaders final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const ShaderKey& key, bool) override
  {
    const std::string defines = FormatShaderDefines(key);
    // The key is the name plus its defines, so each variant is compiled once. The lookup inserts
    // an empty pointer for a new key, and the reference lets the code below fill it in place.
    Corvel::RCPtr<Vistra::Shader>& p = m_Shaders[std::string(name.c_str()) + defines];
    if (!p) {
      std::string text;
      std::stringstream tokens(defines);
      // The defines come as one string separated by bars: a token "X 1" becomes the line "#define
      // X 1", and empty tokens are skipped. They are put before the effect's text so that its
      // preprocessor sees them.
      for (std::string token; std::getline(tokens, token, '|');)
        if (!token.empty())
          text += "#define " + token + "\n";
      text += Verdano::Test::BootPackText(name.c_str());
      p = new Vistra::Shader();
      p->SetName(name);
      // A failed load is reported but the shader stays in the map, so a later request for the same
      // key gets the same object without compiling again.
      EXPECT_TRUE(p->LoadEffect(key, name, text.data(), uint32_t(text.size()), 1, true)) << name.c_str();
    }
    out = p;
  }
  std::map<std::string, Corvel::RCPtr<Vistra::Shader>> m_Shaders;
};

// Grass, rock and sand as R5G6B5-exact colours (ARGB).
constexpr uint32_t kBakeColours[3] = {0xFF308430u, 0xFF848484u, 0xFFDEC67Bu};

// Keeps the top 5, 6 and 5 bits of red, green and blue, and the masks drop alpha. Grass,
// 0xFF308430, becomes 0x3426.
uint16_t BakeTo565(uint32_t argb)
{
  return uint16_t(((argb >> 8) & 0xF800) | ((argb >> 5) & 0x7E0) | ((argb >> 3) & 0x1F));
}

struct GLBake : LuaStateTest
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  BakeBootShaders shaders;
  ::Vistra::Test::VarGuard vars;
  // Indexed by terrain type: 0 grass, 1 rock, 2 sand. The colours, the Lua table and the texture
  // hooks in MakeScene use the same order.
  IDirect3DTexture9* pLayers[3] = {};
  std::unique_ptr<Pelgin::Terrain> pTerrain;

  void SetUp() override
  {
    LuaStateTest::SetUp();
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kBakeSide, kBakeSide))
      return;
    SetShaderCache(&shaders);
    for (int i = 0; i < 3; ++i)
      pLayers[i] = SolidTexture(kBakeColours[i]);
    // The texture table outlives a single test, so it is emptied before this test's table is
    // loaded and again in TearDown.
    Pelgin::ClearTerrainTextures();
    // Grass has the explicit index 0. Lua numbers the entries without a key from 1, which makes
    // Rock 1 and Sand 2.
    Run(R"(
      function GetNumberOfTerrainTextures() return 3 end
      TerrainTextures = { terrains = {
        [0] = { name = "Grass", diffuse = "grass.dds", tiles = 6 },
        { name = "Rock", diffuse = "rock.dds", tiles = 4 },
        { name = "Sand", diffuse = "sand.dds", tiles = 50 } } }
    )");
    Pelgin::LoadTerrainTextures();
    // 65 points a side make 64 cells, or four patches of 16 cells each way.
    pTerrain = ::Vistra::Test::MakeTerrain(65, 65, 500);
    SetTypes(16, 16, 32, 32, 2); // sand: patch (1, 1)
    SetTypes(32, 32, 48, 48, 1); // rock: patch (2, 2)
  }
  void TearDown() override
  {
    pTerrain.reset();
    Pelgin::ClearTerrainTextures();
    for (IDirect3DTexture9* p : pLayers)
      if (p)
        p->Release();
    SetShaderCache(nullptr);
    shaders.m_Shaders.clear();
    Verdano::Test::StopGLDevice(pDevice);
    LuaStateTest::TearDown();
  }
  // The caller owns the returned reference. If the texture can't be created the expectation fails
  // and null comes back.
  IDirect3DTexture9* SolidTexture(uint32_t argb)
  {
    IDirect3DTexture9* p = nullptr;
    EXPECT_EQ(RenderDevice::GetDevice()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &p, nullptr),
              S_OK);
    D3DLOCKED_RECT locked;
    if (p && p->LockRect(0, &locked, nullptr, 0) == S_OK) {
      // Filled row by row, because the pitch may be larger than the 16 bytes of a row.
      for (int y = 0; y < 4; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch), 4, argb);
      p->UnlockRect(0);
    }
    return p;
  }
  // The upper bounds are exclusive, so 16 to 32 is exactly one patch. Only the map is written; a
  // scene that is already baked also needs InvalidateTypeRect.
  void SetTypes(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t uType)
  {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x)
        pTerrain->m_pTypeMap[y * pTerrain->m_nTypeMapWidth + x] = uType;
  }
  std::unique_ptr<TerrainScene> MakeScene()
  {
    auto p = std::make_unique<TerrainScene>(*pTerrain, pDevice.get());
    // The first letter of the file name picks the layer: g is 0, r is 1, anything else 2. The
    // second hook reads pLayers at the time of the call, so a test can swap in another texture
    // after the scene is built.
    p->GetRenderer().SetTextureHooks(
        {[](const char* pName) { return pName[0] == 'g' ? 0 : pName[0] == 'r' ? 1 : 2; },
         [this](int32_t h) { return h >= 0 && h < 3 ? pLayers[h] : nullptr; },
         {},
         {}});
    // Called after the hooks are set, so that the layers are fetched through them.
    p->GetRenderer().ReloadLayerTextures();
    return p;
  }
};

// The channels of two R5G6B5 texels in 8 bits, largest difference.
int BakeDelta565(uint16_t a, uint16_t b)
{
  uint8_t x[4], y[4];
  // Shifts without filling the low bits, so one step of red or blue counts 8 and one of green 4. A
  // limit of 8 therefore allows one step of red or blue, or two of green.
  auto widen = [](uint16_t p, uint8_t* o) {
    o[0] = uint8_t((p >> 11) << 3), o[1] = uint8_t(((p >> 5) & 0x3F) << 2), o[2] = uint8_t((p & 0x1F) << 3);
  };
  widen(a, x), widen(b, y);
  return std::max({std::abs(x[0] - y[0]), std::abs(x[1] - y[1]), std::abs(x[2] - y[2])});
}

// Level k of the baked texture decoded, one RGBA texel.
struct BakeDecodedLevel
{
  uint32_t uSide = 0;
  std::vector<uint8_t> rgba;
  // No range check, and rgba is empty after a failed decode, so callers test for that first.
  const uint8_t* At(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * uSide + x) * 4]; }
};

// Leaves rgba empty when the level can't be locked or decoded; uSide is set either way.
BakeDecodedLevel BakeDecode(IDirect3DTexture9* pBaked, int32_t k)
{
  BakeDecodedLevel out;
  out.uSide = uint32_t(kBakeSize >> k);
  D3DLOCKED_RECT locked;
  if (pBaked->LockRect(UINT(k), &locked, nullptr, D3DLOCK_READONLY) != S_OK)
    return out;
  ImageRGBA image;
  if (LevelToImage(D3DFMT_DXT1, out.uSide, out.uSide, static_cast<const uint8_t*>(locked.pBits),
                   uint32_t(locked.Pitch), image))
    out.rgba = std::move(image.pixels);
  pBaked->UnlockRect(UINT(k));
  return out;
}

TEST_F(GLBake, WholeMapBakeHoldsEachPatchsLayerAndItsMipsAverage)
{
  auto pScene = MakeScene();
  EXPECT_EQ(pScene->GetRenderer().GetBakedTexture(), nullptr) << "nothing baked yet: the base layer stands in";
  // After this first update the renderer has to hand out the same texture as the baking.
  pScene->Update(0); // the new target has no content: the whole map
  TerrainBaking* pBaking = pScene->GetBaking();
  ASSERT_NE(pBaking, nullptr);
  ASSERT_NE(pBaking->GetBakedTexture(), nullptr);
  EXPECT_EQ(pScene->GetRenderer().GetBakedTexture(), pBaking->GetBakedTexture());
  const TerrainBaker& baker = pBaking->GetBaker();
  EXPECT_EQ(baker.GetTilesDrawn(), 64);
  const std::vector<uint16_t>& l0 = baker.Level(0);
  auto texel = [&](int32_t x, int32_t y) { return l0[size_t(y) * kBakeSize + size_t(x)]; };
  // Patches are 512 texels: the middle of each shows its one layer.
  EXPECT_LE(BakeDelta565(texel(256, 256), BakeTo565(kBakeColours[0])), 8) << "grass";
  // Texel 768 is 512 + 256, the middle of patch 1, and 1280 is the middle of patch 2.
  EXPECT_LE(BakeDelta565(texel(768, 768), BakeTo565(kBakeColours[2])), 8) << "sand over the grass";
  EXPECT_LE(BakeDelta565(texel(1280, 1280), BakeTo565(kBakeColours[1])), 8) << "rock over the grass";
  // All three layers have some red, so no blend of them gives this value, which has none.
  EXPECT_EQ(std::count(l0.begin(), l0.end(), uint16_t(0x07FF)), 0) << "cyan: texels no patch covered";
  // Every patch a tile touches lays its base down; only the patches near
  // sand or rock draw a masked layer over it.
  EXPECT_GE(pBaking->GetBaseQuads(), 64);
  EXPECT_GT(pBaking->GetLayerQuads(), 0);
  EXPECT_LT(pBaking->GetLayerQuads(), pBaking->GetBaseQuads());

  // Each uploaded level is the box average of the level image above it,
  // through the DXT1 step: exact on blocks of one colour.
  for (int32_t k : {1, 4, 6}) {
    const BakeDecodedLevel level = BakeDecode(pBaking->GetBakedTexture(), k);
    ASSERT_FALSE(level.rgba.empty()) << k;
    const std::vector<uint16_t>& above = baker.Level(k - 1);
    const uint32_t w = level.uSide, aw = w * 2;
    int nChecked = 0, nWorst = 0;
    for (uint32_t y = 0; y < w; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // The top left of the 2 x 2 texels above (x, y). On level 1 the row above is 2048 long, so
        // (3, 1) starts at 2 * 2048 + 6 = 4102.
        const size_t i = size_t(2 * y) * aw + 2 * x;
        const uint16_t avg = AverageR5G6B5(above[i], above[i + 1], above[i + aw], above[i + aw + 1]);
        // 255 is out of reach of the limit below, so a single wrong texel fails the level.
        if (avg != baker.Level(k)[size_t(y) * w + x])
          nWorst = 255; // the level image itself must be the average
        const uint8_t* p = level.At(x, y);
        // Packed back to 5, 6 and 5 bits, so that both sides of the comparison have the same
        // precision.
        const uint16_t got = uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
        // Integer division rounds down to the corner of the 4 x 4 block: x = 6 gives 4.
        const uint32_t bx = x / 4 * 4, by = y / 4 * 4;
        bool bFlat = true;
        for (uint32_t j = 0; j < 4 && bFlat; ++j)
          for (uint32_t i2 = 0; i2 < 4 && bFlat; ++i2)
            bFlat = baker.Level(k)[size_t(by + j) * w + bx + i2] == baker.Level(k)[size_t(by) * w + bx];
        // A DXT1 block keeps two end colours and blends between them, so mixed blocks lose detail
        // and only those of one colour are compared.
        if (bFlat) {
          nWorst = std::max(nWorst, BakeDelta565(got, avg));
          ++nChecked;
        }
      }
    // The smallest difference BakeDelta565 can give besides 0 is 4, so this limit demands equal
    // texels.
    EXPECT_LE(nWorst, 2) << "level " << k;
    // Keeps the check from passing on next to nothing: level 6 has 32 x 32 texels, so more than
    // 256 must lie in flat blocks.
    EXPECT_GT(nChecked, int(w * w / 4)) << "level " << k;
  }
  // Whichever level a pixel's footprint picks holds the bake: one left
  // unwritten would draw the far terrain's silhouette black.
  IDirect3DTexture9* pBaked = pBaking->GetBakedTexture();
  for (DWORD k = 0; k < pBaked->GetLevelCount(); ++k) {
    const BakeDecodedLevel level = BakeDecode(pBaked, int32_t(k));
    ASSERT_FALSE(level.rgba.empty()) << "level " << k;
    // Small levels mix the whole map into this texel, but the green of the three layers is 0x84 or
    // more, so the bound still holds there.
    EXPECT_GT(level.At(0, 0)[1], 0x40) << "level " << k << " shows the grass, not black";
  }
}

TEST_F(GLBake, TypeEditRebakesItsPatchOnly)
{
  auto pScene = MakeScene();
  pScene->Update(0);
  TerrainBaking& baking = *pScene->GetBaking();
  // Patch (3, 0) holds grass alone: baking it again draws in the first pass only.
  const Corvel::Box corner({48 * 300, 0, Corvel::InvalidZ}, {64 * 300, 16 * 300, Corvel::InvalidZ});
  // The counters keep adding up over the baking's life, so the values before the update are the
  // ones to compare with.
  const int32_t nBase = baking.GetBaseQuads(), nLayer = baking.GetLayerQuads();
  pTerrain->InvalidateTypeRect(corner);
  pScene->Update(1000);
  EXPECT_GT(baking.GetBaseQuads(), nBase);
  EXPECT_EQ(baking.GetLayerQuads(), nLayer);
  const int32_t nTiles = baking.GetBaker().GetTilesDrawn();
  // Row 256, column 1792 = 3 * 512 + 256: the middle of patch (3, 0).
  const uint16_t uFar = baking.GetBaker().Level(0)[size_t(256) * kBakeSize + 1792];
  SetTypes(48, 0, 64, 16, 2); // patch (3, 0) becomes sand
  // The map is changed first, then marked, then baked by the update.
  pTerrain->InvalidateTypeRect(corner);
  pScene->Update(2000);
  EXPECT_GT(baking.GetBaker().GetTilesDrawn(), nTiles);
  EXPECT_LT(baking.GetBaker().GetTilesDrawn(), nTiles + 16) << "a few tiles, not the whole map again";
  const std::vector<uint16_t>& l0 = baking.GetBaker().Level(0);
  EXPECT_LE(BakeDelta565(l0[size_t(256) * kBakeSize + 1792], BakeTo565(kBakeColours[2])), 8) << "now sand";
  EXPECT_NE(l0[size_t(256) * kBakeSize + 1792], uFar);
  // Row and column are swapped here, which is the middle of patch (0, 3).
  EXPECT_LE(BakeDelta565(l0[size_t(1792) * kBakeSize + 256], BakeTo565(kBakeColours[0])), 8) << "far corner untouched";
  // The edit has to reach the compressed texture as well as the baker's own image.
  const BakeDecodedLevel level0 = BakeDecode(baking.GetBakedTexture(), 0);
  ASSERT_FALSE(level0.rgba.empty());
  const uint8_t* p = level0.At(1792, 256);
  EXPECT_NEAR(p[0], 0xDE, 8);
  EXPECT_NEAR(p[1], 0xC6, 8);
}

TEST_F(GLBake, ALayerTextureThatLoadsLaterIsBakedAgainWhole)
{
  auto pScene = MakeScene();
  pScene->Update(0);
  TerrainBaking& baking = *pScene->GetBaking();
  EXPECT_FALSE(baking.LayerTexturesChanged());
  const int32_t nTiles = baking.GetBaker().GetTilesDrawn();
  // The sand's stand-in is replaced by its file's texture.
  IDirect3DTexture9* pLoaded = SolidTexture(0xFFC08040u);
  // The new texture now belongs to pLayers and is released in TearDown. pLoaded holds the old one,
  // which the end of the test releases.
  std::swap(pLayers[2], pLoaded);
  // The change is noticed as soon as the hook returns another texture, but it stays pending until
  // an update bakes it.
  EXPECT_TRUE(baking.LayerTexturesChanged());
  pScene->Update(400);
  EXPECT_EQ(baking.GetBaker().GetTilesDrawn(), nTiles) << "not in the session's first half second";
  pScene->Update(1600);
  // Exactly as many tiles again as the first bake: the whole map, not just the sand patch.
  EXPECT_EQ(baking.GetBaker().GetTilesDrawn(), 2 * nTiles);
  EXPECT_FALSE(baking.LayerTexturesChanged());
  EXPECT_LE(BakeDelta565(baking.GetBaker().Level(0)[size_t(768) * kBakeSize + 768], BakeTo565(0xFFC08040u)), 8);
  pLoaded->Release();
}

TEST_F(GLBake, FarTerrainIsDrawnWithTheBakedColours)
{
  // The blend range ends at 1 while the eye stands at height 80, so the terrain in view lies
  // beyond it.
  vars.Set(Pelgin::Var::vistra::BakedBlendStart, 0.0f);
  vars.Set(Pelgin::Var::vistra::BakedBlendEnd, 1.0f);
  vars.Set(Pelgin::Var::vistra::LOD2Distance, 120.0f);
  vars.Set(Pelgin::Var::vistra::LOD4Distance, 100000.0f);
  auto pScene = MakeScene();
  // Bakes the map before the view is drawn, so that the renderer has a baked texture to use.
  pScene->Update(0);
  Camera camera;
  camera.m_fAspect = 1.0f;
  camera.m_fFarZ = 1000.0f;
  camera.m_Transform.LookAt({100.0f, 100.0f, 0.0f}, {-30.0f, -30.0f, 80.0f}, {0.0f, 0.0f, 1.0f});
  camera.UpdateMatrices();
  std::vector<TerrainPatchEntry> list;
  // Fills the list of patches to draw and returns the eye position that Render needs with it.
  const Corvel::Vec3F eye = ::Vistra::Test::ViewTerrain(pScene->GetRenderer(), *pTerrain, camera, block, list);
  const int32_t nDepth = EnsureSceneDepth(*pDevice, -1, kBakeSide, kBakeSide);
  ASSERT_GT(nDepth, 0);
  BindSceneDepth(*pDevice, nDepth);
  pDevice->SetClearColor(0xFF304050u);
  pDevice->Clear(0x3);
  pDevice->BeginScene();
  RenderDevice::GetDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  pScene->GetRenderer().Render(list, {eye, false}, 0);
  pDevice->EndScene();
  // Shows that patches really took the baked path, apart from what the golden says.
  EXPECT_GT(pScene->GetRenderer().GetCounter(TerrainRenderer::kBaked), 0);
  pScene.reset();
  const ImageRGBA image = Verdano::Test::ReadBackBuffer(*pDevice, kBakeSide, kBakeSide);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("landscape", "terrain-baked", image, renderer));
}

} // namespace
} // namespace Vistra
