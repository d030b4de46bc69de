// UI transitions: the slot table, the per-tick step (start, end, repeat,
// ping-pong, pause), queued changes and cancellations, and what a running
// transition does to a command's colour, boxes and vertices.
#include <gtest/gtest.h>

#include "Vistra/ui/uiLayerData.h"
#include "Vistra/ui/uiTransition.h"
#include "tests/Vistra/ui/uiTestLayer.h"

using namespace Vistra;
using Vistra::Test::Rect;
using UITransitions = Vistra::Test::UILayerFixture;

namespace {

// A transition of one channel starting at uStart for uDuration ms.
std::unique_ptr<UILTransition> Channel(uint32_t uBit, uint32_t uStart, uint32_t uDuration)
{
  // Every channel gets the same start and duration although uBit names only some of them, so a
  // caller may OR further flags into m_uFlags afterwards without setting their times.
  auto t = std::make_unique<UILTransition>();
  t->m_uFlags = uBit;
  for (int32_t i = 0; i < kTiCount; ++i) {
    t->m_uStart[i] = uStart;
    t->m_uDuration[i] = uDuration;
  }
  return t;
}

std::unique_ptr<UILTransition> Mapping(const Corvel::Box& reference, const Corvel::Box& from, const Corvel::Box& to,
                                       uint32_t uStart, uint32_t uDuration)
{
  // kTrMapRect changes what the two rectangles mean: a box is read relative to m_transRect and
  // lands at the same relative place in the blend of m_srcRect and m_dstRect. Without it, as in
  // RectMovesTheBoxAndMapsTheClip, the command's own box is the start.
  auto t = Channel(kTrRect | kTrMapRect, uStart, uDuration);
  t->m_transRect = reference;
  t->m_srcRect = from;
  t->m_dstRect = to;
  return t;
}

// Appends a solid rectangle carrying transition nId.
void DrawWith(int32_t nId, const Corvel::Box& box, uint32_t uColor = 0xFFFFFFFFu)
{
  // A command takes the transition that is current when it is added, so it has to be set before
  // the draw and put back to 0 after it, or later draws in the test would carry it too.
  UIL::SetTransition(nId);
  UIL::AddSolidRect(box, uColor, 0);
  UIL::SetTransition(0);
}

// Compares addresses only and looks at the command list alone; second textures hold their own
// pointer and are checked separately.
bool AnyCommandCarries(const void* p)
{
  for (const UIL::Command& c : UIL::GetCommands())
    if (c.m_pTransition == p)
      return true;
  return false;
}

void ExpectBox(const Corvel::Box& box, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const char* pWhat)
{
  EXPECT_EQ(box.min.x, x0) << pWhat;
  EXPECT_EQ(box.min.y, y0) << pWhat;
  EXPECT_EQ(box.max.x, x1) << pWhat;
  EXPECT_EQ(box.max.y, y1) << pWhat;
}

} // namespace

TEST_F(UITransitions, SlotsStartAtOneAndTheTableFills)
{
  EXPECT_EQ(UIL::CreateTransition(Channel(kTrAlpha, 0, 100)), 1);
  // Slot 0 is never handed out, so of 2048 slots one create leaves 2046. The loop below then takes
  // 2 to 2047 in order.
  EXPECT_EQ(UIL::CountFreeTransitions(), UIL::kTransitionSlots - 2);
  for (int32_t i = 2; i < UIL::kTransitionSlots; ++i)
    ASSERT_EQ(UIL::CreateTransition(Channel(kTrAlpha, 0, 100)), i);
  // The 2048th create without a release finds no slot.
  EXPECT_EQ(UIL::CreateTransition(Channel(kTrAlpha, 0, 100)), 0);
  EXPECT_EQ(UIL::CountFreeTransitions(), 0);
  // Ids outside 1..2047 name nothing.
  for (int32_t nId : {0, -1, UIL::kTransitionSlots, 5000}) {
    EXPECT_EQ(UIL::GetTransition(nId), nullptr) << nId;
    EXPECT_FALSE(UIL::IsTransitionFinished(nId)) << nId;
    Corvel::Box box;
    EXPECT_FALSE(UIL::GetTransitionRect(nId, 0, box)) << nId;
    // These two return nothing to check; the point is that an id which names no slot passes
    // through them without touching the table.
    UIL::CancelTransition(nId);
    UIL::PauseTransition(nId, 0);
  }
  // A release makes the search start at 1 again.
  UIL::CancelTransition(7);
  // A cancel is only queued. The tick carries it out, and as no command was drawn with slot 7, one
  // tick is enough to free it.
  UIL::UpdateTransitions(0);
  EXPECT_EQ(UIL::GetTransition(7), nullptr);
  EXPECT_EQ(UIL::CreateTransition(Channel(kTrAlpha, 0, 100)), 7);
}

