// The type, water, passability, vertex-push and ramp brushes on a 33 x 33
// world, driven directly and through the editor's script functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "Corvel/os/osThread.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edPaintBrushes.h"
#include "Pelgin/editor/edPushRampBrushes.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/terrain/terTextures.h"
#include "common/testFlatWorld.h"
#include "common/testGrRecorder.h"
#include "common/testHeldKey.h"

using Corvel::Box;
using Corvel::Point;
namespace C = Pelgin::Var::const_;
namespace V = Pelgin::Var::EditorState;
namespace T = Corvel::Terminal;

namespace {

// The cursor hook in SetUp is a plain function pointer that can capture nothing, so the y it
// reports has to be static. No fixture code resets it, so a test that reads it sets it before its
// press.
int32_t s_nClientY = 0;

// A flat world plus what a brush needs to run without the editor: state, pattern list and stroke
// buffers. Tests change m_State, build a brush from it, run it through Stroke or single mouse
// calls, then compare the terrain grids. The grids have 33 x 33 heights and 32 x 32 types at 300
// units a cell, so world 4800 is index 16.
class PaintBrushTest : public FlatWorldTest
{
protected:
  void SetUp() override
  {
    FlatWorldTest::SetUp();
    OpenFlatWorld();
    Pelgin::Terrain& t = Terrain();
    // The buffer sizes come from the terrain, so the world has to be open before this point.
    size_t n = size_t(t.m_nHeightMapWidth) * t.m_nHeightMapHeight;
    m_Heights.assign(n, 0);
    m_Visible.assign(n, 0);
    m_Water.assign(size_t(t.m_nWaterMapWidth) * t.m_nWaterMapHeight, 0);
    // The buffers hold raw pointers into the three vectors. Resizing one of them after this would
    // leave its pointer dangling.
    m_Buffers = {m_Heights.data(), m_Visible.data(), m_Water.data(), nullptr, nullptr, nullptr};
    SetRadius(900);
    m_State.BrushStrength = 100;
    m_State.BrushPattern = 1;
    EDIT::GetEditorLinks().pfnClientCursor = [](int32_t& x, int32_t& y) {
      x = 0;
      y = s_nClientY;
    };
  }
  // The links, the threshold and the texture table are global and outlive the fixture, so they go
  // back to their defaults here or the next test would inherit them.
  void TearDown() override
  {
    EDIT::GetEditorLinks() = EDIT::EditorLinks();
    C::VerticalTextureZThreshold.Set(0.0f);
    Pelgin::ClearTerrainTextures();
    FlatWorldTest::TearDown();
  }
  void SetRadius(int32_t R)
  {
    // Inner is half of outer in integer division: 900 gives 450, 600 gives 300. A test that needs
    // another inner radius sets it directly.
    m_State.BrushSize = m_State.OuterRadius = R;
    m_State.InnerRadius = R / 2;
  }
  // One whole stroke: press at the first point, a drag to each later one, release at the last. A
  // single point gives a press and a release with no drag. The list must not be empty, since
  // front() is read unchecked. The returned op stays null if the brush hands none over, and
  // callers may use it after the brush is gone.
  EDIT::EditOpPtr Stroke(EDIT::IEditBrush& brush, const std::vector<Point>& points)
  {
    brush.Attach(&Terrain(), m_Buffers);
    brush.OnMouseDown(points.front());
    for (size_t i = 1; i < points.size(); ++i)
      brush.OnMouseDrag(points[i]);
    EDIT::EditOpPtr op;
    brush.OnMouseUp(points.back(), op);
    return op;
  }
  // A pattern of one grey level everywhere.
  void FlatPattern(uint8_t uGrey)
  {
    auto p = std::make_unique<EDIT::BrushPattern>();
    // 4 x 4 pixels, hence 16 values. The list is cleared first, so this is its one entry, the one
    // BrushPattern 1 selects.
    p->pixels.assign(16, uGrey);
    p->width = p->height = 4;
    m_Patterns.clear();
    m_Patterns.push_back(std::move(p));
  }
  // Painted reads the visible type grid and Queried the plain one, both in rows of 32. They return
  // references, so tests also write through them.
  uint8_t& Painted(int32_t x, int32_t y) { return Terrain().m_pVisTypeMap[y * 32 + x]; }
  uint8_t& Queried(int32_t x, int32_t y) { return Terrain().m_pTypeMap[y * 32 + x]; }
  // Types and Grid copy the data out, so a snapshot stays fixed while later strokes change the
  // terrain.
  std::vector<uint8_t> Types(const uint8_t* p) { return std::vector<uint8_t>(p, p + 32 * 32); }
  std::vector<uint16_t> Grid(const uint16_t* p, size_t n) { return std::vector<uint16_t>(p, p + n); }

