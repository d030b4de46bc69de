// Height brushes on a 33 x 33 world: stroke bounds, water, smoothing, paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edHeightBrushes.h"
#include "Pelgin/editor/edTerrainOps.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "common/testFlatWorld.h"

using Corvel::Box;
using Corvel::Point;
namespace V = Pelgin::Var::EditorState;

namespace {

// Drives the height brushes without an editor: a test sets m_State, Stroke plays the mouse calls,
// and Heights and WaterAt read the result from the terrain. Height map nodes lie 300 units apart,
// so a stroke point of 4800 is node 16.
class HeightBrushTest : public FlatWorldTest
{
protected:
  void SetUp() override
  {
    FlatWorldTest::SetUp();
    OpenFlatWorld();
    Pelgin::Terrain& t = Terrain();
    size_t n = size_t(t.m_nHeightMapWidth) * t.m_nHeightMapHeight;
    m_Heights.assign(n, 0);
    m_Visible.assign(n, 0);
    m_Water.assign(size_t(t.m_nWaterMapWidth) * t.m_nWaterMapHeight, 0);
    m_HeightWeights.assign(n, 0.0f);
    m_PassWeights.assign(size_t(t.m_nPassMapWidth) * t.m_nPassMapHeight, 0.0f);
    // These are raw pointers into the vectors, which must not be resized after this, or a brush
    // would write through dangling pointers.
    m_Buffers = {m_Heights.data(), m_Visible.data(), m_Water.data(), m_HeightWeights.data(), m_PassWeights.data(),
                 nullptr};
    m_State.BrushSize = m_State.OuterRadius = 900;
    m_State.InnerRadius = 450;
    m_State.BrushStrength = 1;
    V::BrushStrengthMultiplier.Set(1.0f);
  }
  void TearDown() override
  {
    // The multiplier is global and outlives the fixture, so the 1 from SetUp must not leak into
    // later tests.
    V::BrushStrengthMultiplier.Set(0.0f);
    FlatWorldTest::TearDown();
  }
  // One stroke through the points; returns its undo record.
  EDIT::EditOpPtr Stroke(EDIT::BrushPtr pBrush, const std::vector<Point>& points)
  {
    // Needs at least one point. A single point gives a press and a release at the same place with
    // no drag between them.
    pBrush->Attach(&Terrain(), m_Buffers);
    pBrush->OnMouseDown(points.front());
    for (size_t i = 1; i < points.size(); ++i)
      pBrush->OnMouseDrag(points[i]);
    EDIT::EditOpPtr op;
    pBrush->OnMouseUp(points.back(), op);
    pBrush->Detach();
    return op;
  }
  // Copies the terrain's own map. m_Heights is the brushes' work buffer and only lends its size
  // here.
  std::vector<uint16_t> Heights()
  {
    Pelgin::Terrain& t = Terrain();
    return {t.m_pHeightMap, t.m_pHeightMap + m_Heights.size()};
  }
  // Corners are node indices, both inclusive. Both height maps are written so that they agree
  // before a stroke.
  void SetSquare(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t h)
  {
    Pelgin::Terrain& t = Terrain();
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x)
        t.m_pHeightMap[y * 33 + x] = t.m_pVisHeightMap[y * 33 + x] = h;
  }
  // Takes world units; a water cell is 1200 wide, so (6000, 2400) reads cell (5, 2).
  uint16_t WaterAt(int32_t x, int32_t y) { return Terrain().m_pWaterMap[(y / 1200) * Terrain().m_nWaterMapWidth + x / 1200]; }

  EDIT::EditorState m_State;
  std::vector<uint16_t> m_Heights, m_Visible, m_Water;
  std::vector<float> m_HeightWeights, m_PassWeights;
  EDIT::StrokeBuffers m_Buffers;
};