TEST_F(UITransitions, ZeroTimeAlphaFinishesOnTheFirstTick)
{
  // With a duration of 0 the start is also the end, so the tick at 1000 has to finish the channel
  // at once instead of working out a share of no time.
  int32_t nId = UIL::CreateTransition(Channel(kTrAlpha, 1000, 0));
  UILTransition* t = UIL::GetTransition(nId);
  DrawWith(nId, Rect(0, 0, 10, 10));
  ASSERT_TRUE(AnyCommandCarries(t));
  // Creating it is not enough to finish it, whatever its duration: the finished state changes in
  // the tick.
  EXPECT_FALSE(UIL::IsTransitionFinished(nId));
  UIL::UpdateTransitions(1000);
  // Only alpha was asked for, yet the whole mask is set: channels the record does not use count as
  // finished, or it could never be done. Reading t here also relies on finishing not freeing the
  // slot; only its commands let go of it.
  EXPECT_EQ(t->m_uFinished, kTrAllChannels);
  EXPECT_TRUE(t->m_uFlags & kTrDone);
  EXPECT_TRUE(UIL::IsTransitionFinished(nId));
  EXPECT_FALSE(AnyCommandCarries(t));
  // A finished transition cannot be made current again.
  UIL::SetTransition(nId);
  EXPECT_EQ(UIL::State().pTransition, nullptr);
}

TEST_F(UITransitions, ChannelsWaitForTheirStartAndEndOrLoop)
{
  struct Case
  {
    const char* pWhat;
    uint32_t uOptions;
    // Start and duration are both 1000, so progress is (uNow - 1000) / 1000 while the channel
    // runs: 1250 gives 0.25. The ping-pong rows are 1500 and 2500 ms in, which is period 1 and
    // period 2 counted from 0.
    uint32_t uNow;
    bool bStarted, bFinished;
    float fProgress;
  } kCases[] = {
      {"before its delay", 0, 900, false, false, 0.0f},
      {"a quarter in", 0, 1250, true, false, 0.25f},
      {"at its end", 0, 2000, false, true, 1.0f},
      {"kept applied at its end", kTrKeepApplied, 2000, true, true, 1.0f},
      {"a repeat bit starts it again", 0x100000u, 2000, true, false, 0.0f},
      {"ping-pong in an odd period shows the start", 0x200000u, 2500, true, false, 0.0f},
      {"ping-pong in an even period shows the end", 0x200000u, 3500, true, false, 1.0f},
  };
  for (const Case& c : kCases) {
    // Empties the table so that each case ticks just its own record, and ticks it once; the result
    // must follow from uNow and the options, not from earlier ticks.
    UIL::ClearTransitions();
    auto record = Channel(kTrAlpha, 1000, 1000);
    record->m_uFlags |= c.uOptions;
    int32_t nId = UIL::CreateTransition(std::move(record));
    UILTransition* t = UIL::GetTransition(nId);
    UIL::UpdateTransitions(c.uNow);
    // At its end a channel loses its started bit and so stops being applied, unless kTrKeepApplied
    // holds it. That is why started and finished are checked apart.
    EXPECT_EQ(bool(t->m_uStarted & kTrAlpha), c.bStarted) << c.pWhat;
    EXPECT_EQ(UIL::IsTransitionFinished(nId), c.bFinished) << c.pWhat;
    EXPECT_FLOAT_EQ(t->m_fProgress[kTiAlpha], c.fProgress) << c.pWhat;
  }
}

TEST_F(UITransitions, RepeatingChannelNeverFinishes)
{
  auto record = Channel(kTrRect, 0, 100);
  // The option bits belong to one channel each: 0x100000 in the test above repeats alpha, this one
  // the rectangle.
  record->m_uFlags |= 0x400000u; // rect repeat
  int32_t nId = UIL::CreateTransition(std::move(record));
  // Steps of 70 against a period of 100 land at changing places in the period, and at 700 exactly
  // on a boundary, where a channel that did not repeat would finish.
  for (uint32_t uNow = 0; uNow < 5000; uNow += 70)
    UIL::UpdateTransitions(uNow);
  EXPECT_FALSE(UIL::IsTransitionFinished(nId));
}

