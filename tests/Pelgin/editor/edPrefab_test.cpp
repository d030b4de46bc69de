// The terrain prefab: selection snapping, texts, moves with edge blending,
// snapped and additive stamps with their undo, and the mended refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Corvel/core/crText.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edPrefab.h"
#include "Pelgin/editor/edPrefabBrush.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/landscape/trMinimapWorld.h"
#include "common/testFlatWorld.h"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
namespace C = Pelgin::Var::const_;
namespace V = Pelgin::Var::EditorState;
namespace T = Corvel::Terminal;

namespace {

// World position that the cursor hook reports; static because the hook cannot capture.
Point s_PrefabCursor(0, 0);

// The 16-bit overload encodes raw memory, two bytes per height, so the length is twice the element
// count.
std::string Text(const std::vector<uint16_t>& v) { return Corvel::Base64Encode(v.data(), uint32_t(v.size() * 2), true); }
std::string Text(const std::vector<uint8_t>& v) { return Corvel::Base64Encode(v.data(), uint32_t(v.size()), true); }

// A flat world with three terrain types and an active editor whose current brush is the prefab
// selection. Tests reach the prefab through the brush, through script calls or through the
// editor's own prefab, and compare the terrain grids with snapshots.
class PrefabTest : public FlatWorldTest
{
protected:
  void SetUp() override
  {
    FlatWorldTest::SetUp();
    OpenFlatWorld();
    // Grass is type 0, Rock 1 and RandomMap 2. Type 2 marks the see-through cells of a prefab.
    Run(R"(
      function GetNumberOfTerrainTextures() return 3 end
      TerrainTextures = { terrains = { [0] = { name = "Grass" }, { name = "Rock" }, { name = "RandomMap" } } }
    )");
    Pelgin::LoadTerrainTextures();
    Run("editor = { UpdateInterface = function() end }");
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterPointFunctions(L);
    // The brush id has to equal the BrushType set below, or Reload would not pick this brush.
    C::ebtSelectPrefab.Set(1);
    EDIT::GetEditorLinks().pfnCursor = [](Point& p) {
      p = s_PrefabCursor;
      return true;
    };
    m_pEditor = EDIT::CreateEditor();
    m_pEditor->Activate();
    V::Active.Set(1);
    V::BrushType.Set(1);
    EDIT::RegisterEditorLua(L);
    EDIT::g_pEditor->Reload(false);
  }
  void TearDown() override
  {
    // The editor is released while the world is still open. The variables after it are global and
    // would otherwise carry over to the next test.
    m_pEditor->Deactivate();
    m_pEditor.Reset();
    EDIT::GetEditorLinks() = EDIT::EditorLinks();
    C::ebtSelectPrefab.Set(0);
    V::Active.Set(0);
    V::BrushType.Set(0);
    V::StatusText1.SetValue("");
    V::StatusText2.SetValue("");
    Pelgin::Var::config::NoTerrainTypes.Set(0);
    Pelgin::ClearTerrainTextures();
    FlatWorldTest::TearDown();
  }
  EDIT::SelectPrefabBrush& Brush()
  {
    // Callers need the editor set up with this brush in its slot, as the cast result is
    // dereferenced directly.
    return *dynamic_cast<EDIT::SelectPrefabBrush*>(EDIT::g_pEditor->GetBrushAt(EDIT::kSelectPrefab));
  }
  // A w x h prefab of the heights, visible heights equal, all of one type.
  static bool Load(EDIT::EditorPrefab& prefab, int32_t w, int32_t h, const std::vector<uint16_t>& heights,
                   const std::vector<uint8_t>& types)
  {
    // One text serves as both height grids, and the types have the same w x h size as the heights,
    // one per height and not one fewer per side.
    return prefab.LoadFromText(Text(heights).c_str(), Point(w, h), Text(heights).c_str(), Text(types).c_str(),
                               Point(w, h));
  }
  std::vector<uint16_t> Grid(const uint16_t* p) { return std::vector<uint16_t>(p, p + 33 * 33); }
  std::vector<uint8_t> Types(const uint8_t* p) { return std::vector<uint8_t>(p, p + 32 * 32); }