TEST_F(HeightBrushTest, SetStrokeNeverPassesStartHeight)
{
  SetSquare(12, 12, 20, 20, 3000);  // a hill
  SetSquare(8, 14, 9, 18, 200);     // a pit
  m_State.BrushStrength = 3;
  std::vector<uint16_t> before = Heights();
  // The press falls on node (5, 16), flat ground outside both squares, so 1000 is the height the
  // stroke carries over the pit and the hill.
  EDIT::EditOpPtr op = Stroke(EDIT::CreateSetHeightBrush(m_State),
                              {Point(1500, 4800), Point(2400, 4800), Point(4800, 4800), Point(7200, 4800)});
  std::vector<uint16_t> after = Heights();
  int nChanged = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    // Hill nodes may end within 1000 to 3000 and pit nodes within 200 to 1000, while flat ground
    // has to stay exactly 1000.
    EXPECT_GE(after[i], std::min<uint16_t>(before[i], 1000)) << i;
    EXPECT_LE(after[i], std::max<uint16_t>(before[i], 1000)) << i;
    nChanged += after[i] != before[i];
  }
  EXPECT_GT(nChanged, 0);
  EXPECT_EQ(Terrain().m_pVisHeightMap[16 * 33 + 16], after[16 * 33 + 16]);
  ASSERT_TRUE(op);
  op->Undo(m_pRealm.get());
  EXPECT_EQ(Heights(), before);
}

TEST_F(HeightBrushTest, MultiplierZeroChangesNothing)
{
  V::BrushStrengthMultiplier.Set(0.0f);
  // On flat ground the set and smooth brushes would have nothing to level, and the test would pass
  // whatever the multiplier did.
  SetSquare(14, 14, 18, 18, 3000);
  m_State.BrushHeightChange = 400;
  std::vector<uint16_t> before = Heights();
  for (EDIT::BrushPtr p : {EDIT::CreateSetHeightBrush(m_State), EDIT::CreateChangeHeightBrush(m_State),
                           EDIT::CreateSmoothHeightBrush(m_State)})
    Stroke(p, {Point(3000, 4800), Point(4800, 4800), Point(6000, 4800)});
  EXPECT_EQ(Heights(), before);
}

TEST_F(HeightBrushTest, HeightsStayWithinEditRange)
{
  for (int32_t nChange : {100000, -100000}) {
    SCOPED_TRACE(nChange);
    // Starts near the limit under test: 64000 + 100000 must stop at 64999 and 500 - 100000 at 0,
    // not wrap in 16 bits.
    SetSquare(0, 0, 32, 32, nChange > 0 ? 64000 : 500);
    m_State.BrushHeightChange = nChange;
    Stroke(EDIT::CreateChangeHeightBrush(m_State), {Point(4800, 4800)});
    EXPECT_EQ(Terrain().m_pHeightMap[16 * 33 + 16], nChange > 0 ? 64999 : 0);
  }
}

TEST_F(HeightBrushTest, RaisingUnderWaterKeepsWaterLoweringReflows)
{
  SetSquare(0, 0, 32, 32, 2000);
  SetSquare(4, 4, 12, 12, 1000);  // the basin
  Pelgin::Terrain& t = Terrain();
  Box filled;
  t.FillWater(Point(2400, 2400), filled, 33 * 33, 1500);
  ASSERT_EQ(WaterAt(2400, 2400), 1500);
  ASSERT_EQ(WaterAt(6000, 2400), 0);
  // Raise the basin floor above the water: nothing re-floods or drains.
  m_State.BrushHeightChange = 2000;
  Stroke(EDIT::CreateChangeHeightBrush(m_State), {Point(2400, 2400)});
  EXPECT_EQ(WaterAt(2400, 2400), 1500);
  // Lower the dry ground beside it: the water flows in.
  m_State.BrushHeightChange = -1500;
  // From 4800 a radius of 1800 reaches back to 3000, past the basin's edge at 3600, so the cut
  // joins the water. Ground lowered by the full 1500 ends at 500, below the water level.
  m_State.OuterRadius = 1800;
  m_State.InnerRadius = 1200;
  Stroke(EDIT::CreateChangeHeightBrush(m_State), {Point(4800, 3600), Point(6000, 3600)});
  EXPECT_EQ(WaterAt(6000, 3600), 1500);
}

