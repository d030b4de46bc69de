// Road render objects on the recorder: draw order, the transition overlay,
// the switch that hides roads, the vertex buffer pool's limit, the
// statistics line, the draws of a spline road and a crossroad, and the
// G-buffer lists of deferred frames.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/landscape/trRoadRenderObj.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/shader/reShaderKey.h"
#include "common/testRoadShaders.h"
#include "common/testRoadWorld.h"
#include "common/testTerrainGrid.h"
#include "common/testTerrainShaders.h"

using Corvel::Point;

// Runs road render objects against a device that writes its calls to a text trace, so tests can
// look for draws without reading pixels. The road system creates an object for a road, the object
// queues its operations, and the queue is prepared and then rendered list by list into the trace.
// The road resources are shared by all these objects and supply shaders, materials and a limited
// pool of vertex buffers. They must start before any object is made and stop only after the last
// one is gone.
class RoadRenderTest : public RoadWorldTest
{
protected:
  void SetUp() override
  {
    RoadWorldTest::SetUp();
    // Set before the resources start; the pool test counts on exactly four vertex buffers.
    vars.Set(Pelgin::Var::vistra::MaxRoadElements, 4);
    vars.Set(Pelgin::Var::vistra::StatsRoads, 1);
    pTracer = TestTerrain::StartTracedTerrainDevice(block, unused);
    Vistra::SetShaderCache(&shaders);
    ASSERT_TRUE(Vistra::GetRoadResources().Start(pTracer, &material));
    pQueue.reset(Vistra::CreateRenderQueue(pTracer));
    view.pQueue = pQueue.get();
  }
  void TearDown() override
  {
    Vistra::SetActiveDeferredType(0);
    // Objects go first because each gives its buffer back to the road resources, which stop two
    // steps later; the device goes after everything that was made on it.
    objects.clear();
    pQueue.reset();
    Vistra::GetRoadResources().Stop();
    shaders.m_Shader = nullptr;
    shaders.m_Deferred.clear();
    TestTerrain::StopTracedTerrainDevice(pTracer, unused);
    RoadWorldTest::TearDown();
  }
  // The fixture owns the object and the caller only borrows the pointer. When no object can be
  // made the result is null and nothing is stored, so the last element is always the latest
  // success.
  Vistra::RoadRenderObj* Make(Pelgin::GameObject* pObj)
  {
    Vistra::RoadRenderObj* p = m_pRoads->CreateRenderObject(pObj);
    if (p)
      objects.emplace_back(p);
    return p;
  }
  uint32_t Queue(Vistra::RoadRenderObj& obj)
  {
    // Cleared first, so the count covers this object alone: one operation for the surface, two
    // with the overlay, none when roads are hidden.
    pQueue->Clear();
    obj.QueueOps(view, 0, 1.0f, 0);
    return pQueue->GetOpCount();
  }

  Vistra::Test::VarGuard vars;
  Vistra::StandardParams block;
  TestTerrain::TerrainShaders unused;
  TestRoads::RoadShaders shaders;
  Vistra::vd3d::TracingDevice* pTracer = nullptr;
  Vistra::MaterialRecord material;
  std::unique_ptr<Vistra::IRenderQueue> pQueue;
  Vistra::SceneView view;
  std::vector<std::unique_ptr<Vistra::RoadRenderObj>> objects;
};

TEST_F(RoadRenderTest, DrawOrderByClassPermanenceAndKind)
{
  // The class must carry the crossroad flag before an object of it is placed, since the class is
  // what makes the piece a crossroad.
  Pelgin::Test::ObjectPools::Class("Junction", Pelgin::efRoad)->m_uClassFlags |= Pelgin::cfCrossroad;
  Pelgin::GameObject* pRoad = Straight(kP, Point(7200, 4800), Pelgin::gofPermanent);
  Pelgin::GameObject* pJunction = Cross(Point(2400, 2400), 0, "Junction");
  Pelgin::GameObject* pCross = Cross(Point(2400, 7200), Pelgin::gofPermanent);
  Vistra::RoadRenderObj* a = Make(pRoad);
  Vistra::RoadRenderObj* b = Make(pJunction);
  Vistra::RoadRenderObj* c = Make(pCross);
  ASSERT_TRUE(a && b && c);
  // The road and the last crossroad are both permanent and differ by one, 10 against 11; the
  // junction is not permanent and sorts far below them at 3.
  EXPECT_EQ(a->GetDrawOrder(), 10);
  EXPECT_EQ(b->GetDrawOrder(), 3);
  EXPECT_EQ(c->GetDrawOrder(), 11);
  // The order sits in bits 16 to 23 of the key of each pass, so sorting by key keeps it.
  for (int nPass = 0; nPass < Vistra::kRenderPasses; ++nPass)
    EXPECT_EQ((a->Op(0).GetPassKey(nPass) >> 16) & 0xFF, 10u);
  EXPECT_EQ(Seg(pRoad).pRenderObj, a);
}