  EDIT::EditorState m_State;
  EDIT::BrushPatternList m_Patterns;
  std::vector<uint16_t> m_Heights, m_Visible, m_Water;
  EDIT::StrokeBuffers m_Buffers;
};

TEST_F(PaintBrushTest, SlopeThresholdChoosesFlatOrSteepTypes)
{
  Pelgin::Terrain& t = Terrain();
  // Rows are 33 wide, an odd number, so the parity of i equals that of x + y. Neighbours along
  // both axes therefore differ by 60000, which still fits in 16 bits.
  for (int32_t i = 0; i < 33 * 33; ++i)  // a very steep washboard
    t.m_pHeightMap[i] = t.m_pVisHeightMap[i] = uint16_t((i % 2) * 60000);
  FlatPattern(255);
  m_State.BrushHorizontalTerrainType = 1;
  m_State.BrushVerticalTerrainType = 2;
  // With threshold 0 even this slope counts as flat and takes type 1; with 1 it counts as steep
  // and takes type 2.
  struct Case { float fThreshold; uint8_t uExpected; } const kCases[] = {{0.0f, 1}, {1.0f, 2}};
  for (const Case& c : kCases) {
    C::VerticalTextureZThreshold.Set(c.fThreshold);
    EDIT::TerrainTypeBrush brush(m_State, m_Patterns);
    Stroke(brush, {Point(4800, 4800)});
    EXPECT_EQ(Painted(16, 16), c.uExpected) << c.fThreshold;
    EXPECT_EQ(Queried(16, 16), c.uExpected);
    // 3 - uExpected is the other of the two types. The grids are not cleared between the cases, so
    // the second stroke also has to replace each 1 the first one left.
    EXPECT_EQ(std::count(t.m_pVisTypeMap, t.m_pVisTypeMap + 1024, 3 - c.uExpected), 0);
    EXPECT_EQ(Painted(0, 0), 0);
  }
}

TEST_F(PaintBrushTest, PatternAtOrBelowHalfWritesTheSecondaryType)
{
  m_State.BrushHorizontalTerrainType = 1;
  // The limit lies between 128 and 129: 129 paints the primary type, 128 and below the secondary
  // one. A secondary of -1 means no type at all, so the dark cells keep the 7 they were filled
  // with.
  struct Case { uint8_t uGrey; int32_t nSecondary; uint8_t uExpected; } const kCases[] = {
      {129, 3, 1}, {128, 3, 3}, {128, -1, 7}, {0, 3, 3}};
  for (const Case& c : kCases) {
    // 7 is neither of the types painted here, so an untouched cell can be told from a painted one.
    std::fill_n(Terrain().m_pVisTypeMap, 1024, uint8_t(7));
    std::fill_n(Terrain().m_pTypeMap, 1024, uint8_t(7));
    FlatPattern(c.uGrey);
    m_State.BrushSecHorizontalTerrainType = c.nSecondary;
    EDIT::TerrainTypeBrush brush(m_State, m_Patterns);
    Stroke(brush, {Point(4800, 4800), Point(5400, 4800)});
    EXPECT_EQ(Painted(16, 16), c.uExpected) << int(c.uGrey) << " " << c.nSecondary;
    // 5400 / 300 = 18, the cell under the drag point, which shows that drags follow the same rule
    // as the press.
    EXPECT_EQ(Painted(18, 16), c.uExpected);
  }
  // No pattern at the chosen position paints as bright.
  m_State.BrushPattern = 5;
  // The last case left 3 in these cells and a pattern of grey 0. Falling back to that pattern
  // would write 3 again, so the 1 below can come only from painting as bright.
  EDIT::TerrainTypeBrush brush(m_State, m_Patterns);
  Stroke(brush, {Point(4800, 4800)});
  EXPECT_EQ(Painted(16, 16), 1);
}

TEST_F(PaintBrushTest, CtrlKeepsOtherTypesAndUndoRestoresBothGrids)
{
  FlatPattern(255);
  m_State.BrushHorizontalTerrainType = 1;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      // The left half is type 0 and the right half 5. The press at 4500 lands in cell 15, so 0 is
      // the type that may be replaced.
      Queried(x, y) = x < 16 ? 0 : 5;
      // Values 10 to 12 never match the queried 0 or 5. An undo that restored both grids from one
      // copy would fail the comparison below.
      Painted(x, y) = uint8_t(10 + (x + y) % 3);  // the painted grid differs
    }
  std::vector<uint8_t> queried = Types(Terrain().m_pTypeMap), painted = Types(Terrain().m_pVisTypeMap);
  EDIT::EditOpPtr op;
  {
    // The key is held to the end of this block, which covers press, drag and release but not the
    // undo and redo.
    HeldKey ctrl(0x11);
    EDIT::TerrainTypeBrush brush(m_State, m_Patterns);
    op = Stroke(brush, {Point(4500, 4800), Point(4900, 4800)});
  }
  EXPECT_EQ(Painted(15, 16), 1);
  EXPECT_EQ(Queried(15, 16), 1);
  // The drag ends at 4900, in cell 16, which holds 5. These cells stay 5 because the type to
  // replace is fixed at the press and not read again on the drag.
  for (int32_t x = 16; x < 32; ++x)
    EXPECT_EQ(Queried(x, 16), 5) << x;
  ASSERT_TRUE(op);
  std::vector<uint8_t> afterQ = Types(Terrain().m_pTypeMap), afterP = Types(Terrain().m_pVisTypeMap);
  op->Undo(m_pRealm.get());
  EXPECT_EQ(Types(Terrain().m_pTypeMap), queried);
  EXPECT_EQ(Types(Terrain().m_pVisTypeMap), painted);
  op->Redo(m_pRealm.get());
  EXPECT_EQ(Types(Terrain().m_pTypeMap), afterQ);
  EXPECT_EQ(Types(Terrain().m_pVisTypeMap), afterP);
}

