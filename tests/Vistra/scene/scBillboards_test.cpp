// Billboard atlas slots, the billboard value, the index file and the quad allocator.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Vistra/scene/scBillboardAtlas.h"
#include "Vistra/scene/scBillboardQuads.h"

namespace Vistra {
namespace {

// Checks the steps that give classes a place in the billboard atlas and patches a place in the
// quad buffer. Classes are planned into slots in name order, slot and state are packed into one
// value, and that value is written to an index file and parsed back. The same slot also yields the
// sprite's pixel position and the quad's texture corners, so the layout's numbers have to agree
// across these tests. The quad table is tested separately, first with small worked cases and then
// against a simple model under random steps.
BillboardClassInput Tree(const std::string& name, int32_t nState = 0)
{
  BillboardClassInput c;
  c.m_name = name;
  c.m_bHasBillboard = true;
  c.m_staticState = nState;
  c.m_largestExtent = 400;
  return c;
}

// The default atlas is 2048 wide and a class takes eight sprites of 128, so two classes fit a row
// and 16 rows make 32 slots. With 33 candidates the last by name gets a message instead of a slot.
TEST(BillboardAtlas, DefaultLayoutHoldsThirtyTwoClassesAndTheNextIsRefused)
{
  std::vector<BillboardClassInput> classes;
  for (int i = 32; i >= 0; --i) { // given out of order: slots follow name order
    char name[16];
    // Two digits make name order equal number order; without the padding Tree10 would sort before
    // Tree2.
    std::snprintf(name, sizeof name, "Tree%02d", i);
    classes.push_back(Tree(name));
  }
  classes.push_back({"Rock", false, 0, 400, true}); // not billboarded: silently left out
  const BillboardPlan plan = PlanBillboardSlots(classes, BillboardLayout{});
  ASSERT_EQ(plan.m_assigned.size(), 32u);
  EXPECT_EQ(plan.m_assigned.front().m_name, "Tree00");
  EXPECT_EQ(plan.m_assigned.back().m_name, "Tree31");
  EXPECT_EQ(plan.m_assigned.back().m_slot, 31);
  ASSERT_EQ(plan.m_messages.size(), 1u);
  EXPECT_EQ(plan.m_messages[0], "Class Tree32 not billboarded: no more room left in the billboard atlas");
}

TEST(BillboardAtlas, SkippedClassesLeaveTheirSlotToTheNext)
{
  // B, C and D each fail for a different reason and use up no slot, so E follows A directly in
  // slot 1. Its value is state 1 * 65536 + slot 1 = 65537.
  BillboardClassInput noState = Tree("B"), tiny = Tree("C"), noData = Tree("D");
  noState.m_staticState = -1;
  tiny.m_largestExtent = 1; // h = 0: no finite scale
  noData.m_bHasRenderData = false;
  const BillboardPlan plan = PlanBillboardSlots({Tree("A", 3), noState, tiny, noData, Tree("E", 1)}, {});
  ASSERT_EQ(plan.m_assigned.size(), 2u);
  EXPECT_EQ(plan.m_assigned[1].m_name, "E");
  EXPECT_EQ(plan.m_assigned[1].m_slot, 1);
  EXPECT_EQ(plan.m_assigned[1].m_value, 65537);
  ASSERT_EQ(plan.m_messages.size(), 3u);
  EXPECT_EQ(plan.m_messages[0], "Class B has no static mesh state and can not not have billboard");
  EXPECT_EQ(plan.m_messages[2], "Class D is missing render data in it's default state.");
}

TEST(BillboardAtlas, NarrowAtlasHasNoSlots)
{
  BillboardLayout layout;
  // One pixel short of the eight sprites a class needs, so the whole division gives 0 per row. The
  // planner has to cope with that zero and refuse both classes with a message each.
  layout.m_atlasWidth = 8 * 128 - 1;
  EXPECT_EQ(layout.ClassesPerRow(), 0);
  const BillboardPlan plan = PlanBillboardSlots({Tree("A"), Tree("B")}, layout);
  EXPECT_TRUE(plan.m_assigned.empty());
  EXPECT_EQ(plan.m_messages.size(), 2u);
}

TEST(BillboardAtlas, ValueEncodingAndScale)
{
  // The state sits above the low 16 bits: 3 * 65536 + 5 = 196613. A negative value does not decode
  // at all.
  EXPECT_EQ(EncodeBillboardValue(3, 5), 196613);
  int32_t nSlot = -1, nState = -1;
  ASSERT_TRUE(DecodeBillboardValue(65541, &nSlot, &nState));
  EXPECT_EQ(nSlot, 5);
  EXPECT_EQ(nState, 1);
  EXPECT_FALSE(DecodeBillboardValue(-1, &nSlot, &nState));

  // h is half the extent in whole units, 201 / 2 = 100. Extents 0 and 1 both halve to 0 and give
  // no scale.
  const auto s = BillboardScaleForExtent(201);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->h, 100);
  EXPECT_FLOAT_EQ(s->k, 1.0f);
  EXPECT_FALSE(BillboardScaleForExtent(1));
  EXPECT_FALSE(BillboardScaleForExtent(0));
}

TEST(BillboardAtlas, SpritePlacementAndAtlasCorners)
{
  const BillboardLayout layout;
  int32_t x = 0, y = 0;
  // The class's eight sprites lie side by side, so the second class of a row starts at sprite 8
  // and pitch 2 is sprite 10, at pixel 1280.
  layout.SpriteOrigin(3, 2, &x, &y); // slot 3: second in row 1
  EXPECT_EQ(x, (2 + 8) * 128);
  EXPECT_EQ(y, 128);

  const BillboardQuadUV first = BillboardSlotUV(layout, 1);
  // Texture corners count in 256ths of the atlas: pixel 1024 of 2048 is 128, and a sprite of 128
  // pixels spans 16.
  EXPECT_EQ(first.u0, 128);
  EXPECT_EQ(first.u1, 144);
  EXPECT_EQ(first.vTop, 0);
  EXPECT_EQ(first.vBottom, 16);
  // Row 15 would end at 16 * 16 = 256, which a byte cannot hold.
  const BillboardQuadUV last = BillboardSlotUV(layout, 31); // the last row stops at 255
  EXPECT_EQ(last.vTop, 240);
  EXPECT_EQ(last.vBottom, 255);
}

TEST(BillboardAtlas, SpriteViewTurnsWithPitch)
{
  const float c[3] = {1.0f, 2.0f, 3.0f};
  // Multiplies the point as a row vector, with the translation in elements 12 to 14; a view matrix
  // laid out the other way would fail here.
  const auto apply = [](const float m[16], const float p[3], float out[3]) {
    for (int j = 0; j < 3; ++j)
      out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
  };
  float m[16], q[3];
  const float above[3] = {1.0f, 2.0f, 4.0f}; // one metre over the centre
  BillboardSpriteView(0, c, 2.0f, m);
  apply(m, above, q);
  EXPECT_NEAR(q[0], 0.0f, 1e-5f);
  EXPECT_NEAR(q[1], 0.0f, 1e-5f);
  EXPECT_NEAR(q[2], 2.0f, 1e-5f); // level view: up stays up on the screen
  // Pitch 7 is the last of a class's eight sprites, the steepest view.
  BillboardSpriteView(7, c, 2.0f, m);
  apply(m, above, q);
  EXPECT_NEAR(q[1], -2.0f * std::sin(7 * kBillboardPitchStep), 1e-5f); // from above: up points at the eye
}

TEST(BillboardIndex, WrittenFileReadsBack)
{
  // The process number keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("bbindex_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "billboards.ini").string();
  ASSERT_TRUE(WriteBillboardIndex(path, {{"Oak", 1, 65537}, {"Birch", 0, 196608}}));
  // Binary mode, because the CR LF line ends are part of what is compared.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "[BillboardMap]\r\nBirch=196608\r\nOak=65537\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  const auto keys = ParseBillboardIndex(ss.str());
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1], (std::pair<std::string, int32_t>{"Oak", 65537}));
  std::filesystem::remove_all(dir);
  // The directory has just been removed, so this shows that the writer reports failure and does
  // not create missing directories.
  EXPECT_FALSE(WriteBillboardIndex((dir / "missing" / "x.ini").string(), {}));
}

