// Game models drawn instanced on GL (Mesa's llvmpipe): four Houses of one
// mesh and material, queued by four game render objects, go out as one
// instanced run per sub-mesh and give the same picture as four single
// draws of the same ops; the picture is kept as a golden.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testSceneOwner.h"
#include "common/testBlocks.h"
#include "common/testGolden.h"
#include "common/gl/testDemoHouse.h"
#include "common/gl/testGLDevice.h"
#include "common/testShaderCacheStub.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/granny/grnVertexFormat.h"
#include "Vistra/material/mtMaterialFile.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reBufferLists.h"
#include "Vistra/render/reDynVBStack.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scGameRenderObj.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "tools/mkcontent/mkModels.h"
#include "tools/vmdl/convert/vmdlConvert.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

constexpr int kHousesSide = 64;
constexpr const char* kHouseMesh = "models/house.m.gr2";

// The model effect as the game loads it, its 32-instance variant and the
// variant sampling the material's diffuse map.
Corvel::RCPtr<Vistra::Shader> HouseShader(bool bInstanced, bool bTextured = false)
{
  ShaderKey key;
  if (bInstanced)
    key.GeometryBits = (kMaxObjectInstances - 1) << 24;
  if (bTextured)
    key.MaterialBits = 1;
  const std::string text = std::string(bInstanced ? "#define MAX_INST 32\n" : "") +
                           std::string(bTextured ? "#define DIFFUSEMAP\n" : "") +
                           Verdano::Test::BootPackText("shaders/vistra/model.fx");
  Corvel::RCPtr<Vistra::Shader> p = new Vistra::Shader();
  p->SetName(Corvel::StrID(bInstanced ? "houses" : "house"));
  EXPECT_TRUE(p->LoadEffect(key, Corvel::StrID("model"), text.data(), uint32_t(text.size()), bInstanced ? 2 : 1, true));
  return p;
}

Corvel::StrID InstancedKindIsEffect(Corvel::StrID kind, int, ShaderKey&) { return kind; }

// Materials ask the cache for their shaders: the plain model effect answers.
class HouseShaders final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID, const ShaderKey&, bool) override
  {
    if (!m_Plain)
      m_Plain = HouseShader(false);
    out = m_Plain;
  }
  Corvel::RCPtr<Vistra::Shader> m_Plain;
};

struct GLHouses : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  HouseShaders cache;
  std::unique_ptr<VertexBufferChunkedList> vertexPool;
  std::unique_ptr<IndexBufferChunkedList> indexPool;
  std::unique_ptr<IRenderQueue> queue;
  Corvel::RCPtr<IMesh> mesh;
  Pelgin::Entity* pEntity = nullptr;
  uint32_t uOldCap = 0;
  int32_t nDepth = -1; // the scene depth target

  void SetUp() override
  {
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kHousesSide, kHousesSide))
      return;
    IDirect3DDevice9* d = RenderDevice::GetDevice();
    GrannyVF_Init(d);
    CreateInstanceBuffer(kMaxObjectInstances);
    vertexPool.reset(VertexBufferChunkedList::Create());
    indexPool.reset(IndexBufferChunkedList::Create());
    SetMeshBufferPools(vertexPool.get(), indexPool.get());
    SetShaderCache(&cache);
    SetMaterialKindEffects(&InstancedKindIsEffect);
    SetQueueRenderThread(std::this_thread::get_id());
    uOldCap = GetQueueInstanceCap();
    queue.reset(CreateRenderQueue(d));
    LoadHouse();
  }
  void TearDown() override
  {
    if (pEntity) {
      ReleaseAllStateRenderData();
      Pelgin::Entity::DeleteAll();
      g_PackedMeshes.erase(Corvel::StrID(kHouseMesh).c_str());
    }
    mesh = nullptr;
    queue.reset();
    SetQueueInstanceCap(uOldCap);
    SetMaterialKindEffects(nullptr);
    SetShaderCache(nullptr);
    cache.m_Plain = nullptr;
    SetMeshBufferPools(nullptr, nullptr);
    vertexPool.reset();
    indexPool.reset();
    DestroyInstanceBuffer();
    GrannyVF_Done();
    SetQueueRenderThread(std::thread::id());
    Verdano::Test::StopGLDevice(pDevice);
  }
  void LoadHouse()
  {
    pEntity = Verdano::Test::LoadDemoHouse(mesh, kHouseMesh, "gl_house");
    ASSERT_NE(pEntity, nullptr);
  }
  void LookAt(const Corvel::Vec3F& eye, const Corvel::Vec3F& at)
  {
    Corvel::Mat4F view = Corvel::Mat4LookAtLH(eye, at, {0.0f, 0.0f, 1.0f});
    Corvel::Mat4F proj = Corvel::Mat4PerspectiveFovLH(0.9f, 1.0f, 1.0f, 100.0f);
    block.SetMatrix(kMatView, view);
    block.SetMatrix(kMatProjection, proj);
    block.SetMatrix(kMatViewProjection, Corvel::Mat4Multiply(view, proj));
  }
  // Queues the Houses into one frame record and draws the opaque list.
  ImageRGBA Draw(std::vector<std::unique_ptr<GameRenderObj>>& houses)
  {
    IDirect3DDevice9* d = RenderDevice::GetDevice();
    pDevice->BindRenderTarget(0, 0x1);
    nDepth = EnsureSceneDepth(*pDevice, nDepth, kHousesSide, kHousesSide);
    EXPECT_GT(nDepth, 0);
    BindSceneDepth(*pDevice, nDepth);
    pDevice->SetClearColor(0xFF202020u);
    pDevice->Clear(0x3);
    pDevice->BeginScene();
    d->SetRenderState(D3DRS_ZENABLE, 1);
    SceneView view;
    view.pQueue = queue.get();
    queue->Clear();
    for (auto& p : houses)
      EXPECT_TRUE(p->QueueOps(view, 0, 1.0f, 0));
    queue->Prepare(0);
    queue->Prepare(1);
    queue->Render(0);
    pDevice->EndScene();
    return Verdano::Test::ReadBackBuffer(*pDevice, kHousesSide, kHousesSide);
  }
};

