// Road render objects kept up by the frame builder (rebuilds from dirty
// segments as it prepares them) while the script thread reshapes roads,
// holds the road lock and runs the update, and road render objects queued by
// the engine's frame builder while the render side draws the other frame
// record; also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/landscape/trRoadRenderObj.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/scene/scSceneFrame.h"
#include "common/testRoadShaders.h"
#include "common/testRoadWorld.h"
#include "common/testTerrainGrid.h"
#include "common/testTerrainShaders.h"

using Corvel::Point;

namespace {

class RoadThreadsTest : public RoadWorldTest
{
protected:
  void SetUp() override
  {
    RoadWorldTest::SetUp();
    vars.Set(Pelgin::Var::vistra::MaxRoadElements, 4);
    pTracer = TestTerrain::StartTracedTerrainDevice(block, unused);
    Vistra::SetShaderCache(&shaders);
    ASSERT_TRUE(Vistra::GetRoadResources().Start(pTracer, &material));
  }
  void TearDown() override
  {
    objects.clear();
    Vistra::GetRoadResources().Stop();
    shaders.m_Shader = nullptr;
    TestTerrain::StopTracedTerrainDevice(pTracer, unused);
    RoadWorldTest::TearDown();
  }
  // The road from a to b bent sideways by nBend.
  void Reshape(Pelgin::GameObject* pRoad, const Point& a, const Point& b, int32_t nBend)
  {
    const Point d((b.x - a.x) / 3, (b.y - a.y) / 3);
    const Point points[4] = {a, Point(a.x + d.x + nBend, a.y + d.y), Point(b.x - d.x + nBend, b.y - d.y), b};
    m_pRoads->SetShape(pRoad, points);
  }

