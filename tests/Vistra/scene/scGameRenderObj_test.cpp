// Game objects drawn through their entity state's model: what gets a model
// and what keeps a box, the ops reaching the view's queue, placement, and
// the two frame records (also run under ThreadSanitizer: one record is built
// while the other is drawn).
#include "Vistra/scene/scGameRenderObj.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <thread>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/scene/scSceneFrame.h"
#include "common/testLogCapture.h"
#include "tests/Vistra/granny/grnSkinFixture.h"
#include "tests/Vistra/queue/rqQueueFixture.h"

namespace Vistra {
namespace {

constexpr const char* kMesh = "units/gro_worker.m.gr2";
constexpr const char* kAnim = "units/gro_worker_walk.a.gr2";

// One entity, "gro_worker": state 1 a skinned model with its walk, state 2
// a model file that is not packed (error data stands in).
struct GameModels : QueueTest::QueueFixture
{
  std::unique_ptr<SkinTest::SkinAssets> assets;
  std::unique_ptr<Corvel::Test::ScopedLogCapture> log;
  Pelgin::Entity* pEntity = nullptr;

  void SetUp() override
  {
    QueueTest::QueueFixture::SetUp();
    log = std::make_unique<Corvel::Test::ScopedLogCapture>();
    Pelgin::g_nIdleState = 0;
    assets = std::make_unique<SkinTest::SkinAssets>(3);
    g_PackedMeshes[Corvel::StrID(kMesh).c_str()] = assets->mesh.Get();
    g_PackedRenderAnims[Corvel::StrID(kAnim).c_str()] = assets->anim.Get();
    ResetEntityPropertyCollector();
    pEntity = MakeEntity();
  }
  void TearDown() override
  {
    ReleaseAllStateRenderData();
    Pelgin::Entity::DeleteAll();
    g_PackedMeshes.erase(Corvel::StrID(kMesh).c_str());
    g_PackedRenderAnims.erase(Corvel::StrID(kAnim).c_str());
    Pelgin::GetEntityServices() = Pelgin::EntityServices();
    assets.reset();
    log.reset();
    QueueTest::QueueFixture::TearDown();
  }
  static Pelgin::Entity* MakeEntity()
  {
    auto p = std::make_unique<Pelgin::Entity>();
    p->m_Name = Corvel::StrID("gro_worker");
    p->m_States.resize(2);
    p->m_StateTable.assign(8, 0);
    const char* meshes[2] = {kMesh, "units/gro_missing.m.gr2"};
    for (int i = 0; i < 2; ++i) {
      Pelgin::Entity::State& s = p->m_States[size_t(i)];
      s.m_Name = Corvel::StrID(i ? "s2" : "s1");
      s.m_LODs.resize(1);
      s.m_LODs[0].m_MeshFile = meshes[i];
      s.m_LODs[0].m_uDistance = 40;
      s.m_AnimFile = i ? "" : kAnim;
      p->m_StateTable[size_t(i + 1)] = i + 1;
    }
    p->m_nOwnStates = 2;
    p->m_nStateTableSize = 8;
    Pelgin::Entity* pRaw = p.get();
    Pelgin::g_Entities[p->m_Name] = std::move(p);
    Pelgin::g_EntityNames.push_back(pRaw->m_Name);
    return pRaw;
  }
  std::unique_ptr<GameRenderObj> Make(int32_t nState)
  {
    return std::unique_ptr<GameRenderObj>(GameRenderObj::Create(pEntity, nState, 0, nullptr, nullptr, nullptr));
  }
};

TEST_F(GameModels, OnlyStatesWithAModelGetOne)
{
  std::unique_ptr<GameRenderObj> p = Make(1);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->IsFor(pEntity, 1));
  EXPECT_FALSE(p->IsFor(pEntity, 2)) << "a state change must remake the object";
  EXPECT_EQ(p->Object().GetMesh(), assets->mesh.Get());
  ASSERT_NE(p->Object().GetAnimState(), nullptr) << "channel 0 plays the state's walk";
  EXPECT_EQ(Make(5), nullptr) << "a state the entity lacks keeps its box";
  EXPECT_EQ(GameRenderObj::Create(nullptr, 1, 0, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(GameModels, OpsReachTheViewsQueue)
{
  std::unique_ptr<GameRenderObj> p = Make(1);
  ASSERT_NE(p, nullptr);
  MaterialRecord material = Material(1);
  MaterialList list(4, &material);
  p->Object().SetMaterial(&list);
  std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(m_pTracer));
  SceneView view;
  view.pQueue = queue.get();
  EXPECT_TRUE(p->QueueOps(view, 0, 1.0f, 0));
  EXPECT_EQ(queue->GetOpCount(), p->Object().GetOpCount());
  EXPECT_GT(queue->GetOpCount(), 0u);
  SceneView noQueue;
  EXPECT_TRUE(p->QueueOps(noQueue, 0, 1.0f, 0)) << "a view without a queue is not a failure";
}

TEST_F(GameModels, PlacedFromTheOwnersVisualPosition)
{
  std::unique_ptr<GameRenderObj> p = Make(1);
  ASSERT_NE(p, nullptr);
  SceneObject owner;
  owner.visualPos = Corvel::Point(100, 200, 300);
  owner.nTime = 500;
  p->pOwner = &owner;
  p->PrepareFrame({1.0f, 2.0f, 13.0f});
  const float* b = p->Object().GetLocalBounds();
  EXPECT_FLOAT_EQ(p->centre.x, 1.0f);
  EXPECT_FLOAT_EQ(p->centre.y, 2.0f);
  EXPECT_FLOAT_EQ(p->centre.z, 3.0f + b[2]);
  EXPECT_NEAR(p->fDistance, 10.0f - b[2], 1e-4f);
  EXPECT_GE(p->fRadius, b[3]);
  // The object moves: the next frame follows it.
  owner.visualPos = Corvel::Point(-500, 0, 0);
  owner.nTime = 600;
  p->PrepareFrame({0.0f, 0.0f, 0.0f});
  EXPECT_FLOAT_EQ(p->centre.x, -5.0f);
  p->pOwner = nullptr;
}

TEST_F(GameModels, EachFrameRecordIsPosedOnlyWhenItsViewIsFilled)
{
  std::unique_ptr<GameRenderObj> p = Make(1);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(&p->Object(0), &p->Object(1)) << "each record draws its own ops";
  MaterialRecord material = Material(1);
  MaterialList list(4, &material);
  p->Object(0).SetMaterial(&list);
  p->Object(1).SetMaterial(&list);
  std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(m_pTracer));
  SceneObject owner;
  owner.visualPos = Corvel::Point(100, 0, 0);
  owner.nTime = 500;
  p->pOwner = &owner;
  SceneView view;
  view.pQueue = queue.get();
  view.nSlot = 1;
  ASSERT_TRUE(p->QueueOps(view, 0, 1.0f, 0));
  EXPECT_EQ(p->GetPosedTime(1), 500);
  EXPECT_EQ(p->GetPosedTime(0), INT32_MIN) << "the record on its way to the device is left alone";
  const float* w0 = p->Object(0).GetRenderOp(0)->m_pWorld;
  const float* w1 = p->Object(1).GetRenderOp(0)->m_pWorld;
  ASSERT_TRUE(w0 && w1);
  EXPECT_NE(w0, w1) << "one world matrix per record";
  EXPECT_NEAR(w1[12], 1.0f, 0.5f) << "record 1 moved to the owner";
  EXPECT_FLOAT_EQ(w0[12], 0.0f) << "record 0 keeps its placement";
  p->pOwner = nullptr;
}

// The render side reads what a draw of record 0 reads (its ops' world
// matrices and its bones) while the build side poses and queues record 1
// frame after frame. Sharing either between the records is a data race.
TEST_F(GameModels, OneRecordIsBuiltWhileTheOtherIsDrawn)
{
  std::unique_ptr<GameRenderObj> p = Make(1);
  ASSERT_NE(p, nullptr);
  p->Update(Corvel::Point(0, 0, 0), 0, 100);
  SceneObject owner;
  p->pOwner = &owner;
  std::atomic<bool> bDone{false};
  std::thread build([&] {
    std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(m_pTracer));
    SceneView view;
    view.pQueue = queue.get();
    view.nSlot = 1;
    for (int i = 0; i < 200; ++i) {
      owner.visualPos = Corvel::Point(i, 2 * i, 0);
      owner.nTime = 100 + 16 * i;
      p->PrepareFrame({0.0f, 0.0f, 0.0f});
      queue->Clear();
      p->QueueOps(view, 0, 1.0f, 0);
    }
    bDone = true;
  });
  GrannyRenderObj& drawn = p->Object(0);
  float fSum = 0.0f, rows[12];
  while (!bDone) {
    for (uint32_t k = 0; k < drawn.GetOpCount(); ++k)
      for (int i = 0; i < 16; ++i)
        fSum += drawn.GetRenderOp(k)->m_pWorld[i];
    for (int32_t b = 0; b < drawn.GetAnimState()->GetBoneCount(); ++b) {
      drawn.GetBoneMatrix(b, rows);
      fSum += rows[3];
    }
  }
  build.join();
  EXPECT_TRUE(std::isfinite(fSum));
  EXPECT_EQ(p->GetPosedTime(1), 100 + 16 * 199);
  p->pOwner = nullptr;
}

} // namespace
} // namespace Vistra