TEST_F(GLHouses, FourHousesInOneInstancedRunEqualFourSingleDraws)
{
  if (!pDevice)
    return;
  Corvel::RCPtr<Vistra::Shader> plain = HouseShader(false), instanced = HouseShader(true);
  ASSERT_EQ(instanced->GetInstancesPerDraw(), 32);
  MaterialRecord material;
  material.Name = material.Kind = Corvel::StrID("house");
  material.Flags = kMtlDepthWrite; // as the game's model material
  MaterialList list(8, &material);
  // Four Houses on a 2 x 2 grid, each tinted: the tint goes per instance.
  const Corvel::Point places[4] = {{-600, -500, 0}, {600, -500, 0}, {-600, 500, 0}, {600, 500, 0}};
  const uint32_t tints[4] = {0x646464, 0x643C3C, 0x3C643C, 0x3C3C64};
  SceneObject owners[4]; // before the Houses: they go after them
  std::vector<std::unique_ptr<GameRenderObj>> houses;
  for (int i = 0; i < 4; ++i) {
    houses.emplace_back(GameRenderObj::Create(pEntity, 1, 0, &list, nullptr, plain.Get(), 0, instanced.Get()));
    ASSERT_NE(houses.back(), nullptr);
    // Turned apart: each instance has its own rows.
    Vistra::Test::PlaceOwner(owners[i], places[i], 60 * 30 * i);
    owners[i].uColor = tints[i];
    houses.back()->pOwner = &owners[i];
  }
  LookAt({0.0f, -22.0f, 20.0f}, {0.0f, 0.0f, 1.5f});

  SetQueueInstanceCap(kMaxObjectInstances);
  const ImageRGBA batched = Draw(houses);
  const RenderList& opaque = GetRenderList(*queue, 0);
  ASSERT_FALSE(opaque.Runs.empty()) << "equal ops of the four Houses form instanced runs";
  for (const InstanceRun& run : opaque.Runs)
    EXPECT_EQ(run.uEnd - run.uFirst, 4u);
  EXPECT_EQ(opaque.uSavedDraws, 3u * uint32_t(opaque.Runs.size()));

  SetQueueInstanceCap(1);
  const ImageRGBA single = Draw(houses);
  EXPECT_TRUE(GetRenderList(*queue, 0).Runs.empty());

  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "four-houses", batched, renderer));
  size_t nDiffer = 0, nLit = 0;
  for (size_t i = 0; i < batched.pixels.size(); ++i) {
    nDiffer += std::abs(int(batched.pixels[i]) - int(single.pixels[i])) > 2;
    nLit += (i % 4 == 0) && batched.pixels[i] > 0x40;
  }
  EXPECT_EQ(nDiffer, 0u) << "the instanced run draws what the single draws draw";
  EXPECT_GT(nLit, 400u) << "the Houses fill part of the target";
  for (auto& p : houses)
    p->pOwner = nullptr;
}

