// Billboards from a generated atlas on GL (Mesa's llvmpipe): the demo's
// House drawn by the atlas builder into a 256 x 64 atlas of 32 x 32 sprites
// (its slot's eight pitches), then a row of far Houses drawn as billboards
// from that atlas, 64 x 64, against a golden.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testBootShaders.h"
#include "common/testGolden.h"
#include "common/gl/testDemoHouse.h"
#include "common/gl/testGLDevice.h"
#include "Pelgin/entity/entEntity.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/granny/grnVertexFormat.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reBufferLists.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBillboardDraw.h"
#include "Vistra/scene/scBillboardGen.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"
#include "Vistra/shader/reStandardParams.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

constexpr uint32_t kGenSide = 64;
constexpr const char* kGenHouseMesh = "models/house.m.gr2";
constexpr uint32_t kGenClear = 0xFF304060;

// The materials ask for the atlas effect too; the builder hands its own to the ops.
Corvel::StrID GenKindIsEffect(Corvel::StrID, int, ShaderKey&) { return Corvel::StrID("shaders/vistra/genbb.fx"); }

struct GLBillboardGen : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  TestShaders::BootPackShaders shaders;
  std::unique_ptr<VertexBufferChunkedList> vertexPool;
  std::unique_ptr<IndexBufferChunkedList> indexPool;
  Corvel::RCPtr<IMesh> mesh;
  Pelgin::Entity* pEntity = nullptr;
  int32_t nDepth = -1;

  void SetUp() override
  {
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kGenSide, kGenSide))
      return;
    IDirect3DDevice9* d = RenderDevice::GetDevice();
    GrannyVF_Init(d);
    vertexPool.reset(VertexBufferChunkedList::Create());
    indexPool.reset(IndexBufferChunkedList::Create());
    SetMeshBufferPools(vertexPool.get(), indexPool.get());
    SetShaderCache(&shaders);
    SetMaterialKindEffects(&GenKindIsEffect);
    SetQueueRenderThread(std::this_thread::get_id());
    LoadHouse();
  }
  void TearDown() override
  {
    if (pEntity) {
      ReleaseAllStateRenderData();
      Pelgin::Entity::DeleteAll();
      g_PackedMeshes.erase(Corvel::StrID(kGenHouseMesh).c_str());
    }
    mesh = nullptr;
    SetMaterialKindEffects(nullptr);
    shaders.m_Shaders.clear();
    SetShaderCache(nullptr);
    SetMeshBufferPools(nullptr, nullptr);
    vertexPool.reset();
    indexPool.reset();
    if (pDevice)
      GrannyVF_Done();
    SetQueueRenderThread(std::thread::id());
    Verdano::Test::StopGLDevice(pDevice);
  }
  void LoadHouse()
  {
    pEntity = Verdano::Test::LoadDemoHouse(mesh, kGenHouseMesh, "gl_bb_house", {-500, -500, 0}, {500, 500, 800});
    ASSERT_NE(pEntity, nullptr);
  }
  ImageRGBA ReadTarget(int32_t n, uint32_t w, uint32_t h)
  {
    return Verdano::Test::ReadBackTarget(RenderDevice::GetDevice(), pDevice->GetRenderTargetSurface(n), w, h);
  }
};

