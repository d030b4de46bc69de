// The particle frame hand-over: when a submission rebuilds, what it queues
// and uploads, the budget shared out, and the per-frame states of an object.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/Vistra/particles/parDrawFixture.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/render/reDynVBStack.h"
#include "Vistra/shader/reStandardParams.h"

using namespace Vistra;
using namespace ParticleDrawTest;

class HandOverTest : public DrawTest
{
protected:
  // An object of a system whose instance holds n particles (written over what its one step emitted).
  ParRenderObj& Filled(int n)
  {
    Describe("{ { name = 'h', behaviors = { { class = 'ParticleEmitter', time_stop = -1000 } } } }");
    ParRenderObj& obj = Object("h");
    obj.Update(0);
    StepNext(*obj.GetInstance(), 1000);
    obj.GetInstance()->GetParticles().assign(size_t(n), Spark({1, 2, 3}, 0.5f));
    return obj;
  }

  void NewFrame()
  {
    Particles::BeginRenderFrame();
    Particles::FlushPending();
  }

  void TearDown() override
  {
    Shader::SetStandardParamsBlock(nullptr);
    DrawTest::TearDown();
  }

  CountingQueue queue;
  // The camera of the view the submissions build for.
  Corvel::Mat4F view = Corvel::Mat4Identity();
  Corvel::Vec3F eye;
};

TEST_F(HandOverTest, OneFrameBuildsTheNextShowsAndTheOneAfterIsEmptyUnlessQueued)
{
  ParRenderObj& obj = Filled(5);
  ASSERT_TRUE(obj.Render(&queue, 0, 1.0f, 0));
  Particles::SubmitPending(0, 1, view, eye);
  EXPECT_TRUE(obj.IsBuilt());
  EXPECT_EQ(obj.Op(0)->Back.uCount, 5u);
  EXPECT_EQ(obj.Op(0)->Front.uCount, 0u) << "nothing to show before the flip";
  ASSERT_EQ(queue.Ops.size(), 1u) << "only the billboard op has particles";
  NewFrame();
  EXPECT_FALSE(obj.IsBuilt());
  EXPECT_EQ(obj.Op(0)->Front.uCount, 5u);
  EXPECT_NE(obj.Op(0)->FrontVB.GetDeviceBuffer(), nullptr);
  EXPECT_EQ(obj.Op(0)->BackVB.GetDeviceBuffer(), nullptr);
  NewFrame();
  EXPECT_EQ(obj.Op(0)->FrontVB.GetDeviceBuffer(), nullptr) << "not queued: the front is let go";
}

TEST_F(HandOverTest, WithSeveralViewsOnlyPassZeroRebuilds)
{
  ParRenderObj& obj = Filled(4);
  obj.Render(&queue, 0, 1.0f, 0);
  Particles::SubmitPending(0, 2, view, eye);
  EXPECT_EQ(obj.Op(0)->Back.uCount, 4u);
  obj.GetInstance()->GetParticles().resize(2);
  StepNext(*obj.GetInstance(), 1100);
  obj.GetInstance()->GetParticles().assign(2, Spark({0, 0, 0}, 0.5f));
  Particles::SubmitPending(1, 2, view, eye);
  EXPECT_EQ(obj.Op(0)->Back.uCount, 4u) << "pass 1 keeps the build though the instance stepped";
  Particles::SubmitPending(0, 2, view, eye);
  EXPECT_EQ(obj.Op(0)->Back.uCount, 2u);
}