TEST_F(RoadRenderTest, TransitionOverlayAndTheRoadSwitch)
{
  // Copies with equal contents: the code under test can tell the two materials apart only by
  // address.
  Vistra::MaterialRecord idle = material, transition = material;
  Vistra::GetRoadResources().SetRoadMaterials(&idle, &transition);
  Pelgin::GameObject* pRoad = Straight(kP, Point(7200, 4800));
  Vistra::RoadRenderObj* p = Make(pRoad);
  ASSERT_TRUE(p && p->IsBuilt());
  EXPECT_EQ(Queue(*p), 1u);
  p->SetMaterial(&transition);
  EXPECT_TRUE(Seg(pRoad).uFlags & Vistra::kRoadMeshDirty) << "the overlay rebuilds";
  // The transition material does not replace the surface. Operation 0 keeps the idle material and
  // the overlay is queued as a second operation, which goes away when the idle material is set
  // again.
  EXPECT_EQ(p->Op(0).GetMaterial(), &idle);
  EXPECT_EQ(Queue(*p), 2u);
  p->SetMaterial(&idle);
  EXPECT_EQ(Queue(*p), 1u);
  vars.Set(Pelgin::Var::vistra::RenderRoads, 0);
  EXPECT_EQ(Queue(*p), 0u);
}

// A removed road's render object is freed on the render side later, when
// the road system (a map change) may be gone: it lets go of the system at
// the removal, and nothing reaches back into it afterwards.
TEST_F(RoadRenderTest, ARemovedRoadsRenderObjectOutlivesItsSystem)
{
  Pelgin::GameObject* pRoad = Straight(kP, Point(7200, 4800));
  Vistra::RoadRenderObj* p = Make(pRoad);
  ASSERT_TRUE(p && p->IsBuilt());
  m_pRoads->RemoveRoad(pRoad);
  // The installed pointer is cleared before the system is destroyed, so that no global lookup can
  // reach the freed one.
  Vistra::InstallRoadSystem(nullptr);
  m_pRoads.reset();
  // Under ASan a reach into the freed system fails here.
  p->Update();
  // The destructor is part of the test too: it runs with the system already gone and must not
  // touch the road's record.
  objects.clear();
}

// The road entity: a surface for idle roads and one for roads being built.
constexpr char kRoadSplineEntity[] = R"(<?xml version="1.0" encoding="utf-8"?>
<entity path="Roads">
  <state id="idle"><material id="surface" file="asphalt.mtl"/></state>
  <state id="transition"><material id="surface" file="Roads/fresh"/></state>
</entity>)";