TEST_F(PaintBrushTest, BorderCellsTakeTransitionsUnlessAltIsHeld)
{
  // Unkeyed Lua entries count from 1 after the explicit [0], so Grass is 0, Rock 1, Sand 2, Snow 3
  // and Mud 4. Rock painted next to Grass should therefore give Mud, type 4.
  Run(R"(
    function GetNumberOfTerrainTextures() return 5 end
    TerrainTextures = { terrains = { [0] = { name = "Grass" }, { name = "Rock" }, { name = "Sand" },
                                     { name = "Snow" }, { name = "Mud" } } }
    TransitionTerrains = { ["Grass:Rock"] = "Mud" }
  )");
  // This has to follow the script above, which defines the tables it loads from.
  Pelgin::LoadTerrainTextures();
  FlatPattern(255);
  m_State.BrushHorizontalTerrainType = 1;
  for (bool bAlt : {false, true}) {
    std::fill_n(Terrain().m_pTypeMap, 1024, uint8_t(0));
    std::fill_n(Terrain().m_pVisTypeMap, 1024, uint8_t(0));
    // A null pointer in the first pass means no key. In the second the key is held until the end
    // of the loop body, after the stroke.
    std::unique_ptr<HeldKey> alt(bAlt ? new HeldKey(0x12) : nullptr);
    EDIT::TerrainTypeBrush brush(m_State, m_Patterns);
    Stroke(brush, {Point(4800, 4800)});
    EXPECT_EQ(Painted(16, 16), 1) << bAlt;
    // 4800 - 900 = 3900 is where cell 13 begins, so it is the leftmost painted cell and its left
    // neighbour is still grass.
    EXPECT_EQ(Painted(13, 16), bAlt ? 1 : 4) << "the disc's left edge borders grass";
    EXPECT_EQ(std::count(Terrain().m_pVisTypeMap, Terrain().m_pVisTypeMap + 1024, 4) > 0, !bAlt);
  }
}

