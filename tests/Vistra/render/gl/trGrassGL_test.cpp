// Packed grass drawn on GL (Mesa's llvmpipe): a record of 1024 tufts of the
// demo's grass mesh in one cell goes out as one instanced draw and matches
// its golden; instances marked removed leave their half of the cell bare.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/gl/testGLDevice.h"
#include "common/gl/testGrassTuft.h"
#include "common/testBlocks.h"
#include "common/testDeferredDefines.h"
#include "common/testGolden.h"
#include "common/testShaderCacheStub.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/granny/grnVertexFormat.h"
#include "Vistra/landscape/trGrass.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reBufferLists.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "tools/mkcontent/mkModels.h"
#include "tools/vmdl/convert/vmdlConvert.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

constexpr int kGrassSide = 64;
struct GLGrass : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  Verdano::Test::GrassShaders cache;
  std::unique_ptr<VertexBufferChunkedList> vertexPool;
  std::unique_ptr<IndexBufferChunkedList> indexPool;
  Corvel::RCPtr<IMesh> mesh;
  Pelgin::Entity* pEntity = nullptr;
  Grass grass;
  int32_t nDepth = -1; // the scene depth target

  void SetUp() override
  {
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kGrassSide, kGrassSide))
      return;
    GrannyVF_Init(RenderDevice::GetDevice());
    vertexPool.reset(VertexBufferChunkedList::Create());
    indexPool.reset(IndexBufferChunkedList::Create());
    SetMeshBufferPools(vertexPool.get(), indexPool.get());
    SetShaderCache(&cache);
    pEntity = Verdano::Test::LoadGrassTuft(mesh);
  }
  void TearDown() override
  {
    grass.ReleaseRenderData();
    grass.Replace({});
    grass.ReleaseRenderData();
    if (pEntity)
      Verdano::Test::UnloadGrassTuft();
    mesh = nullptr;
    SetShaderCache(nullptr);
    cache.m_Made.clear();
    SetMeshBufferPools(nullptr, nullptr);
    vertexPool.reset();
    indexPool.reset();
    GrannyVF_Done();
    Verdano::Test::StopGLDevice(pDevice);
  }
  // One cell of 32 x 32 upright tufts, 0.2 m high ground range; the left
  // half marked removed when asked.
  void Plant(bool bRemoveLeft)
  {
    Grass::Grid grid;
    grid.nWidth = grid.nHeight = 1;
    grid.cells.resize(1);
    grid.names = {Corvel::StrID("Tuft")};
    Grass::Cell& cell = grid.cells[0];
    cell.nMinZ = 0;
    cell.nMaxZ = 20;
    cell.records.resize(1);
    for (uint32_t i = 0; i < 1024; ++i) {
      const uint32_t x = 4 + (i % 32) * 8, y = 4 + (i / 32) * 8;
      const uint32_t uTint = 0x646464u - (i % 5) * 0x080808u;
      const bool bRemoved = bRemoveLeft && x < 128;
      cell.records[0].instances.push_back(
          Grass::Instance::FromWords(0x80000000u | x << 16 | y << 8 | (i % 3) * 120, bRemoved ? 0 : 0x80000000u | uTint));
    }
    grass.Replace(grid);
  }
  ImageRGBA Draw(bool bGBuffer = false)
  {
    IDirect3DDevice9* d = RenderDevice::GetDevice();
    Corvel::Mat4F view = Corvel::Mat4LookAtLH({24.0f, 14.0f, 3.0f}, {24.0f, 24.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    Corvel::Mat4F proj = Corvel::Mat4PerspectiveFovLH(0.9f, 1.0f, 1.0f, 200.0f);
    block.SetMatrix(kMatViewProjection, Corvel::Mat4Multiply(view, proj));
    block.SetVector(kVecEyePosWorld, {24.0f, 14.0f, 3.0f, 1.0f});
    pDevice->BindRenderTarget(0, 0x1);
    nDepth = EnsureSceneDepth(*pDevice, nDepth, kGrassSide, kGrassSide);
    EXPECT_GT(nDepth, 0);
    BindSceneDepth(*pDevice, nDepth);
    pDevice->SetClearColor(0xFF403020u);
    pDevice->Clear(0x3);
    pDevice->BeginScene();
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    TerrainPatchEntry patch;
    patch.fDistSq = 30.0f * 30.0f;
    patch.uFlags = TerrainPatchEntry::kVisible;
    grass.Render({patch}, bGBuffer);
    pDevice->EndScene();
    return Verdano::Test::ReadBackBuffer(*pDevice, kGrassSide, kGrassSide);
  }
  // Grass-green pixels in the columns [x0, x1).
  static int Green(const ImageRGBA& image, uint32_t x0, uint32_t x1)
  {
    int n = 0;
    for (uint32_t y = 0; y < image.uHeight; ++y)
      for (uint32_t x = x0; x < x1; ++x) {
        const uint8_t* p = &image.pixels[(y * image.uWidth + x) * 4];
        n += p[1] > p[0] + 20 && p[1] > p[2] + 20;
      }
    return n;
  }
};

TEST_F(GLGrass, ARecordIsOneInstancedDrawAndRemovedTuftsDoNotShow)
{
  if (!pDevice)
    return;
  Plant(false);
  const ImageRGBA whole = Draw();
  Grass::DrawStats stats = grass.GetLastDrawStats();
  EXPECT_EQ(stats.nDraws, 1) << "1024 instances in one draw";
  EXPECT_EQ(stats.nInstances, 1024);
  EXPECT_FLOAT_EQ(stats.fade.x, 1.0f / 3600.0f) << "the defaults' fade (min 100, max 80)";
  EXPECT_FLOAT_EQ(stats.fade.y, -6400.0f / 3600.0f);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "grass-cell", whole, renderer));
  const int nLeft = Green(whole, 0, 28), nRight = Green(whole, 36, 64);
  EXPECT_GT(nLeft, 100);
  EXPECT_GT(nRight, 100);

  Plant(true);
  const ImageRGBA thinned = Draw();
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "grass-cell-thinned", thinned, renderer));
  EXPECT_EQ(grass.GetLastDrawStats().nDraws, 1);
  // The camera looks along +y with z up: world x grows to the picture's left.
  EXPECT_LT(Green(thinned, 36, 64), nRight / 10) << "the removed half is bare";
  EXPECT_GT(Green(thinned, 0, 28), nLeft * 9 / 10);
}

