// Reloads, refreshes and carriers on the script thread while the particle
// thread steps, and reloads while the render thread builds and submits the
// particle render objects, carrier questions while the scene remakes its
// particle objects, the builder's submissions while the render thread
// changes the current view, the engine's builder queueing one frame
// record while the render side draws the other, and a frame start that
// comes after the builder's release and before its build: the locks keep every
// instance and op whole, and the builder reads nothing the render thread
// writes (run under the sanitizers, which report any use of a freed
// behaviour or particle and any unguarded sharing).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/testFrameBuilder.h"
#include "common/testObjectPools.h"
#include "common/testParticles.h"
#include "Pelgin/ge/geObjectLife.h"
#include "tests/Vistra/particles/parDrawFixture.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/particles/parCarrierIndex.h"
#include "Vistra/particles/parLocks.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reStandardParams.h"

using namespace Vistra::Particles;

namespace {

using Carrier = FakeCarrier;

// A carrier's instance as the script side once held it: placed, fed by the
// carrier's values, moved, and released with the source dropped first.
struct HeldInstance
{
  HeldInstance(const char* pSystem, int32_t nStart, const Carrier* pSource)
  {
    ParticleGuard render(g_csParticleRender);
    pInstance = GetManager()->Place(Corvel::StrID(pSystem));
    pInstance->SetStartTime(nStart);
    pInstance->SetParamSource(pSource);
  }
  ~HeldInstance()
  {
    pInstance->SetParamSource(nullptr);
    pInstance->Release();
  }
  IRenderObj* pInstance;
};

constexpr char kSystems[] = R"({
  { name = "fountain", behaviors = {
    { class = "ParticleEmitter", bins = "A", parts_per_sec = 4000, max_live_count = 300, simul_fps = 20,
      lifetime_min = 200, lifetime_max = 900, time_stop = -1000 },
    { class = "Rename", bins = "A", life_time = 500, remove_bins = "A", add_bins = "B" } } },
  { name = "smoke", behaviors = {
    { class = "ParticleEmitter", bins = "A", parts_per_sec = Dyn(1), max_live_count = Dyn(2), simul_fps = 25,
      lifetime_min = 1000, lifetime_max = 1000, position = Dyn(3) } } } })";

class ParticleThreadsTest : public ParticleScriptTest
{
};

// The script thread's side: every round changes the descriptions (values
// only, or the layout), reloads, refreshes, moves and replaces carriers.
// Each round waits for one more particle pass, so the two always interleave;
// the count of rounds done lets the particle side keep near the script.
void ScriptRounds(lua_State* L, std::atomic<bool>* pDone, std::atomic<int>* pPasses, std::atomic<int>* pRounds)
{
  std::vector<Carrier> carriers(4);
  std::vector<std::unique_ptr<HeldInstance>> holders(carriers.size());
  for (int nRound = 0; nRound < 150; ++nRound) {
    while (pPasses->load() <= nRound)
      std::this_thread::yield();
    std::string change = nRound % 3 == 0
                             ? "local b = Systems[1].behaviors[2]; b.bins = b.bins == 'A' and 'C' or 'A'"
                             : "Systems[1].behaviors[1].parts_per_sec = " + std::to_string(2000 + 10 * nRound);
    if (luaL_dostring(L, change.c_str()) != 0)
      ADD_FAILURE() << lua_tostring(L, -1);
    Reload();
    size_t i = size_t(nRound) % holders.size();
    carriers[i].Set(1, 1000 + 100 * nRound);
    carriers[i].Set(2, 50);
    holders[i] = std::make_unique<HeldInstance>(nRound % 2 ? "smoke" : "fountain", nRound * 10, &carriers[i]);
    for (auto& pHeld : holders)
      if (pHeld)
        pHeld->pInstance->SetTransform(Corvel::Mat4Translation(float(nRound), 1.0f, 0.0f),
                                       Corvel::Mat4Translation(-float(nRound), -1.0f, 0.0f), Corvel::Mat4Identity());
    FrameStep(nRound * 20, nRound * 20);
    if (nRound % 10 == 0)
      GetManager()->PlaceFree(Corvel::StrID("fountain"), {5.0f, 5.0f, 0.0f});
    pRounds->store(nRound + 1);
  }
  holders.clear();
  pDone->store(true);
}