TEST(BillboardIndex, ParsingKeepsOnlyTheSectionsIntegers)
{
  // A belongs to another section, C is no number and D does not fit 32 bits, which leaves B and E.
  // Spaces around the equals sign and bare LF line ends are accepted.
  const auto keys = ParseBillboardIndex("[Other]\nA=1\n[BillboardMap]\nB = -1\nC=x\nD=99999999999\nE=65541\n");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].second, -1); // stays negative: no billboard
  EXPECT_EQ(keys[1].first, "E");
}

TEST(BillboardQuads, SmallestFittingGapWins)
{
  BillboardQuadTable t(4, 1);
  EXPECT_EQ(t.AllocQuads(0, 0, 100), 0);
  EXPECT_EQ(t.AllocQuads(1, 0, 50), 100);
  EXPECT_EQ(t.AllocQuads(2, 0, 10), 150);
  // Opens the gap from 100 to 150, and the next 40 quads go there rather than behind 160.
  t.FreeQuads(1, 0);
  EXPECT_EQ(t.AllocQuads(3, 0, 40), 100);
  EXPECT_EQ(t.GetCount(1, 0), 0);
}

TEST(BillboardQuads, FullBufferRefusesAndReallocatingMovesThePatch)
{
  BillboardQuadTable t(2, 1, 100);
  EXPECT_EQ(t.AllocQuads(0, 0, 100), 0);
  EXPECT_EQ(t.AllocQuads(1, 0, 1), -1);
  EXPECT_EQ(t.GetCount(1, 0), 0);
  // The buffer is full at this point, so the request can succeed only because the patch's old 100
  // quads are released before the search. The 70 that follow fill the rest exactly.
  EXPECT_EQ(t.AllocQuads(0, 0, 30), 0); // the patch's own quads come back first
  EXPECT_EQ(t.AllocQuads(1, 0, 70), 30);
}

