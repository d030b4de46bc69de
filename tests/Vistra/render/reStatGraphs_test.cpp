// The graph store (placement, re-stacking, the sample ring), the time graph's
// strips and the smoothed frame time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reFrameCounter.h"
#include "Vistra/render/reStatGraphs.h"
#include "tests/Vistra/shader/reGrFixture.h"

using namespace Vistra;

namespace {

// Tests three pieces that keep state between calls. Named graphs live in one global store, so the
// fixture empties it before and after each test, and At() reads a graph's place from it, or (-1,
// -1) for an unknown name. The time graph draws through a traced renderer, where Mark() sets the
// point from which Count() looks at the trace. The averaged frame time is global as well, so its
// test resets it before feeding in times of its own.
struct GraphStore : ::testing::Test
{
  void SetUp() override { DsgDeleteAll(); }
  void TearDown() override { DsgDeleteAll(); }
  static std::pair<int32_t, int32_t> At(const char* pName)
  {
    DsgGraph* p = DsgFind(pName);
    return p ? std::make_pair(p->x, p->y) : std::make_pair(-1, -1);
  }
};

using TimeGraphDraw = Vistra::Test::GrTest;

} // namespace

TEST_F(GraphStore, GraphsStackDownwardAndCloseTheGapOfADeletedOne)
{
  ASSERT_TRUE(DsgCreate("a"));
  ASSERT_TRUE(DsgCreate("b"));
  ASSERT_TRUE(DsgCreate("c"));
  EXPECT_FALSE(DsgCreate("b")) << "a name is made once";
  // A new graph goes below the last one at a step of 160, its height of 150 and a gap of 10: 150,
  // 310, 470.
  EXPECT_EQ(At("a"), std::make_pair(50, 150));
  EXPECT_EQ(At("b"), std::make_pair(50, 310));
  EXPECT_EQ(At("c"), std::make_pair(50, 470));
  DsgGraph* pA = DsgFind("a");
  EXPECT_EQ(pA->nWidth, 600);
  EXPECT_EQ(pA->nHeight, 150);
  EXPECT_EQ(pA->samples.size(), 600u);

  DsgDelete("b");
  EXPECT_EQ(DsgFind("b"), nullptr);
  EXPECT_EQ(At("a"), std::make_pair(50, 150));
  // Deleting b moves c up by one step, from 470 to 310, while a stays; a name that is not in the
  // store moves nothing.
  EXPECT_EQ(At("c"), std::make_pair(50, 310));
  DsgDelete("nobody");
  EXPECT_EQ(At("c"), std::make_pair(50, 310));
}

TEST_F(GraphStore, RestackingEndsWhenGraphsOverlapAtOneHeight)
{
  // Two graphs over each other at the top: each would push the other down
  // if every overlapping graph counted.
  DsgCreate("left");
  DsgCreate("right");
  DsgCreate("below");
  // Now x runs from 300 to 900 against 50 to 650 for "left", both at y 150. They overlap, yet
  // neither may push the other, or the re-stacking would never settle.
  DsgSetWindow("right", 300, 150, 600, 150);
  DsgSetWindow("below", 2000, 900, 100, 50);
  DsgDelete("below");
  EXPECT_EQ(At("left"), std::make_pair(50, 150));
  EXPECT_EQ(At("right"), std::make_pair(300, 150));

  // A graph beside the others (no horizontal overlap) goes to the top.
  DsgCreate("far");
  DsgSetWindow("far", 2000, 640, 100, 50);
  // Made and deleted just to set off a re-stacking, since moving a window leaves it where it was
  // put. "far" spans 2000 to 2100, clear of the others, so nothing holds it below 150.
  DsgCreate("gone");
  DsgDelete("gone");
  EXPECT_EQ(At("far"), std::make_pair(2000, 150));
}

TEST_F(GraphStore, TheRingWrapsAndAWidthChangeEmptiesIt)
{
  DsgCreate("g");
  for (int i = 0; i < 601; ++i)
    DsgPushValue("g", float(i));
  DsgGraph* p = DsgFind("g");
  // The 601st value wraps round: 600 replaces the 0 in slot 0 and the next write goes to slot 1,
  // while slot 599 still holds 599.
  EXPECT_EQ(p->nWrite, 1);
  EXPECT_EQ(p->samples[0], 600.0f);
  EXPECT_EQ(p->samples[599], 599.0f);

  DsgSetWindow("g", 10, 20, 600, 40);
  EXPECT_EQ(p->samples[5], 5.0f) << "the same width keeps the samples";
  EXPECT_EQ(p->y, 20);
  DsgSetWindow("g", 10, 20, 300, 40);
  EXPECT_EQ(p->samples.size(), 300u);
  // NaN marks a slot that was never written, so an empty slot cannot be taken for a sample of 0.
  EXPECT_TRUE(std::isnan(p->samples[5]));
  EXPECT_EQ(p->nWrite, 0);

  DsgPushValue("g", 1.0f);
  ResetCounters();
  EXPECT_TRUE(std::isnan(p->samples[0]));
  EXPECT_EQ(p->nWrite, 0);

  DsgSetWindow("g", 0, 0, 0, 10);
  DsgPushValue("g", 3.0f) /* no samples: nothing happens */;
  EXPECT_EQ(p->nWrite, 0);
  DsgSetValueRange("g", -1.0f, 2.0f);
  DsgSetColor2("g", 0x12345678u);
  EXPECT_EQ(p->fMax, 2.0f);
  EXPECT_EQ(p->uColor2, 0x12345678u);
  // The first colour still has the value it was created with; setting the second must not touch
  // it.
  EXPECT_EQ(p->uColor1, 0x80282828u);
}