TEST_F(ParticleThreadsTest, ReloadsAndRefreshesWhileTheParticleThreadSteps)
{
  Describe(kSystems);
  Load();
  std::atomic<bool> bDone{false};
  std::atomic<int> nPasses{0}, nRounds{0}, nMostParticles{0};
  std::thread particles([&] {
    ThreadClock clock;
    // The particle clock stays within a few passes of the script's rounds: a
    // slow script thread would otherwise meet a clock already past the
    // lifetimes of everything it places. Once the script is done, the free
    // fountains go on for a few passes more until a pass has shown particles.
    int nAfter = 0;
    for (int32_t t = 10; !bDone.load() || (nMostParticles.load() == 0 && ++nAfter < 200); t += 10) {
      while (!bDone.load() && nPasses.load() > nRounds.load() + 4)
        std::this_thread::yield();
      ThreadStep(clock, t, t);
      nPasses.fetch_add(1);
      nMostParticles.store(std::max(nMostParticles.load(), GetManager()->GetParticleCount()));
      std::this_thread::yield();
    }
  });
  std::thread script(&ScriptRounds, L, &bDone, &nPasses, &nRounds);
  script.join();
  particles.join();
  EXPECT_GE(nPasses.load(), 150);
  EXPECT_GT(nMostParticles.load(), 0);
  Manager& manager = *GetManager();
  manager.Simulate(1 << 20, 1 << 20);
  InitManager();
  manager.Simulate((1 << 20) + 50, (1 << 20) + 50);
  EXPECT_EQ(manager.GetInstanceCount(), 0);
  RenderObj* pProto = static_cast<RenderObj*>(manager.GetPrototype(Corvel::StrID("fountain")));
  for (int32_t i = 0; i < pProto->GetBehaviorCount(); ++i)
    EXPECT_EQ(pProto->GetBehavior(i)->m_pSystem, pProto);
}

class ParticleRenderThreadsTest : public ParticleDrawTest::DrawTest
{
protected:
  // n systems of one endless emitter, placed and stepped once, five sparks
  // each along the x axis.
  std::vector<Vistra::ParRenderObj*> SparkSystems(int32_t n)
  {
    Describe("{ { name = 'h', behaviors = { { class = 'ParticleEmitter', shader = 'Blend', time_stop = -1000 } } } }");
    std::vector<Vistra::ParRenderObj*> objects;
    for (int32_t i = 0; i < n; ++i) {
      Vistra::ParRenderObj& obj = Object("h");
      obj.Update(0);
      StepNext(*obj.GetInstance(), 1000);
      obj.GetInstance()->GetParticles().assign(5, Spark({float(i), 2.0f, 3.0f}, 0.5f));
      objects.push_back(&obj);
    }
    return objects;
  }
};

// The "Particles" thread: a pass every 10 ms of its clock until done.
void ParticlePasses(std::atomic<bool>* pDone, std::atomic<int>* pPasses)
{
  ThreadClock clock;
  for (int32_t t = 10; !pDone->load(); t += 10) {
    ThreadStep(clock, t, t);
    pPasses->fetch_add(1);
    std::this_thread::yield();
  }
}

// One frame: record every object, build and queue for the view, start the
// next particle frame (where reloaded objects get new ops).
template <class Objects>
void OneFrame(const Objects& objects, ParticleDrawTest::CountingQueue& queue, std::atomic<int>* pFrames,
              const Corvel::Mat4F& view = Corvel::Mat4Identity(), const Corvel::Vec3F& eye = {})
{
  for (const auto& pObj : objects) {
    if (pObj) {
      pObj->Update(0);
      pObj->Render(&queue, 0, 1.0f, 0);
    }
  }
  SubmitPending(0, 1, view, eye);
  queue.Clear();
  BeginRenderFrame();
  FlushPending();
  Vistra::CommitBufferUploads(true);
  pFrames->fetch_add(1);
  std::this_thread::yield();
}