TEST_F(UITransitions, PauseFreezesAndResumeGoesOnFromThere)
{
  int32_t nId = UIL::CreateTransition(Channel(kTrDesat, 1000, 1000));
  UILTransition* t = UIL::GetTransition(nId);
  UIL::UpdateTransitions(1300);
  UIL::PauseTransition(nId, 1300);
  // Five seconds pass while paused, far beyond the end at 2000, and progress must stay at the 0.3
  // reached at 1300.
  UIL::UpdateTransitions(6300);
  EXPECT_FLOAT_EQ(t->m_fProgress[kTiDesat], 0.3f);
  // Resuming moves the start by the time spent paused: 1000 + (6300 - 1300) = 6000. The tick at
  // 6300 is then 300 ms in again, and the one at 6800 gives 0.8.
  UIL::ResumeTransition(nId, 6300);
  // A pause time of -1 means running, and it is what lets a second resume be ignored.
  EXPECT_EQ(t->m_nPauseTime, -1);
  UIL::UpdateTransitions(6300);
  EXPECT_FLOAT_EQ(t->m_fProgress[kTiDesat], 0.3f);
  UIL::UpdateTransitions(6800);
  EXPECT_FLOAT_EQ(t->m_fProgress[kTiDesat], 0.8f);
  // Resuming a running transition changes nothing.
  UIL::ResumeTransition(nId, 9000);
  // A second shift would have moved the start away from 6000 and made the progress jump.
  EXPECT_EQ(t->m_uStart[kTiDesat], 6000u);
}

TEST_F(UITransitions, CancelWaitsUntilNothingCarriesIt)
{
  // The long duration keeps it from finishing during the test; finishing would take it off its
  // commands and hide whether the cancel waits for them.
  int32_t nId = UIL::CreateTransition(Channel(kTrAlpha, 0, 10000));
  UILTransition* t = UIL::GetTransition(nId);
  DrawWith(nId, Rect(0, 0, 10, 10));
  // Also made current, so that the release has to clear the state's pointer as well. Otherwise the
  // next draw would take the address of a record that is gone.
  UIL::SetTransition(nId);
  UIL::CancelTransition(nId);
  UIL::UpdateTransitions(10);
  EXPECT_EQ(UIL::GetTransition(nId), t) << "a command still carries it";

  // The test edits the layer's own lists here to remove the holders one at a time: first the
  // command goes while a second texture remains, then that goes too. The queued cancel must
  // survive each tick in between.
  UIL::LayerData& d = UIL::Data();
  UIL::SecondTexture record;
  record.m_pTransition = t;
  d.seconds.push_back(record);
  d.commands.clear(); // as a rebuild without it would
  UIL::UpdateTransitions(20);
  EXPECT_EQ(UIL::GetTransition(nId), t) << "a second texture still carries it";

  d.seconds.clear();
  UIL::UpdateTransitions(30);
  // From here t may no longer be dereferenced; the record went with its slot.
  EXPECT_EQ(UIL::GetTransition(nId), nullptr);
  EXPECT_EQ(UIL::State().pTransition, nullptr) << "the current transition went with it";
  // All slots but the reserved slot 0 are free again, 2047 of them.
  EXPECT_EQ(UIL::CountFreeTransitions(), UIL::kTransitionSlots - 1);
}

TEST_F(UITransitions, FinishingDropsItFromSecondTexturesToo)
{
  int32_t nId = UIL::CreateTransition(Channel(kTrAlpha, 0, 0));
  UIL::SecondTexture record;
  record.m_pTransition = UIL::GetTransition(nId);
  // The pointer is put into the list by hand, with no command carrying it, so this shows that
  // finishing clears the second textures on its own account and not by way of a command.
  UIL::Data().seconds.push_back(record);
  UIL::UpdateTransitions(5);
  EXPECT_EQ(UIL::Data().seconds[0].m_pTransition, nullptr);
}

