// Road render objects kept up on the render thread (frame start, rebuilds
// from dirty segments) while the script thread reshapes roads, holds the
// road lock and runs the update; run under ThreadSanitizer as tsan_roads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/landscape/trRoadRenderObj.h"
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
  std::thread render([&] {
    const Corvel::Vec3F camera{48.0f, 48.0f, 30.0f};
    while (!bStop.load()) {
      Vistra::BeginRoadFrame();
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
  render.join();
  // With the script quiet the render objects end on the last shapes.
  for (auto& pObj : objects) {
    pObj->Update();
    Vistra::RoadMesh fresh;
    ASSERT_TRUE(Vistra::BuildRoadMesh(*m_pRoads, pObj->GetSegment(), fresh));
    EXPECT_EQ(std::memcmp(fresh.vertices, pObj->GetMesh().vertices, sizeof(fresh.vertices)), 0)
        << "segment " << pObj->GetSegment();
  }
}

} // namespace
