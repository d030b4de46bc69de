// Billboard patch rebuilds: which objects get quads, the patch object limit,
// the vertex bytes of a quad, and which views draw billboards.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Vistra/scene/scBillboardPatch.h"

namespace Vistra {
namespace {

// Checks how a billboard patch is rebuilt into vertex data and which render pass a view gets. The
// tests start from one fully filled object and change the fields that matter, hand the list to
// BuildBillboardPatch with a quad table and a plain vertex array, then read the result code, the
// table and the vertices back. The table says where a patch's quads start, so it and the array
// must be used as a pair. Hand-worked values cover one quad, and a slower second calculation
// checks thousands of odd objects byte for byte.
BillboardSource Tree()
{
  BillboardSource o;
  o.m_enumFlags = kBbEnumVisible | kBbEnumHasBillboard;
  o.m_billboardValue = EncodeBillboardValue(1, 3);
  o.m_pEntityName = "Oak";
  // The low five bits hold half the band, so 10 means 20 m and the fade starts at 200 - 20 = 180
  // m.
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
  // Room for 20000 quads at four vertices a quad; the array below has to grow with this number.
  BillboardQuadTable table{2, 2, 20000};
  std::vector<BillboardVertex> vb = std::vector<BillboardVertex>(20000 * 4);
};

TEST_F(BillboardPatchFixture, QuadCarriesPositionCornersAtlasFadeAndColour)
{
  // The patch's corner is x = 4800, and x and y are stored relative to it in steps of 5 units:
  // (5000 - 4800) / 5 = 40.
  ASSERT_EQ(BuildBillboardPatch(table, 1, 0, 4800, 0, {Tree()}, {}, vb.data()), BillboardPatchResult::Built);
  const BillboardVertex* q = &vb[size_t(table.GetOffset(1, 0)) * 4];
  EXPECT_EQ(q[0].m_pos[0], (5000 - 4800) / 5);
  EXPECT_EQ(q[0].m_pos[1], 10000 / 5);
  EXPECT_EQ(q[0].m_pos[2], (250 + 150) / 5); // centre scaled by 50 %
  EXPECT_EQ(q[0].m_pos[3], 180); // fade start
  // Bit 0 of the vertex number picks the right side and bit 1 the top, so vertex 3 is positive in
  // both. The half extent is scaled as well: 400 at 50 % is 200.
  EXPECT_EQ(q[3].m_corner[0], 200);
  EXPECT_EQ(q[3].m_corner[1], 200);
  EXPECT_EQ(q[1].m_corner[1], -200);
  // slot 3: second slot of row 1; u from 128, v from 16 to 32, bottom corners first
  EXPECT_EQ(q[0].m_uvFade[0], 128);
  EXPECT_EQ(q[1].m_uvFade[0], 144);
  EXPECT_EQ(q[0].m_uvFade[1], 32);
  EXPECT_EQ(q[2].m_uvFade[1], 16);
  // The band takes two bytes, low byte first, so 20 leaves the second one 0.
  EXPECT_EQ(q[0].m_uvFade[2], 20);
  EXPECT_EQ(q[0].m_uvFade[3], 0);
  EXPECT_EQ(q[2].m_colour[0], 0x12);
  EXPECT_EQ(q[2].m_colour[2], 0x56);
}

TEST_F(BillboardPatchFixture, ObjectsWithoutBillboardOrFadeRangeAreLeftOut)
{
  // Five copies of a good object, each with one thing spoiled, so that every reason for leaving an
  // object out is met alone. Just one of the five is reported through the callback; the others go
  // silently.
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
  // One object over the limit leaves the old contents in place, which is why the count is still
  // the 1 from the first build.
  EXPECT_EQ(BuildBillboardPatch(table, 0, 0, 0, 0, many, {}, vb.data()), BillboardPatchResult::Kept);
  EXPECT_EQ(table.GetCount(0, 0), 1);
  many.pop_back();
  EXPECT_EQ(BuildBillboardPatch(table, 0, 0, 0, 0, many, {}, vb.data()), BillboardPatchResult::Built);
  EXPECT_EQ(table.GetCount(0, 0), kBillboardPatchMaxObjects);
}

TEST_F(BillboardPatchFixture, NoRoomLeavesThePatchEmpty)
{
  // Three quads in total: the first patch takes two, and the one left cannot hold the second
  // patch's two. The refused patch ends with a count of 0, so nothing stale would be drawn for it.
  BillboardQuadTable small(2, 1, 3);
  ASSERT_EQ(BuildBillboardPatch(small, 0, 0, 0, 0, {Tree(), Tree()}, {}, vb.data()), BillboardPatchResult::Built);
  EXPECT_EQ(BuildBillboardPatch(small, 1, 0, 0, 0, {Tree(), Tree()}, {}, vb.data()), BillboardPatchResult::NoRoom);
  EXPECT_EQ(small.GetCount(1, 0), 0);
}

// The quad of one object worked out field by field, the plain way.
void ReferenceQuad(const BillboardSource& o, int32_t nMinX, int32_t nMinY, const BillboardLayout& layout,
                   BillboardVertex* q)
{
  // Takes 64 bits so that a value is limited after the arithmetic and not cut off before it.
  const auto clampShort = [](int64_t n) { return int16_t(std::clamp<int64_t>(n, INT16_MIN, INT16_MAX)); };
  int32_t nSlot = 0, nState = 0, nStart = 0, nBand = 0;
  DecodeBillboardValue(o.m_billboardValue, &nSlot, &nState);
  BillboardFadeRange(o.m_fadeWord, &nStart, &nBand);
  const BillboardQuadUV uv = BillboardSlotUV(layout, nSlot);
  const float fScale = float(o.m_scale) / 100.0f;
  // Wide sums are needed because a position of INT32_MAX plus a turned centre, less a corner near
  // INT32_MIN, does not fit 32 bits.
  int64_t pos[3];
  for (int j = 0; j < 3; ++j)
    pos[j] = o.m_pos[j] + std::lround(o.m_centre[j] * fScale);
  // The product can reach 2000000 * 3000 = 6e9, hence the 64-bit factor. After the limit r is at
  // most 32767, so -r still fits a short.
  const int16_t r = clampShort(int64_t(o.m_halfExtent) * o.m_scale / 100);
  for (int k = 0; k < 4; ++k) {
    BillboardVertex& v = q[k];
    // Integer division cuts towards zero, also left of the corner: -7 * 20 / 100 is -1, not -2.
    v.m_pos[0] = clampShort((pos[0] - nMinX) * 20 / 100);
    v.m_pos[1] = clampShort((pos[1] - nMinY) * 20 / 100);
    v.m_pos[2] = clampShort(pos[2] * 20 / 100);
    v.m_pos[3] = clampShort(nStart);
    v.m_corner[0] = (k & 1) ? r : int16_t(-r);
    v.m_corner[1] = (k & 2) ? r : int16_t(-r);
    // The spare components are part of the byte comparison, so the builder has to write zeros here
    // too.
    v.m_corner[2] = v.m_corner[3] = 0;
    v.m_uvFade[0] = (k & 1) ? uv.u1 : uv.u0;
    v.m_uvFade[1] = (k & 2) ? uv.vTop : uv.vBottom;
    v.m_uvFade[2] = uint8_t(nBand & 255);
    v.m_uvFade[3] = uint8_t((nBand >> 8) & 255);
    v.m_colour[0] = uint8_t(o.m_colour >> 16);
    v.m_colour[1] = uint8_t(o.m_colour >> 8);
    v.m_colour[2] = uint8_t(o.m_colour);
    v.m_colour[3] = 0;
  }
}

TEST_F(BillboardPatchFixture, QuadBytesMatchThePlainWayForAnyObject)
{
  // Random objects with scales past the usual ones, positions and
  // extents that overflow the vertex's shorts, negative centres and slots
  // past the atlas.
  std::mt19937 rng(5);
  const auto any = [&rng](int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo + 1)); };
  // The count must stay within the patch object limit and the table's room, or the build would not
  // answer Built.
  std::vector<BillboardSource> objects(4000);
  for (BillboardSource& o : objects) {
    o = Tree();
    o.m_billboardValue = EncodeBillboardValue(any(0, 3), any(0, 600));
    // The forced top bits put the fade end at 1984 m or more, and the band is at most 62 m, so no
    // start is negative. No object is left out, and object i therefore owns quad i, which the
    // comparison below relies on.
    o.m_fadeWord = uint16_t(any(63, 65535)) | uint16_t(0xF800);
    for (int j = 0; j < 3; ++j) {
      o.m_pos[j] = any(-400000, 400000);
      o.m_centre[j] = float(any(-300000, 300000)) / 7.0f;
    }
    o.m_halfExtent = any(0, 2000000);
    o.m_scale = any(0, 3000);
    o.m_colour = rng();
  }
  objects[0].m_scale = 1023;
  objects[1].m_scale = 1024;
  objects[2].m_centre[0] = 2.5f; // halves round away from zero
  objects[2].m_centre[1] = -2.5f;
  // A scale of 100 makes the factor 1, so the halves reach the rounding untouched: 2.5 becomes 3
  // and -2.5 becomes -3.
  objects[2].m_scale = 100;
  // Positions and turned centres at and past 2^29 units, where sums leave 32 bits.
  objects[3].m_pos[0] = INT32_MAX;
  objects[4].m_pos[1] = INT32_MIN;
  objects[5].m_pos[2] = 1 << 29;
  objects[6].m_pos[0] = -(1 << 29) + 1;
  objects[7].m_centre[1] = 3.0e9f;
  objects[8].m_centre[2] = -536870912.0f;
  objects[8].m_scale = 100;
  objects[9].m_centre[0] = 536870880.0f;
  objects[9].m_scale = 100;
  const BillboardLayout layout;
  // Patch corners near the origin and far out.
  for (const int32_t corner : {-1234, 1 << 29, INT32_MIN + 7}) {
    // Rebuilding the same patch gives its quads back first, so with the other patches empty it
    // starts at quad 0 for each corner.
    ASSERT_EQ(BuildBillboardPatch(table, 0, 0, corner, 5678, objects, layout, vb.data()), BillboardPatchResult::Built);
    for (size_t i = 0; i < objects.size(); ++i) {
      BillboardVertex want[4];
      ReferenceQuad(objects[i], corner, 5678, layout, want);
      ASSERT_EQ(std::memcmp(want, vb.data() + i * 4, sizeof want), 0) << "object " << i << ", corner " << corner;
    }
  }
}

TEST(BillboardViews, OnlyDeferredAndShadowViewsDraw)
{
  struct Case { bool deferred, shadow, second; int32_t pass; };
  // A deferred view takes pass 0 when the second flag is set and pass 1 when it is not, a shadow
  // view takes pass 2, and -1 means nothing is drawn. The second flag has no effect without a
  // deferred view.
  for (const Case c : {Case{true, false, true, 0}, Case{true, false, false, 1}, Case{false, true, false, 2},
                       Case{false, false, false, -1}, Case{false, false, true, -1}})
    EXPECT_EQ(BillboardPassForView(c.deferred, c.shadow, c.second), c.pass)
      << c.deferred << c.shadow << c.second;
}

} // namespace
} // namespace Vistra