void RenderFrames(std::vector<Vistra::ParRenderObj*> objects, std::atomic<bool>* pDone, std::atomic<int>* pFrames)
{
  Vistra::SetQueueRenderThread(std::this_thread::get_id());
  ParticleDrawTest::CountingQueue queue;
  while (!pDone->load())
    OneFrame(objects, queue, pFrames);
  Vistra::SetQueueRenderThread(std::thread::id());
}

TEST_F(ParticleRenderThreadsTest, ReloadsWhileTheParticleThreadStepsAndTheRenderThreadSubmits)
{
  Describe(kSystems);
  Load();
  MakeRenderer();
  std::vector<std::unique_ptr<Vistra::ParRenderObj>> owned;
  std::vector<Vistra::ParRenderObj*> objects;
  for (const char* pName : {"fountain", "fountain", "smoke"}) {
    owned.push_back(std::make_unique<Vistra::ParRenderObj>(Corvel::StrID(pName), 0, nullptr));
    objects.push_back(owned.back().get());
  }
  std::atomic<bool> bDone{false};
  std::atomic<int> nPasses{0}, nFrames{0};
  std::thread particles(&ParticlePasses, &bDone, &nPasses);
  std::thread render(&RenderFrames, objects, &bDone, &nFrames);
  for (int nRound = 0; nRound < 60; ++nRound) {
    // Each round waits for a pass and a frame, so the three interleave.
    for (int nPass = nPasses.load(), nFrame = nFrames.load(); nPasses.load() == nPass || nFrames.load() == nFrame;)
      std::this_thread::yield();
    // Every other round adds a second fountain emitter in a group of its own.
    std::string change = "local b = Systems[1].behaviors; if #b == 2 then table.insert(b, { class = 'ParticleEmitter', "
                         "bins = 'A', texture = 'b.dds', parts_per_sec = 3000, max_live_count = 100, "
                         "time_stop = -1000 }) else table.remove(b) end";
    ASSERT_EQ(luaL_dostring(L, change.c_str()), 0) << lua_tostring(L, -1);
    Reload();
  }
  bDone.store(true);
  particles.join();
  render.join();
  EXPECT_GE(nFrames.load(), 60);
  BeginRenderFrame();
  FlushPending();
  for (Vistra::ParRenderObj* pObj : objects)
    EXPECT_EQ(pObj->GetInstance()->GetChangeState(), kChangeNone) << "a frame start takes in every reload";
}

// The frame builder's side: frames of the sorted puffs, each built for the
// same camera 10 m down the y axis, until done.
void BuilderFrames(std::vector<Vistra::ParRenderObj*> objects, std::atomic<bool>* pDone, std::atomic<int>* pFrames)
{
  const Corvel::Vec3F eye{0.0f, -10.0f, 0.0f};
  const Corvel::Mat4F view = Corvel::Mat4LookAtLH(eye, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
  ParticleDrawTest::CountingQueue queue;
  while (!pDone->load())
    OneFrame(objects, queue, pFrames, view, eye);
}

// The render thread makes one view after another current in the shader
// constants (the main view, the water's reflection, a shadow) while the
// builder sorts and queues blended particles for the view it builds: the
// builder reads none of the render thread's constants.
TEST_F(ParticleRenderThreadsTest, TheBuilderSubmitsWhileTheRenderThreadChangesTheCurrentView)
{
  Describe(R"({ { name = "puff", behaviors = {
    { class = "ParticleEmitter", shader = "Blend", parts_per_sec = 2000, max_live_count = 200, simul_fps = 20,
      lifetime_min = 500, lifetime_max = 900, time_stop = -1000 } } } })");
  Load();
  MakeRenderer();
  std::vector<std::unique_ptr<Vistra::ParRenderObj>> owned;
  std::vector<Vistra::ParRenderObj*> objects;
  for (int i = 0; i < 2; ++i) {
    owned.push_back(std::make_unique<Vistra::ParRenderObj>(Corvel::StrID("puff"), 0, nullptr));
    objects.push_back(owned.back().get());
  }
  ASSERT_TRUE(objects[0]->NeedsSorting());
  Vistra::StandardParams block;
  Vistra::Shader::SetStandardParamsBlock(&block);
  std::array<Vistra::SceneView, 3> views;
  for (size_t i = 0; i < views.size(); ++i) {
    views[i].cameraPos = {float(i) * 20.0f, 30.0f, 5.0f};
    views[i].view = Corvel::Mat4LookAtLH(views[i].cameraPos, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
  }
  std::atomic<bool> bDone{false};
  std::atomic<int> nPasses{0}, nFrames{0};
  std::thread particles(&ParticlePasses, &bDone, &nPasses);
  std::thread builder(&BuilderFrames, objects, &bDone, &nFrames);
  // A pass steps only the systems the builder has placed (its first frame
  // gives them their transforms): passes before that step nothing, however
  // many they are. Views go on being made current until the builder has
  // built a few frames after a system was seen stepped.
  auto stepped = [&objects] {
    ParticleGuard render(g_csParticleRender);
    return objects[0]->GetInstance()->GetLastStepTime() != 0 || objects[1]->GetInstance()->GetLastStepTime() != 0;
  };
  int nFramesAfterStep = -1;
  for (size_t n = 0; nFramesAfterStep < 0 || nFrames.load() < nFramesAfterStep + 20; ++n) {
    if (nFramesAfterStep < 0 && stepped())
      nFramesAfterStep = nFrames.load();
    Vistra::SetCurrentView(block, views[n % views.size()]);
    std::this_thread::yield();
  }
  bDone.store(true);
  particles.join();
  builder.join();
  Vistra::Shader::SetStandardParamsBlock(nullptr);
  EXPECT_TRUE(objects[0]->GetBuiltStepTime() != 0 || objects[1]->GetBuiltStepTime() != 0)
    << "the builder built stepped systems";
}