TEST_F(PaintBrushTest, AddWaterUndoEmptiesEveryBasinTheStrokeCrossed)
{
  Pelgin::Terrain& t = Terrain();
  // Two separate basins, 200 deep in height value, sunk into ground at 1000. Vertices 3 to 9 span
  // 900 to 2700 and vertices 20 to 27 span 6000 to 8100.
  for (int32_t y = 0; y < 33; ++y)
    for (int32_t x = 0; x < 33; ++x)
      if ((x >= 3 && x <= 9 && y >= 3 && y <= 9) || (x >= 20 && x <= 27 && y >= 20 && y <= 27))
        t.m_pHeightMap[y * 33 + x] = t.m_pVisHeightMap[y * 33 + x] = 200;
  size_t nWater = size_t(t.m_nWaterMapWidth) * t.m_nWaterMapHeight;
  std::vector<uint16_t> dry = Grid(t.m_pWaterMap, nWater);
  EDIT::AddWaterBrush brush;
  // The stroke presses in the first basin, crosses the flat ground between them at 4800 and ends
  // in the second, so one op has to cover two lakes.
  EDIT::EditOpPtr op = Stroke(brush, {Point(1800, 1800), Point(4800, 4800), Point(7200, 7200)});
  std::vector<uint16_t> wet = Grid(t.m_pWaterMap, nWater);
  EXPECT_NE(wet[1 * t.m_nWaterMapWidth + 1], 0);
  EXPECT_NE(wet[6 * t.m_nWaterMapWidth + 6], 0);
  ASSERT_TRUE(op);
  op->Undo(m_pRealm.get());
  // The whole grid is compared, so water left anywhere would fail, not just in the two cells
  // checked above.
  EXPECT_EQ(Grid(t.m_pWaterMap, nWater), dry);
  op->Redo(m_pRealm.get());
  EXPECT_EQ(Grid(t.m_pWaterMap, nWater), wet);
  // Removing the first lake leaves the second.
  EDIT::RemoveWaterBrush remove;
  EDIT::EditOpPtr removed = Stroke(remove, {Point(1800, 1800)});
  EXPECT_EQ(t.m_pWaterMap[1 * t.m_nWaterMapWidth + 1], 0);
  EXPECT_NE(t.m_pWaterMap[6 * t.m_nWaterMapWidth + 6], 0);
  removed->Undo(m_pRealm.get());
  EXPECT_EQ(Grid(t.m_pWaterMap, nWater), wet);
}