// A plain House beside one at 130 %, one tilted onto its side and one
// mirrored, each placed by a world matrix as the game object gives it.
TEST_F(GLHouses, ScaledTiltedAndMirroredHousesBesideAPlainOne)
{
  if (!pDevice)
    return;
  Corvel::RCPtr<Vistra::Shader> plain = HouseShader(false);
  MaterialRecord material;
  material.Name = material.Kind = Corvel::StrID("house");
  material.Flags = kMtlDepthWrite; // as the game's model material
  MaterialList list(8, &material);
  const Corvel::Point places[4] = {{-1000, -1000, 0}, {1000, -1000, 0}, {-1000, 1000, 0}, {1000, 1000, 0}};
  const Corvel::Mat4F shapes[4] = {
      Corvel::Mat4Identity(),
      Corvel::Mat4Scaling(1.3f, 1.3f, 1.3f),
      Corvel::Mat4RotationAxis({1.0f, 0.0f, 0.0f}, 1.5707963f),
      Corvel::Mat4Multiply(Corvel::Mat4Scaling(1.0f, -1.0f, 1.0f),
                           Corvel::Mat4RotationAxis({0.0f, 0.0f, 1.0f}, 0.5235988f)),
  };
  SceneObject owners[4];
  std::vector<std::unique_ptr<GameRenderObj>> houses;
  for (int i = 0; i < 4; ++i) {
    houses.emplace_back(GameRenderObj::Create(pEntity, 1, 0, &list, nullptr, plain.Get()));
    ASSERT_NE(houses.back(), nullptr);
    Vistra::Test::PlaceOwner(owners[i], places[i]);
    const Corvel::Mat4F at = owners[i].world;
    owners[i].world = Corvel::Mat4Multiply(shapes[i], at);
    houses.back()->pOwner = &owners[i];
  }
  // From high above: each House's footprint, size and side show.
  LookAt({0.0f, -8.0f, 52.0f}, {0.0f, 0.0f, 0.0f});
  SetQueueInstanceCap(1);
  const ImageRGBA image = Draw(houses);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "shaped-houses", image, renderer));
  size_t nLit = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    nLit += image.pixels[i] > 0x40;
  EXPECT_GT(nLit, 400u) << "the Houses fill part of the target";
  for (auto& p : houses)
    p->pOwner = nullptr;
}

// Beside a House of the plain model material, one whose entity names the
// material set "demo/checker": the engine's material source hands its
// record to the model, whose ops draw the textured variant with the record's
// red and white checker on every face.
TEST_F(GLHouses, ATexturedMaterialSetDrawsItsDiffuseMap)
{
  if (!pDevice)
    return;
  Verdano::Test::CheckerMaterial checker;
  // A second entity of the House's mesh naming the set; the first keeps none.
  Pelgin::Entity* pChecker = checker.HouseEntity("gl_checker_house", *pEntity);

  Corvel::RCPtr<Vistra::Shader> plain = HouseShader(false), textured = HouseShader(false, true);
  GameRenderObj::TexturedShaders tex;
  tex.pPlain = textured.Get();
  MaterialRecord material;
  material.Name = material.Kind = Corvel::StrID("house");
  material.Flags = kMtlDepthWrite;
  MaterialList list(8, &material);
  SceneObject owners[2];
  std::vector<std::unique_ptr<GameRenderObj>> houses;
  Pelgin::Entity* entities[2] = {pEntity, pChecker};
  for (int i = 0; i < 2; ++i) {
    houses.emplace_back(
        GameRenderObj::Create(entities[i], 1, 0, &list, nullptr, plain.Get(), 0, nullptr, nullptr, &tex));
    ASSERT_NE(houses.back(), nullptr);
    Vistra::Test::PlaceOwner(owners[i], Corvel::Point(i ? 550 : -550, 0, 0));
    houses.back()->pOwner = &owners[i];
  }
  EXPECT_EQ(houses[1]->Object().GetRenderOp(0)->GetPassShader(0), textured.Get());
  EXPECT_EQ(houses[0]->Object().GetRenderOp(0)->GetPassShader(0), plain.Get());
  LookAt({0.0f, -15.0f, 9.0f}, {0.0f, 0.0f, 2.0f});
  SetQueueInstanceCap(1);
  const ImageRGBA image = Draw(houses);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "checker-house", image, renderer));
  // The checker's red and white show on its House only.
  size_t nRed[2] = {}, nWhite[2] = {};
  for (uint32_t y = 0; y < kHousesSide; ++y)
    for (uint32_t x = 0; x < kHousesSide; ++x) {
      const uint8_t* p = &image.pixels[(size_t(y) * kHousesSide + x) * 4];
      const int nHalf = x < kHousesSide / 2 ? 1 : 0; // +x is drawn on the left
      nRed[nHalf] += p[0] > 2 * p[1] + 20 && p[0] > 2 * p[2] + 20;
      nWhite[nHalf] += p[0] > 150 && p[1] > 150 && p[2] > 150;
    }
  EXPECT_GT(nRed[1], 40u);
  EXPECT_GT(nWhite[1], 40u);
  EXPECT_EQ(nRed[0], 0u) << "the plain House keeps the model colour";
  EXPECT_EQ(nWhite[0], 0u);
  for (auto& p : houses)
    p->pOwner = nullptr;
  houses.clear();
}

} // namespace