// The wind pushes the tips, not the roots: with a wind towards +x the
// tufts lean to the picture's left, and the calm picture comes back when
// it drops.
// Under deferred lighting the G-buffer kind writes each tuft's up vector
// (packed into 0..1: mostly blue for upright grass) where the colour kind
// writes green.
TEST_F(GLGrass, TheGBufferKindWritesTheTuftsUpVector)
{
  if (!pDevice)
    return;
  Plant(false);
  SetActiveDeferredType(1);
  const ImageRGBA normals = Draw(true);
  SetActiveDeferredType(0);
  EXPECT_EQ(grass.GetLastDrawStats().nInstances, 1024);
  int nUp = 0;
  for (size_t i = 0; i + 3 < normals.pixels.size(); i += 4)
    nUp += normals.pixels[i + 2] > 220 && normals.pixels[i] > 90 && normals.pixels[i] < 170 &&
           normals.pixels[i + 1] > 90 && normals.pixels[i + 1] < 170;
  EXPECT_GT(nUp, 100);
  EXPECT_EQ(Green(normals, 0, kGrassSide), 0) << "no colour in the normals";
}

TEST_F(GLGrass, TheWindLeansTheTufts)
{
  if (!pDevice)
    return;
  Plant(true); // tufts only on the left half, so a lean shows as a shift
  const ImageRGBA calm = Draw();
  block.SetVector(kVecGrassWind, {2.0f, 0.0f, 0.0f, 0.0f});
  const ImageRGBA windy = Draw();
  block.SetVector(kVecGrassWind, {0.0f, 0.0f, 0.0f, 0.0f});
  const ImageRGBA again = Draw();
  EXPECT_LT(Green(windy, 24, 64), Green(calm, 24, 64) * 3 / 4) << "the tips moved left, out of the middle";
  EXPECT_GT(Green(windy, 0, 64), Green(calm, 0, 64) / 2) << "the tufts are still there";
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "grass-cell-thinned", again, renderer));
}

