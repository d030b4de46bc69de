// The shared patch buffers: the strip, the packed patch vertices and the
// slot pool's refills as the camera moves, across resets and edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "common/testTerrainGrid.h"
#include "Vistra/render/reNullBufferFixture.h"

namespace Vistra {
namespace {

namespace Var = Pelgin::Var::vistra;

TEST(TerrainVb, StripCoversEveryQuadAndJoinsRowsWithDegenerateTriangles)
{
  uint16_t strip[kPatchStripIndices];
  BuildPatchStripIndices(strip);
  int32_t nReal = 0;
  for (uint32_t i = 0; i + 2 < kPatchStripIndices; ++i) {
    const uint16_t a = strip[i], b = strip[i + 1], c = strip[i + 2];
    if (a == b || b == c || a == c)
      continue;
    ++nReal;
    // A real triangle stays within one row of quads.
    const int32_t rows[3] = {a / 17, b / 17, c / 17}, cols[3] = {a % 17, b % 17, c % 17};
    EXPECT_LE(*std::max_element(rows, rows + 3) - *std::min_element(rows, rows + 3), 1) << i;
    EXPECT_LE(*std::max_element(cols, cols + 3) - *std::min_element(cols, cols + 3), 1) << i;
  }
  EXPECT_EQ(nReal, 16 * 16 * 2);
}

// The real triangles of strip indices [uStart, uStart + uTriangles + 2),
// each as the device takes it (odd places from the start swap their first
// two).
std::vector<std::array<uint16_t, 3>> StripTriangles(const uint16_t* pStrip, uint32_t uStart, uint32_t uTriangles)
{
  std::vector<std::array<uint16_t, 3>> out;
  for (uint32_t i = uStart; i < uStart + uTriangles; ++i) {
    const uint16_t a = pStrip[i], b = pStrip[i + 1], c = pStrip[i + 2];
    if (a == b || b == c || a == c)
      continue;
    out.push_back((i - uStart) % 2 ? std::array<uint16_t, 3>{b, a, c} : std::array<uint16_t, 3>{a, b, c});
  }
  return out;
}

// A run of rows draws exactly the whole strip's triangles of those rows,
// in its order and winding, and nothing of the others.
TEST(TerrainVb, StripRowRangeDrawsTheWholeStripsTrianglesOfThoseRows)
{
  uint16_t strip[kPatchStripIndices];
  BuildPatchStripIndices(strip);
  const auto all = StripTriangles(strip, 0, kPatchStripIndices - 2);
  const StripRange whole = PatchStripRows(0, 16);
  EXPECT_EQ(whole.uStart, 0u);
  EXPECT_EQ(whole.uTriangles, kPatchStripIndices - 2);
  for (const auto& [nFirst, nEnd] : {std::pair{0, 1}, {0, 9}, {3, 4}, {5, 16}, {15, 16}, {1, 15}}) {
    const StripRange r = PatchStripRows(nFirst, nEnd);
    ASSERT_LE(r.uStart + r.uTriangles + 2, kPatchStripIndices);
    std::vector<std::array<uint16_t, 3>> expected;
    for (const auto& t : all)
      if (std::min({t[0], t[1], t[2]}) / 17 >= nFirst && std::min({t[0], t[1], t[2]}) / 17 < nEnd)
        expected.push_back(t);
    EXPECT_EQ(StripTriangles(strip, r.uStart, r.uTriangles), expected) << nFirst << ".." << nEnd;
  }
}

// Rows of a patch at (96, 192) nearer than a radius to the camera on the
// ground: one run, clamped to the patch, empty when none comes near.
TEST(TerrainVb, RowsWithinARadiusOfTheCamera)
{
  struct Case
  {
    float x, y, fRadius;
    std::pair<int32_t, int32_t> rows;
  };
  const Case cases[] = {
      {120.0f, 100.0f, 93.0f, {0, 1}},   // 92 m below the first row: only it
      {120.0f, 100.0f, 91.0f, {0, 0}},   // nothing
      {120.0f, 100.0f, 100.0f, {0, 3}},  // rows below y 200
      {120.0f, 100.0f, 200.0f, {0, 16}}, // the whole patch
      {120.0f, 300.0f, 68.0f, {13, 16}}, // from above: rows above y 232
      {300.0f, 216.0f, 160.0f, {0, 16}}, // 156 m beside its right edge: every row
      {300.0f, 200.0f, 150.0f, {0, 0}},  // nothing
      {0.0f, 0.0f, 250.0f, {0, 13}},     // off its corner: rows below y 230.8
      {180.0f, 200.0f, 40.0f, {0, 9}},   // 36 m beside: rows below y 217.4
      {120.0f, 210.0f, 1.0f, {5, 7}},    // inside, on a row boundary: both rows
  };
  for (const Case& c : cases)
    EXPECT_EQ(PatchRowsWithin(96.0f, 192.0f, c.x, c.y, c.fRadius), c.rows) << c.x << ", " << c.y << " r " << c.fRadius;
}

TEST(TerrainVb, PatchVertexPacksHeightAndNormalWithEdgeNeighbours)
{
  auto pTerrain = ::Vistra::Test::MakeTerrain(33, 33, 1000);
  ::Vistra::Test::SetHeights(*pTerrain, 32, 0, 33, 33, 0x1234); // the last sample column
  uint32_t v[kPatchVertices];
  FillPatchVertices(1, 0, *pTerrain, v);
  // Vertex (16, 5) of patch (1, 0) is sample (32, 5): its right neighbour is itself.
  const uint32_t last = v[5 * 17 + 16];
  EXPECT_EQ(last & 0xFF, 0x12u);          // blue: high byte
  EXPECT_EQ(last >> 24, 0x34u);           // alpha: low byte
  const float dx = float(1000 - 0x1234) * 0.01f, q = 1.0f / std::sqrt(dx * dx + 36.0f);
  EXPECT_EQ((last >> 16) & 0xFF, uint32_t((q * dx + 1.0f) * 127.5f)); // red: x of the normal
  EXPECT_EQ((last >> 8) & 0xFF, 127u);    // green: flat along y
  // A flat inner vertex points straight up.
  EXPECT_EQ((v[5 * 17 + 5] >> 16) & 0xFF, 127u);
}

struct SlotPoolTest : ::Vistra::Test::NullBufferFixture
{
  ::Vistra::Test::VarGuard vars;
  std::unique_ptr<Pelgin::Terrain> pTerrain = ::Vistra::Test::MakeTerrain(513, 513, 500);
  PatchSlotPool pool;