TEST_F(HandOverTest, BuiltAndUnsteppedIsNotRebuiltButStillSubmittedAndUploaded)
{
  ParRenderObj& obj = Filled(3);
  obj.Render(&queue, 0, 1.0f, 0);
  Particles::SubmitPending(0, 1, view, eye);
  // A mark in the CPU array shows whether the second submission uploads.
  uint8_t* pCpu = pRenderer->GetCpuArray(Particles::GetParticleParity());
  pCpu[1] = 0xAB;
  obj.GetInstance()->GetParticles().resize(1);
  int32_t nQueued = GetBufferUploadCount();
  Particles::SubmitPending(0, 1, view, eye);
  EXPECT_EQ(obj.Op(0)->Back.uCount, 3u) << "no step since the build: no rebuild";
  EXPECT_EQ(queue.Ops.size(), 2u);
  if (GetBufferUploadCount() == nQueued) { // written at once on this thread
    VertexBuffer& backing = pRenderer->GetStack(Particles::GetParticleParity())->GetBackingBuffer();
    auto* p = static_cast<const uint8_t*>(backing.Lock(0, 1, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[1], 0xAB);
    backing.Unlock();
  }
}

TEST_F(HandOverTest, AClockBackByMoreThanFiveSecondsRebuilds)
{
  ParRenderObj& obj = Filled(3);
  StepNext(*obj.GetInstance(), 9000);
  obj.GetInstance()->GetParticles().assign(3, Spark({1, 2, 3}, 0.5f));
  obj.Render(&queue, 0, 1.0f, 0);
  Particles::SubmitPending(0, 1, view, eye);
  ASSERT_EQ(obj.GetBuiltStepTime(), obj.GetInstance()->GetLastStepTime());
  obj.GetInstance()->Restart(2000);
  StepNext(*obj.GetInstance(), 3000);
  obj.GetInstance()->GetParticles().assign(1, Spark({1, 2, 3}, 0.5f));
  ASSERT_LT(obj.GetInstance()->GetLastStepTime() + 5000, obj.GetBuiltStepTime());
  Particles::SubmitPending(0, 1, view, eye);
  EXPECT_EQ(obj.Op(0)->Back.uCount, 1u);
}

TEST_F(HandOverTest, TheBudgetThinsOnlyWhatIsAboveIt)
{
  Pelgin::Var::vistra::MaxParticles.value = 50;
  ParRenderObj& a = Filled(20);
  ParRenderObj& b = Object("h");
  b.Update(0);
  StepNext(*b.GetInstance(), 1000);
  b.GetInstance()->GetParticles().assign(20, Spark({0, 0, 0}, 0.5f));
  a.Render(&queue, 0, 1.0f, 0);
  b.Render(&queue, 0, 1.0f, 0);
  Particles::SubmitPending(0, 1, view, eye);
  EXPECT_EQ(a.Op(0)->Back.uCount, 20u) << "40 of a budget of 50: nothing thinned";
  EXPECT_EQ(b.Op(0)->Back.uCount, 20u);
  NewFrame();
  StepNext(*a.GetInstance(), 1200);
  a.GetInstance()->GetParticles().assign(80, Spark({0, 0, 0}, 0.5f));
  a.Render(&queue, 0, 1.0f, 0);
  Particles::SubmitPending(0, 1, view, eye);
  EXPECT_LE(a.Op(0)->Back.uCount, 50u) << "one instance above the budget is thinned to it";
  EXPECT_GT(a.Op(0)->Back.uCount, 0u);
}

TEST_F(HandOverTest, AnObjectRecordedByTwoViewsIsFlippedOnce)
{
  ParRenderObj& obj = Filled(2);
  obj.Render(&queue, 0, 1.0f, 0);
  obj.Render(&queue, 0, 1.0f, 1);
  Particles::SubmitPending(0, 1, view, eye);
  EXPECT_EQ(queue.Ops.size(), 2u);
  NewFrame();
  EXPECT_EQ(obj.Op(0)->Front.uCount, 2u);
  EXPECT_NE(obj.Op(0)->FrontVB.GetDeviceBuffer(), nullptr);
}

TEST_F(HandOverTest, NoBudgetSubmitsNothing)
{
  Pelgin::Var::vistra::MaxParticles.value = 0;
  ParRenderObj& obj = Filled(2);
  obj.Render(&queue, 0, 1.0f, 0);
  Particles::SubmitPending(0, 1, view, eye);
  EXPECT_FALSE(obj.IsBuilt());
  EXPECT_TRUE(queue.Ops.empty());
  NewFrame();
  EXPECT_EQ(Particles::GetPendingCount(), 0u);
}

TEST_F(HandOverTest, AReloadRebuildsTheOpsAtTheFrameStart)
{
  ParRenderObj& obj = Filled(3);
  ASSERT_EQ(obj.OpCount(), 2u);
  obj.Render(&queue, 0, 1.0f, 0);
  Particles::SubmitPending(0, 1, view, eye);
  ASSERT_EQ(queue.Ops.size(), 1u);
  IRenderOp* pQueued = queue.Ops[0];
  Describe(R"({ { name = 'h', behaviors = {
      { class = 'ParticleEmitter', texture = 'a.dds', time_stop = -1000 },
      { class = 'ParticleEmitter', texture = 'b.dds', time_stop = -1000 } } } })");
  Load();
  ASSERT_EQ(obj.GetInstance()->GetBinCount(), 2);
  EXPECT_EQ(obj.OpCount(), 2u) << "not before the frame start";
  NewFrame();
  ASSERT_EQ(obj.OpCount(), 4u);
  // The queue still draws the op it was given before the frame start.
  Geometry g;
  pQueued->GetGeometry(g);
  EXPECT_EQ(static_cast<ParRenderOp*>(pQueued)->Back.uCount, 3u);
  EXPECT_EQ(obj.Op(2)->nDiffuse, FakeTextureHandle("b.dds"));
  EXPECT_EQ(obj.GetInstance()->GetChangeState(), Particles::kChangeNone);
  EXPECT_FALSE(obj.IsBuilt());
  // The next frame builds and draws from the new ops.
  StepNext(*obj.GetInstance(), 2000);
  obj.GetInstance()->GetParticles().assign(2, Spark({1, 2, 3}, 0.5f, 1, 1));
  queue.Clear();
  ASSERT_TRUE(obj.Render(&queue, 0, 1.0f, 0));
  Particles::SubmitPending(0, 1, view, eye);
  EXPECT_EQ(obj.Op(2)->Back.uCount, 2u);
  // A reload of values alone (another texture) reaches the ops too.
  Run("Systems[1].behaviors[1].texture = 'c.dds'");
  Load();
  NewFrame();
  EXPECT_EQ(obj.Op(0)->nDiffuse, FakeTextureHandle("c.dds"));
}