TEST_F(PaintBrushTest, PassabilityPaintsAndErasesTheChosenGridWithOneBoxChange)
{
  Pelgin::Terrain& t = Terrain();
  // Passability bits are 75 units apart, so bits 40 to 89 start at 3000 and reach past the
  // stroke's right end at 5700.
  for (uint32_t y = 40; y < 90; ++y)
    for (uint32_t x = 40; x < 90; ++x)
      t.m_pForceImpassMap->SetBit(x, y, true);
  m_State.InnerRadius = 300;
  EDIT::PassabilityBrush brush(m_State);
  brush.m_bErase = true;  // erase forced impassability
  // While the batch is open the change stays pending, so its mask and box can be read before
  // CloseBatch passes it on. The returned flag restores the earlier batch state.
  bool bWasOpen = m_pRealm->OpenBatch();
  EDIT::EditOpPtr op = Stroke(brush, {Point(4800, 4800), Point(5400, 4800)});
  EXPECT_EQ(m_pRealm->GetPendingMask(), 8u);
  // One box joins both discs: 4800 - 300 = 4500 on the low side, 5400 + 300 = 5700 and 4800 + 300
  // = 5100 on the high side. The maximum is exclusive, hence the extra 1.
  EXPECT_EQ(m_pRealm->GetPendingBox(), Box(Point(4500, 4500, Corvel::InvalidZ), Point(5701, 5101, Corvel::InvalidZ)));
  m_pRealm->CloseBatch(bWasOpen);
  // 4800 / 75 = 64 and 5400 / 75 = 72 are the disc centres, and 68 is halfway at 5100. Bit (68,
  // 68) is about 424 from both centres and bit (64, 69) is 375 from the first, so both lie beyond
  // the radius of 300.
  EXPECT_FALSE(t.m_pForceImpassMap->GetBit(64, 64));
  EXPECT_FALSE(t.m_pForceImpassMap->GetBit(68, 64));  // 300 from both disc centres
  EXPECT_FALSE(t.m_pForceImpassMap->GetBit(72, 64));
  EXPECT_TRUE(t.m_pForceImpassMap->GetBit(68, 68));   // discs only, not the segment between
  EXPECT_TRUE(t.m_pForceImpassMap->GetBit(64, 69));
  EXPECT_FALSE(t.m_pForcePassMap->GetBit(64, 64));
  op->Undo(m_pRealm.get());
  EXPECT_TRUE(t.m_pForceImpassMap->GetBit(64, 64));
  // Painting forced passability sets the other grid.
  brush.m_bErase = false;
  brush.m_bForcePassable = true;
  Stroke(brush, {Point(1500, 1500)});
  // 1500 / 75 = 20 is the centre. Bit 25 is at 1875, 375 away and outside the disc.
  EXPECT_TRUE(t.m_pForcePassMap->GetBit(20, 20));
  EXPECT_FALSE(t.m_pForcePassMap->GetBit(25, 20));
}

TEST_F(PaintBrushTest, PushBackToThePressHeightRestoresThePressHeights)
{
  Pelgin::Terrain& t = Terrain();
  t.m_pVisHeightMap[16 * 33 + 16] = 1500;  // visible and height grids differ under the vertex
  std::vector<uint16_t> heights = Grid(t.m_pHeightMap, 33 * 33), visible = Grid(t.m_pVisHeightMap, 33 * 33);
  EDIT::VertexPushBrush brush(m_State);
  brush.Attach(&Terrain(), m_Buffers);
  // The press records this y as its zero, so it has to be set before OnMouseDown.
  s_nClientY = 200;
  brush.OnMouseDown(Point(4850, 4790));
  // The press snaps to the nearest vertex, and the centre's z comes from the visible grid (1500),
  // not from the height grid (1000).
  EXPECT_EQ(brush.GetCenter(), Point(4800, 4800, 1500));
  EXPECT_TRUE(brush.IsPushing());
  s_nClientY = 150;  // up: raise
  // The world point of a drag does not matter while pushing: the amount comes from the client
  // cursor's y against the press, here 50 pixels up, and the centre stays put.
  brush.OnMouseDrag(Point(0, 0));
  EXPECT_GT(t.m_pHeightMap[16 * 33 + 16], 1000);
  s_nClientY = 260;  // down: lower
  brush.OnMouseDrag(Point(0, 0));
  EXPECT_LT(t.m_pHeightMap[16 * 33 + 16], 1000);
  // Back at the press y the push is zero. Both grids match exactly because each drag starts again
  // from the press heights; adding up the steps would carry rounding along.
  s_nClientY = 200;
  brush.OnMouseDrag(Point(0, 0));
  EXPECT_EQ(Grid(t.m_pHeightMap, 33 * 33), heights);
  EXPECT_EQ(Grid(t.m_pVisHeightMap, 33 * 33), visible);
  EDIT::EditOpPtr op;
  brush.OnMouseUp(Point(0, 0), op);
  EXPECT_FALSE(brush.IsPushing());
  // The stroke yields an undo op even though its net change is zero.
  EXPECT_TRUE(op);
}

