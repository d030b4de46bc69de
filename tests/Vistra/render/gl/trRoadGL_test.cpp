// Roads on GL (Mesa's llvmpipe): two roads joined by a crossroad on a gentle
// slope, built by the road system and drawn through the render queue, seen
// from above into a 64x64 target; forward, and through the G-buffer of
// deferred frames.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trRoadRenderObj.h"
#include "Vistra/landscape/trRoadSystem.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/shader/reStandardParams.h"
#include "Vistra/scene/scDeferred.h"
#include "Vistra/scene/scLightShaders.h"
#include "Vistra/shader/reShaderKey.h"
#include "common/gl/testDeferredLightShaders.h"
#include "common/gl/testGLDevice.h"
#include "common/testGolden.h"
#include "common/testObjectPools.h"
#include "common/testRoadClasses.h"
#include "common/testRoadPieces.h"
#include "common/testRoadShaders.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

constexpr uint32_t kRoadSide = 64;

// Rising 5 cm a metre toward +x from 10 m.
int32_t RoadSlope(int32_t x, int32_t) { return 1000 + x / 20; }

struct GLRoads : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  TestRoads::RoadShaders shaders;
  Pelgin::Test::ObjectPools pools;
  std::unique_ptr<RoadSystem> pRoads;
  std::unique_ptr<IRenderQueue> pQueue;
  std::vector<std::unique_ptr<RoadRenderObj>> objects;
  MaterialRecord material;
  Deferred::Targets targets;

  void SetUp() override
  {
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kRoadSide, kRoadSide))
      return;
    SetShaderCache(&shaders);
    SetQueueRenderThread(std::this_thread::get_id());
    pools.Create();
    Vistra::Test::InstallRoadClasses();
    pRoads = std::make_unique<RoadSystem>();
    pRoads->SetHeightSource(&RoadSlope);
  }
  void TearDown() override
  {
    SetActiveDeferredType(0);
    ClearLightShaderMaps();
    if (pDevice)
      Deferred::ReleaseTargets(*pDevice, targets);
    objects.clear();
    pQueue.reset();
    GetRoadResources().Stop();
    pRoads.reset();
    Vistra::Test::RemoveRoadClasses();
    if (pDevice)
      pools.Destroy();
    SetQueueRenderThread(std::thread::id());
    SetShaderCache(nullptr);
    shaders.m_Shader = nullptr;
    Verdano::Test::StopGLDevice(pDevice);
  }
  // The crossroad at (48, 48) m with a road west and a road north.
  void BuildCrossroad()
  {
    const Corvel::Point centre(4800, 4800);
    Pelgin::GameObject* pCross = ::Vistra::Test::AddRoad(*pRoads, "Crossroad", centre);
    ::Vistra::Test::AddStraightRoad(*pRoads, Corvel::Point(2400, 4800), centre);
    ::Vistra::Test::AddStraightRoad(*pRoads, centre, Corvel::Point(4800, 7200));
    pRoads->Update();
    ASSERT_EQ(pRoads->GetNeighbours(pCross, nullptr), 2);
  }
  // A render object for every road piece, queued into the view.
  void QueueRoads(SceneView& view)
  {
    objects.clear();
    for (int32_t i = 1; i < pRoads->GetSegmentCount(); ++i) {
      objects.emplace_back(pRoads->CreateRenderObject(pRoads->Segment(i)->pObject));
      ASSERT_NE(objects.back(), nullptr);
      objects.back()->QueueOps(view, 0, 1.0f, 0);
    }
  }
  // The camera high above the crossroad.
  void LookDown(Corvel::Mat4F& viewMatrix, Corvel::Mat4F& proj)
  {
    viewMatrix = Corvel::Mat4LookAtLH({44.0f, 54.0f, 90.0f}, {44.0f, 58.0f, 10.0f}, {0.0f, 1.0f, 0.0f});
    proj = Corvel::Mat4PerspectiveFovLH(0.6f, 1.0f, 1.0f, 200.0f);
    block.SetMatrix(kMatView, viewMatrix);
    block.SetMatrix(kMatProjection, proj);
    block.SetMatrix(kMatViewProjection, Corvel::Mat4Multiply(viewMatrix, proj));
  }
};