  Vistra::Test::VarGuard vars;
  Vistra::StandardParams block;
  TestTerrain::TerrainShaders unused;
  TestRoads::RoadShaders shaders;
  Vistra::vd3d::TracingDevice* pTracer = nullptr;
  Vistra::MaterialRecord material;
  std::vector<std::unique_ptr<Vistra::RoadRenderObj>> objects;
};

TEST_F(RoadThreadsTest, RenderObjectsFollowScriptEditsUnderTheRoadLock)
{
  const Point west(2400, 4800), east(7200, 4800);
  Pelgin::GameObject* pWest = Straight(west, kP);
  Pelgin::GameObject* pEast = Straight(kP, east);
  Pelgin::GameObject* pCross = Cross(kP);
  m_pRoads->Update();
  for (Pelgin::GameObject* p : {pWest, pEast, pCross}) {
    objects.emplace_back(m_pRoads->CreateRenderObject(p));
    ASSERT_TRUE(objects.back());
  }
  std::atomic<bool> bStop{false};
  std::atomic<int32_t> nFrames{0};
  // The frame builder preparing the roads it culls.
  std::thread builder([&] {
    const Corvel::Vec3F camera{48.0f, 48.0f, 30.0f};
    while (!bStop.load()) {
      for (auto& pObj : objects) {
        pObj->PrepareFrame(camera);
        EXPECT_GT(pObj->fRadius, 0.0f);
      }
      ++nFrames;
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 400; ++i) {
    const int32_t nBend = (i % 7) * 100;
    if (i % 3 == 0) {
      // A script edit holding the road system across several calls.
      m_pRoads->Lock(true);
      Reshape(pWest, west, kP, nBend);
      m_pRoads->MarkForUpdate(pWest);
      m_pRoads->Update();
      m_pRoads->Lock(false);
    } else {
      Reshape(pEast, kP, east, nBend);
      m_pRoads->MarkForUpdate(pEast);
      m_pRoads->Update();
    }
    std::this_thread::yield();
  }
  while (nFrames.load() < 3)
    std::this_thread::yield();
  bStop = true;
  builder.join();
  // With the script quiet the render objects end on the last shapes.
  for (auto& pObj : objects) {
    pObj->Update();
    Vistra::RoadMesh fresh;
    ASSERT_TRUE(Vistra::BuildRoadMesh(*m_pRoads, pObj->GetSegment(), fresh));
    EXPECT_EQ(std::memcmp(fresh.vertices, pObj->GetMesh().vertices, sizeof(fresh.vertices)), 0)
        << "segment " << pObj->GetSegment();
  }
}

// The scene passes' part for roads: the builder prepares the road render
// objects and queues them into the view of the record it fills, the render
// side sorts and draws that record's queue when it is handed over.
struct RoadFramePasses final : Vistra::IFramePasses
{
  RoadFramePasses(Vistra::Engine& engine, Vistra::vd3d::IDirect3DDevice9* pDevice,
                  std::vector<std::unique_ptr<Vistra::RoadRenderObj>>& roads)
    : engine(engine), roads(roads)
  {
    for (int32_t i = 0; i < 2; ++i) {
      queues[i].reset(Vistra::CreateRenderQueue(pDevice));
      views[i].pQueue = queues[i].get();
      views[i].nSlot = i;
    }
  }
  Vistra::SceneView& ViewOf(Vistra::FrameRecord& frame)
  {
    return views[&frame == engine.GetFrameRecord(1) ? 1 : 0];
  }
  void BuildViews(Vistra::FrameRecord& frame) override { ViewOf(frame).pQueue->Clear(); }
  void BuildScene(Vistra::FrameRecord& frame) override
  {
    Vistra::SceneView& view = ViewOf(frame);
    for (auto& pRoad : roads) {
      pRoad->PrepareFrame({48.0f, 48.0f, 30.0f});
      pRoad->QueueOps(view, 0, 1.0f, 0);
    }
  }
  void SortQueues(Vistra::FrameRecord& frame, int32_t nPhase) override
  {
    ViewOf(frame).pQueue->Prepare(uint32_t(nPhase));
  }
  void RenderFinal(Vistra::FrameRecord& frame) override
  {
    Vistra::IRenderQueue& queue = *ViewOf(frame).pQueue;
    if (frame.uBuilds > 0 && queue.GetOpCount() != roads.size())
      nWrongCounts.fetch_add(1);
    queue.Render(0);
    nDrawn.fetch_add(frame.uBuilds > 0 ? 1 : 0);
  }

  Vistra::Engine& engine;
  std::vector<std::unique_ptr<Vistra::RoadRenderObj>>& roads;
  std::unique_ptr<Vistra::IRenderQueue> queues[2];
  Vistra::SceneView views[2];
  std::atomic<int32_t> nDrawn{0}, nWrongCounts{0};
};

// The builder fills one record's queue while the render thread sets up the
// draws of the other's: each record queues ops of its own, whose render
// flags and opacities the builder writes, and the draws' world matrices are
// the render thread's.
TEST_F(RoadThreadsTest, TheBuilderQueuesOneRecordWhileTheRenderSideDrawsTheOther)
{
  const Point west(2400, 4800), east(7200, 4800);
  Pelgin::GameObject* pRoads[3] = {Straight(west, kP), Straight(kP, east), Cross(kP)};
  m_pRoads->Update();
  for (Pelgin::GameObject* p : pRoads) {
    objects.emplace_back(m_pRoads->CreateRenderObject(p));
    ASSERT_TRUE(objects.back());
  }
  Vistra::SetQueueRenderThread(std::this_thread::get_id());
  Vistra::Engine engine(nullptr, false);
  RoadFramePasses passes(engine, pTracer, objects);
  engine.SetPasses(&passes);
  std::atomic<bool> bStop{false};
  std::thread builder([&] {
    while (!bStop.load())
      if (engine.WaitFrameEvent(20))
        engine.BuildSide();
  });
  const size_t uMark = pTracer->Text().size();
  while (passes.nDrawn.load() < 30) {
    engine.RenderSide();
    std::this_thread::yield();
  }
  bStop.store(true);
  builder.join();
  engine.SetPasses(nullptr);
  Vistra::SetQueueRenderThread(std::thread::id());
  EXPECT_EQ(passes.nWrongCounts.load(), 0);
  EXPECT_NE(pTracer->Text().find("DrawIndexedPrimitive", uMark), std::string::npos);
}

} // namespace