// The frame builder submits while the render thread draws some other view
// (the water's reflection, a shadow) through the shader constants: a
// sorted system orders its particles back to front along the built view's
// camera, and its ops take their distance from that camera's eye.
TEST_F(HandOverTest, TheBuiltViewsCameraSortsAndPlacesWhateverViewTheShaderConstantsHold)
{
  StandardParams block; // the render thread's: a camera 50 m up the y axis, looking back
  Shader::SetStandardParamsBlock(&block);
  block.SetMatrix(kMatView, Corvel::Mat4LookAtLH({0, 50, 0}, {0, 0, 0}, {0, 0, 1}));
  block.SetVector3(kVecEyePosWorld, {0, 50, 0});
  eye = {0, -10, 0}; // the built view's: 10 m down the y axis, looking up it
  view = Corvel::Mat4LookAtLH(eye, {0, 0, 0}, {0, 0, 1});
  Describe("{ { name = 's', behaviors = { { class = 'ParticleEmitter', shader = 'Blend', sort = true, "
           "time_stop = -1000 } } } }");
  ParRenderObj& obj = Object("s");
  ASSERT_TRUE(obj.NeedsSorting());
  obj.Update(0);
  StepNext(*obj.GetInstance(), 1000);
  obj.GetInstance()->GetParticles().assign({Spark({0, 1, 0}, 0.5f), Spark({0, 3, 0}, 0.5f), Spark({0, 2, 0}, 0.5f)});
  ASSERT_TRUE(obj.Render(&queue, 0, 1.0f, 0));
  Particles::SubmitPending(0, 1, view, eye);
  const ParRenderOp& op = *obj.Op(0);
  ASSERT_EQ(op.Back.uCount, 3u);
  const ParticleVertex* v = Vertices(obj, 0);
  EXPECT_GT(v[0].Pos[1], v[4].Pos[1]) << "y = 3, the farthest from the built view's eye, first";
  EXPECT_GT(v[4].Pos[1], v[8].Pos[1]) << "then y = 2, then y = 1";
  // Whichever frame slot the build side writes, the other is untouched.
  const float fDistance = std::max(op.GetDistance(0), op.GetDistance(1));
  EXPECT_FLOAT_EQ(fDistance, op.fOrderBias + 10.0f) << "the system (at the origin) from the built view's eye";
}