// The table beside a plain model: after every step no two patches overlap
// and each allocation matches the model's smallest gap.
TEST(BillboardQuads, RandomStepsMatchABestFitModel)
{
  constexpr int32_t kCap = 1000;
  BillboardQuadTable t(8, 8, kCap);
  std::map<int32_t, std::pair<int32_t, int32_t>> model; // patch -> (offset, count)
  std::mt19937 rng(84);
  for (int step = 0; step < 3000; ++step) {
    const int32_t p = int32_t(rng() % 64), x = p % 8, y = p / 8;
    if (rng() % 3 == 0) {
      t.FreeQuads(x, y);
      model.erase(p);
      continue;
    }
    // AllocQuads gives up the patch's old quads even when it then finds no room, so the model
    // forgets them before looking for gaps.
    model.erase(p);
    // Up to 120 quads for each of 64 patches is far more than 1000, so refusals come up as well as
    // fits.
    const int32_t n = 1 + int32_t(rng() % 120);
    std::map<int32_t, int32_t> used; // offset -> end
    for (auto& [k, v] : model)
      used[v.first] = v.first + v.second;
    int32_t nBest = -1, nBestSize = 0, nPos = 0;
    // The strict comparison lets the first of several equal gaps win, which means ties go to the
    // lowest offset; the table has to choose the same way.
    const auto consider = [&](int32_t a, int32_t b) {
      if (b - a >= n && (nBest < 0 || b - a < nBestSize)) { nBest = a; nBestSize = b - a; }
    };
    // The map is sorted by offset, so this walk sees the gap before each used range, and the next
    // line adds the tail. Touching ranges give a gap of 0, which never fits.
    for (auto& [a, b] : used) { consider(nPos, a); nPos = b; }
    consider(nPos, kCap);
    ASSERT_EQ(t.AllocQuads(x, y, n), nBest) << "step " << step;
    if (nBest >= 0)
      model[p] = {nBest, n};
  }
}

TEST(BillboardQuads, PatchGridRoundsUp)
{
  EXPECT_EQ(BillboardPatchesAcross(10, 4), 3);
  EXPECT_EQ(BillboardPatchesAcross(8, 4), 2);
  // A patch size of 0 gives 0 patches instead of a division by zero.
  EXPECT_EQ(BillboardPatchesAcross(8, 0), 0);
}

} // namespace
} // namespace Vistra