TEST_F(UITransitions, ChangeOnAMappingTransitionStartsFromTheShownRect)
{
  int32_t nId = UIL::CreateTransition(Mapping(Rect(0, 0, 100, 100), Rect(0, 0, 100, 100),
                                              Rect(200, 0, 300, 100), 0, 1000));
  UIL::UpdateTransitions(500);
  Corvel::Box box;
  // The caller passes the time, and the rectangle is worked out for it: at 500 of 1000 the left
  // edge is half way from 0 to 200.
  ASSERT_TRUE(UIL::GetTransitionRect(nId, 500, box));
  ExpectBox(box, 100, 0, 200, 100, "half way");

  // The change sets no start rectangle. It is queued, and when the next tick applies it, the
  // rectangle shown at that moment, (100, 0, 200, 100), becomes the start.
  auto change = Channel(kTrRect, 500, 1000);
  change->m_dstRect = Rect(100, 400, 200, 500);
  UIL::ChangeTransition(nId, std::move(change));
  UIL::UpdateTransitions(500);
  ASSERT_TRUE(UIL::GetTransitionRect(nId, 500, box));
  ExpectBox(box, 100, 0, 200, 100, "no jump when the change lands");
  // No tick has run at 1000; the query alone moves on. The new run began at 500, so it is half
  // way, and the top edge is half way from 0 to 400.
  ASSERT_TRUE(UIL::GetTransitionRect(nId, 1000, box));
  ExpectBox(box, 100, 200, 200, 300, "half way to the new end");
  // A change for an empty slot is dropped (ASan sees no leak).
  UIL::ChangeTransition(99, Channel(kTrRect, 0, 10));
}

TEST_F(UITransitions, ChangeOfAValueStartsFromItsShownValue)
{
  // kTrSrcDesat makes the record's own m_nDesatFrom the start. The change below leaves the bit
  // out, so its start is taken from what is shown: half way from 0 to 200 is 100.
  auto record = Channel(kTrDesat | kTrSrcDesat, 0, 1000);
  record->m_nDesatFrom = 0;
  record->m_nDesatTo = 200;
  int32_t nId = UIL::CreateTransition(std::move(record));
  UIL::UpdateTransitions(500);
  auto change = Channel(kTrDesat, 500, 1000);
  change->m_nDesatTo = 0;
  UIL::ChangeTransition(nId, std::move(change));
  UIL::UpdateTransitions(500);
  UILTransition* t = UIL::GetTransition(nId);
  EXPECT_EQ(t->m_nDesatFrom, 100);
  EXPECT_EQ(t->m_nDesatTo, 0);
  // The changed channel has to count as unfinished, or its new run would not be played.
  EXPECT_FALSE(t->m_uFinished & kTrDesat);
}

TEST_F(UITransitions, ApplyBendsColourAlphaDesaturationAndAngle)
{
  // Every channel half way but alpha, which is at its end.
  struct Case
  {
    const char* pWhat;
    uint32_t uFlags;
    uint8_t nAlphaTo;
    // The expected values round down: 0x80 times a full alpha gives 0x7F, and half way from 0 to
    // 255 is 127.5, also 0x7F. Desaturation goes from the command's 10 to 200, so 105; the angle
    // from 0 to 100 gives 50, or from its own 40 gives 70.
    uint32_t uColorIn, uColorOut;
    uint8_t nDesatOut;
    float fAngleOut;
  } kCases[] = {
      {"srcalpha multiplies the command's alpha", kTrAlpha | kTrSrcAlpha, 255, 0x80102030u, 0x7F102030u, 10, 0.0f},
      {"alpha without a start goes from the command's", kTrAlpha, 127, 0x00102030u, 0x7F102030u, 10, 0.0f},
      {"colour starts from the command's", kTrColor, 255, 0xFF000000u, 0xFF7F7F7Fu, 10, 0.0f},
      {"desat without a start goes from the command's", kTrDesat, 255, 0xFF000000u, 0xFF000000u, 105, 0.0f},
      {"angle without a start goes from the command's", kTrAngle, 255, 0xFF000000u, 0xFF000000u, 10, 50.0f},
      {"angle with a start", kTrAngle | kTrSrcAngle, 255, 0xFF000000u, 0xFF000000u, 10, 70.0f},
      {"a channel not started does nothing", 0, 255, 0xFF000000u, 0xFF000000u, 10, 0.0f},
  };
  for (const Case& c : kCases) {
    UILTransition t;
    t.m_uFlags = c.uFlags;
    // Every started bit is set in all cases, so m_uFlags alone decides what applies. The last case
    // has no flag at all and must leave the values as they were.
    t.m_uStarted = kTrAllChannels;
    for (float& p : t.m_fProgress)
      p = 0.5f;
    t.m_fProgress[kTiAlpha] = 1.0f;
    t.m_nAlphaTo = c.nAlphaTo;
    t.m_uColorTo = 0xFFFFFFFFu;
    t.m_nDesatTo = 200;
    t.m_nAngleFrom = 40;
    t.m_nAngleTo = 100;
    uint32_t uColor = c.uColorIn;
    uint8_t nDesat = 10;
    float fAngle = 0.0f;
    Corvel::Box dest = Rect(0, 0, 10, 10), clip = Rect(0, 0, 10, 10);
    UIL::ApplyTransition(uColor, nDesat, dest, clip, fAngle, t);
    EXPECT_EQ(uColor, c.uColorOut) << c.pWhat;
    EXPECT_EQ(nDesat, c.nDesatOut) << c.pWhat;
    EXPECT_FLOAT_EQ(fAngle, c.fAngleOut) << c.pWhat;
  }
}

