// The render-object work lists: duplicates made once, re-creation and drops
// letting go of the old object, inner objects released one drain late.
#include "Vistra/engine/enRenderObjQueues.h"

#include <gtest/gtest.h>

#include <map>

#include "Pelgin/ge/geGameObject.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/queue/rqRenderObj.h"

namespace {

using namespace Vistra;

struct FreedObj final : IRenderObj
{
  explicit FreedObj(int& frees) : m_Frees(frees) {}
  ~FreedObj() override { ++m_Frees; }
  const Bounds& GetLocalBounds() override { return m_Local; }
  int& m_Frees;
  float m_Local[4] = {};
};

// Makes a counted render object for each creation.
class CountingMaker final : public IRenderObjectMaker
{
public:
  void Create(Pelgin::GameObject* pObject) override
  {
    ++creates[pObject];
    if (pObject->GetRenderObj())
      return;
    auto* p = new FreedObj(frees);
    p->AddRef(); // the game object's reference
    pObject->ExchangeRenderObj(nullptr, p);
  }
  void UpdateWorldMatrix(void* p) override { ++matrices[p]; }
  std::map<Pelgin::GameObject*, int> creates;
  std::map<void*, int> matrices;
  int frees = 0;
};

class RenderObjQueues : public ::testing::Test
{
protected:
  void SetUp() override { ClearFrameWork(true), ClearRenderObjectQueues(); }
  void TearDown() override
  {
    for (Pelgin::GameObject* p : {&a, &b})
      p->ReleaseRenderObj();
    Drain();
    ClearRenderObjectQueues();
  }
  // What the scene's frame start does once per handed frame.
  void Drain()
  {
    FlipFrameParity();
    ProcessRenderObjectQueues(maker);
  }
  CountingMaker maker;
  Pelgin::GameObject a, b;
};

TEST_F(RenderObjQueues, AnObjectQueuedTwiceGetsOneRenderObject)
{
  QueueRenderObjectCreation(&a);
  QueueRenderObjectCreation(&b);
  QueueRenderObjectCreation(&a);
  int matrixTarget = 0;
  QueueWorldMatrixUpdate(&matrixTarget);
  // The drain alone neither flips nor works the lists still being filled.
  int32_t nParity = GetFrameParity();
  ProcessRenderObjectQueues(maker);
  EXPECT_EQ(nParity, GetFrameParity());
  EXPECT_EQ(0, maker.creates[&a]);
  EXPECT_EQ(nullptr, a.GetRenderObj());
  Drain();
  EXPECT_EQ(1, maker.creates[&a]);
  EXPECT_EQ(1, maker.creates[&b]);
  EXPECT_EQ(1, maker.matrices[&matrixTarget]);
  EXPECT_NE(nullptr, a.GetRenderObj());
}

TEST_F(RenderObjQueues, WorkQueuedAfterTheFlipWaitsForTheNextDrain)
{
  QueueRenderObjectCreation(&a);
  Drain();
  QueueRenderObjectRecreation(&a);
  QueueRenderObjectRecreation(&a);
  Pelgin::IRenderObj* pOld = a.GetRenderObj();
  Drain();
  EXPECT_EQ(2, maker.creates[&a]);
  EXPECT_NE(nullptr, a.GetRenderObj());
  EXPECT_NE(pOld, a.GetRenderObj()); // the old one let go, a new one made
  Drain();
  EXPECT_EQ(1, maker.frees); // the old one, through the holders' release list
}

TEST_F(RenderObjQueues, DropsLetGoWithoutMakingANewOne)
{
  QueueRenderObjectCreation(&a);
  Drain();
  QueueRenderObjectDrop(&a);
  Drain();
  EXPECT_EQ(nullptr, a.GetRenderObj());
  EXPECT_EQ(1, maker.creates[&a]);
}

TEST_F(RenderObjQueues, InnerObjectsReplacedInOneFrameGoOneDrainLater)
{
  int frees = 0;
  auto* pFirst = new FreedObj(frees);
  auto* pSecond = new FreedObj(frees);
  pFirst->AddRef();
  pSecond->AddRef();
  QueueInnerRelease(pFirst);
  QueueInnerRelease(pSecond);
  Drain();
  EXPECT_EQ(0, frees); // a frame in flight may still draw them
  Drain();
  EXPECT_EQ(2, frees);
}

} // namespace
