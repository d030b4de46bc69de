// Game objects drawn through their entity state's model: what gets a model
// and what keeps a box, the ops reaching the view's queue, placement, and
// the two frame records (also run under ThreadSanitizer: one record is built
// while the other is drawn).
#include "Vistra/scene/scGameRenderObj.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>
#include <memory>
#include <thread>
#include <vector>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnManagerMaterials.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/material/mtMaterialFile.h"
#include "Vistra/scene/scGameSpots.h"
#include "Vistra/scene/scObjShaderData.h"
#include "Vistra/scene/scObjectCounter.h"
#include "Vistra/scene/scObjectLod.h"
#include "Vistra/scene/scSpotPos.h"
#include "Vistra/scene/scSceneFrame.h"
#include "common/testLogCapture.h"
#include "common/testNamedMaterials.h"
#include "common/testSceneOwner.h"
#include "tests/Vistra/granny/grnSkinFixture.h"
#include "tests/Vistra/queue/rqQueueFixture.h"

namespace Vistra {
namespace {

constexpr const char* kMesh = "units/gro_worker.m.gr2";
constexpr const char* kAnim = "units/gro_worker_walk.a.gr2";

// One entity, "gro_worker": state 1 a skinned model with its walk at two
// levels (from 0 and 40 m), state 2 a model file that is not packed (error
// data stands in). MakeEntity makes others of one or two levels.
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
    pEntity = MakeEntity("gro_worker", 2);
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
  static Pelgin::Entity* MakeEntity(const char* pName, int nLevels)
  {
    auto p = std::make_unique<Pelgin::Entity>();
    p->m_Name = Corvel::StrID(pName);
    p->m_States.resize(2);
    p->m_StateTable.assign(8, 0);
    const char* meshes[2] = {kMesh, "units/gro_missing.m.gr2"};
    for (int i = 0; i < 2; ++i) {
      Pelgin::Entity::State& s = p->m_States[size_t(i)];
      s.m_Name = Corvel::StrID(i ? "s2" : "s1");
      s.m_LODs.resize(i ? 1 : size_t(nLevels));
      for (size_t k = 0; k < s.m_LODs.size(); ++k) {
        s.m_LODs[k].m_MeshFile = meshes[i];
        s.m_LODs[k].m_uDistance = uint32_t(40 * k);
      }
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
  EXPECT_TRUE(p->Follows(pEntity, 1));
  EXPECT_FALSE(p->Follows(pEntity, 2)) << "a state with another mesh must remake the object";
  EXPECT_EQ(p->Object().GetMesh(), assets->mesh.Get());
  ASSERT_NE(p->Object().GetAnimState(), nullptr) << "channel 0 plays the state's walk";
  EXPECT_EQ(Make(5), nullptr) << "a state the entity lacks keeps its box";
  EXPECT_EQ(GameRenderObj::Create(nullptr, 1, 0, nullptr, nullptr, nullptr), nullptr);
}

// The on-screen counter and the demo's log read this count: a model is one
// live render object, as a box stand-in was before it.
TEST_F(GameModels, AModelCountsAsOneLiveRenderObject)
{
  const int32_t nBase = GetGameRenderObjectCount();
  std::unique_ptr<GameRenderObj> p = Make(1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetGameRenderObjectCount(), nBase + 1);
  p.reset();
  EXPECT_EQ(GetGameRenderObjectCount(), nBase);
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
  // A precise-selection id given to the object reaches the ops of the record queued.
  *p->GetSelectionSlot() = 6;
  queue->Clear();
  view.nSlot = 1;
  EXPECT_TRUE(p->QueueOps(view, 0, 1.0f, 0));
  EXPECT_EQ(p->Object(1).GetRenderOp(0)->GetSelectionId(), 6);
}

TEST_F(GameModels, PlacedFromTheOwnersVisualPosition)
{
  std::unique_ptr<GameRenderObj> p = Make(1);
  ASSERT_NE(p, nullptr);
  SceneObject owner;
  Vistra::Test::PlaceOwner(owner, Corvel::Point(100, 200, 300));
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
  Vistra::Test::PlaceOwner(owner, Corvel::Point(-500, 0, 0));
  owner.nTime = 600;
  p->PrepareFrame({0.0f, 0.0f, 0.0f});
  EXPECT_FLOAT_EQ(p->centre.x, -5.0f);
  p->pOwner = nullptr;
}

// The model stands where its object's world matrix puts it: scaled, tilted
// and mirrored, its +y along the object's heading; a mirrored record culls
// the other winding and turns back when the mirror goes.
TEST_F(GameModels, PlacedScaledTiltedAndMirroredByTheWorldMatrix)
{
  std::unique_ptr<GameRenderObj> p = Make(1);
  ASSERT_NE(p, nullptr);
  const Corvel::Mat4F facing = {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const Corvel::Mat4F tilt = Corvel::Mat4RotationAxis({1.0f, 0.0f, 0.0f}, 1.5707963f);
  const struct
  {
    Corvel::Mat4F world;
    bool bMirrored;
  } cases[] = {
      {Corvel::Mat4Scaling(1.3f, 1.3f, 1.3f), false},
      {Corvel::Mat4Multiply(Corvel::Mat4Scaling(0.5f, 0.5f, 0.5f), tilt), false},
      {Corvel::Mat4Scaling(2.0f, -2.0f, 2.0f), true},
      {Corvel::Mat4Identity(), false},
  };
  SceneObject owner;
  owner.nTime = 0;
  p->pOwner = &owner;
  for (const auto& c : cases) {
    owner.world = c.world;
    owner.world.m[3][0] = 4.0f;
    owner.world.m[3][2] = 1.0f;
    ASSERT_TRUE(p->PoseRecord(1, true));
    const Corvel::Mat4F want = Corvel::Mat4Multiply(facing, owner.world);
    const float* w = p->Object(1).GetRenderOp(0)->m_pWorld;
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 16; ++i)
      if (i != 12 && i != 13 && i != 14) { // the walk's root travel moves the origin
        EXPECT_NEAR(w[i], want.m[i / 4][i % 4], 1e-4f) << i;
      }
    const uint32_t uCull = p->Object(1).GetRenderOp(0)->m_uStateWords[1] & 0x60;
    EXPECT_EQ(uCull, c.bMirrored ? 0x20u : 0x40u) << "the mirrored winding is culled the other way";
  }
  EXPECT_EQ(p->Object(0).GetRenderOp(0)->m_uStateWords[1] & 0x60, 0x40u) << "the drawn record is left alone";
  // The class's shadow-bias record reaches the shadow word; a two-sided
  // material is culled on neither side.
  pEntity->m_nShadowBias = 4;
  MaterialRecord twoSided = Material(1);
  twoSided.Flags |= kMtlTwoSided;
  MaterialList list(4, &twoSided);
  std::unique_ptr<GameRenderObj> q(GameRenderObj::Create(pEntity, 1, 0, &list, nullptr, nullptr));
  ASSERT_NE(q, nullptr);
  const uint32_t* w = q->Object(0).GetRenderOp(0)->m_uStateWords;
  EXPECT_EQ(w[0] & 0x1F, 5u);
  EXPECT_EQ(w[0] & 0x10000, 0x10000u) << "the two-sided bias pair";
  EXPECT_EQ(w[1] & 0x60, 0u);
  EXPECT_EQ(p->Object(1).GetRenderOp(0)->m_uStateWords[0] & 0x1F, 1u) << "made before: the default record";
  pEntity->m_nShadowBias = 0;
  // The sphere grows with the scale.
  owner.world = Corvel::Mat4Scaling(2.0f, 2.0f, 2.0f);
  p->PrepareFrame({0.0f, 0.0f, 0.0f});
  const float r2 = p->fRadius;
  owner.world = Corvel::Mat4Identity();
  p->PrepareFrame({0.0f, 0.0f, 0.0f});
  EXPECT_NEAR(r2, 2.0f * p->fRadius, 1e-4f);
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
  Vistra::Test::PlaceOwner(owner, Corvel::Point(100, 0, 0));
  owner.nTime = 500;
  owner.uColor = 0x00326464; // red at half
  p->pOwner = &owner;
  SceneView view;
  view.pQueue = queue.get();
  view.nSlot = 1;
  ASSERT_TRUE(p->QueueOps(view, 0, 1.0f, 0));
  EXPECT_EQ(p->GetPosedTime(1), 500);
  EXPECT_EQ(p->GetPosedTime(0), INT32_MIN) << "the record on its way to the device is left alone";
  // Each record's ops share one object record: colour and the model's box.
  const ObjectRecord* r0 = p->Object(0).GetRenderOp(0)->m_pLightingRecord;
  const ObjectRecord* r1 = p->Object(1).GetRenderOp(0)->m_pLightingRecord;
  ASSERT_TRUE(r0 && r1);
  EXPECT_NE(r0, r1);
  for (uint32_t k = 0; k < p->Object(1).GetOpCount(); ++k)
    EXPECT_EQ(p->Object(1).GetRenderOp(k)->m_pLightingRecord, r1);
  EXPECT_EQ(r1->uColorModifier, 0x00326464u);
  EXPECT_EQ(r0->uColorModifier, 0x00646464u) << "the drawn record keeps its colour";
  const float* pBox = p->Object(1).GetLocalBBox();
  ASSERT_NE(pBox, nullptr);
  EXPECT_TRUE(r1->bHasBox);
  EXPECT_EQ(r1->boxMin.x, pBox[0]);
  EXPECT_EQ(r1->boxMax.y, pBox[4]);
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
  p->Update(Corvel::Mat4Identity(), 100);
  SceneObject owner;
  p->pOwner = &owner;
  std::atomic<bool> bDone{false};
  std::thread build([&] {
    std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(m_pTracer));
    SceneView view;
    view.pQueue = queue.get();
    view.nSlot = 1;
    for (int i = 0; i < 200; ++i) {
      Vistra::Test::PlaceOwner(owner, Corvel::Point(i, 2 * i, 0));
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

// The culler asks only once the distance leaves the level's range; the views
// then move one level at a time, and the remade object starts at the level
// decided for its owner, whatever its own distance gives.
TEST_F(GameModels, LevelSwitchesPastTheToleranceAndComesBackAtTheDecidedLevel)
{
  std::unique_ptr<GameRenderObj> p = Make(1);
  ASSERT_NE(p, nullptr);
  std::vector<SceneRenderObj*> retired;
  p->SetRetire([&](SceneRenderObj* r) { retired.push_back(r); });
  int nSource = 0;
  SceneObject owner;
  owner.pSource = &nSource;
  p->pOwner = &owner;
  p->uLastFrame = 100; // long past the level choice the object was made with
  EXPECT_EQ(p->GetLevel(), 0);
  EXPECT_EQ(p->nLodLow, -10000);
  EXPECT_EQ(p->nLodHigh, 44) << "the next level's start and 10 %";
  EXPECT_TRUE(p->SwitchLod(44)) << "not yet past the tolerance";
  EXPECT_TRUE(retired.empty());
  EXPECT_FALSE(p->SwitchLod(45)) << "past it: the object lets itself go";
  ASSERT_EQ(retired.size(), 1u);
  EXPECT_EQ(retired[0], p.get());
  const std::vector<int32_t> starts = GameRenderObj::LevelStarts(pEntity, 1);
  ASSERT_EQ(starts, (std::vector<int32_t>{0, 40}));
  const int32_t nLevel = ChooseInitialLevel(starts, &nSource, 0.0f, true);
  EXPECT_EQ(nLevel, 1) << "the pending decision, not the level of distance 0";
  std::unique_ptr<GameRenderObj> q(GameRenderObj::Create(pEntity, 1, 0, nullptr, nullptr, nullptr, nLevel));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->GetLevel(), 1);
  EXPECT_EQ(q->nLodLow, 40);
  EXPECT_EQ(GameRenderObj::Create(pEntity, 1, 0, nullptr, nullptr, nullptr, 2), nullptr) << "no third level";
  p->pOwner = nullptr;
}

TEST_F(GameModels, ASingleLevelModelNeverSwitchesNorWaitsInThePendingMap)
{
  Pelgin::Entity* pSingle = MakeEntity("gro_single", 1);
  std::unique_ptr<GameRenderObj> p(GameRenderObj::Create(pSingle, 1, 0, nullptr, nullptr, nullptr));
  ASSERT_NE(p, nullptr);
  int nRetired = 0;
  p->SetRetire([&](SceneRenderObj*) { ++nRetired; });
  int nSource = 0;
  SceneObject owner;
  owner.pSource = &nSource;
  p->pOwner = &owner;
  const size_t uPending = GetPendingLods().GetSize();
  EXPECT_TRUE(p->SwitchLod(30000));
  EXPECT_EQ(nRetired, 0);
  EXPECT_EQ(GetPendingLods().GetSize(), uPending);
  // Without a retire hook nothing switches either: the culler would lose the object.
  std::unique_ptr<GameRenderObj> q = Make(1);
  q->pOwner = &owner;
  EXPECT_TRUE(q->SwitchLod(30000));
  q->pOwner = p->pOwner = nullptr;
}

TEST_F(GameModels, AStillModelKeepsItsPoseWhileTheClockRuns)
{
  Pelgin::Entity* pStill = MakeEntity("gro_still", 1);
  pStill->m_States[0].m_AnimFile = "";
  std::unique_ptr<GameRenderObj> p(GameRenderObj::Create(pStill, 1, 0, nullptr, nullptr, nullptr));
  ASSERT_NE(p, nullptr);
  SceneObject owner;
  Vistra::Test::PlaceOwner(owner, Corvel::Point(100, 0, 0));
  owner.nTime = 500;
  p->pOwner = &owner;
  EXPECT_TRUE(p->PoseRecord(0)) << "the first pose";
  owner.nTime = 516;
  EXPECT_FALSE(p->PoseRecord(0)) << "nothing moved";
  EXPECT_TRUE(p->PoseRecord(0, true));
  Vistra::Test::PlaceOwner(owner, owner.visualPos, 5400);
  EXPECT_TRUE(p->PoseRecord(0)) << "turned";
  Vistra::Test::PlaceOwner(owner, Corvel::Point(200, 0, 0));
  EXPECT_TRUE(p->PoseRecord(0)) << "moved";
  EXPECT_FLOAT_EQ(p->Object(0).GetRenderOp(0)->m_pWorld[12], 2.0f);
  // An animated model poses with the clock alone.
  std::unique_ptr<GameRenderObj> q = Make(1);
  q->pOwner = &owner;
  EXPECT_TRUE(q->PoseRecord(1));
  owner.nTime = 532;
  EXPECT_TRUE(q->PoseRecord(1));
  p->pOwner = q->pOwner = nullptr;
}

// Registered models belong to the collector: letting go only detaches
// (twice is harmless), a detached model outlives its last stamp by the
// grace, a held one undrawn past the idle limit is deleted and leaves its
// mirror empty, a pinned one stays, and a mirror may go before its model.
// Under ASan a double delete or a leak fails here.
TEST_F(GameModels, TheCollectorOwnsRegisteredModels)
{
  const int32_t nBase = GetGameRenderObjectCount();
  auto gc = std::make_unique<RenderObjGC>();
  SceneObject idle, letGo;
  auto pinned = std::make_unique<SceneObject>();
  pinned->bHasAttaches = true;
  auto attach = [&](SceneObject& o) {
    GameRenderObj* p = GameRenderObj::Create(pEntity, 1, 0, nullptr, nullptr, nullptr);
    EXPECT_NE(p, nullptr);
    p->pOwner = &o;
    o.pRenderObj.store(p);
    p->RegisterWith(gc.get(), 100); // stamped 99
    return p;
  };
  attach(idle);
  GameRenderObj* pPinned = attach(*pinned);
  GameRenderObj* pLetGo = attach(letGo);
  ASSERT_EQ(GetGameRenderObjectCount(), nBase + 3);
  letGo.pRenderObj.store(nullptr);
  pLetGo->Release();
  pLetGo->Release();
  EXPECT_FALSE(pLetGo->IsHeld());
  EXPECT_TRUE(pPinned->IsHeld());

  gc->Collect(150); // ages 51: past the idle limit, within the grace
  EXPECT_EQ(idle.pRenderObj.load(), nullptr) << "the idle model left its mirror";
  EXPECT_EQ(pinned->pRenderObj.load(), pPinned);
  EXPECT_EQ(gc->GetCount(), 2u);
  gc->Collect(160); // the detached one is past the grace now
  EXPECT_EQ(gc->GetCount(), 1u);
  EXPECT_EQ(GetGameRenderObjectCount(), nBase + 1);

  pinned.reset(); // the mirror goes first and lets go of its model
  EXPECT_FALSE(pPinned->IsHeld());
  gc.reset(); // the collector deletes what it still holds
  EXPECT_EQ(GetGameRenderObjectCount(), nBase);
}

// Without a collector a model is its own: letting go deletes it.
TEST_F(GameModels, AnUnregisteredModelIsDeletedWhenLetGo)
{
  const int32_t nBase = GetGameRenderObjectCount();
  GameRenderObj* p = GameRenderObj::Create(pEntity, 1, 0, nullptr, nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  p->RegisterWith(nullptr, 5);
  EXPECT_FALSE(p->IsRegistered());
  p->Release();
  EXPECT_EQ(GetGameRenderObjectCount(), nBase);
}

// A walker: states 1 (walk) and 2 (idle, another bend) share the worker's
// mesh, so a state change keeps the model and its channels cross-fade.
struct GameModelChannels : GameModels
{
  static constexpr const char* kIdle = "units/gro_worker_idle.a.gr2";
  Corvel::RCPtr<GrannyAnim> idle;
  Pelgin::Entity* pWalker = nullptr;

  void SetUp() override
  {
    GameModels::SetUp();
    vmdl::Build::File f = SkinTest::SkinnedFile(3, 1.0f);
    f.Animations[0] = Vistra::Test::BendAnimation(f.Skeletons[0], "Model", 1.0f, 1.5f);
    idle = new GrannyAnim;
    ASSERT_TRUE(idle->LoadFromBlock(Corvel::Test::MemOf(vmdl::Build::WriteImage(f)), "idle.a.gr2"));
    g_PackedRenderAnims[Corvel::StrID(kIdle).c_str()] = idle.Get();
    pWalker = MakeEntity("gro_walker", 1);
    pWalker->m_States[1].m_LODs[0].m_MeshFile = kMesh;
    pWalker->m_States[1].m_AnimFile = kIdle;
  }
  void TearDown() override
  {
    GameModels::TearDown();
    g_PackedRenderAnims.erase(Corvel::StrID(kIdle).c_str());
    idle = nullptr;
  }
  // A model of the walker posed from an owner whose base channel plays
  // nState from nStart (flags, speed modifier), at nTime; the tip bone's position.
  struct Posed
  {
    std::unique_ptr<GameRenderObj> model;
    SceneObject owner;
  };
  std::unique_ptr<Posed> Make(int32_t nState, int32_t nStart, uint16_t uFlags = 0, int32_t nSpeed = 100)
  {
    auto p = std::make_unique<Posed>();
    p->model.reset(GameRenderObj::Create(pWalker, nState, nStart, nullptr, nullptr, nullptr));
    Vistra::Test::PlaceOwner(p->owner, Corvel::Point(100, 0, 0));
    Play(*p, nState, nStart, uFlags, nSpeed);
    if (p->model)
      p->model->pOwner = &p->owner;
    return p;
  }
  static void Play(Posed& p, int32_t nState, int32_t nStart, uint16_t uFlags = 0, int32_t nSpeed = 100)
  {
    Pelgin::AnimState& c = p.owner.channels[0];
    c = Pelgin::AnimState();
    c.state = int16_t(nState);
    c.flags = uFlags;
    c.start = c.tSpeed[0] = c.tWeight[0] = nStart;
    p.owner.nState = nState;
    p.owner.nAnimSpeed = nSpeed;
  }
  static Corvel::Vec3F Tip(Posed& p, int32_t nTime)
  {
    p.owner.nTime = nTime;
    p.model->PoseRecord(0);
    float m[12];
    p.model->Object(0).GetBoneMatrix(2, m);
    return {m[3], m[7], m[11]};
  }
  static float Apart(const Corvel::Vec3F& a, const Corvel::Vec3F& b)
  {
    return Corvel::Vec3Length(Corvel::Vec3Sub(a, b));
  }
};

// Walking, then idle from 1000 ms: the model stays and shows a blend of the
// two for the default cross-fade (200 ms), then the idle alone.
TEST_F(GameModelChannels, AStateChangeCrossFadesTheBones)
{
  std::unique_ptr<Posed> x = Make(1, 0), walk = Make(1, 0), still = Make(2, 1000);
  ASSERT_TRUE(x->model && walk->model && still->model);
  Tip(*x, 900);
  Play(*x, 2, 1000);
  ASSERT_TRUE(x->model->Follows(pWalker, 2)) << "the same mesh: the model is kept";
  EXPECT_EQ(x->model->GetState(), 2);
  Tip(*x, 1000); // the frame that meets the change starts the fade
  const Corvel::Vec3F mid = Tip(*x, 1100);
  EXPECT_GT(Apart(mid, Tip(*walk, 1100)), 1e-3f) << "no longer the walk alone";
  EXPECT_GT(Apart(mid, Tip(*still, 1100)), 1e-3f) << "not yet the idle alone";
  EXPECT_LT(Apart(Tip(*x, 1300), Tip(*still, 1300)), 1e-4f) << "the fade is over";
  EXPECT_FALSE(walk->model->Follows(pEntity, 1)) << "another entity is another model";
}

// The speed modifier plays the walk at its pace.
TEST_F(GameModelChannels, TheSpeedModifierSetsThePace)
{
  std::unique_ptr<Posed> fast = Make(1, 0, 0, 200), slow = Make(1, 0);
  EXPECT_LT(Apart(Tip(*fast, 300), Tip(*slow, 600)), 1e-4f) << "twice the pace";
  ASSERT_TRUE(fast->model && slow->model);
  EXPECT_GT(Apart(Tip(*fast, 700), Tip(*slow, 700)), 1e-3f);
  // A modifier changed while walking re-times the walk from where it is.
  fast->owner.nAnimSpeed = 100;
  fast->owner.channels[0].phase = 600;
  fast->owner.channels[0].tSpeed[0] = 300;
  EXPECT_LT(Apart(Tip(*fast, 400), Tip(*slow, 700)), 1e-4f);
}

// Entity material sets through the engine's material source: a level whose
// set names a record of the material manager draws with that record (its
// diffuse map, texture frames, kind and blending), others keep the caller's.
struct GameModelMaterials : GameModels
{
  static constexpr int32_t kChecker = 7; // the texture handle of the checker map
  static inline vd3d::IDirect3DTexture9* s_pChecker = nullptr;
  static vd3d::IDirect3DBaseTexture9* TextureOf(int32_t n) { return n == kChecker ? s_pChecker : nullptr; }

  Vistra::Test::NamedMaterials manager;
  MaterialRecord* pTextured = nullptr;
  std::unique_ptr<ManagerMaterialSource> source;
  MaterialRecord kit;
  MaterialList kitList;
  Corvel::RCPtr<Shader> plain, textured;

  void SetUp() override
  {
    GameModels::SetUp();
    ASSERT_EQ(m_pTracer->CreateTexture(4, 4, 1, 0, vd3d::D3DFMT_A8R8G8B8, vd3d::D3DPOOL_MANAGED, &s_pChecker,
                                       nullptr),
              vd3d::S_OK);
    Shader::SetTextureHooks(&TextureOf, nullptr, nullptr);
    MaterialRecord& checker = manager.records["demo/checker"] = Material(2);
    checker.Textures[kSlotDiffuse] = kChecker;
    checker.TexScrollTime = 4;
    MaterialRecord& volume = manager.records["demo/volume"] = checker;
    volume.SpecialKind = 2;
    volume.MaterialId = 3;
    MaterialRecord& glass = manager.records["demo/glass"] = checker;
    glass.BlendMode = 1;
    glass.MaterialId = 4;
    pTextured = &checker;
    source = std::make_unique<ManagerMaterialSource>(manager, &manager.error);
    SetMaterialSource(source.get());
    kit = Material(1);
    kitList.assign(64, &kit);
    plain = ModelShader("");
    textured = ModelShader("#define DIFFUSEMAP\nparam vec4 Dimentions;\n");
  }
  void TearDown() override
  {
    ReleaseAllStateRenderData();
    SetMaterialSource(nullptr);
    source.reset();
    plain = textured = nullptr;
    if (s_pChecker)
      s_pChecker->Release();
    s_pChecker = nullptr;
    GameModels::TearDown();
  }
  Corvel::RCPtr<Shader> ModelShader(const std::string& defines)
  {
    std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/shaders/vistra/model.fx");
    std::stringstream text;
    text << defines << in.rdbuf();
    return ShaderDeviceTest::Make(text.str());
  }
  // An entity of one level of the skinned model naming the material file.
  Pelgin::Entity* Naming(const char* pName, const char* pFile)
  {
    Pelgin::Entity* p = MakeEntity(pName, 1);
    Pelgin::Entity::State::TMtlPair pair;
    pair.m_Id = Corvel::StrID("body");
    pair.m_File = pFile;
    p->m_States[0].m_LODs[0].m_Materials.push_back(pair);
    return p;
  }
  // Made as the scene's model kit makes them: the kit's list and shaders,
  // the textured shaders for ops whose material has a diffuse map.
  std::unique_ptr<GameRenderObj> Model(Pelgin::Entity* p)
  {
    GameRenderObj::TexturedShaders tex;
    tex.pSkinned = tex.pPlain = textured.Get();
    return std::unique_ptr<GameRenderObj>(
        GameRenderObj::Create(p, 1, 0, &kitList, plain.Get(), plain.Get(), 0, nullptr, nullptr, &tex));
  }
};

TEST_F(GameModelMaterials, ATexturedSetDrawsItsDiffuseMapThroughTheQueue)
{
  std::unique_ptr<GameRenderObj> checker = Model(Naming("gro_checker", "demo/checker"));
  std::unique_ptr<GameRenderObj> absent = Model(Naming("gro_absent", "demo/absent"));
  ASSERT_TRUE(checker && absent);
  GrannyRenderObj::RenderOp* pOp = checker->Object(0).GetRenderOp(0);
  EXPECT_EQ(pOp->GetMaterial(), pTextured);
  EXPECT_EQ(pOp->GetPassShader(0), textured.Get()) << "the textured variant";
  EXPECT_EQ(checker->GetMaterialTexFrames(), 4u) << "texture frames come from the material";
  EXPECT_EQ(absent->Object(0).GetRenderOp(0)->GetMaterial(), &kit) << "a name the manager lacks keeps the kit's";
  EXPECT_EQ(absent->Object(0).GetRenderOp(0)->GetPassShader(0), plain.Get());
  EXPECT_EQ(absent->GetMaterialTexFrames(), 0u);
  EXPECT_EQ(log->Count("'demo/absent' is not among the material sets"), 1u);
  // The entity reader puts the entity's folder before the name.
  std::unique_ptr<GameRenderObj> foldered = Model(Naming("gro_foldered", "Models/demo/checker"));
  ASSERT_NE(foldered, nullptr);
  EXPECT_EQ(foldered->Object(0).GetRenderOp(0)->GetMaterial(), pTextured);

  std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(m_pTracer));
  SceneView view;
  view.pQueue = queue.get();
  ASSERT_TRUE(checker->QueueOps(view, 0, 1.0f, 0));
  queue->Prepare(0);
  queue->Prepare(1);
  Mark();
  queue->Render(0);
  const std::string name = vd3d::TraceName(s_pChecker);
  EXPECT_EQ(Count(".SetTexture DiffuseMap " + name), checker->Object(0).GetOpCount()) << m_pTracer->Text();
  EXPECT_EQ(Count("SetRenderState ALPHABLENDENABLE 1"), 0u) << "an opaque textured model does not blend";
  EXPECT_EQ(Count("DrawIndexedPrimitive "), checker->Object(0).GetOpCount());
}

// The words every op of a model is queued with, in the queue's layout:
// depth write and back faces culled for an opaque material, the kind in
// bits 7-11 (whose object parameters the queue then uploads), blending only
// for a material that blends, and the second deferred pass testing equal depth.
TEST_F(GameModelMaterials, StateWordsFollowEachOpsMaterial)
{
  SetObjectLightingUpload(&UploadObjShaderParams);
  struct Case
  {
    const char* pFile;
    uint32_t uKind, uBlend, uAlphaWrite;
  } cases[] = {
      {"demo/checker", 0, 0, 0},
      {"demo/volume", 2u << 7, 0, 0},
      {"demo/glass", 0, 0x4000, 0},
      {"demo/absent", 0, 0, 0x200000}, // the kit's untextured material writes its alpha
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pFile);
    std::unique_ptr<GameRenderObj> p = Model(Naming((std::string("gro_") + c.pFile).c_str(), c.pFile));
    ASSERT_NE(p, nullptr);
    std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(m_pTracer));
    SceneView view;
    view.pQueue = queue.get();
    ASSERT_TRUE(p->QueueOps(view, 0, 1.0f, 0));
    queue->Prepare(0);
    queue->Prepare(1);
    Mark();
    queue->Render(0);
    queue->Render(1);
    const RenderList& list = GetRenderList(*queue, c.uBlend ? 1 : 0);
    ASSERT_FALSE(list.Records.empty());
    const uint32_t* w = list.Records[0].uStateWords;
    EXPECT_EQ(w[1] & 0xF80, c.uKind);
    EXPECT_EQ(w[1] & 0x4000, c.uBlend);
    EXPECT_EQ(w[1] & 0x200000, c.uAlphaWrite);
    EXPECT_EQ(w[1] & 0x1060, 0x1040u) << "depth write, back faces culled";
    EXPECT_EQ(w[2] & 0xC1000, 0x40000u) << "the second deferred pass tests equal depth, writes none";
    EXPECT_EQ(w[0] & 0x1F, 1u) << "the default shadow-bias record";
    // Only the volume's ops ask for the object parameters: its box reaches the effect.
    EXPECT_EQ(Count(".SetVector Dimentions"), c.uKind ? p->Object(0).GetOpCount() : 0u);
    EXPECT_EQ(Count("SetRenderState ALPHABLENDENABLE 1") > 0, c.uBlend != 0);
  }
  SetObjectLightingUpload(nullptr);
}

// The owner's draw class reaches the words and sort keys of every op the
// queue takes, and follows the owner when it changes.
TEST_F(GameModelMaterials, TheDrawClassFollowsTheOwnerIntoTheQueue)
{
  std::unique_ptr<GameRenderObj> p = Model(Naming("gro_class", "demo/checker"));
  ASSERT_NE(p, nullptr);
  SceneObject owner;
  p->pOwner = &owner;
  for (uint32_t uClass : {5u, 2u, 0u}) {
    SCOPED_TRACE(uClass);
    owner.uRenderClass = uClass;
    std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(m_pTracer));
    SceneView view;
    view.pQueue = queue.get();
    ASSERT_TRUE(p->QueueOps(view, 0, 1.0f, 0));
    queue->Prepare(0);
    const RenderList& list = GetRenderList(*queue, 0);
    ASSERT_EQ(list.Records.size(), p->Object(0).GetOpCount());
    for (const RenderRecord& r : list.Records) {
      EXPECT_EQ((r.uStateWords[1] >> 22) & 7, uClass);
      EXPECT_EQ((r.uStateWords[2] >> 22) & 7, uClass);
      EXPECT_EQ(r.pOp->GetPassKey(0) >> 29, uClass);
    }
  }
}

// A volume seen from inside its box (grown by the near plane's reach) draws
// its back faces with the inside depth test; from outside, its front faces.
// The queue sets the device from the words each view queued the op with.
TEST_F(GameModelMaterials, AVolumeDrawsItsInsideWhileTheEyeIsInItsBox)
{
  SetObjectLightingUpload(&UploadObjShaderParams);
  std::unique_ptr<GameRenderObj> p = Model(Naming("gro_volume_eye", "demo/volume"));
  ASSERT_NE(p, nullptr);
  SceneObject owner;
  p->pOwner = &owner;
  const float* b = p->Object(0).GetLocalBBox();
  ASSERT_NE(b, nullptr);
  const Corvel::Vec3F centre{(b[0] + b[3]) * 0.5f, (b[1] + b[4]) * 0.5f, (b[2] + b[5]) * 0.5f};
  struct Case
  {
    const char* pWhere;
    Corvel::Vec3F eye;
    uint32_t uSides;
    const char *pCull, *pZFunc;
  } cases[] = {
      {"inside", centre, 0x80020, "CULLMODE CW", "ZFUNC GREATEREQUAL"},
      {"within the near plane's reach", {b[3] + 1.5f, centre.y, centre.z}, 0x80020, "CULLMODE CW",
       "ZFUNC GREATEREQUAL"},
      {"outside", {b[3] + 50.0f, centre.y, centre.z}, 0x40, "CULLMODE CCW", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pWhere);
    std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(m_pTracer));
    SceneView view;
    view.pQueue = queue.get();
    view.camera.m_fNearZ = 1.0f; // reach sqrt(3) with right-angled fields of view: 3.46 grown
    view.camera.m_fFovX = view.camera.m_fFovY = 1.5707964f;
    view.eye = c.eye;
    ASSERT_TRUE(p->QueueOps(view, 0, 1.0f, 0));
    queue->Prepare(0);
    queue->Prepare(1);
    Mark();
    queue->Render(0);
    const RenderList& list = GetRenderList(*queue, 0);
    ASSERT_FALSE(list.Records.empty());
    const uint32_t* w = list.Records[0].uStateWords;
    for (int32_t i : {1, 2})
      EXPECT_EQ(w[i] & 0x3C0060, 0x100000 | c.uSides) << "word " << i;
    EXPECT_GE(Count("SetRenderState " + std::string(c.pCull)), 1u) << m_pTracer->Text();
    if (c.pZFunc) {
      EXPECT_GE(Count("SetRenderState " + std::string(c.pZFunc)), 1u);
    }
  }
  SetObjectLightingUpload(nullptr);
}

// A once channel stops on the walk's last frame and stays there, however
// late the frames come; without the flag the walk goes round.
TEST_F(GameModelChannels, AOnceChannelHoldsItsLastFrame)
{
  std::unique_ptr<Posed> once = Make(1, 0, Pelgin::eNoLoop), loop = Make(1, 0);
  ASSERT_TRUE(once->model && loop->model);
  const int32_t nEnd = int32_t(once->model->Object().GetAnimValue());
  ASSERT_GT(nEnd, 100);
  const Corvel::Vec3F before = Tip(*once, nEnd - 100), end = Tip(*once, nEnd);
  EXPECT_GT(Apart(before, end), 1e-3f) << "still moving before the end";
  for (int32_t t : {nEnd + 16, nEnd + 150, nEnd + 430, 3 * nEnd + 70})
    EXPECT_LT(Apart(Tip(*once, t), end), 1e-4f) << t;
  EXPECT_GT(Apart(Tip(*loop, nEnd + 150), Tip(*loop, nEnd)), 1e-3f) << "a looping channel goes on";
  // Made after the end (the object came into view late), it shows the end too.
  std::unique_ptr<Posed> late = Make(1, 0, Pelgin::eNoLoop);
  late->owner.nTime = 2 * nEnd;
  late->model.reset(GameRenderObj::Create(pWalker, 1, 2 * nEnd, nullptr, nullptr, nullptr));
  late->model->pOwner = &late->owner;
  EXPECT_LT(Apart(Tip(*late, 2 * nEnd + 40), end), 1e-4f);
}

// A mask on an extra channel: its animation reaches the masked bone only,
// every other bone keeps the base channel's pose.
TEST_F(GameModelChannels, AMaskLimitsTheBones)
{
  std::unique_ptr<Posed> masked = Make(1, 0), walk = Make(1, 0);
  ASSERT_TRUE(masked->model && walk->model);
  const std::vector<Corvel::StrID>& names = masked->model->Object().GetMesh()->GetBoneNames();
  ASSERT_EQ(names.size(), 3u);
  Pelgin::Entity::AnimMask mask;
  mask.m_Bones.push_back({names[1], 0, 100});
  Pelgin::AnimState& extra = masked->owner.channels[1];
  extra = masked->owner.channels[0];
  extra.state = 2; // the idle bend
  extra.pMask = &mask;
  auto bone = [](Posed& p, int32_t nTime, int32_t nBone) {
    p.owner.nTime = nTime;
    p.model->PoseRecord(0);
    std::array<float, 12> m;
    p.model->Object(0).GetBoneMatrix(nBone, m.data());
    return m;
  };
  auto apart = [](const std::array<float, 12>& a, const std::array<float, 12>& b) {
    float f = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
      f = std::max(f, std::fabs(a[i] - b[i]));
    return f;
  };
  for (int32_t t : {130, 470}) {
    EXPECT_LT(apart(bone(*masked, t, 0), bone(*walk, t, 0)), 1e-5f) << "the root is the walk's";
    EXPECT_GT(apart(bone(*masked, t, 1), bone(*walk, t, 1)), 1e-3f) << "the masked bone blends the idle in";
  }
  // Inverted, the idle reaches every bone but that one: the root too.
  extra.flags |= Pelgin::eMaskInverted;
  EXPECT_GT(apart(bone(*masked, 700, 0), bone(*walk, 700, 0)), 1e-3f);
  masked->owner.channels[1] = Pelgin::AnimState();
}

// The tip bone's frame in the world (metres): rows x, y, z and the origin.
vmdl::Matrix4 TipFrame(GameRenderObj& model)
{
  GrannyRenderObj& obj = model.Object(0);
  vmdl::Matrix4 world;
  std::copy(obj.GetRenderOp(0)->m_pWorld, obj.GetRenderOp(0)->m_pWorld + 16, &world.m[0][0]);
  return vmdl::Multiply(obj.GetAnimState()->GetWorldPose()->Bones[2], world);
}

Corvel::Vec3F Row(const vmdl::Matrix4& m, int r)
{
  return Corvel::Vec3Normalize({m.m[r][0], m.m[r][1], m.m[r][2]});
}

// A look-at record from the object's mirror turns the tip bone's forward
// (its x; up is its z) towards the point, about up first and then up or
// down, each turn stopping at its limit; without the record the bone goes
// back to its animation.
TEST_F(GameModelChannels, ALookAtTurnsTheBoneWithinItsLimits)
{
  constexpr float kDeg = 3.1415927f / 180.0f;
  const struct
  {
    float fYaw, fRise;     // where the point lies from the bone, degrees
    float fLimit1, fLimit2; // the limits, degrees either way
    float fWantYaw, fWantRise;
  } cases[] = {
      {60, 0, 30, 180, 30, 0},
      {60, 0, 90, 180, 60, 0},
      {-45, 40, 180, 20, -45, 20},
      {-120, -30, 150, 90, -120, -30},
  };
  std::unique_ptr<Posed> plain = Make(1, 0);
  ASSERT_TRUE(plain->model);
  Tip(*plain, 300);
  const vmdl::Matrix4 rest = TipFrame(*plain->model);
  const Corvel::Vec3F x = Row(rest, 0), y = Row(rest, 1), z = Row(rest, 2);
  const Corvel::Vec3F at{rest.m[3][0], rest.m[3][1], rest.m[3][2]};
  for (const auto& c : cases) {
    std::unique_ptr<Posed> turned = Make(1, 0);
    LookAtRecord rec;
    rec.bone = turned->model->Object().GetMesh()->GetBoneNames()[2];
    rec.uSerial = 1;
    rec.desc.bLookAt = true;
    const float fYaw = c.fYaw * kDeg, fRise = c.fRise * kDeg;
    const Corvel::Vec3F dir = Corvel::Vec3Add(
        Corvel::Vec3Scale(Corvel::Vec3Add(Corvel::Vec3Scale(x, std::cos(fYaw)), Corvel::Vec3Scale(y, std::sin(fYaw))),
                          std::cos(fRise)),
        Corvel::Vec3Scale(z, std::sin(fRise)));
    const Corvel::Vec3F point = Corvel::Vec3Add(at, Corvel::Vec3Scale(dir, 5.0f));
    rec.desc.fPoint[0] = point.x, rec.desc.fPoint[1] = point.y, rec.desc.fPoint[2] = point.z;
    rec.desc.fRange1[0] = -c.fLimit1 * kDeg, rec.desc.fRange1[1] = c.fLimit1 * kDeg;
    rec.desc.fRange2[0] = -c.fLimit2 * kDeg, rec.desc.fRange2[1] = c.fLimit2 * kDeg;
    turned->owner.lookAts = {rec};
    Tip(*turned, 300);
    const Corvel::Vec3F f = Row(TipFrame(*turned->model), 0);
    EXPECT_NEAR(std::atan2(Corvel::Vec3Dot(f, y), Corvel::Vec3Dot(f, x)) / kDeg, c.fWantYaw, 0.5f) << c.fYaw;
    EXPECT_NEAR(std::asin(Corvel::Vec3Dot(f, z)) / kDeg, c.fWantRise, 0.5f) << c.fRise;
    // The record goes: the bone is the animation's again.
    turned->owner.lookAts.clear();
    Tip(*turned, 316);
    Tip(*plain, 316);
    EXPECT_LT(Corvel::Vec3Length(Corvel::Vec3Sub(Row(TipFrame(*turned->model), 0), Row(TipFrame(*plain->model), 0))),
              1e-4f);
    Tip(*plain, 300);
  }
}

// The game object's spot handle answers a spot on a bone from the record the
// builder posed last; unboned spots and a handle without a model leave the
// entity in charge (true, nothing written).
struct GameSpotsTest : GameModels
{
  void SetUp() override
  {
    GameModels::SetUp();
    model = Make(1);
    ASSERT_NE(model, nullptr);
    bone = model->Object(0).GetMesh()->GetBoneNames().back();
    pEntity->m_Spots.resize(2);
    pEntity->m_Spots[0].m_Name = Corvel::StrID("Hand_R");
    // Entities keep bone names in lower case.
    std::string lower = bone.c_str();
    for (char& c : lower)
      c = char(std::tolower(static_cast<unsigned char>(c)));
    pEntity->m_Spots[0].m_Bone = Corvel::StrID(lower.c_str());
    pEntity->m_Spots[1].m_Name = Corvel::StrID("Top");
    spots = new GameSpots;
    model->SetSpots(spots.Get());
    Vistra::Test::PlaceOwner(owner, Corvel::Point(1000, 0, 0));
    owner.nTime = 250;
    model->Update(owner.world, owner.nTime);
    model->pOwner = &owner;
  }
  void TearDown() override
  {
    model->pOwner = nullptr;
    model.reset();
    spots = nullptr;
    GameModels::TearDown();
  }
  Corvel::Point Expected(int32_t nSlot, bool bWorld)
  {
    Corvel::Point p;
    GrannyRenderObj& drawn = model->Object(nSlot);
    EXPECT_TRUE(SpotPosition(&drawn, *drawn.GetTransform(), Corvel::Mat4Identity(), bone, bWorld, p));
    return p;
  }
  std::unique_ptr<GameRenderObj> model;
  Corvel::RCPtr<GameSpots> spots;
  Corvel::StrID bone;
  SceneObject owner;
};

TEST_F(GameSpotsTest, ASpotOnABoneFollowsTheRecordPosedLast)
{
  ASSERT_TRUE(model->PoseRecord(1));
  const Corvel::Point kUnset(7, 7, 7);
  Corvel::Point out = kUnset;
  ASSERT_TRUE(spots->GetSpotPos(0, &out, true));
  EXPECT_EQ(out, Expected(1, true));
  EXPECT_NEAR(out.x, 1000, 300) << "placed at the owner";
  out = kUnset;
  ASSERT_TRUE(spots->GetSpotPos(0, &out, false));
  EXPECT_EQ(out, Expected(1, false)) << "object space without the placement";
  Vistra::Test::PlaceOwner(owner, Corvel::Point(-3000, 0, 0));
  ASSERT_TRUE(model->PoseRecord(0));
  out = kUnset;
  spots->GetSpotPos(0, &out, true);
  EXPECT_EQ(out, Expected(0, true));
  EXPECT_LT(out.x, -2000);
  for (int32_t nSpot : {1, 2, -1}) { // unboned, past the entity's spots, none
    out = kUnset;
    EXPECT_TRUE(spots->GetSpotPos(nSpot, &out, true));
    EXPECT_EQ(out, kUnset) << nSpot;
  }
  EXPECT_EQ(spots->GetCurrentLOD(), model->GetLevel());
  // The drawn mesh's box where it was posed last, for ray tests and selection.
  Corvel::Point lo, hi;
  ASSERT_TRUE(spots->GetBBox(&lo, &hi));
  EXPECT_LE(lo.x, hi.x);
  EXPECT_LT(hi.x, -2000);
  model.reset();
  out = kUnset;
  EXPECT_TRUE(spots->GetSpotPos(0, &out, true));
  EXPECT_EQ(out, kUnset) << "a deleted model is let go";
  EXPECT_EQ(spots->GetCurrentLOD(), -1);
  EXPECT_FALSE(spots->GetBBox(&lo, &hi));
  model = Make(1); // for the tear-down
}

// The drawn rotation of a spot on a bone comes from the record posed last,
// with the axis at the game's length of 4096 (mirrored objects turn the other
// way); unboned spots and a handle without a model leave the entity's answer.
TEST_F(GameSpotsTest, ASpotOnABoneTurnsWithTheBone)
{
  ASSERT_TRUE(model->PoseRecord(1));
  GrannyRenderObj& drawn = model->Object(1);
  Corvel::Point expectedAxis;
  int32_t nExpected = 0;
  ASSERT_TRUE(SpotRotation(&drawn, *drawn.GetTransform(), Corvel::Mat4Identity(), bone, false, expectedAxis, nExpected));
  Corvel::Point axis;
  int32_t nAngle = -1;
  ASSERT_TRUE(spots->GetSpotRotation(0, &axis, &nAngle, -1));
  EXPECT_EQ(nAngle, nExpected);
  const double fLength = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
  EXPECT_NEAR(fLength, 4096.0, 8.0);
  EXPECT_GT(double(axis.x) * expectedAxis.x + double(axis.y) * expectedAxis.y + double(axis.z) * expectedAxis.z, 0.0);
  spots->SetMirrored(true);
  int32_t nMirrored = -1;
  ASSERT_TRUE(spots->GetSpotRotation(0, &axis, &nMirrored, -1));
  spots->SetMirrored(false);
  EXPECT_FALSE(spots->GetSpotRotation(1, &axis, &nAngle, -1)) << "an unboned spot";
  EXPECT_FALSE(spots->GetSpotRotation(-1, &axis, &nAngle, -1));
  model->SetSpots(nullptr);
  EXPECT_FALSE(spots->GetSpotRotation(0, &axis, &nAngle, -1)) << "no model";
  model->SetSpots(spots.Get());
}

// The handle goes on the game object once; a later slot takes back the one
// the object holds; an object holding another render object is left alone.
TEST_F(GameSpotsTest, RegisteredOnceOnTheGameObject)
{
  Pelgin::GameObject object;
  Corvel::RCPtr<GameSpots> slot;
  ASSERT_TRUE(GameSpots::Register(object, slot));
  EXPECT_EQ(object.GetRenderObj(), slot.Get());
  EXPECT_TRUE(GameSpots::Register(object, slot));
  EXPECT_EQ(slot->GetRefCount(), 2) << "the slot's and the object's";
  Corvel::RCPtr<GameSpots> later;
  EXPECT_TRUE(GameSpots::Register(object, later));
  EXPECT_EQ(later.Get(), slot.Get());
  object.ReleaseRenderObj();
  Pelgin::GameObject other;
  auto* pOwn = new GameSpots; // stands in for another kind
  pOwn->AddRef();
  ASSERT_TRUE(other.ExchangeRenderObj(nullptr, static_cast<Pelgin::IRenderObj*>(pOwn)));
  Corvel::RCPtr<GameSpots> fresh;
  EXPECT_TRUE(GameSpots::Register(other, fresh)) << "a handle is taken back";
  other.ReleaseRenderObj();
}

// A script thread asks for the hand while the builder poses one record after
// the other (run under ThreadSanitizer too): answers stay within the path.
TEST_F(GameSpotsTest, ScriptThreadReadsWhileTheBuilderPoses)
{
  std::atomic<bool> bDone{false};
  std::thread build([&] {
    for (int i = 0; i < 200; ++i) {
      Vistra::Test::PlaceOwner(owner, Corvel::Point(1000 + 10 * i, 0, 0));
      owner.nTime = 250 + 16 * i;
      model->PoseRecord(i & 1);
    }
    bDone = true;
  });
  int nReads = 0;
  while (!bDone || nReads == 0) {
    Corvel::Point out(0, 0, Corvel::InvalidZ);
    spots->GetSpotPos(0, &out, true);
    EXPECT_NE(out.z, Corvel::InvalidZ);
    EXPECT_GT(out.x, 0);
    EXPECT_LT(out.x, 5000);
    ++nReads;
  }
  build.join();
  EXPECT_GT(nReads, 0);
}

} // namespace
} // namespace Vistra