TEST_F(UITransitions, RectMovesTheBoxAndMapsTheClip)
{
  UILTransition t;
  t.m_uFlags = kTrRect | kTrClipRect;
  t.m_uStarted = kTrRect;
  t.m_fProgress[kTiRect] = 0.5f;
  // The start is the command's own box, so half way from (0, 0, 100, 100) to this one is (50, 50,
  // 200, 200).
  t.m_dstRect = Rect(100, 100, 300, 300);
  // The clip covers the left half of the box and must still do so after the move: its right edge
  // goes from 50 to 50 + 50 * 150 / 100 = 125. This rectangle then cuts it to 100. Cutting before
  // mapping would give another result.
  t.m_clipRect = Rect(0, 0, 100, 1000);
  uint32_t uColor = 0xFFFFFFFFu;
  uint8_t nDesat = 0;
  float fAngle = 0.0f;
  Corvel::Box dest = Rect(0, 0, 100, 100), clip = Rect(0, 0, 50, 100);
  UIL::ApplyTransition(uColor, nDesat, dest, clip, fAngle, t);
  ExpectBox(dest, 50, 50, 200, 200, "half way to the end box");
  ExpectBox(clip, 50, 50, 100, 200, "the clip moved with the box, then cut");
  // A reference without width or height counts as 1 wide or high.
  ExpectBox(UIL::MapBox(Rect(5, 5, 6, 6), Rect(5, 5, 5, 5), Rect(0, 0, 10, 10)), 0, 0, 10, 10, "zero reference");
}

// Script boxes may span the whole coordinate range: no difference of two
// coordinates may overflow on the way.
TEST_F(UITransitions, BoxesAcrossTheWholeRangeBlendAndMap)
{
  // The distance between the two is 4000000000, more than an int32_t holds, so a plain subtraction
  // of coordinates would overflow.
  const int32_t kLo = -2000000000, kHi = 2000000000;
  // Coordinate 0 lies in the middle of the reference and lands at 50. The box's width of 10 is
  // lost in rounding, which leaves all four edges equal.
  ExpectBox(UIL::MapBox(Rect(0, 0, 10, 10), Rect(kLo, kLo, kHi, kHi), Rect(0, 0, 100, 100)), 50, 50, 50, 50,
            "reference across the range");
  ExpectBox(UIL::MapBox(Rect(0, 0, 1, 1), Rect(0, 0, 1, 1), Rect(kLo, kLo, kHi, kHi)), kLo, kLo, kHi, kHi,
            "target across the range");
  // Offset and target size are both 4000000000 here; their product of 1.6e19 is beyond even a
  // signed 64-bit integer, so widening to that before multiplying would not be enough.
  ExpectBox(UIL::MapBox(Rect(kHi, kHi, kHi, kHi), Rect(kLo, kLo, kHi, kHi), Rect(kLo, kLo, kHi, kHi)), kHi, kHi, kHi,
            kHi, "both across the range");

  UILTransition t;
  t.m_uFlags = kTrRect;
  t.m_uStarted = kTrRect;
  t.m_fProgress[kTiRect] = 0.5f;
  t.m_dstRect = Rect(kHi, kHi, kHi, kHi);
  uint32_t uColor = 0xFFFFFFFFu;
  uint8_t nDesat = 0;
  float fAngle = 0.0f;
  Corvel::Box dest = Rect(kLo, kLo, kLo, kLo), clip = Rect(kLo, kLo, kHi, kHi);
  UIL::ApplyTransition(uColor, nDesat, dest, clip, fAngle, t);
  ExpectBox(dest, 0, 0, 0, 0, "half way across the range");

  // GetTransitionRect answers the script without a tick or a command, so its blend is checked over
  // the full range as well as ApplyTransition's.
  int32_t nId = UIL::CreateTransition(Mapping(Rect(0, 0, 1, 1), Rect(kLo, kLo, kLo, kLo), Rect(kHi, kHi, kHi, kHi), 0, 100));
  Corvel::Box box;
  ASSERT_TRUE(UIL::GetTransitionRect(nId, 50, box));
  ExpectBox(box, 0, 0, 0, 0, "the script's view half way");
}

