// Billboard patch rebuilds: which objects get quads, the patch object limit,
// the vertex bytes of a quad, and which views draw billboards.
#include <vector>

#include <gtest/gtest.h>

#include "Vistra/scene/scBillboardPatch.h"

namespace Vistra {
namespace {

BillboardSource Tree()
{
  BillboardSource o;
  o.m_enumFlags = kBbEnumVisible | kBbEnumHasBillboard;
  o.m_billboardValue = EncodeBillboardValue(1, 3);
  o.m_entityName = "Oak";
  o.m_fadeWord = uint16_t((200 << 5) | 10); // ends at 200 m, band 20 m
  o.m_pos[0] = 5000;
  o.m_pos[1] = 10000;
  o.m_pos[2] = 250;
  o.m_centre[2] = 300;
  o.m_halfExtent = 400;
  o.m_scale = 50;
  o.m_colour = 0x123456;
  return o;
}

struct BillboardPatchFixture : ::testing::Test
{
  BillboardQuadTable table{2, 2, 20000};
  std::vector<BillboardVertex> vb = std::vector<BillboardVertex>(20000 * 4);
};

TEST_F(BillboardPatchFixture, QuadCarriesPositionCornersAtlasFadeAndColour)
{
  ASSERT_EQ(BuildBillboardPatch(table, 1, 0, 4800, 0, {Tree()}, {}, vb.data()), BillboardPatchResult::Built);
  const BillboardVertex* q = &vb[size_t(table.GetOffset(1, 0)) * 4];
  EXPECT_EQ(q[0].m_pos[0], (5000 - 4800) / 5);
  EXPECT_EQ(q[0].m_pos[1], 10000 / 5);
  EXPECT_EQ(q[0].m_pos[2], (250 + 150) / 5); // centre scaled by 50 %
  EXPECT_EQ(q[0].m_pos[3], 180); // fade start
  EXPECT_EQ(q[3].m_corner[0], 200);
  EXPECT_EQ(q[3].m_corner[1], 200);
  EXPECT_EQ(q[1].m_corner[1], -200);
  // slot 3: second slot of row 1; u from 128, v from 16 to 32, bottom corners first
  EXPECT_EQ(q[0].m_uvFade[0], 128);
  EXPECT_EQ(q[1].m_uvFade[0], 144);
  EXPECT_EQ(q[0].m_uvFade[1], 32);
  EXPECT_EQ(q[2].m_uvFade[1], 16);
  EXPECT_EQ(q[0].m_uvFade[2], 20);
  EXPECT_EQ(q[0].m_uvFade[3], 0);
  EXPECT_EQ(q[2].m_colour[0], 0x12);
  EXPECT_EQ(q[2].m_colour[2], 0x56);
}

TEST_F(BillboardPatchFixture, ObjectsWithoutBillboardOrFadeRangeAreLeftOut)
{
  BillboardSource hidden = Tree(), plain = Tree(), noValue = Tree(), noFade = Tree(), negative = Tree();
  hidden.m_enumFlags = kBbEnumHasBillboard;
  plain.m_enumFlags = kBbEnumVisible;
  noValue.m_billboardValue = -1;
  noFade.m_fadeWord = 0;
  negative.m_fadeWord = uint16_t((10 << 5) | 6); // starts at -2 m
  std::vector<std::string> skipped;
  const auto r = BuildBillboardPatch(table, 0, 0, 0, 0, {hidden, plain, noValue, noFade, negative}, {}, vb.data(),
                                     [&](const std::string& s) { skipped.push_back(s); });
  EXPECT_EQ(r, BillboardPatchResult::Empty);
  EXPECT_EQ(table.GetCount(0, 0), 0);
  EXPECT_EQ(skipped, std::vector<std::string>{"Entity: Oak\n"});
}

TEST_F(BillboardPatchFixture, AtTheObjectLimitThePatchIsRebuiltAndAboveItKept)
{
  ASSERT_EQ(BuildBillboardPatch(table, 0, 0, 0, 0, {Tree()}, {}, vb.data()), BillboardPatchResult::Built);
  std::vector<BillboardSource> many(size_t(kBillboardPatchMaxObjects) + 1, Tree());
  EXPECT_EQ(BuildBillboardPatch(table, 0, 0, 0, 0, many, {}, vb.data()), BillboardPatchResult::Kept);
  EXPECT_EQ(table.GetCount(0, 0), 1);
  many.pop_back();
  EXPECT_EQ(BuildBillboardPatch(table, 0, 0, 0, 0, many, {}, vb.data()), BillboardPatchResult::Built);
  EXPECT_EQ(table.GetCount(0, 0), kBillboardPatchMaxObjects);
}

TEST_F(BillboardPatchFixture, NoRoomLeavesThePatchEmpty)
{
  BillboardQuadTable small(2, 1, 3);
  ASSERT_EQ(BuildBillboardPatch(small, 0, 0, 0, 0, {Tree(), Tree()}, {}, vb.data()), BillboardPatchResult::Built);
  EXPECT_EQ(BuildBillboardPatch(small, 1, 0, 0, 0, {Tree(), Tree()}, {}, vb.data()), BillboardPatchResult::NoRoom);
  EXPECT_EQ(small.GetCount(1, 0), 0);
}

TEST(BillboardViews, OnlyDeferredAndShadowViewsDraw)
{
  struct Case { bool deferred, shadow, second; int32_t pass; };
  for (const Case c : {Case{true, false, true, 0}, Case{true, false, false, 1}, Case{false, true, false, 2},
                       Case{false, false, false, -1}, Case{false, false, true, -1}})
    EXPECT_EQ(BillboardPassForView(c.deferred, c.shadow, c.second), c.pass)
      << c.deferred << c.shadow << c.second;
}

} // namespace
} // namespace Vistra