  void TearDown() override
  {
    pool.Destroy(); // before the device goes
    NullBufferFixture::TearDown();
  }
  void Make()
  {
    pool.Create(PatchSlotPool::RadiusFromSettings());
    pool.CreateBuffers();
  }
  std::set<int32_t> FreeSlots() const
  {
    std::set<int32_t> s;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
      if (pool.GetKey(i) < 0)
        s.insert(i);
    return s;
  }
  int32_t Used() const { return pool.GetCount() - int32_t(FreeSlots().size()); }
};

TEST_F(SlotPoolTest, DefaultRadiusGives337Slots)
{
  EXPECT_EQ(PatchSlotPool::RadiusFromSettings(), 348);
  EXPECT_EQ(PatchSlotPool::SlotCount(348), 337);
}

TEST_F(SlotPoolTest, OnePatchMoveRefillsOnlyEnteredPatchesFromFreeSlots)
{
  Make();
  pool.Update(760.0f, 760.0f, *pTerrain);
  EXPECT_EQ(pool.GetFillCount(), 224u);
  EXPECT_EQ(Used(), 224);
  const std::set<int32_t> freeBefore = FreeSlots();
  pool.Update(808.0f, 760.0f, *pTerrain);
  EXPECT_EQ(pool.GetFillCount(), 224u + 20u);
  // The 20 entered patches took free slots; none in range lost its slot.
  const std::set<int32_t> freeAfter = FreeSlots();
  EXPECT_EQ(freeBefore.size() - freeAfter.size(), 20u);
  for (int32_t n : freeAfter)
    EXPECT_TRUE(freeBefore.count(n));
  EXPECT_NE(pool.Get(16, 16), nullptr);
  EXPECT_EQ(pool.Get(0, 0), nullptr);
}

TEST_F(SlotPoolTest, FullPoolEvictsTheFarthestSlotFirst)
{
  vars.Set(Var::LOD2Distance, 10.0f);
  vars.Set(Var::LODToleranceTerrain, 0.0f);
  Make(); // R = 58: 13 slots
  ASSERT_EQ(pool.GetCount(), 13);
  pool.Update(144.0f, 144.0f, *pTerrain);
  ASSERT_EQ(Used(), 13); // more patches want one than there are slots
  // Far away: the first patch of the new range gets the slot whose patch
  // lies farthest from the new camera.
  const float cx = 1000.0f, cy = 144.0f;
  float dist[13] = {}, fBest = -1.0f;
  for (int32_t i = 0; i < 13; ++i) {
    const int32_t c = pool.GetKey(i) % 32, r = pool.GetKey(i) / 32;
    const float x0 = 48.0f * float(c & ~1), dx = cx - x0 - 96.0f, y0 = 48.0f * float(r & ~1);
    const float dy = cy < y0 ? y0 - cy : (cy > y0 + 96.0f ? cy - y0 - 96.0f : 0.0f);
    dist[i] = dx * dx + dy * dy;
    fBest = std::max(fBest, dist[i]);
  }
  pool.Update(cx, cy, *pTerrain);
  // The range starts at row 0 and the lowest column whose square is within 58 m.
  int32_t nFirst = -1;
  for (int32_t c = 0; c < 32 && nFirst < 0; ++c)
    if (pool.FindSlot(c, 0) >= 0)
      nFirst = pool.FindSlot(c, 0);
  ASSERT_GE(nFirst, 0);
  EXPECT_EQ(dist[nFirst], fBest); // ties share one 2 x 2 square
}

TEST_F(SlotPoolTest, ResetFreesEverySlotAndTheNextRefillRebuildsTheRange)
{
  Make();
  pool.Update(760.0f, 760.0f, *pTerrain);
  pool.ReleaseBuffers();
  pool.CreateBuffers();
  EXPECT_EQ(Used(), 0);
  const uint32_t uBefore = pool.GetFillCount();
  pool.Update(760.0f, 760.0f, *pTerrain);
  EXPECT_EQ(pool.GetFillCount() - uBefore, 224u);
}

TEST_F(SlotPoolTest, InvalidatedSlotIsRewrittenAtTheNextRefillOnly)
{
  Make();
  pool.Update(760.0f, 760.0f, *pTerrain);
  const uint32_t uBefore = pool.GetFillCount();
  pool.Invalidate(15, 15);
  pool.Invalidate(0, 0); // no slot: nothing
  pool.Update(760.0f, 760.0f, *pTerrain);
  EXPECT_EQ(pool.GetFillCount() - uBefore, 1u);
  EXPECT_TRUE(pool.IsFilled(pool.FindSlot(15, 15)));
}

} // namespace
} // namespace Vistra