TEST_F(PaintBrushTest, RampStaysTwoRadiiInsideAndKeepsVisibleHeightsAroundIt)
{
  Pelgin::Terrain& t = Terrain();
  for (int32_t y = 2; y <= 30; ++y)  // a flattened pad: visible heights below the heights
    for (int32_t x = 2; x <= 30; ++x)
      t.m_pVisHeightMap[y * 33 + x] = 700;
  std::vector<uint16_t> heights = Grid(t.m_pHeightMap, 33 * 33), visible = Grid(t.m_pVisHeightMap, 33 * 33);
  SetRadius(600);
  EDIT::TerrainRampBrush brush(m_State);
  brush.Attach(&Terrain(), m_Buffers);
  brush.OnMouseDown(Point(2400, 2400));
  // Held 1200 inside the 9600 map, this end becomes (8400, 8400), so the preview runs along the
  // diagonal and passes over vertex (26, 26).
  brush.OnMouseDrag(Point(9000, 9500));  // a preview far over the pad
  brush.OnMouseDrag(Point(9599, 100));
  EXPECT_EQ(brush.GetEnd().x, 9600 - 1200);
  EXPECT_EQ(brush.GetEnd().y, 1200);
  EDIT::EditOpPtr op;
  brush.OnMouseUp(Point(9599, 100), op);
  ASSERT_TRUE(op);
  // The first preview's ground away from the final ramp shows its own heights again.
  EXPECT_EQ(t.m_pVisHeightMap[26 * 33 + 26], 700);
  EXPECT_EQ(t.m_pHeightMap[26 * 33 + 26], 1000);
  op->Undo(m_pRealm.get());
  EXPECT_EQ(Grid(t.m_pHeightMap, 33 * 33), heights);
  EXPECT_EQ(Grid(t.m_pVisHeightMap, 33 * 33), visible);
  // A click without a drag lays nothing: no vertical plane sinks the ground.
  EDIT::EditOpPtr none;
  // Start and end coincide, so the ramp has no length to slope over. The grids were just undone
  // and must still equal the first snapshots.
  brush.OnMouseDown(Point(4800, 4800));
  brush.OnMouseDrag(Point(4800, 4800));
  brush.OnMouseUp(Point(4800, 4800), none);
  EXPECT_EQ(Grid(t.m_pHeightMap, 33 * 33), heights);
  EXPECT_EQ(Grid(t.m_pVisHeightMap, 33 * 33), visible);
}

// The script functions of these brushes through the editor.
class PaintScriptTest : public PaintBrushTest
{
protected:
  void SetUp() override
  {
    PaintBrushTest::SetUp();
    // Distinct ids from 1 upwards keep the brush types apart; 0, the value TearDown restores, then
    // matches none of them.
    int32_t n = 0;
    for (Pelgin::LuaInt* p : {&C::ebtTerrainType, &C::ebtVertexPushHeight, &C::ebtPassability})
      p->Set(++n);
    m_pEditor = EDIT::CreateEditor();
    m_pEditor->Activate();
    // The script variables are set first because Reload is what makes the editor take them up.
    // Choose relies on the same order.
    V::Active.Set(1);
    EDIT::RegisterEditorLua(L);
    EDIT::g_pEditor->Reload(false);
  }
  void TearDown() override
  {
    // The editor goes before the base TearDown closes the world it works on.
    m_pEditor->Deactivate();
    m_pEditor.Reset();
    for (Pelgin::LuaInt* p : {&C::ebtTerrainType, &C::ebtVertexPushHeight, &C::ebtPassability, &V::Active,
                              &V::BrushType, &V::BrushHorizontalTerrainType, &V::BrushVerticalTerrainType})
      p->Set(0);
    PaintBrushTest::TearDown();
  }
  void Choose(Pelgin::LuaInt& type)
  {
    V::BrushType.Set(type);
    EDIT::g_pEditor->Reload(false);
  }
  Corvel::RCPtr<EDIT::IEditor> m_pEditor;
};