// The weights are exp(-(dx² + dy²) / 4) rounded to five decimals: (2, 1) gives exp(-1.25), 0.2865.
// The float comparison is tight enough that the unrounded exponential would fail.
TEST(SmoothHeight, WeightsTable)
{
  struct Case
  {
    int32_t dx, dy;
    float w;
  } cases[] = {{0, 0, 1.0f},      {1, 0, 0.7788f},  {1, 1, 0.60653f}, {0, 2, 0.36788f}, {2, 1, 0.2865f},
               {2, 2, 0.13534f},  {3, 0, 0.1054f},  {-3, 1, 0.08208f}, {3, -2, 0.03877f}, {-3, -3, 0.01111f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(EDIT::SmoothWeight(c.dx, c.dy), c.w) << c.dx << "," << c.dy;
}

TEST(SmoothHeight, RegionOfHighCameraStaysWide)
{
  // 600 m up: r0 = 63000, whose square overflows 32 bits.
  Corvel::Box low = EDIT::SmoothRegion({48.0f, 48.0f, 30.0f}, {0.6f, 0.6f, -0.5f});
  // 63000 squared is 3969000000, above the signed 32-bit limit of 2147483647, while 10500 squared
  // still fits.
  Corvel::Box high = EDIT::SmoothRegion({48.0f, 48.0f, 600.0f}, {0.6f, 0.6f, -0.5f});
  EXPECT_GE(low.max.x - low.min.x, 6 * 10500 / 300 - 1);  // bounds truncate
  EXPECT_GE(high.max.x - high.min.x, 6 * 63000 / 300 - 1);
  EXPECT_LE(high.min.x, low.min.x);
}

TEST_F(HeightBrushTest, SmoothingPullsSpikeTowardNeighbours)
{
  SetSquare(16, 16, 16, 16, 11000);
  EDIT::SetCameraQuery([](Corvel::Vec3F& pos, Corvel::Vec3F& dir) {
    pos = {48.0f, 48.0f, 30.0f};
    dir = {0.0f, 0.7f, -0.7f};
    return true;
  });
  m_State.BrushStrength = 1;
  Stroke(EDIT::CreateSmoothHeightBrush(m_State), {Point(4800, 4800), Point(4800, 4800)});
  // The query is global too, so it is removed before other tests run.
  EDIT::SetCameraQuery(nullptr);
  // Weighted mean of the 7 x 7 block: 1000 + 10000 / sum of weights.
  float fSum = 0;
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx)
      fSum += EDIT::SmoothWeight(dx, dy);
  // The weights sum to about 12.279, so the spike's extra 10000 shrinks to about 814 and the node
  // ends at 1814.
  EXPECT_EQ(Terrain().m_pHeightMap[16 * 33 + 16], uint16_t(std::floor(1000.0f + 10000.0f / fSum)));
}

TEST_F(HeightBrushTest, PathNeedsFiveHundredUnits)
{
  SetSquare(0, 0, 32, 32, 1000);
  SetSquare(0, 16, 32, 32, 4000);
  std::vector<uint16_t> before = Heights();
  EDIT::BrushPtr pPath = EDIT::CreateMakePathBrush(m_State);
  // The pointer travels 1200 units in all but is at most 400 from its start, so summed travel must
  // not count as length.
  Stroke(pPath, {Point(3000, 4500), Point(3400, 4500), Point(3000, 4500), Point(3400, 4500)});
  EXPECT_EQ(Heights(), before);
  Stroke(pPath, {Point(3000, 4500), Point(3600, 4500), Point(4200, 4500)});
  EXPECT_NE(Heights(), before);
  for (uint16_t h : Heights())
    EXPECT_TRUE(h >= 1000 && h <= 4000);
}

} // namespace