  Corvel::RCPtr<EDIT::IEditor> m_pEditor;
};

TEST_F(PrefabTest, SelectionSnapsOutToCellsAndShowsItsSize)
{
  // The corners may come in either order. The minimum rounds down to a multiple of 300 and the
  // maximum goes up to the end of its cell: 400 gives 300, 1000 gives 1200, so 900 / 300 = 3
  // cells. A maximum already on a cell line takes in the next cell, 900 giving 1200. The last case
  // is cut to the map, 0 to 9600, leaving 32 x 2 cells.
  struct Case { const char* pCall; Point cellMin, cellMax; const char* pStatus; } const kCases[] = {
      {"editor.SetPrefabSelection(point(1000, 2000, 0), point(400, 500, 0))", Point(300, 300), Point(1200, 2100),
       "Selected size: (3, 6)"},
      {"editor.SetPrefabSelection(point(0, 0, 0), point(900, 900, 0))", Point(0, 0), Point(1200, 1200),
       "Selected size: (4, 4)"},
      {"editor.SetPrefabSelection(point(-500, 9000, 0), point(20000, 9900, 0))", Point(0, 9000), Point(9600, 9600),
       "Selected size: (32, 2)"}};
  for (const Case& c : kCases) {
    EXPECT_EQ(Results(c.pCall), "") << c.pCall;
    EXPECT_EQ(Brush().GetCellMin().x, c.cellMin.x) << c.pCall;
    EXPECT_EQ(Brush().GetCellMin().y, c.cellMin.y);
    EXPECT_EQ(Brush().GetCellMax().x, c.cellMax.x);
    EXPECT_EQ(Brush().GetCellMax().y, c.cellMax.y);
    EXPECT_EQ(*V::StatusText2.Get(), c.pStatus);
  }
  EXPECT_EQ(Results("return editor.IsPrefabSelectionEmpty()"), "false");
}

TEST_F(PrefabTest, APressWithoutADragSelectsNothing)
{
  // A selection exists first, so the click below has something to clear.
  Results("editor.SetPrefabSelection(point(0, 0, 0), point(900, 900, 0))");
  s_PrefabCursor = Point(3000, 3000);
  EDIT::g_pEditor->OnMouse({T::LButtonDown, 0, 0, 0});
  EDIT::g_pEditor->OnMouse({T::LButtonUp, 0, 0, 0});
  EXPECT_EQ(*V::StatusText1.Get(), "Select Prefab");
  EXPECT_EQ(Results("return editor.IsPrefabSelectionEmpty()"), "true");
  // The three grids come back as empty text and the size as point(0, 0), so the joined result is
  // three bare separators and then true.
  std::string grids = Results("local h, s, v, t = editor.GetPrefabGrids() return h, v, t, s == point(0, 0)");
  EXPECT_EQ(grids, "|||true");
  // Taking the length would fail on nil, so the 0 also proves that the first result is an empty
  // string.
  EXPECT_EQ(Results("return #editor.GetPrefabGrids()"), "0");
}

TEST_F(PrefabTest, CopiedGridsLoadBackByteExact)
{
  Pelgin::Terrain& t = Terrain();
  for (int32_t i = 0; i < 33 * 33; ++i) {
    // Heights run from 500 to 4499, so the visible grid, 100 lower, never wraps below zero. The
    // two grids differ everywhere, and a swap would show.
    t.m_pHeightMap[i] = uint16_t(500 + i * 13 % 4000);
    t.m_pVisHeightMap[i] = uint16_t(t.m_pHeightMap[i] - 100);
  }
  for (int32_t i = 0; i < 32 * 32; ++i)
    t.m_pTypeMap[i] = uint8_t(i % 3);
  EDIT::EditorPrefab copy;
  // 6000 / 300 = 20 and 3600 / 300 = 12 cells, with the centre at (3600, 2700); these are the size
  // and position expected below.
  copy.CopyFromTerrain(t, Box(Point(600, 900), Point(6600, 4500)));
  EDIT::PrefabTexts a, b;
  ASSERT_TRUE(copy.EncodeToText(a));
  EXPECT_EQ(a.size, Point(20, 12, InvalidZ));
  EXPECT_EQ(a.position, Point(3600, 2700, InvalidZ));
  EDIT::EditorPrefab loaded;
  // Load takes back exactly what the encoder gave, and encoding again must yield the same texts.
  ASSERT_TRUE(loaded.LoadFromText(a.heights.c_str(), a.size, a.visibleHeights.c_str(), a.types.c_str(), a.typeSize));
  ASSERT_TRUE(loaded.EncodeToText(b));
  EXPECT_EQ(b.heights, a.heights);
  EXPECT_EQ(b.visibleHeights, a.visibleHeights);
  EXPECT_EQ(b.types, a.types);
  EXPECT_EQ(b.size, a.size);
  EXPECT_EQ(loaded.GetBaseHeight(), copy.GetBaseHeight());
}

TEST_F(PrefabTest, LoadRefusesBadSizesAndZeroFillsShortTexts)
{
  EDIT::EditorPrefab prefab;
  const char* pShort = "AQACAA==";  // two heights: 1, 2
  // The sizes are zero, negative, one more than the map's 33, far too large, and a pair whose
  // product is 2 to the power 32, which would wrap to 0 in 32-bit arithmetic.
  for (Point size : {Point(0, 4), Point(4, -1), Point(34, 4), Point(4, 100000), Point(0x10000, 0x10000)}) {
    EXPECT_FALSE(prefab.LoadFromText(pShort, size, pShort, "", size)) << size.x << " " << size.y;
    EXPECT_TRUE(prefab.IsEmpty());
  }
  // Six heights are needed and the text holds two, so the other four become 0. The empty type text
  // is accepted as well.
  ASSERT_TRUE(prefab.LoadFromText(pShort, Point(3, 2), pShort, "", Point(3, 2)));
  EXPECT_EQ(prefab.GetWorkingHeights(), (std::vector<uint16_t>{1, 2, 0, 0, 0, 0}));
  // Without a realm nothing is stamped.
  EXPECT_TRUE(prefab.Stamp(Point(4800, 4800, 1000), true, nullptr, EDIT::g_pEditor->GetUndo()).IsEmpty());
}

TEST_F(PrefabTest, MovesBlendEdgesOfLargePrefabsAndCarryTheHeightOffset)
{
  // Larger than the test's map: loaded with no map current, bounded by the largest terrain.
  Pelgin::SetCurrentRealm(nullptr);
  std::vector<uint16_t> heights(40 * 40);
  // Values run from 1000 to 3000, and the first one is already the lowest, 1000, which the prefab
  // reports as its base.
  for (int32_t i = 0; i < 40 * 40; ++i)
    heights[i] = uint16_t(1000 + (i * 37) % 2001);
  EDIT::EditorPrefab prefab;
  ASSERT_TRUE(Load(prefab, 40, 40, heights, std::vector<uint8_t>(1600, 1)));
  EXPECT_EQ(prefab.GetBaseHeight(), 1000);
  // The first move after a load only sets the reference height, so 700 raises nothing; later moves
  // add their difference from it.
  prefab.MoveTo(Point(4800, 4800, 700));
  const std::vector<uint16_t>& work = prefab.GetWorkingHeights();
  for (int32_t k = 0; k < 40; ++k) {
    EXPECT_EQ(work[k], 1000) << "the outer row sinks to the base";
    EXPECT_EQ(work[k * 40], 1000) << "the outer column too";
  }
  // Blending reaches at most six cells in from each side, so rows and columns 6 to 33 keep the
  // loaded heights.
  for (int32_t r = 6; r < 34; ++r)
    for (int32_t c = 6; c < 34; ++c)
      ASSERT_EQ(work[r * 40 + c], heights[r * 40 + c]) << r << " " << c;
  int nRowsChanged = 0;
  // Down column 20 only rows 0 to 5 and 34 to 39 may change, twelve at most.
  for (int32_t r = 0; r < 40; ++r)
    nRowsChanged += work[r * 40 + 20] != heights[r * 40 + 20];
  EXPECT_LE(nRowsChanged, 12);
  // A vertical move of 300 raises every working height by 300.
  prefab.MoveTo(Point(4800, 4800, 1000));
  EXPECT_EQ(prefab.GetWorkingHeights()[20 * 40 + 20], heights[20 * 40 + 20] + 300);
  // 24 x 60 is too narrow to blend.
  std::vector<uint16_t> narrow(24 * 60);
  for (size_t i = 0; i < narrow.size(); ++i)
    narrow[i] = uint16_t(1000 + i);
  EDIT::EditorPrefab thin;
  ASSERT_TRUE(Load(thin, 24, 60, narrow, std::vector<uint8_t>(24 * 60, 1)));
  // The first move sets the reference at 500 and the second adds 800 - 500 = 300. Edge cells rise
  // by the same amount as the middle, since nothing is blended.
  thin.MoveTo(Point(4800, 4800, 500));
  thin.MoveTo(Point(4800, 4800, 800));
  for (size_t i = 0; i < narrow.size(); ++i)
    ASSERT_EQ(thin.GetWorkingHeights()[i], narrow[i] + 300) << i;
  // The other tests and the teardown expect the fixture's realm to be current again.
  Pelgin::SetCurrentRealm(m_pRealm.get());
}

TEST_F(PrefabTest, SnappedStampsSkipRandomMapCellsAndAdditiveFlatStampsAddNothing)
{
  Pelgin::Terrain& t = Terrain();
  std::vector<uint16_t> heights(6 * 6, 3000);
  std::vector<uint8_t> types(6 * 6, 1);
  for (int32_t c = 0; c < 6; ++c)
    types[c] = 2;  // the first row is "RandomMap"
  EDIT::EditorPrefab& prefab = EDIT::g_pEditor->GetPrefab();
  ASSERT_TRUE(Load(prefab, 6, 6, heights, types));
  std::vector<uint16_t> before = Grid(t.m_pHeightMap);
  // With the snapped flag the stamp writes its own heights, so the ground becomes 3000 whatever it
  // was before.
  Box box = prefab.Stamp(Point(4800, 4800, 1000), true, m_pRealm.get(), EDIT::g_pEditor->GetUndo());
  EXPECT_FALSE(box.IsEmpty());
  // Centre cell 16: rows 13..18, columns 13..18; row 13 is transparent.
  EXPECT_EQ(t.m_pHeightMap[13 * 33 + 15], 1000);
  // Row 14 is the first solid row and row 18 the last, so row 19 just below keeps the flat 1000.
  EXPECT_EQ(t.m_pHeightMap[14 * 33 + 15], 3000);
  EXPECT_EQ(t.m_pVisHeightMap[18 * 33 + 18], 3000);
  EXPECT_EQ(t.m_pHeightMap[19 * 33 + 15], 1000);
  EXPECT_EQ(t.m_pTypeMap[14 * 32 + 15], 1);
  EXPECT_EQ(t.m_pVisTypeMap[13 * 32 + 15], 0);
  std::vector<uint16_t> stamped = Grid(t.m_pHeightMap);
  EDIT::g_pEditor->GetUndo()->Undo();
  EXPECT_EQ(Grid(t.m_pHeightMap), before);
  EDIT::g_pEditor->GetUndo()->Redo();
  // Redo has to give the stamped grid again, which also serves as the starting point of the
  // additive checks below.
  EXPECT_EQ(Grid(t.m_pHeightMap), stamped);
  // Flat at its base: the additive stamp adds nothing, wherever it stands.
  ASSERT_TRUE(Load(prefab, 6, 6, heights, types));
  prefab.MoveTo(Point(2000, 2000, 0));
  prefab.Stamp(Point(2000, 2000, 0), false, m_pRealm.get(), EDIT::g_pEditor->GetUndo());
  EXPECT_EQ(Grid(t.m_pHeightMap), stamped);
  // Raised by 200 it adds 200 under its cells.
  prefab.MoveTo(Point(2000, 2000, 200));
  prefab.Stamp(Point(2000, 2000, 0), false, m_pRealm.get(), EDIT::g_pEditor->GetUndo());
  // Vertex 6 is at 1800, under the prefab but clear of the first stamp's rows 13 to 18, so its
  // ground was still 1000.
  EXPECT_EQ(t.m_pHeightMap[6 * 33 + 6], 1200);
}

TEST_F(PrefabTest, WithoutTerrainTypesStampAndUndoTouchHeightsOnly)
{
  Pelgin::Var::config::NoTerrainTypes.Set(1);
  Pelgin::Terrain& t = Terrain();
  // Alternating 0 and 1 makes the painted grid differ from the queried one, so a stamp or an undo
  // that copied one over the other would be seen.
  for (int32_t i = 0; i < 32 * 32; ++i)
    t.m_pVisTypeMap[i] = uint8_t(i % 2);
  std::vector<uint8_t> queried = Types(t.m_pTypeMap), painted = Types(t.m_pVisTypeMap);
  std::vector<uint16_t> before = Grid(t.m_pHeightMap);
  EDIT::EditorPrefab& prefab = EDIT::g_pEditor->GetPrefab();
  ASSERT_TRUE(Load(prefab, 6, 6, std::vector<uint16_t>(36, 2500), std::vector<uint8_t>(36, 1)));
  prefab.Stamp(Point(4800, 4800, 1000), true, m_pRealm.get(), EDIT::g_pEditor->GetUndo());
  // Shows that the stamp did take place; otherwise the unchanged types would prove nothing.
  EXPECT_NE(Grid(t.m_pHeightMap), before);
  EXPECT_EQ(Types(t.m_pTypeMap), queried);
  EXPECT_EQ(Types(t.m_pVisTypeMap), painted);
  EDIT::g_pEditor->GetUndo()->Undo();
  EXPECT_EQ(Grid(t.m_pHeightMap), before);
  EXPECT_EQ(Types(t.m_pVisTypeMap), painted);
}

TEST_F(PrefabTest, ContainmentAndCornersFollowTheTurn)
{
  EDIT::EditorPrefab& prefab = EDIT::g_pEditor->GetPrefab();
  // 4 x 2 cells around (3000, 3000) cover 2400 to 3600 in x and 2700 to 3300 in y. The see-through
  // cell is the first, up to (2700, 3000).
  std::vector<uint8_t> types(4 * 2, 1);
  types[0] = 2;
  ASSERT_TRUE(Load(prefab, 4, 2, std::vector<uint16_t>(8, 1000), types));
  prefab.MoveTo(Point(3000, 3000, 1000));
  EXPECT_TRUE(prefab.ContainsPoint(Point(3500, 3200), false));
  // y 3400 is past the edge at 3300. After the quarter turn below the long side lies along y,
  // reaching 3600, and 3500 is inside.
  EXPECT_FALSE(prefab.ContainsPoint(Point(3000, 3400), false));
  EXPECT_FALSE(prefab.ContainsPoint(Point(2450, 2750), true)) << "over a RandomMap cell";
  EXPECT_TRUE(prefab.ContainsPoint(Point(2750, 2750), true));
  prefab.SetAngle(90.0f);
  EXPECT_TRUE(prefab.ContainsPoint(Point(3000, 3500), false));
  Point corners[4];
  prefab.GetCorners(corners);
  // Corner 0 starts at (-600, -300) from the centre. A turn of 90 degrees makes that (300, -600),
  // which is (3300, 2400); the tolerance of 1 allows for rounding.
  EXPECT_NEAR(corners[0].x, 3300, 1);
  EXPECT_NEAR(corners[0].y, 2400, 1);
  // The minimap reads the same corners from the realm's side while the prefab is held.
  Vistra::Minimap::RealmWorld minimap;
  Point seen[4];
  ASSERT_TRUE(minimap.GetFootprint(seen));
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(seen[k], corners[k]) << k;
  // An emptied prefab has no footprint, so the minimap must report none instead of the old
  // corners.
  prefab.Clear();
  EXPECT_FALSE(minimap.GetFootprint(seen));
}

// The disc is clipped to the map before it is walked and its dirty box is
// computed in 64 bits: every radius returns and paints only map cells.
TEST_F(PrefabTest, TypeDiscClipsToTheMapForEveryRadius)
{
  Pelgin::Terrain& t = Terrain();
  EDIT::EditorPrefab& prefab = EDIT::g_pEditor->GetPrefab();
  // The prefab spans all 32 x 32 cells with type 1, so for each cell of the disc there is a type
  // to copy, and counting the 1s counts the painted cells.
  ASSERT_TRUE(Load(prefab, 32, 32, std::vector<uint16_t>(32 * 32, 1000), std::vector<uint8_t>(32 * 32, 1)));
  // From the map's centre the farthest corner is about 6788 away, so 9600 covers everything. With
  // 2147483647 the sum 4800 + radius no longer fits in 32 bits. The last target is about 2.83
  // billion from the map, beyond the radius, so nothing is painted; its square box still overlaps
  // the whole map, which is why the dirty box is full.
  struct Case { const char* pTarget; int64_t nRadius; int nPainted; Box dirty; } const kCases[] = {
      {"point(4800, 4800)", 0, 1, Box()},
      {"point(4800, 4800)", 1, 1, Box(Point(4799, 4799, InvalidZ), Point(4801, 4801, InvalidZ))},
      {"point(4800, 4800)", 9600, 32 * 32, Box(Point(0, 0, InvalidZ), Point(9600, 9600, InvalidZ))},
      {"point(4800, 4800)", 2147483647, 32 * 32, Box(Point(0, 0, InvalidZ), Point(9600, 9600, InvalidZ))},
      {"point(-2000000000, 2000000000)", 2147483647, 0, Box(Point(0, 0, InvalidZ), Point(9600, 9600, InvalidZ))}};
  for (const Case& c : kCases) {
    std::fill_n(t.m_pTypeMap, 32 * 32, uint8_t(0));
    std::fill_n(t.m_pVisTypeMap, 32 * 32, uint8_t(0));
    Box old;
    // Takes away what earlier passes marked, so the box read after the call belongs to this call
    // alone.
    t.TakeDirtyTypes(old);
    std::string call = std::string("editor.PrefabCopyType(") + c.pTarget + ", point(0, 0), " +
                       std::to_string(c.nRadius) + ", 0)";
    EXPECT_EQ(Results(call.c_str()), "") << call;
    EXPECT_EQ(std::count(t.m_pTypeMap, t.m_pTypeMap + 32 * 32, 1), c.nPainted) << call;
    EXPECT_EQ(Types(t.m_pVisTypeMap), Types(t.m_pTypeMap)) << call;
    // 4800 / 300 = 16, so the single painted cell must be the one under the target.
    if (c.nPainted == 1) {
      EXPECT_EQ(t.m_pTypeMap[16 * 32 + 16], 1) << call;
    }
    Box dirty;
    t.TakeDirtyTypes(dirty);
    // An empty box in the table means the dirty area is not compared, as for radius 0.
    if (!c.dirty.IsEmpty()) {
      EXPECT_EQ(dirty.min, c.dirty.min) << call;
      EXPECT_EQ(dirty.max, c.dirty.max) << call;
    }
  }
}

} // namespace