TEST_F(RoadRenderTest, MaterialsComeFromTheRoadSplineEntityOnce)
{
  Vistra::MaterialRecord asphalt = material, fresh = material;
  // Any count other than 1 will do; it shows below that the resources draw with an adjusted copy
  // rather than with this record.
  asphalt.NumInstances = 16;
  std::vector<std::string> asked;
  // Notes each name asked for, so the test can check both the spelling and the number of lookups.
  auto lookup = [&](const char* pName) -> const Vistra::MaterialRecord* {
    asked.push_back(pName);
    return asked.back() == "Roads/asphalt" ? &asphalt : asked.back() == "Roads/fresh" ? &fresh : nullptr;
  };
  Vistra::RoadResources& res = Vistra::GetRoadResources();
  const Vistra::MaterialRecord* pBuiltIn = res.GetDefaultMaterial();
  // Without the entity roads keep the built-in surface and no overlay.
  res.SetMaterialLookup(lookup);
  Pelgin::GameObject* pRoad = Straight(kP, Point(7200, 4800));
  ASSERT_TRUE(Make(pRoad));
  EXPECT_EQ(res.GetDefaultMaterial(), pBuiltIn);
  EXPECT_EQ(res.GetTransitionMaterial(), nullptr);
  // With no entity there is no material name to ask for, so the lookup is never called.
  EXPECT_TRUE(asked.empty());
  objects.clear();
  // Starting again drops what the first road settled on, so the materials are worked out anew once
  // the entity exists.
  ASSERT_TRUE(res.Start(pTracer, &material));
  WriteDisk("Roads/RoadSpline.ent.xml", kRoadSplineEntity);
  Pelgin::RegisterDefaultStates();
  bool bFailed = false;
  Pelgin::Entity::LoadEntity(Corvel::StrID("RoadSpline"), "Roads/RoadSpline.ent.xml", &bFailed);
  ASSERT_FALSE(bFailed);
  // The entity has to be loaded before it is resolved, and the state names are rebuilt last so
  // that they include its states.
  Pelgin::Entity::ResolveAll();
  Pelgin::Entity::RebuildStateNames();
  res.SetMaterialLookup(lookup);
  Vistra::RoadRenderObj* p = Make(pRoad);
  ASSERT_TRUE(p && Make(Straight(Point(2400, 2400), kP)));
  // The file name \"asphalt.mtl\" is asked for under the entity's path without its extension,
  // while \"Roads/fresh\" already has a path and stays as it is. Two roads cause only one lookup
  // of each.
  EXPECT_EQ(asked, (std::vector<std::string>{"Roads/asphalt", "Roads/fresh"})) << "looked up once";
  const Vistra::MaterialRecord* pIdle = res.GetDefaultMaterial();
  const Vistra::MaterialRecord* pTransition = res.GetTransitionMaterial();
  ASSERT_TRUE(pIdle && pTransition && pIdle != pBuiltIn);
  EXPECT_EQ(pIdle->NumInstances, 1) << "road ops draw one piece at a time";
  EXPECT_EQ(pTransition->Key.Defines, Corvel::StrID("|TRANSITION|ROAD"));
  EXPECT_EQ(p->Op(0).GetMaterial(), pIdle);
  EXPECT_EQ(Queue(*p), 1u);
  p->SetMaterial(pTransition);
  EXPECT_EQ(Queue(*p), 2u);
  objects.clear();
  // Entities are global, so they are removed here, after the render objects, to keep them out of
  // the next test.
  Pelgin::Entity::DeleteAll();
}

TEST_F(RoadRenderTest, PoolLimitAndStatistics)
{
  Cross(kP);
  Straight(kP, Point(7200, 4800));
  Straight(Point(4800, 7200), kP);
  m_pRoads->Update();
  std::vector<Pelgin::GameObject*> extra;
  for (int i = 0; i < 3; ++i)
    extra.push_back(Straight(Point(600, 600 + 900 * i), Point(1800, 600 + 900 * i)));
  // Two roads at the crossroad and three loose ones make five splines. No render object exists
  // yet, so all four buffers are free.
  EXPECT_EQ(Vistra::GetRoadStatsText(),
            "Roads, segments: 6 (5 spline, 1 cross), free: 0\n    vb: 4, free vb: 4\n");
  // Four objects from three roads: the index wraps, 3 % 3 = 0, and the first road gets a second
  // object. Buffers are counted per object, not per road.
  for (int i = 0; i < 4; ++i)
    ASSERT_NE(Make(extra[size_t(i % 3)]), nullptr) << i;
  EXPECT_EQ(Make(extra[0]), nullptr) << "every road vertex buffer is taken";
  // Destroys the object made last and with it frees one buffer.
  objects.pop_back();
  EXPECT_NE(Make(extra[0]), nullptr) << "a destroyed road gives its buffer back";
  vars.Set(Pelgin::Var::vistra::StatsRoads, 0);
  EXPECT_EQ(Vistra::GetRoadStatsText(), "");
}