// The time graph through the immediate renderer: the frame alone for one
// sample, the value line first once there are two, none over an empty window.
TEST_F(TimeGraphDraw, LineAndFrameAreLineStripsThroughGr)
{
  TimeGraph graph;
  graph.SetRect(100, 50, 200, 100);
  graph.SetWindow(1000, 0.0f, 10.0f);
  graph.SetLineColor(0x00FF0000u);

  graph.AddSample(5000, 20.0f);
  EXPECT_EQ(graph.Samples().front().fValue, 10.0f) << "values are clamped into the range";
  Mark();
  graph.Draw(5000);
  EXPECT_EQ(Count("DrawPrimitiveUP LINESTRIP"), 1u) << "one sample draws only the frame";
  // A line strip is counted in segments, one fewer than its points: the five corners, the last
  // closing the frame, make 4, and two samples make 1.
  EXPECT_EQ(Count("DrawPrimitiveUP LINESTRIP 4 "), 1u) << "the frame's five corners";

  graph.AddSample(5500, 5.0f);
  Mark();
  graph.Draw(5500);
  EXPECT_EQ(Count("DrawPrimitiveUP LINESTRIP 1 "), 1u) << "the value line over its two samples";
  EXPECT_EQ(Count("DrawPrimitiveUP LINESTRIP 4 "), 1u);
  const std::string drawn = m_pTracer->Text().substr(m_uSeen);
  EXPECT_LT(drawn.find("LINESTRIP 1 "), drawn.find("LINESTRIP 4 ")) << "the line before the frame";

  // The window is 1000 long, so at 6001 it starts at 5001: the sample at 5000 goes and the one at
  // 5500 stays.
  graph.Trim(6001);
  EXPECT_EQ(graph.Samples().size(), 1u) << "a sample older than the window goes";
  graph.SetWindow(0, 3.0f, 3.0f);
  graph.AddSample(6001, 3.0f);
  graph.AddSample(6001, 3.0f);
  Mark();
  graph.Draw(6001);
  EXPECT_EQ(Count("DrawPrimitiveUP LINESTRIP"), 1u) << "no line over an empty window or range, only the frame";
}

TEST(FrameTime, AverageMovesOneSpanPlusOneAtATimeAndShowsEveryTenthOfASecondAndMore)
{
  Pelgin::Var::vistra::FpsCounterSpan.Set(30);
  ResetAverageFrameTime();
  EXPECT_EQ(GetAverageFrameTimeAt(1000), 0) << "the first frame starts the clock";
  EXPECT_EQ(GetAverageFrameTimeAt(1000 + 3100), 0) << "average 100, not shown yet";
  // The time of the last call so far, 1000 + 3100. The loop carries it to 28900 and the call after
  // it to 32000, which is the first to show a value.
  int32_t nNow = 4100;
  for (int i = 0; i < 8; ++i)
    GetAverageFrameTimeAt(nNow += 3100);
  // (0 + 3100) / 31 = 100, then (100 * 30 + 3100) / 31 = 196, ... ; shown once 0.3 s have passed.
  int32_t nShown = GetAverageFrameTimeAt(nNow += 3100);
  // The average climbs from 0 towards the steady step of 3100 and has not reached it after ten
  // steps, so the shown value lies strictly between.
  EXPECT_GT(nShown, 0);
  EXPECT_LT(nShown, 3100);
  EXPECT_EQ(GetAverageFrameTimeAt(nNow += 3100), nShown) << "held for 0.3 s";

  Pelgin::Var::vistra::FpsCounterSpan.Set(-4);
  ResetAverageFrameTime();
  GetAverageFrameTimeAt(0);
  // With a span of 0 the old average has no weight: (0 * 0 + 40000) / 1 = 40000, and the step is
  // long enough to be shown at once.
  EXPECT_EQ(GetAverageFrameTimeAt(40000), 40000) << "a span below 0 counts as 0: the last frame alone";
  Pelgin::Var::vistra::FpsCounterSpan.Set(30);
  ResetAverageFrameTime();
}

TEST(FrameTime, ColoursBySpeed)
{
  struct Case
  {
    int32_t nTime;
    uint32_t uColor;
  };
  // The times stand in pairs on either side of a limit, and a limit belongs to the faster colour:
  // 1667 still has the first colour and 1668 the second.
  const Case cases[] = {{0, 0xFF4040FFu},    {1667, 0xFF4040FFu}, {1668, 0xFF00F000u}, {3333, 0xFF00F000u},
                        {3334, 0xFFF0F000u}, {6667, 0xFFF0F000u}, {6668, 0xFFFF0000u}, {100000, 0xFFFF0000u}};
  for (const Case& c : cases)
    EXPECT_EQ(FrameTimeColor(c.nTime), c.uColor) << c.nTime;
}