TEST_F(UITransitions, VerticesShowTheTransitionWhileTheListKeepsItsBox)
{
  UIL::AddSolidRect(Rect(100, 100, 200, 200), 0xFFFFFFFFu, 0);
  UIL::BuildVertices();
  // A copy, not a reference: Done and the second build work on the same vertex list.
  std::vector<UIL::Vertex> expected = UIL::GetVertices();

  UIL::Done();
  UIL::ResetClipRect();
  int32_t nId = UIL::CreateTransition(Mapping(Rect(0, 0, 100, 100), Rect(0, 0, 100, 100),
                                              Rect(200, 200, 300, 300), 0, 1000));
  DrawWith(nId, Rect(0, 0, 100, 100));
  UIL::UpdateTransitions(500);
  // A clean list is not rebuilt, so without the mark the next call would leave the vertices as
  // they were.
  ASSERT_TRUE(UIL::IsDirty());
  UIL::BuildVertices();
  const std::vector<UIL::Vertex>& v = UIL::GetVertices();
  ASSERT_EQ(v.size(), expected.size());
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_FLOAT_EQ(v[i].x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(v[i].y, expected[i].y) << i;
  }
  // The moved box goes into the vertices only. Were it written back to the command, the next build
  // would apply the transition to a box already moved.
  ExpectBox(UIL::GetCommands().back().m_dest, 0, 0, 100, 100, "the draw list keeps the script's box");
}

TEST_F(UITransitions, AChannelBeforeItsDelayShowsItsStart)
{
  auto record = Channel(kTrRect, 5000, 1000);
  record->m_srcRect = Rect(0, 0, 10, 10);
  record->m_dstRect = Rect(100, 0, 110, 10);
  int32_t nId = UIL::CreateTransition(std::move(record));
  Corvel::Box box;
  // The query comes 4000 ms before the start. As an unsigned difference 1000 - 5000 wraps to about
  // 4.29e9, which would look long past the end, so the start has to be compared first.
  ASSERT_TRUE(UIL::GetTransitionRect(nId, 1000, box));
  ExpectBox(box, 0, 0, 10, 10, "not the end box");
}

// A tick marks the layer dirty when what the vertices show moves: a running
// colour, alpha, desaturation, box or angle, or a transition that finishes;
// not a second box or angle alone, nor a channel waiting for its start. A
// quiet transition in a later slot keeps the mark an earlier one made.
TEST_F(UITransitions, ATickMarksTheLayerDirtyWhenTheVerticesMove)
{
  struct Case
  {
    const char* pWhat;
    uint32_t uBit, uStart, uDuration;
    bool bDirty;
  } kCases[] = {
      {"alpha running", kTrAlpha, 0, 1000, true},
      {"angle running", kTrAngle, 0, 1000, true},
      {"the second box alone", kTrRect2, 0, 1000, false},
      {"the second angle alone", kTrAngle2, 0, 1000, false},
      {"alpha before its start", kTrAlpha, 1000, 1000, false},
      {"the second box finishing", kTrRect2, 0, 100, true},
  };
  for (const Case& c : kCases) {
    UIL::ClearTransitions();
    UIL::CreateTransition(Channel(c.uBit, c.uStart, c.uDuration));
    // The quiet transition sits in the slot after the case's own and is ticked later; it must
    // neither set the mark nor clear it.
    UIL::CreateTransition(Channel(kTrRect2, 0, 1000));
    // Building clears the mark that drawing or earlier ticks left, so what is read after the tick
    // comes from the tick alone.
    UIL::BuildVertices();
    ASSERT_FALSE(UIL::IsDirty()) << c.pWhat;
    // At 500 the running cases are half way, the alpha that starts at 1000 still waits, and the
    // second box of 100 ms is past its end. Finishing counts even for a channel that marks nothing
    // while it runs.
    UIL::UpdateTransitions(500);
    EXPECT_EQ(UIL::IsDirty(), c.bDirty) << c.pWhat;
  }
}
