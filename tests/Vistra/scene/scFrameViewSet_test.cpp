// The frame slot's view set: reset empties every view and frees the slot,
// preparation reaches every queue, teardown of a never-made set is harmless,
// and a view's occlusion culler follows the mode and resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/scene/scFrameViewSet.h"

namespace {

using namespace Vistra;

struct CountingQueue final : IRenderQueue
{
  explicit CountingQueue(std::vector<int>& log) : m_Log(log) {}
  ~CountingQueue() override { m_Log.push_back(-1); }
  uint32_t SetPass(uint32_t) override { return 0; }
  void SetDepthBiasScale(float) override {}
  uint32_t GetPass() const override { return 0; }
  bool SetDeferredSplit(bool) override { return false; }
  void Clear() override { m_uOps = 0; }
  // The comma operator counts the op first and then returns 1, whatever the new count is.
  uint32_t Add(IRenderOp*, uint32_t, float, bool, uint32_t) override { return ++m_uOps, 1; }
  void SetTextureRequestScale(float) override {}
  float GetTextureRequestScale() const override { return 1.0f; }
  void Render(uint32_t) override {}
  uint32_t GetOpCount() const override { return m_uOps; }
  void Prepare(uint32_t uStage) override { m_Log.push_back(int(uStage)); }
  uint32_t m_uOps = 0;
  // Held by reference and written to from the destructor, so the vector must outlive the queue.
  std::vector<int>& m_Log;
};

TEST(FrameViewSet, ResetEmptiesEveryViewAndFreesTheSlot)
{
  // Declared outside the inner block because the queues still write to it while the set is being
  // destroyed at the block's end.
  std::vector<int> log;
  {
    FrameViewSet set;
    set.CreateViews([&] { return new CountingQueue(log); });
    ASSERT_NE(set.Records(), nullptr);
    EXPECT_EQ(set.Records()[199].uWord, 0x10000u);
    EXPECT_EQ(set.Records()[199].nIndex, -1);
    EXPECT_EQ(set.Main(0)->nQueueKind, 0);
    EXPECT_EQ(set.Aux(95)->nQueueKind, 3);
    EXPECT_EQ(set.Main(1)->passFlags[3], 1);
    // Both main views and the first and last auxiliary ones are dirtied, so a reset loop that
    // stops short at either end shows up.
    for (FrameSetView* v : {set.Main(0), set.Main(1), set.Aux(0), set.Aux(95)}) {
      v->pQueue->Add(nullptr, 0, 1.0f, false, 0);
      v->view.queued.push_back(nullptr);
      v->counters[2] = 7;
      v->passFlags[2] = v->passFlags[5] = 1;
    }
    set.m_nRecordCount = 12;
    set.m_bSlotFree = 0;
    set.ResetViews();
    for (FrameSetView* v : {set.Main(0), set.Main(1), set.Aux(0), set.Aux(95)}) {
      EXPECT_EQ(v->pQueue->GetOpCount(), 0u);
      EXPECT_TRUE(v->view.queued.empty());
      EXPECT_EQ(v->counters[2], 0);
      EXPECT_EQ(v->passFlags[5], 0);
      EXPECT_EQ(v->passFlags[2], 1); // the third flag outlives a reset
    }
    EXPECT_EQ(set.m_nRecordCount, 0);
    EXPECT_EQ(set.m_bSlotFree, 1);
    set.PrepareQueues(1);
    // 2 main views and 96 auxiliary ones give 98 queues, each logging stage 1 once.
    EXPECT_EQ(std::count(log.begin(), log.end(), 1), 98);
  }
  // The set has gone out of scope: 98 entries of -1 mean that no queue leaked or was deleted
  // twice.
  EXPECT_EQ(std::count(log.begin(), log.end(), -1), 98);

  FrameViewSet never; // destroying views never made frees nothing
  never.DestroyViews();
  never.ResetViews();
  never.PrepareQueues(0);
  EXPECT_EQ(never.Main(0), nullptr);
}

struct StubCuller final : OcclusionCuller
{
  StubCuller(int32_t m, int32_t r) : nMode(m), nRes(r) {}
  void BeginFrame(const OcclusionSetup&, uint32_t, uint32_t) override {}
  void SetFullTest(bool) override {}
  bool IsActive() const override { return true; }
  void AddBoxCandidate(Pelgin::GameObject*, uint16_t, const Corvel::Vec3F&, const Corvel::Vec3F&,
                       const Corvel::Vec3F&, int32_t) override {}
  void AddSphereCandidate(Pelgin::GameObject*, uint16_t, const Corvel::Vec3F&, float) override {}
  void AddObject(const GatherObject&) override {}
  void Finish() override {}
  int32_t GetMode() const override { return nMode; }
  int32_t GetResolution() const override { return nRes; }
  int32_t nMode, nRes;
};

TEST(FrameViewSet, OcclusionCullerFollowsModeAndResolution)
{
  int nMade = 0;
  OcclusionMaker make = [&](int32_t m, int32_t r) {
    ++nMade;
    return std::make_unique<StubCuller>(m, r);
  };
  std::unique_ptr<OcclusionCuller> slot;
  struct Step
  {
    // The slot carries over from step to step, so order matters. Repeating 1/1400 keeps the first
    // culler, 700 makes a second, and mode 2 a third. Modes 3 and 0 make none and leave the slot
    // empty, so the count stays at 3.
    int32_t nMode, nRes, nMadeAfter, nModeAfter;
  } steps[] = {{1, 1400, 1, 1}, {1, 1400, 1, 1}, {1, 700, 2, 1}, {2, 700, 3, 2}, {3, 700, 3, 0}, {0, 700, 3, 0}};
  for (const Step& s : steps) {
    EnsureOcclusionCuller(slot, s.nMode, s.nRes, make);
    EXPECT_EQ(nMade, s.nMadeAfter);
    // An empty slot reads as mode 0, which no culler made here reports.
    EXPECT_EQ(slot ? slot->GetMode() : 0, s.nModeAfter);
  }
}

} // namespace