TEST_F(GLRoads, TwoRoadsAndACrossroadOnASlope)
{
  ASSERT_TRUE(GetRoadResources().Start(RenderDevice::GetDevice(), &material));
  BuildCrossroad();
  pQueue.reset(CreateRenderQueue(RenderDevice::GetDevice()));
  SceneView view;
  view.pQueue = pQueue.get();
  QueueRoads(view);
  Corvel::Mat4F viewMatrix, proj;
  LookDown(viewMatrix, proj);
  int32_t nDepth = EnsureSceneDepth(*pDevice, -1, kRoadSide, kRoadSide);
  ASSERT_GT(nDepth, 0);
  BindSceneDepth(*pDevice, nDepth);
  pDevice->SetClearColor(0xFF3A6A2Au);
  pDevice->Clear(0x3);
  pDevice->BeginScene();
  pQueue->Prepare(0);
  pQueue->Prepare(1);
  pQueue->Render(0);
  pDevice->EndScene();
  ImageRGBA image = Verdano::Test::ReadBackBuffer(*pDevice, kRoadSide, kRoadSide);
  // The middle of the crossroad is asphalt grey, not the green ground.
  const uint8_t* pMid = &image.pixels[size_t((kRoadSide / 2) * kRoadSide + kRoadSide / 2) * 4];
  EXPECT_NEAR(int(pMid[0]), int(pMid[2]), 12) << "grey";
  EXPECT_TRUE(Verdano::Test::MatchesGolden("landscape", "road-crossroad", image, renderer));
}

// Deferred frames: the road ops draw the road effect's G-buffer variant
// (normals, and in type 2 the surface into the second target) and, in type
// 1, its lit-colour variant after the light buffer; the crossroad comes out
// grey asphalt lit by the sun in both types.
TEST_F(GLRoads, DeferredFramesDrawTheRoadThroughTheGBuffer)
{
  if (!pDevice)
    GTEST_SKIP();
  Verdano::Test::DeferredLightShaders deferred;
  SetShaderCache(&deferred);
  ASSERT_TRUE(GetRoadResources().Start(RenderDevice::GetDevice(), &material));
  BuildCrossroad();
  pQueue.reset(CreateRenderQueue(RenderDevice::GetDevice()));
  Corvel::Mat4F viewMatrix, proj;
  LookDown(viewMatrix, proj);
  Lights::LightFrame lights;
  lights.entries.resize(Lights::LightFrame::kMaxEntries);
  lights.views.resize(Lights::LightFrame::kShadowViews);
  for (int32_t nType : {1, 2}) {
    SCOPED_TRACE(nType);
    SetActiveDeferredType(nType);
    ClearLightShaderMaps();
    GetRoadResources().PrepareDeferred();
    pQueue->Clear();
    pQueue->SetDeferredSplit(true);
    SceneView view;
    view.pQueue = pQueue.get();
    QueueRoads(view);
    Vistra::Shader* pGBuffer = objects[0]->Op(0).GetPassShader(1);
    ASSERT_NE(pGBuffer, nullptr);
    EXPECT_NE(pGBuffer, GetRoadResources().GetShader()) << "the G-buffer variant, not the forward effect";
    int32_t nDepth = Deferred::EnsureReadableDepth(*pDevice, -1, kRoadSide, kRoadSide);
    ASSERT_GT(nDepth, 0);
    BindSceneDepth(*pDevice, nDepth);
    pDevice->BeginScene();
    pQueue->Prepare(0);
    pQueue->Prepare(1);
    Deferred::UpdateTargets(*pDevice, targets, nType, kRoadSide, kRoadSide);
    const Deferred::PassInputs pass =
        Verdano::Test::SunPass(nType, nDepth, Deferred::GetDepthLinearization(1.0f, 200.0f, 0.0f, proj),
                               {0.3f, -0.4f, 0.866f, 0.0f}, {0.6f, 0.6f, 0.55f, 0.0f}, 0xFF3A6A2Au);
    Deferred::SceneDraws draws;
    draws.gbuffer = [&] { pQueue->Render(2); };
    draws.compose = [&] { pQueue->Render(4); };
    Deferred::RenderPass(*pDevice, targets, lights, pass, draws);
    pDevice->EndScene();
    pDevice->DeleteRenderTarget(nDepth);
    ImageRGBA image = Verdano::Test::ReadBackBuffer(*pDevice, kRoadSide, kRoadSide);
    const uint8_t* pMid = &image.pixels[size_t((kRoadSide / 2) * kRoadSide + kRoadSide / 2) * 4];
    EXPECT_NEAR(int(pMid[0]), int(pMid[2]), 12) << "grey, not the normal's colours";
    EXPECT_GT(int(pMid[0]), 40) << "lit";
    EXPECT_NE(int(pMid[1]), 0x6A) << "not the background";
    EXPECT_TRUE(Verdano::Test::MatchesGolden("landscape", "road-deferred-type" + std::to_string(nType), image,
                                             renderer));
  }
  objects.clear();
  SetShaderCache(&shaders);
}

} // namespace