TEST_F(PaintScriptTest, TypeCyclingWrapsAtBothEnds)
{
  Choose(C::ebtTerrainType);
  auto* pBrush = dynamic_cast<EDIT::TerrainTypeBrush*>(EDIT::g_pEditor->GetBrushAt(EDIT::kTerrainType));
  ASSERT_NE(pBrush, nullptr);
  int32_t nMax = pBrush->GetMaxType();
  // With more than two types the wrapped results 0, 1, nMax - 1 and nMax are all different, so a
  // mix-up shows.
  ASSERT_GT(nMax, 2);
  V::BrushHorizontalTerrainType.Set(nMax);
  V::BrushVerticalTerrainType.Set(0);
  EDIT::g_pEditor->Reload(false);
  // The flag picks the slot: false is horizontal, now at nMax, and true is vertical, now at 0.
  // Valid types run from 0 to nMax inclusive. The calls only return a neighbour and store nothing,
  // so the next two still start from nMax and 0.
  EXPECT_EQ(Results("return editor.GetNextTerrainType(false)"), "0");
  EXPECT_EQ(Results("return editor.GetPrevTerrainType(true)"), std::to_string(nMax));
  EXPECT_EQ(Results("return editor.GetNextTerrainType(true)"), "1");
  EXPECT_EQ(Results("return editor.GetPrevTerrainType(false)"), std::to_string(nMax - 1));
  Choose(C::ebtPassability);
  EXPECT_EQ(Results("return editor.GetNextTerrainType(true)"), "0") << "only for the type brush";
}

TEST_F(PaintScriptTest, PassFlagsAndVertexPushThroughScripts)
{
  EXPECT_EQ(Results("return editor.PassBrushGetProps()"), "false|false");
  // The arguments are force-passable, then erase, the order in which the getter returns them.
  Results("editor.PassBrushSetProps(false, true)");
  EXPECT_EQ(Results("return editor.PassBrushGetProps()"), "false|true");
  auto* pPass = dynamic_cast<EDIT::PassabilityBrush*>(EDIT::g_pEditor->GetBrushAt(EDIT::kPassability));
  ASSERT_NE(pPass, nullptr);
  EXPECT_FALSE(pPass->m_bForcePassable);
  EXPECT_TRUE(pPass->m_bErase);
  // A push of 0 changes nothing yet leaves an entry; with another brush nothing at all.
  auto& queue = static_cast<EDIT::UndoQueue&>(*EDIT::g_pEditor->GetUndo());
  Choose(C::ebtVertexPushHeight);
  std::vector<uint16_t> heights = Grid(Terrain().m_pHeightMap, 33 * 33);
  Results("editor.VertexPushHeight(0)");
  EXPECT_EQ(queue.GetUndoCount(), 1u);
  EXPECT_EQ(Grid(Terrain().m_pHeightMap, 33 * 33), heights);
  Choose(C::ebtPassability);
  Results("editor.VertexPushHeight(500)");
  EXPECT_EQ(queue.GetUndoCount(), 1u);
  EXPECT_EQ(Grid(Terrain().m_pHeightMap, 33 * 33), heights);
}

// The vertex-push cursor: a white ring of radius R around the vertex nearest the pointer.
TEST_F(PaintScriptTest, PushCursorIsAWhiteRingAroundTheNearestVertex)
{
  static Point s_PushCursor;
  // Assigned apart from the declaration, since a static's initialiser runs only once.
  s_PushCursor = Point(4850, 4790);
  EDIT::GetEditorLinks().pfnCursor = [](Point& p) {
    p = s_PushCursor;
    return true;
  };
  V::BrushSize.Set(600);
  Choose(C::ebtVertexPushHeight);
  TestGr::GrRecorder gr;
  // The event carries no useful position; the point comes from the cursor hook above.
  EDIT::g_pEditor->OnMouse({T::MousePos, 0, 0, 0});
  EDIT::g_pEditor->Draw();
  // Without this check an empty recording would skip the loops and pass.
  ASSERT_FALSE(gr.prims.empty());
  for (const TestGr::GrPrim& prim : gr.prims)
    for (const TestGr::GrVertexRec& v : prim.vertices) {
      EXPECT_EQ(v.uColor, 0xFFFFFFFFu);
      // Drawing uses 100 world units to one: the vertex at 4800 is drawn at 48 and the radius of
      // 600 becomes 6.
      EXPECT_NEAR(std::hypot(v.x - 48.0f, v.y - 48.0f), 6.0f, 0.1f);
    }
  // BrushSize is not among the variables TearDown resets.
  V::BrushSize.Set(0);
}

} // namespace