TEST_F(GLBillboardGen, FarHousesFromAGeneratedAtlas)
{
  const BillboardLayout layout{256, 64, 32, 32};
  BillboardAtlasBuilder builder(*pDevice, block);
  ASSERT_TRUE(builder.Begin(layout));
  std::vector<BillboardAssignment> index;
  std::vector<std::string> messages;
  const BillboardGenClass house{"BbHouse", 4, pEntity};
  ASSERT_TRUE(builder.RenderClass(house, 0, &index, messages)) << (messages.empty() ? "" : messages[0]);
  EXPECT_FALSE(builder.RenderClass({"BbPlain", 0, pEntity}, 0, &index, messages)) << "not marked: skipped";
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].m_value, EncodeBillboardValue(1, 0));

  // Each of the slot's sprites holds the House (alpha 1) over its background (alpha 0).
  const ImageRGBA atlas = ReadTarget(builder.GetTarget(), 256, 64);
  for (int32_t i = 0; i < 8; ++i) {
    size_t nCovered = 0, nClear = 0;
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x) {
        const uint8_t a = atlas.pixels[(size_t(y) * 256 + size_t(i) * 32 + x) * 4 + 3];
        nCovered += a == 255;
        nClear += a == 0;
      }
    EXPECT_GT(nCovered, 60u) << "sprite " << i;
    EXPECT_GT(nClear, 60u) << "sprite " << i;
  }
  // The second row (slot 1) is untouched grey with alpha 0.
  EXPECT_EQ(atlas.pixels[(size_t(48) * 256 + 16) * 4 + 3], 0);


  // Eleven Houses 100 m off, drawn from the atlas.
  BillboardBuffers buffers;
  ASSERT_TRUE(buffers.Create(*RenderDevice::GetDevice(), MakeBillboardGrid(38400, 8, 8, 4)));
  const auto houses = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::vector<BillboardSource>& out) {
    for (int32_t i = 0; i <= 10; ++i) {
      BillboardSource o;
      o.m_enumFlags = kBbEnumVisible | kBbEnumHasBillboard;
      o.m_billboardValue = EncodeBillboardValue(1, 0);
      o.m_fadeWord = uint16_t((52 << 5) | 1);
      o.m_pos[0] = 10000 + i * 2000;
      o.m_pos[1] = 15000;
      o.m_centre[2] = 400.0f;
      o.m_halfExtent = 500;
      o.m_colour = 0x646464;
      if (o.m_pos[0] >= x0 && o.m_pos[0] < x1 && o.m_pos[1] >= y0 && o.m_pos[1] < y1)
        out.push_back(o);
    }
  };
  const int32_t lo[2] = {0, 0}, hi[2] = {38400, 38400};
  buffers.UpdatePatches(lo, hi, houses, layout);
  std::vector<TerrainPatchEntry> visible;
  for (int32_t r = 0; r < 8; ++r)
    for (int32_t c = 0; c < 8; ++c) {
      TerrainPatchEntry e;
      e.nColumn = c;
      e.nRow = r;
      e.uFlags = TerrainPatchEntry::kVisible;
      visible.push_back(e);
    }
  Corvel::RCPtr<Vistra::Shader> shader;
  ShaderKey key;
  ParseShaderDefines("|BILLBOARDS_ATLAS_WIDTH 256|BILLBOARDS_SPRITE_WIDTH 32", key);
  shaders.GetShader(shader, Corvel::StrID("shaders/vistra/DL_bbobjectPitch.fx"), key, true);
  SceneView v;
  v.camera.m_fAspect = 1.0f;
  v.camera.m_fFarZ = 2000.0f;
  v.camera.m_Transform.LookAt({200.0f, 150.0f, 6.0f}, {200.0f, 60.0f, 20.0f}, {0.0f, 0.0f, 1.0f});
  v.camera.UpdateMatrices();
  v.view = v.camera.m_View;
  v.proj = v.camera.m_Projection;
  v.cameraPos = {200.0f, 60.0f, 20.0f};
  SetCurrentView(block, v);
  pDevice->BindRenderTarget(0, 0x1);
  pDevice->SetRenderTargetViewport(0);
  nDepth = EnsureSceneDepth(*pDevice, nDepth, kGenSide, kGenSide);
  BindSceneDepth(*pDevice, nDepth);
  pDevice->BeginScene();
  RenderDevice::GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kGenClear, 1.0f, 0);
  BillboardDrawInputs in;
  in.bDeferred = true;
  in.pDiffuse = pDevice->GetRenderTargetColorTexture(builder.GetTarget());
  EXPECT_EQ(RenderBillboardObjects(buffers, *shader, visible, in), 2);
  pDevice->EndScene();
  const ImageRGBA image = Verdano::Test::ReadBackBuffer(*pDevice, kGenSide, kGenSide);
  size_t nHouse = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    nHouse += image.pixels[i] > image.pixels[i + 2] + 40; // the House's warm colour over the blue clear
  EXPECT_GT(nHouse, 30u);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "billboards-generated", image, renderer));

  // The normal pass into the same slot covers the same texels; the test
  // House is flat-shaded (one normal, straight up), which the level sprite
  // shows as the picture's up: (0.5, 1, 0.5) packed.
  builder.Restart();
  ASSERT_TRUE(builder.RenderClass(house, 1, nullptr, messages));
  const ImageRGBA normals = ReadTarget(builder.GetTarget(), 256, 64);
  const uint8_t* pLevel = &normals.pixels[(size_t(24) * 256 + 16) * 4];
  EXPECT_EQ(pLevel[3], 255);
  EXPECT_NEAR(pLevel[0], 128, 3);
  EXPECT_GT(pLevel[1], 250);
  EXPECT_NEAR(pLevel[2], 128, 3);
  shader = nullptr;
  buffers.Release();
  builder.End();
}

// A class whose entity names a material set with a diffuse map: its sprites
// show the map (a red and white checker), as its model in the world does;
// the House without one keeps the sprites' plain colour.
TEST_F(GLBillboardGen, SpritesWearTheirModelsDiffuseMaps)
{
  if (!pDevice)
    return;
  Verdano::Test::CheckerMaterial checker;
  Pelgin::Entity* pChecker = checker.HouseEntity("gl_bb_checker_house", *pEntity);
  const BillboardLayout layout{256, 64, 32, 32};
  BillboardAtlasBuilder builder(*pDevice, block);
  ASSERT_TRUE(builder.Begin(layout));
  std::vector<std::string> messages;
  ASSERT_TRUE(builder.RenderClass({"BbChecker", 4, pChecker}, 0, nullptr, messages));
  ASSERT_TRUE(builder.RenderClass({"BbHouse", 4, pEntity}, 0, nullptr, messages));
  const ImageRGBA atlas = ReadTarget(builder.GetTarget(), 256, 64);
  // One class a row: slot 0 (the checker House) the first, slot 1 the second.
  size_t nRed[2] = {}, nCovered[2] = {};
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      const uint8_t* p = &atlas.pixels[(size_t(y) * 256 + x) * 4];
      const int nSlot = y < 32 ? 0 : 1;
      nCovered[nSlot] += p[3] == 255;
      nRed[nSlot] += p[3] == 255 && p[0] > 2 * p[1] + 20 && p[0] > 2 * p[2] + 20;
    }
  EXPECT_GT(nCovered[0], 300u);
  EXPECT_GT(nRed[0], nCovered[0] / 20) << "the checker's red on the sprites";
  EXPECT_EQ(nRed[1], 0u) << "no map, the plain colour";
  builder.End();
}

} // namespace
