// Render objects: world bounds under a transform, the per-op setters over an
// op array addressed by stride, and the transform pool running out.
#include "Vistra/queue/rqRenderObj.h"

#include <gtest/gtest.h>

#include <new>

#include "tests/Vistra/queue/rqQueueFixture.h"

namespace Vistra {
namespace {

// Ops of a derived type with a field of its own, so the stride is not sizeof(IRenderOp).
struct WideOp : QueueTest::TestOp
{
  using TestOp::TestOp;
  double extra[3] = {};
};

struct TestObj final : IRenderObj
{
  float local[4] = {1.0f, 0.0f, 0.0f, 2.0f};
  const Bounds& GetLocalBounds() override { return local; }
};

using RenderObjTest = QueueTest::QueueFixture;

TEST_F(RenderObjTest, BoundsFollowBasisScaleAndTranslation)
{
  // X maps to Y, Y to -X: a quarter turn about z, then scale 3 and a move.
  ObjectTransform t = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 20, 30}, 3.0f};
  TestObj obj;
  obj.SetTransform(&t);
  obj.local[1] = 2.0f;
  obj.FrameUpdate();
  EXPECT_FLOAT_EQ(obj.GetWorldCentre()[0], 10.0f - 6.0f);
  EXPECT_FLOAT_EQ(obj.GetWorldCentre()[1], 20.0f + 3.0f);
  EXPECT_FLOAT_EQ(obj.GetWorldCentre()[2], 30.0f);
  EXPECT_FLOAT_EQ(obj.GetWorldRadius(), 6.0f);
}

TEST_F(RenderObjTest, SettersReachEveryOpByStride)
{
  // An array of three ops, as a render object holds them.
  alignas(WideOp) unsigned char storage[3 * sizeof(WideOp)];
  WideOp* ops = reinterpret_cast<WideOp*>(storage);
  for (int i = 0; i < 3; ++i)
    new (&ops[i]) WideOp(mesh);
  uint32_t uLive = IRenderObj::GetLiveCount();
  {
    TestObj obj;
    EXPECT_EQ(IRenderObj::GetLiveCount(), uLive + 1);
    obj.SetOps(&ops[0], 3, sizeof(WideOp));
    ObjectRecord record;
    EXPECT_EQ(obj.SetLightingRecord(&record), 3u);
    obj.SetLayer(6);
    obj.SetSquaredRadius(4.0f);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ops[i].m_pLightingRecord, &record);
      EXPECT_EQ(ops[i].GetPassKey(2) >> 29, 6u);
      EXPECT_EQ(ops[i].m_fSquaredRadius, 4.0f);
    }
  }
  EXPECT_EQ(IRenderObj::GetLiveCount(), uLive);
  for (int i = 0; i < 3; ++i)
    ops[i].~WideOp();
}

TEST_F(RenderObjTest, TransformPoolHandsOutItsBlocksThenNone)
{
  EXPECT_EQ(AllocObjectTransform(), nullptr) << "no pool yet";
  CreateObjectTransformPool(2);
  ObjectTransform* a = AllocObjectTransform();
  ObjectTransform* b = AllocObjectTransform();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(AllocObjectTransform(), nullptr);
  FreeObjectTransform(a);
  EXPECT_EQ(AllocObjectTransform(), a);
  DestroyObjectTransformPool();
  EXPECT_EQ(GetObjectTransformPool(), nullptr);
}

} // namespace
} // namespace Vistra