// The engine's particle service at the frame start: the last build's back
// copies become the fronts the render side draws.
struct ParticleFrameStart final : Vistra::IParticleRenderer
{
  void FlushFrame() override
  {
    BeginRenderFrame();
    FlushPending();
  }
};

// The scene passes' part for particles: the builder records the systems
// into the view of the record it fills and submits them for that record;
// the render side flips the queues' parity at the frame start and fills,
// sorts and draws a record's queue when it is handed over.
struct ParticleFramePasses final : Vistra::IFramePasses
{
  ParticleFramePasses(Vistra::Engine& engine, Vistra::vd3d::IDirect3DDevice9* pDevice,
                      std::vector<Vistra::ParRenderObj*> objects)
    : engine(engine), objects(std::move(objects))
  {
    for (int32_t i = 0; i < 2; ++i) {
      queues[i].reset(Vistra::CreateRenderQueue(pDevice));
      views[i].pQueue = queues[i].get();
      views[i].nSlot = i;
      views[i].cameraPos = {0.0f, -10.0f, 0.0f};
      views[i].view = Corvel::Mat4LookAtLH(views[i].cameraPos, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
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
    for (Vistra::ParRenderObj* pObj : objects) {
      pObj->Update(0);
      pObj->Render(view.pQueue, 0, 1.0f, 0);
    }
    SubmitPending(0, 1, view.view, view.cameraPos, view.nSlot);
  }
  void FrameStart(Vistra::FrameRecord* pFrame) override
  {
    if (pFrame)
      Vistra::FlipFrameParity();
  }
  void RenderFinal(Vistra::FrameRecord& frame) override
  {
    Vistra::IRenderQueue& queue = *ViewOf(frame).pQueue;
    queue.Prepare(0);
    queue.Prepare(1);
    queue.Render(0);
    if (frame.uBuilds == 0 || queue.GetOpCount() == 0)
      return;
    // The systems stand about 10 m from the camera: a record sorted with
    // no distance read a slot its build never wrote.
    for (const Vistra::RenderRecord& r : Vistra::GetRenderList(queue, 1).Records)
      nUnsorted.fetch_add(r.nDepth < 5000 ? 1 : 0);
    // Every system recorded by the build queues its billboards.
    nShort.fetch_add(queue.GetOpCount() < objects.size() ? 1 : 0);
    nDrawn.fetch_add(1);
  }

  Vistra::Engine& engine;
  std::vector<Vistra::ParRenderObj*> objects;
  std::unique_ptr<Vistra::IRenderQueue> queues[2];
  Vistra::SceneView views[2];
  std::atomic<int32_t> nDrawn{0}, nUnsorted{0}, nShort{0};
};

// The builder fills and queues one record's particle ops while the render
// side fills and draws the other record's queue: each record queues ops of
// its own, whose distances, radii and render flags the builder writes.
TEST_F(ParticleRenderThreadsTest, TheBuilderQueuesOneRecordWhileTheRenderSideDrawsTheOther)
{
  std::vector<Vistra::ParRenderObj*> objects = SparkSystems(2);
  Vistra::SetQueueRenderThread(std::this_thread::get_id());
  ParticleFrameStart frameStart;
  Vistra::Engine engine(nullptr, false);
  engine.SetServices({nullptr, nullptr, nullptr, &frameStart});
  ParticleFramePasses passes(engine, pDevice, objects);
  engine.SetPasses(&passes);
  TestFrames::BuilderThread builder(engine);
  // As the game's render loop does, each tick waits for the build it takes;
  // the builder's next build runs while the tick draws.
  while (passes.nDrawn.load() < 30) {
    builder.WaitForTick(true);
    engine.RenderSceneFrame();
  }
  builder.Stop();
  engine.SetPasses(nullptr);
  engine.SetServices({});
  Vistra::SetQueueRenderThread(std::thread::id());
  EXPECT_EQ(passes.nUnsorted.load(), 0);
  EXPECT_EQ(passes.nShort.load(), 0);
}

// The particle frame start of a round's second tick, with the builder held
// between its signal and its build until that frame start: it lets the
// builder go on into its build, then flushes. The flags are relaxed, so the
// hold orders nothing that the engine itself does not.
struct HeldFrameStart final : Vistra::IParticleRenderer
{
  void FlushFrame() override
  {
    if (nHoldRound != 0) {
      nOpened.store(nHoldRound, std::memory_order_relaxed);
      while (nGone.load(std::memory_order_relaxed) < nHoldRound)
        std::this_thread::yield();
      nHoldRound = 0;
    }
    BeginRenderFrame();
    FlushPending();
  }
  // The builder's side, between its signal and its build: held at a new round.
  void BeforeBuild()
  {
    int32_t nRound = nArmed.load(std::memory_order_relaxed);
    if (nRound == nHeld.load(std::memory_order_relaxed))
      return;
    nHeld.store(nRound, std::memory_order_relaxed);
    while (nOpened.load(std::memory_order_relaxed) < nRound && !bQuit.load(std::memory_order_relaxed))
      std::this_thread::yield();
    nGone.store(nRound, std::memory_order_relaxed);
  }

  int32_t nHoldRound = 0; // render thread: the round whose builder the next flush holds
  std::atomic<int32_t> nArmed{0}, nHeld{0}, nOpened{0}, nGone{0};
  std::atomic<bool> bQuit{false};
};

// The game's render loop waits for a built frame only so long: its next
// tick may start after the builder took its signal and before its build
// took a record. That tick's particle flush (the pending list, the parity,
// the front copies) must not run inside the build: every frame drawn
// queues each system its build recorded.
TEST_F(ParticleRenderThreadsTest, AFrameStartBesideAReleasedBuildLeavesTheBuildWhole)
{
  std::vector<Vistra::ParRenderObj*> objects = SparkSystems(12);
  Vistra::SetQueueRenderThread(std::this_thread::get_id());
  HeldFrameStart frameStart;
  Vistra::Engine engine(nullptr, false);
  engine.SetServices({nullptr, nullptr, nullptr, &frameStart});
  ParticleFramePasses passes(engine, pDevice, objects);
  engine.SetPasses(&passes);
  TestFrames::BuilderThread builder(engine, [&frameStart] { frameStart.BeforeBuild(); });
  for (int32_t nRound = 1; nRound <= 150; ++nRound) {
    // One tick releases the parked builder, which is held before its build;
    // the next tick's frame start comes then.
    builder.WaitForTick(true);
    frameStart.nArmed.store(nRound, std::memory_order_relaxed);
    engine.RenderSceneFrame();
    while (frameStart.nHeld.load(std::memory_order_relaxed) < nRound)
      std::this_thread::yield();
    frameStart.nHoldRound = nRound;
    engine.RenderSceneFrame();
  }
  builder.WaitForTick(true);
  engine.RenderSceneFrame();
  frameStart.bQuit.store(true);
  builder.Stop();
  engine.SetPasses(nullptr);
  engine.SetServices({});
  Vistra::SetQueueRenderThread(std::thread::id());
  EXPECT_GT(passes.nDrawn.load(), 75);
  EXPECT_EQ(passes.nShort.load(), 0);
  EXPECT_EQ(passes.nUnsorted.load(), 0);
}

class CarrierIndexThreadsTest : public ParticleDrawTest::DrawTest
{
protected:
  void SetUp() override
  {
    DrawTest::SetUp();
    m_Pools.Create();
    Pelgin::Test::ObjectPools::Class("ParSystem");
  }
  void TearDown() override
  {
    m_Pools.Destroy();
    DrawTest::TearDown();
  }
  Pelgin::Test::ObjectPools m_Pools;
};

// The scene's side: each frame one carrier's particle object is let go
// (unregistered, then destroyed) or made again (made, then registered), and
// the live ones are recorded, built and submitted.
void SceneFrames(std::vector<Pelgin::GameObject*> carriers, std::atomic<bool>* pDone, std::atomic<int>* pFrames)
{
  Vistra::SetQueueRenderThread(std::this_thread::get_id());
  Vistra::ParticleCarrierIndex& index = Vistra::GetParticleCarrierIndex();
  ParticleDrawTest::CountingQueue queue;
  std::vector<std::unique_ptr<Vistra::ParRenderObj>> objects(carriers.size());
  for (int nFrame = 0; !pDone->load(); ++nFrame) {
    size_t i = size_t(nFrame) % objects.size();
    if (objects[i]) {
      index.Remove(carriers[i]->m_handle, objects[i].get());
      objects[i].reset();
    } else {
      objects[i] = std::make_unique<Vistra::ParRenderObj>(Corvel::StrID(i % 2 ? "smoke" : "fountain"), nFrame, nullptr);
      index.Add(carriers[i]->m_handle, objects[i].get());
    }
    OneFrame(objects, queue, pFrames);
  }
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i])
      index.Remove(carriers[i]->m_handle, objects[i].get());
  objects.clear();
  Vistra::SetQueueRenderThread(std::thread::id());
}