// Distance rules: beyond the fade range nothing is drawn; a patch exactly at
// the range is out; an invisible patch is skipped.
TEST_F(GLGrass, PatchesOutsideTheRangeDrawNothing)
{
  if (!pDevice)
    return;
  Plant(false);
  for (auto [fDistSq, uFlags, nDraws] : {std::tuple{6400.0f, uint8_t(TerrainPatchEntry::kVisible), 0},
                                         std::tuple{6399.0f, uint8_t(TerrainPatchEntry::kVisible), 1},
                                         std::tuple{100.0f, uint8_t(0), 0}}) {
    TerrainPatchEntry patch;
    patch.fDistSq = fDistSq;
    patch.uFlags = uFlags;
    pDevice->BeginScene();
    grass.Render({patch});
    pDevice->EndScene();
    EXPECT_EQ(grass.GetLastDrawStats().nDraws, nDraws) << fDistSq;
  }
}

// A class whose mesh has a material: the tufts sample its diffuse map (dark
// and bright bands across the blades, the top quarter cut out) and the draw
// asks the streaming for the material's textures.
IDirect3DTexture9* s_pBlades = nullptr;
const MaterialRecord* s_pRequested = nullptr;
float s_fRequested = 0.0f;

TEST_F(GLGrass, ATexturedTuftSamplesItsMaterialAndAsksForItsTextures)
{
  if (!pDevice)
    return;
  const ImageRGBA plain = (Plant(false), Draw());
  ASSERT_EQ(RenderDevice::GetDevice()->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &s_pBlades, nullptr),
            S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(s_pBlades->LockRect(0, &locked, nullptr, 0), S_OK);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
          y < 2 ? 0x00000000u : (y / 2) % 2 ? 0xFFFFFFFFu : 0xFF202020u;
  s_pBlades->UnlockRect(0);
  MaterialRecord material;
  material.Textures[0] = 7;
  material.Key.MaterialBits = 0x1;
  Vistra::Shader::SetTextureHooks([](int32_t h) -> IDirect3DBaseTexture9* { return h == 7 ? s_pBlades : nullptr; }, nullptr,
                          nullptr);
  SetMaterialTextureRequester([](const MaterialRecord* p, float f) {
    s_pRequested = p;
    s_fRequested = f;
  });
  SetQueuePixelWidth(float(kGrassSide));
  pEntity->m_States[0].m_LODs[0].m_Materials.resize(1);
  pEntity->m_States[0].m_LODs[0].m_Materials[0].m_File = "demo/grass-blades";
  grass.SetMaterialLookup([&](const char* pName) { return std::string(pName) == "demo/grass-blades" ? &material : nullptr; });
  Plant(false);
  const ImageRGBA textured = Draw();
  grass.SetMaterialLookup(nullptr);
  SetMaterialTextureRequester(nullptr);
  Vistra::Shader::SetTextureHooks(nullptr, nullptr, nullptr);
  s_pBlades->Release();
  s_pBlades = nullptr;
  EXPECT_EQ(s_pRequested, &material) << "the material's textures were asked for";
  EXPECT_GT(s_fRequested, 0.0f);
  EXPECT_LT(Green(textured, 0, kGrassSide), Green(plain, 0, kGrassSide)) << "cut-out tips and dark bands";
  EXPECT_GT(Green(textured, 0, kGrassSide), 0) << "bright bands still show the tufts' green";
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "grass-tuft-textured", textured, renderer));
}

} // namespace
