// The shared patch buffers: the strip, the packed patch vertices and the
// slot pool's refills as the camera moves, across resets and edits.
#include <gtest/gtest.h>

#include <set>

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