TEST_F(CarrierIndexThreadsTest, ScriptQuestionsWhileTheSceneRemakesItsObjectsAndTheParticleThreadSteps)
{
  Describe(kSystems);
  Load();
  MakeRenderer();
  std::vector<Pelgin::GameObject*> carriers;
  for (int i = 0; i < 3; ++i) {
    carriers.push_back(Pelgin::CreateParticleObject(nullptr, Corvel::StrID(i % 2 ? "smoke" : "fountain")));
    ASSERT_NE(carriers.back(), nullptr);
  }
  std::recursive_mutex gameLock; // the script thread asks under the game lock
  std::atomic<bool> bDone{false};
  std::atomic<int> nPasses{0}, nFrames{0};
  std::thread particles(&ParticlePasses, &bDone, &nPasses);
  std::thread scene(&SceneFrames, carriers, &bDone, &nFrames);
  Vistra::ParticleCarrierIndex& index = Vistra::GetParticleCarrierIndex();
  int nAnswered = 0;
  for (int nRound = 0; nRound < 200; ++nRound) {
    for (int nFrame = nFrames.load(); nFrames.load() == nFrame;)
      std::this_thread::yield();
    std::lock_guard<std::recursive_mutex> game(gameLock);
    for (Pelgin::GameObject* pCarrier : carriers) {
      nAnswered += index.HasParticles(pCarrier) ? 1 : 0;
      index.AreParticlesLooped(pCarrier);
      if (nRound % 50 == 49)
        index.StopEmitters(pCarrier);
    }
  }
  bDone.store(true);
  particles.join();
  scene.join();
  EXPECT_GT(nAnswered, 0) << "some questions met a registered object";
  EXPECT_EQ(index.GetCount(), 0u);
}

} // namespace
