// The render queue over the recorder: what an empty list does, draw order in
// the opaque and translucent lists, instanced runs, stencil references,
// dropped shadow ops, depth biases and a list drawn in two parts.
#include "Vistra/queue/rqRenderQueue.h"

#include <gtest/gtest.h>

#include <memory>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "tests/Vistra/queue/rqQueueFixture.h"
#include "common/testCountOf.h"

namespace Vistra {
namespace {

using QueueTest::TestOp;

// Drives a render queue and reads back both its lists and the device calls recorded while they are
// drawn. A test makes ops with Op, adds them to the queue, calls Prepare to sort the lists, and
// then Render; a Mark before Render limits Trace to that drawing. The queue refers to ops by
// pointer while the fixture owns them, so they must outlive its entries. Instancing and selection
// are steered by global variables, which tests change and TearDown sets back.
struct QueueTestBase : QueueTest::QueueFixture
{
  std::unique_ptr<IRenderQueue> queue;
  std::vector<std::unique_ptr<TestOp>> ops;

  void SetUp() override
  {
    QueueFixture::SetUp();
    queue.reset(CreateRenderQueue(m_pTracer));
  }
  void TearDown() override
  {
    // The queue goes before the ops its records point to, and the ops go before the base TearDown
    // releases the mesh they refer to.
    queue.reset();
    ops.clear();
    // These variables are global, so a value left by one test would change the batching or stencil
    // calls of the next.
    Pelgin::Var::vistra::MinRopsToInstance.Set(3);
    Pelgin::Var::vistra::EnablePreciseSelection.Set(0);
    Pelgin::Var::vistra::ShadowFromTransparent.Set(0);
    QueueFixture::TearDown();
  }
  TestOp& Op(const MaterialRecord* pMaterial, float fDistance = 1.0f)
  {
    // Each op has its own allocation, so the addresses held by the queue stay valid when the
    // vector grows.
    ops.push_back(std::make_unique<TestOp>(mesh));
    TestOp& op = *ops.back();
    op.SetMaterial(pMaterial);
    // Slots 0 and 1 get the same distance, so a test need not track which of them a sort reads.
    op.SetDistance(0, fDistance);
    op.SetDistance(1, fDistance);
    return op;
  }
  // Belongs after the last Add and before Render or Order, since Order walks the sorted entries.
  // Records are there as soon as Add returns.
  void Prepare()
  {
    queue->Prepare(0);
    queue->Prepare(1);
  }
  // The queued ops of a list in draw order.
  std::vector<TestOp*> Order(uint32_t uList)
  {
    std::vector<TestOp*> out;
    const RenderList& list = GetRenderList(*queue, uList);
    for (const RenderSortEntry& e : list.Sorted)
      out.push_back(static_cast<TestOp*>(list.Records[e.uRecord].pOp));
    return out;
  }
  // Text before m_uSeen is left out, which keeps set-up calls from being counted as drawing.
  std::string Trace() const { return m_pTracer->Text().substr(m_uSeen); }
};

using RenderQueueTest = QueueTestBase;

TEST_F(RenderQueueTest, EmptyListsMakeNoDeviceCall)
{
  MaterialRecord m = Material(1);
  queue->Add(&Op(&m), 0, 1.0f, false, 0);
  Prepare();
  Mark();
  // The one op went to list 0, so lists 1 to 4 are empty and must not even set state.
  for (uint32_t u = 1; u < 5; ++u)
    queue->Render(u);
  EXPECT_EQ(Trace(), "");
  queue->Render(0);
  EXPECT_EQ(TestText::CountOf(Trace(), "DrawIndexedPrimitive "), 1u);
  queue->Clear();
  Mark();
  queue->Render(0);
  EXPECT_EQ(Trace(), "") << "cleared";
}

TEST_F(RenderQueueTest, AnOpAddedTwiceDrawsTwiceAndStateIsFiltered)
{
  MaterialRecord m = Material(1);
  TestOp& op = Op(&m);
  op.m_uStateWords[1] = (1u << 12) | (1u << 20) | (1u << 6); // depth write, colour, CCW culling
  EXPECT_EQ(queue->Add(&op, 0, 1.0f, false, 0), 1u);
  EXPECT_EQ(queue->Add(&op, 0, 1.0f, true, 0), 1u);
  EXPECT_EQ(queue->GetOpCount(), 2u);
  Prepare();
  Mark();
  queue->Render(0);
  std::string t = Trace();
  // The numbers are base vertex 0, lowest index 0, 24 vertices, first index 0 and 12 triangles:
  // the whole box.
  EXPECT_EQ(TestText::CountOf(t, "DrawIndexedPrimitive TRIANGLELIST 0 0 24 0 12"), 2u) << t;
  EXPECT_EQ(TestText::CountOf(t, "SetRenderState CULLMODE CCW"), 1u) << "state set once for both";
  EXPECT_EQ(TestText::CountOf(t, "SetStreamSource 0 vb"), 1u);
  EXPECT_EQ(TestText::CountOf(t, "fx1.Begin "), 1u) << "one effect begun for the run of equal shaders";
  // Sharing one effect and state does not merge the draws: SetupShader still runs for each of
  // them.
  EXPECT_EQ(op.nSetups, 2);
}

// A particle op's word turns separate alpha blending on; the next list must
// start with it off, as its state bookkeeping assumes, or whatever is drawn
// after it writes the source alpha alone into the target.
TEST_F(RenderQueueTest, ANewListStartsWithoutTheSeparateAlphaBlendingOfTheLast)
{
  MaterialRecord m = Material(1);
  TestOp& particles = Op(&m);
  particles.m_uStateWords[1] = 0x10E000; // alpha test, blending, separate alpha blending, colour
  queue->Add(&particles, 0, 1.0f, false, 0);
  Prepare();
  queue->Render(0);
  vd3d::DWORD uValue = 0;
  m_pTracer->GetRenderState(vd3d::D3DRS_SEPARATEALPHABLENDENABLE, &uValue);
  ASSERT_EQ(uValue, 1u) << "the op's own state";
  queue->Clear();
  // The first op stays alive in the fixture; Clear only dropped the queue's entry for it.
  TestOp& plain = Op(&m);
  // Bit 15, the separate alpha blending set in the word 0x10E000, is missing here, so the state
  // has to go back to 0.
  plain.m_uStateWords[1] = (1u << 14) | (1u << 20); // blending, colour
  queue->Add(&plain, 0, 1.0f, false, 0);
  Prepare();
  queue->Render(0);
  m_pTracer->GetRenderState(vd3d::D3DRS_SEPARATEALPHABLENDENABLE, &uValue);
  EXPECT_EQ(uValue, 0u);
}

TEST_F(RenderQueueTest, OpaqueOrderIsKeyThenDepthThenInsertion)
{
  // The material id is part of the key, so the op of material 1 comes first although it is the
  // farthest, at 50. The two at distance 3 tie on key and depth and keep the order they were added
  // in.
  MaterialRecord a = Material(2), b = Material(1);
  TestOp& far = Op(&a, 9.0f);
  TestOp& near1 = Op(&a, 3.0f);
  TestOp& near2 = Op(&a, 3.0f);
  TestOp& other = Op(&b, 50.0f);
  for (TestOp* p : {&far, &near1, &near2, &other})
    queue->Add(p, 0, 1.0f, false, 0);
  Prepare();
  EXPECT_EQ(Order(0), (std::vector<TestOp*>{&other, &near1, &near2, &far}));
}

TEST_F(RenderQueueTest, TranslucentOrderPutsOilByKeyThenWaterDepthWriteAndTheRest)
{
  MaterialRecord oil = Material(1), water = Material(2), plain = Material(3), writes = Material(4);
  oil.SpecialKind = 4;
  water.SpecialKind = 1;
  // Material() sets flag 0x8, so it is cleared here; that flag is what separates the depth-writing
  // group from the rest.
  plain.Flags = 0;
  writes.Flags = 0x8;
  water.Flags = 0;
  TestOp& rest1 = Op(&plain, 5.0f);
  TestOp& waterNear = Op(&water, 1.0f);
  TestOp& depth = Op(&writes, 2.0f);
  TestOp& rest2 = Op(&plain, 20.0f);
  TestOp& oilSpill = Op(&oil, 1.0f);
  TestOp& waterFar = Op(&water, 30.0f);
  for (TestOp* p : {&rest1, &waterNear, &depth, &rest2, &oilSpill, &waterFar}) {
    p->bTranslucent = true;
    queue->Add(p, 0, 1.0f, false, 0);
  }
  Prepare();
  // Within the water and the rest the farther op comes first: 30 before 1, and 20 before 5.
  EXPECT_EQ(Order(1), (std::vector<TestOp*>{&oilSpill, &waterFar, &waterNear, &depth, &rest2, &rest1}));
  const RenderList& list = GetRenderList(*queue, 1);
  // The three top key values stand for whole groups, so distance decides inside them. The oil op
  // keeps an ordinary, smaller key and therefore sorts ahead of them.
  EXPECT_EQ(list.Sorted[1].uKey, ~0ull - 2) << "water";
  EXPECT_EQ(list.Sorted[3].uKey, ~0ull - 1);
  EXPECT_EQ(list.Sorted[5].uKey, ~0ull);
}

TEST_F(RenderQueueTest, EqualRecordsInOtherViewSlotsInstanceTogether)
{
  // The second argument gives the material a shader for up to 16 instances; without it the ops
  // would have no instanced shader to share.
  MaterialRecord m = Material(1, 16);
  std::vector<TestOp*> run;
  for (uint32_t i = 0; i < 4; ++i) {
    run.push_back(&Op(&m, 1.0f + float(i)));
    queue->Add(run.back(), 0, 1.0f, false, i & 1);
  }
  Prepare();
  const RenderList& list = GetRenderList(*queue, 0);
  ASSERT_EQ(list.Runs.size(), 1u);
  EXPECT_EQ(list.Runs[0].uEnd - list.Runs[0].uFirst, 4u);
  // Four ops in one draw save three.
  EXPECT_EQ(list.uSavedDraws, 3u);
  Mark();
  queue->Render(0);
  std::string t = Trace();
  // Stream 0 repeats the box's indexed data four times and stream 1 advances once per instance.
  // Both frequencies must return to 1 after the draw, or later plain draws would still be treated
  // as instanced.
  size_t f0 = t.find("SetStreamSourceFreq 0 INDEXEDDATA|4"), f1 = t.find("SetStreamSourceFreq 1 INSTANCEDATA|1");
  size_t s1 = t.find("SetStreamSource 1 vb"), draw = t.find("DrawIndexedPrimitive TRIANGLELIST 0 0 24 0 12");
  size_t r0 = t.find("SetStreamSourceFreq 0 1"), r1 = t.find("SetStreamSourceFreq 1 1");
  ASSERT_NE(r1, std::string::npos) << t;
  EXPECT_TRUE(f0 < f1 && f1 < s1 && s1 < draw && draw < r0 && r0 < r1) << t;
  EXPECT_EQ(TestText::CountOf(t, "DrawIndexedPrimitive "), 1u);
  // Each op writes its instance data once and with the view slot it was added under: 0, 1, 0, 1.
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(run[i]->written, std::vector<uint32_t>{i & 1});
}

TEST_F(RenderQueueTest, ShortRunsAndCapOneDrawSingly)
{
  struct Case
  {
    int nOps, nMin;
    uint32_t uCap;
    size_t uDraws;
  };
  // Two ops are below the minimum of 3 and draw singly; three reach it and become one draw. A cap
  // of 1 rules instancing out. Five ops with cap 2 split into 2 + 2 + 1, and seven with cap 3 into
  // 3 + 3 + 1, so both take three draws.
  for (const Case& c : {Case{2, 3, 32, 2}, Case{3, 3, 32, 1}, Case{5, 3, 1, 5}, Case{5, 2, 2, 3},
                        Case{7, 3, 3, 3}}) {
    Pelgin::Var::vistra::MinRopsToInstance.Set(c.nMin);
    // The cap outlives the test as well; the fixture's SetUp puts 32 back before the next one.
    SetQueueInstanceCap(c.uCap);
    queue->Clear();
    MaterialRecord m = Material(1, 16);
    for (int i = 0; i < c.nOps; ++i)
      queue->Add(&Op(&m), 0, 1.0f, false, 0);
    Prepare();
    Mark();
    queue->Render(0);
    EXPECT_EQ(TestText::CountOf(Trace(), "DrawIndexedPrimitive "), c.uDraws) << c.nOps << " ops, min " << c.nMin << ", cap " << c.uCap;
  }
}

TEST_F(RenderQueueTest, SelectedOpsSetTheStencilReferenceUnderPreciseSelection)
{
  // The type comes before Op, because SetMaterial chooses the deferred pass flags that send the
  // decal to list 3.
  SetActiveDeferredType(2);
  Pelgin::Var::vistra::EnablePreciseSelection.Set(1);
  MaterialRecord decal = Material(1);
  decal.BlendMode = 1;
  decal.SpecialKind = 2;
  queue->SetDeferredSplit(true);
  TestOp& op = Op(&decal);
  op.uSelection = 6;
  op.m_uStateWords[1] = 1u << 22;
  queue->Add(&op, 0, 1.0f, false, 0);
  Prepare();
  Mark();
  queue->Render(3);
  std::string t = Trace();
  // The mask 0xFC keeps the two lowest stencil bits from being written, so the class in the
  // reference does not reach the buffer.
  EXPECT_NE(t.find("SetRenderState STENCILWRITEMASK 0xFC"), std::string::npos) << t;
  // Selection id 6 is index 3, and 3 << 3 is 24; the class adds 1 to make 25.
  EXPECT_NE(t.find("SetRenderState STENCILREF 25\n"), std::string::npos) << "class 1 in the two masked bits" << t;
}

// The stencil keeps five bits of table index: ids past them, a full table
// (id 0) and odd ids write 0, never the tag of a smaller candidate.
TEST_F(RenderQueueTest, SelectionIdsBeyondTheStencilBitsWriteNoTag)
{
  Pelgin::Var::vistra::EnablePreciseSelection.Set(1);
  const struct
  {
    uint8_t uId;
    uint32_t uRef;
  } kCases[] = {{2, 8}, {62, 248}, {64, 0}, {66, 0}, {0, 0}};
  for (const auto& c : kCases) {
    queue->Clear();
    MaterialRecord m = Material(1);
    // The smaller distance draws this op first, so the last reference in the trace belongs to the
    // op under test. Its own tag, 16, matches none of the expected values.
    TestOp& unpicked = Op(&m, 0.5f);
    unpicked.uSelection = 4; // a tag first, so that a write of 0 shows
    TestOp& picked = Op(&m, 1.0f);
    picked.uSelection = c.uId;
    queue->Add(&unpicked, 0, 1.0f, false, 0);
    queue->Add(&picked, 0, 1.0f, false, 0);
    Prepare();
    Mark();
    queue->Render(0);
    const std::string t = Trace();
    const size_t uLast = t.rfind("SetRenderState STENCILREF ");
    ASSERT_NE(uLast, std::string::npos) << t;
    // Comparing up to the line's end makes the whole number count, so 8 cannot pass for 80.
    EXPECT_EQ(t.substr(uLast, t.find('\n', uLast) - uLast), "SetRenderState STENCILREF " + std::to_string(c.uRef))
        << int(c.uId) << "\n" << t;
  }
}

// The normal opaque list tags a selectable op's pixels with its id (index
// in stencil bits 3..7) only while precise selection is on; others write 0.
TEST_F(RenderQueueTest, NormalListWritesSelectionStencilOnlyUnderPreciseSelection)
{
  // Turning the variable off in the second round, on the same queue, also shows that no tagging is
  // carried over from the first.
  for (int nOn : {1, 0}) {
    Pelgin::Var::vistra::EnablePreciseSelection.Set(nOn);
    queue->Clear();
    MaterialRecord m = Material(1);
    TestOp& picked = Op(&m, 1.0f);
    picked.uSelection = 2;
    // This op keeps the default selection id 0xFF, which is not selectable, and is drawn second
    // because it is farther away.
    TestOp& other = Op(&m, 2.0f);
    queue->Add(&picked, 0, 1.0f, false, 0);
    queue->Add(&other, 0, 1.0f, false, 0);
    Prepare();
    Mark();
    queue->Render(0);
    std::string t = Trace();
    // The newline in the pattern stops a longer number that begins with 8 from matching.
    const bool bTagged = t.find("SetRenderState STENCILREF 8\n") != std::string::npos;
    EXPECT_EQ(bTagged, nOn != 0) << t;
    EXPECT_EQ(t.find("SetRenderState STENCILPASS REPLACE") != std::string::npos, nOn != 0) << t;
    if (nOn) {
      EXPECT_NE(t.find("SetRenderState STENCILENABLE 1"), std::string::npos) << t;
      // The unselectable op after it resets the reference so it hides the box.
      EXPECT_LT(t.find("SetRenderState STENCILREF 8\n"), t.rfind("SetRenderState STENCILREF 0\n")) << t;
    }
  }
}

// An instanced run drawn after a tagged candidate writes no tag: without the
// reset every instance would read back as the candidate.
TEST_F(RenderQueueTest, AnInstancedRunAfterACandidateClearsItsTag)
{
  Pelgin::Var::vistra::EnablePreciseSelection.Set(1);
  MaterialRecord m = Material(1, 16);
  TestOp& picked = Op(&m, 1.0f);
  picked.uSelection = 2;
  // Being nearest, the candidate is drawn first. It shares the material of the other four but
  // stays out of their run, as the instance count of 4 below shows.
  queue->Add(&picked, 0, 1.0f, false, 0);
  for (uint32_t i = 0; i < 4; ++i)
    queue->Add(&Op(&m, 2.0f + float(i)), 0, 1.0f, false, 0);
  Prepare();
  ASSERT_EQ(GetRenderList(*queue, 0).Runs.size(), 1u);
  Mark();
  queue->Render(0);
  const std::string t = Trace();
  const size_t uTag = t.find("SetRenderState STENCILREF 8\n"), uRun = t.find("SetStreamSourceFreq 0 INDEXEDDATA|4");
  ASSERT_NE(uTag, std::string::npos) << t;
  ASSERT_NE(uRun, std::string::npos) << t;
  // The search starts at the tag, so a reset made before it does not count. The reset has to come
  // ahead of the run's own draw call.
  const size_t uCleared = t.find("SetRenderState STENCILREF 0\n", uTag);
  ASSERT_NE(uCleared, std::string::npos) << t;
  EXPECT_LT(uCleared, t.find("DrawIndexedPrimitive", uRun)) << t;
}

TEST_F(RenderQueueTest, TranslucentShadowOpsAreCountedButDropped)
{
  MaterialRecord m = Material(1);
  m.Flags |= 0x200;
  queue->SetPass(3);
  TestOp& op = Op(&m);
  // Set before Add, which asks the op for its translucency when it picks a list.
  op.bTranslucent = true;
  EXPECT_EQ(queue->Add(&op, 0, 1.0f, false, 0), 1u);
  EXPECT_EQ(queue->GetOpCount(), 1u);
  EXPECT_EQ(GetRenderList(*queue, 1).Records.size(), 0u);
  // Add reads the variable on each call, so the same op is now kept and lands in the translucent
  // list.
  Pelgin::Var::vistra::ShadowFromTransparent.Set(1);
  queue->Add(&op, 0, 1.0f, false, 0);
  EXPECT_EQ(GetRenderList(*queue, 1).Records.size(), 1u);
}

TEST_F(RenderQueueTest, BiasIndexZeroKeepsTheLastBiasToTheListEnd)
{
  MaterialRecord m = Material(1);
  m.Flags |= 0x200;
  queue->SetPass(3);
  queue->SetDepthBiasScale(2.0f);
  TestOp& biased = Op(&m, 1.0f);
  TestOp& plain = Op(&m, 2.0f);
  // The value 2 is expected to select table entry 1, and the bias sent to the device is that
  // entry's first value times the scale of 2.
  biased.m_uStateWords[0] = 2;
  plain.m_uStateWords[0] = 0;
  queue->Add(&biased, 0, 1.0f, false, 0);
  queue->Add(&plain, 0, 1.0f, false, 0);
  Prepare();
  Mark();
  queue->Render(0);
  std::string t = Trace();
  const ShadowBiasEntry& e = GetShadowBiasTable().GetEntry(1);
  char expected[64];
  std::snprintf(expected, sizeof(expected), "SetRenderState DEPTHBIAS %g", e.fBias[0] * 2.0f);
  // The second draw is found by searching again one character past the start of the first.
  size_t set = t.find(expected), second = t.find("DrawIndexedPrimitive", t.find("DrawIndexedPrimitive") + 1);
  ASSERT_NE(set, std::string::npos) << t;
  ASSERT_NE(second, std::string::npos) << t;
  // No bias call may lie between the two draws: the first one after the set must be the reset that
  // follows the second draw. An op with index 0 is therefore drawn with its predecessor's bias.
  EXPECT_EQ(t.find("SetRenderState DEPTHBIAS", set + 1), t.find("SetRenderState DEPTHBIAS 0", second))
      << "the next bias is the list end's reset\n" << t;
}

// The ground is drawn between a list's depth occluders and the rest: the
// two parts together draw each record once, in the list's order, and only
// opaque records that write depth and colour under a less-or-equal test
// count as occluders (anything else depends on what lies below it).
TEST_F(RenderQueueTest, AListSplitsIntoItsDepthOccludersAndTheRest)
{
  // Bits 18 and 19 hold the depth test: codes 0 and 3 are less-or-equal, 1 is equal and 2 is
  // greater-or-equal.
  constexpr uint32_t kZWrite = 1u << 12, kBlend = 1u << 14, kColour = 1u << 20;
  const struct
  {
    uint32_t uWord;
    bool bOccluder;
    const char* pWhat;
  } kCases[] = {
      {kZWrite | kColour, true, "opaque, depth written"},
      {kZWrite | kColour | (3u << 18), true, "the less-or-equal test's second code"},
      {kColour, false, "depth not written"},
      {kZWrite | kColour | kBlend, false, "blended"},
      {kZWrite | kColour | (1u << 18), false, "equal depth test"},
      {kZWrite | kColour | (2u << 18), false, "greater-or-equal depth test"},
      {kZWrite, false, "no colour in the G-buffer pass"},
  };
  for (int nPass : {0, 1}) {
    // The forward round reads list 0, while the deferred split puts the same opaque ops in list 2.
    const uint32_t uList = nPass == 0 ? 0 : 2;
    SetActiveDeferredType(nPass == 0 ? 0 : 2);
    queue->Clear();
    queue->SetDeferredSplit(nPass == 1);
    MaterialRecord m = Material(1);
    std::vector<TestOp*> cases;
    for (size_t i = 0; i < std::size(kCases); ++i) {
      // Rising distances under one material make the sorted order equal the table order, so index
      // i means the same case in both.
      cases.push_back(&Op(&m, float(i + 1)));
      cases.back()->m_uStateWords[1] = kCases[i].uWord;
      queue->Add(cases.back(), 0, 1.0f, false, 0);
    }
    Prepare();
    ASSERT_EQ(Order(uList), cases) << "pass " << nPass;
    for (ListPart ePart : {ListPart::kDepthOccluders, ListPart::kOthers, ListPart::kAll}) {
      // SetupShader runs once for each op drawn, so after this reset the counter tells whether the
      // part drew the op.
      for (TestOp* p : cases)
        p->nSetups = 0;
      queue->RenderPart(uList, ePart);
      for (size_t i = 0; i < cases.size(); ++i) {
        // The forward pass's mask has no colour bit: it always writes colour.
        const bool bOccluder = kCases[i].bOccluder || (nPass == 0 && kCases[i].uWord == kZWrite);
        // The two parts are exact opposites: an op missing from one must be in the other, and kAll
        // draws both kinds.
        const bool bDrawn = ePart == ListPart::kAll || bOccluder == (ePart == ListPart::kDepthOccluders);
        EXPECT_EQ(cases[i]->nSetups, bDrawn ? 1 : 0) << kCases[i].pWhat << ", pass " << nPass << ", part " << int(ePart);
      }
    }
  }
  queue->SetDeferredSplit(false);
  SetActiveDeferredType(0);
}

} // namespace
} // namespace Vistra