// Deferred frames: the road ops take the road effect's G-buffer variant
// into the G-buffer list and, in type 1, its lit-colour variant into the
// composition list; nothing stays in the forward lists.
TEST_F(RoadRenderTest, DeferredFramesDrawRoadsThroughTheGBufferLists)
{
  Pelgin::GameObject* east = Straight(kP, Point(7200, 4800));
  m_pRoads->Update();
  for (int32_t nType : {1, 2}) {
    SCOPED_TRACE(nType);
    // The order matters: the type is chosen, the variants for it are prepared, and only then is
    // the object made, as it takes its pass shaders from the resources. Objects of the previous
    // type are dropped in between.
    Vistra::SetActiveDeferredType(nType);
    Vistra::GetRoadResources().PrepareDeferred();
    objects.clear();
    Vistra::RoadRenderObj* pRoad = Make(east);
    ASSERT_NE(pRoad, nullptr);
    Vistra::Shader* pGBuffer = pRoad->Op(0).GetPassShader(1);
    Vistra::Shader* pLit = pRoad->Op(0).GetPassShader(2);
    ASSERT_TRUE(pGBuffer && pLit);
    EXPECT_NE(pGBuffer, Vistra::GetRoadResources().GetShader());
    EXPECT_EQ(pGBuffer->GetParameterHandle("DeferredLight"), nullptr) << "the G-buffer variant reads no light";
    EXPECT_NE(pLit->GetParameterHandle("DeferredLight"), nullptr) << "the lit variant reads the light buffer";
    EXPECT_EQ(pRoad->Op(0).GetPassShader(3), nullptr) << "roads cast no shadow";
    pQueue->Clear();
    pQueue->SetDeferredSplit(true);
    pRoad->QueueOps(view, 0, 1.0f, 0);
    pQueue->Prepare(0);
    pQueue->Prepare(1);
    std::string lists[5];
    for (uint32_t uList = 0; uList < 5; ++uList) {
      // The trace only grows, so each list's text is cut out from the length it had before that
      // list was rendered.
      const size_t uMark = pTracer->Text().size();
      pQueue->Render(uList);
      lists[uList] = pTracer->Text().substr(uMark);
    }
    EXPECT_EQ(lists[0].find("DrawIndexedPrimitive"), std::string::npos) << lists[0];
    EXPECT_NE(lists[2].find("DrawIndexedPrimitive"), std::string::npos) << "the G-buffer list";
    // List 4 receives the road only in type 1; in type 2 it must stay without a draw.
    EXPECT_EQ(lists[4].find("DrawIndexedPrimitive") != std::string::npos, nType == 1) << lists[4];
  }
  pQueue->SetDeferredSplit(false);
  Vistra::SetActiveDeferredType(0);
}

TEST_F(RoadRenderTest, DrawsSplinesAndCrossroadsFromTheSharedIndices)
{
  Pelgin::GameObject* x = Cross(kP);
  Pelgin::GameObject* east = Straight(kP, Point(7200, 4800));
  m_pRoads->Update();
  Vistra::RoadRenderObj* pRoad = Make(east);
  Vistra::RoadRenderObj* pCross = Make(x);
  ASSERT_TRUE(pRoad && pCross);
  // Culled round the middle of its 12 m square at its height, not round the origin.
  EXPECT_NEAR(pCross->fRadius, 0.5f * std::sqrt(2.0f * 12.0f * 12.0f), 0.1f);
  EXPECT_NEAR(pCross->centre.x, 48.0f, 0.05f);
  EXPECT_NEAR(pCross->centre.z, 10.0f, 0.05f);
  // The crossroad trims 6 m from the start at 48 m, so the road runs from 54 m to 72 m and its
  // middle is at 63 m.
  EXPECT_NEAR(pRoad->centre.x, 54.0f + 9.0f, 0.1f) << "the middle of the trimmed road";
  pQueue->Clear();
  pRoad->QueueOps(view, 0, 1.0f, 0);
  pCross->QueueOps(view, 0, 1.0f, 0);
  // Taken after queueing, so the text examined holds only what preparing and rendering wrote.
  const size_t uMark = pTracer->Text().size();
  pQueue->Prepare(0);
  pQueue->Prepare(1);
  pQueue->Render(0);
  const std::string text = pTracer->Text().substr(uMark);
  EXPECT_NE(text.find("DrawIndexedPrimitive"), std::string::npos) << text;
  // Twenty cross-sections leave 19 gaps of two quads each: 19 * 2 * 2 = 76 triangles.
  EXPECT_NE(text.find("76"), std::string::npos) << "228 indices: 76 triangles";
}
