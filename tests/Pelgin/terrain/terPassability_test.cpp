// Passability layers: the rebuild over bare ground (against a cell-by-cell
// shadow), water depth and slope limits, walkable object surfaces, forced
// cells, the water layers, compaction and object surfaces rasterised into
// the layers.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/testPassNaive.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terPassability.h"
#include "terTestTerrain.h"

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::PassGrid;
using Pelgin::PassLimits;
using Pelgin::Terrain;
namespace Var = Pelgin::Var::const_;

// A 65-sample map: 256 x 256 pass cells, 19200 units a side, flat at 1000
// on both height maps, dry, with the limits read afresh.
class PassTest : public ::testing::Test
{
protected:
  // Dropping the limits here lets a test choose its settings at any point before its first
  // rebuild.
  void SetUp() override
  {
    Pelgin::ResetPassLimits();
    ASSERT_TRUE(t.Init(65, 65));
    Pelgin::Test::FlatHeights(t, 1000);
    for (int32_t i = 0; i < t.m_nHeightMapWidth * t.m_nHeightMapHeight; ++i)
      t.m_pHeightMap[i] = 1000;
  }
  // The settings outlive the fixture, so they go back to the values the other tests start from.
  void TearDown() override
  {
    Var::MaxPassableTerrainSlope.Set(0);
    Var::MaxPassableWaterDepth.Set(0);
    Var::MaxPassableHeightDiff.Set(60);
    Pelgin::GetWalkableQueries() = Pelgin::WalkableQueries();
    Pelgin::ResetPassLimits();
  }
  void Water(uint16_t uLevel)
  {
    for (int32_t i = 0; i < t.m_nWaterMapWidth * t.m_nWaterMapHeight; ++i)
      t.m_pWaterMap[i] = uLevel;
  }
  // Returns a reference into the editing height map, so a test can assign through it. The visible
  // map is left alone, and a rebuild is needed before the layers show the change.
  uint16_t& Height(int32_t i, int32_t j) { return t.m_pHeightMap[j * t.m_nHeightMapWidth + i]; }
  // Coordinates must lie within the grid: the casts would turn a negative one into a huge index.
  static bool Bit(const PassGrid* g, int32_t x, int32_t y) { return g->GetBit(uint32_t(x), uint32_t(y)); }
  bool Land(int32_t x, int32_t y) const { return Bit(t.m_pLandPassMap, x, y); }
  bool Orig(int32_t x, int32_t y) const { return Bit(t.m_pOrigWaterPassMap, x, y); }
  bool Road(int32_t x, int32_t y) const { return Bit(t.m_pRoadMap, x, y); }
  // Covers the whole map, so it also compacts the grids; tests that need real blocks to survive
  // must pass a smaller box.
  void Rebuild() { t.UpdatePassability(t.GetMapBox()); }

  Terrain t;
};

TEST_F(PassTest, WaterDeeperThanTheLimitClosesLandAndKeepsOrigWater)
{
  // The comparison is against the tile's corner: shallow up to depth, deep beyond.
  struct Case
  {
    // With ground at 1000 and a limit of 40, water at 1040 is exactly at the limit and leaves land
    // open, while 1041 closes it. With a limit of 0, one unit of water is enough.
    int32_t nDepth, nWater;
    bool bLand, bOrig;
  } cases[] = {{40, 1040, true, false}, {40, 1041, false, true}, {0, 1000, true, false}, {0, 1001, false, true},
               {0, 0, true, false}};
  for (const Case& c : cases) {
    // Without this the second case would still run with the first case's depth, since limits are
    // kept after the first rebuild.
    Pelgin::ResetPassLimits();
    Var::MaxPassableWaterDepth.Set(c.nDepth);
    Water(uint16_t(c.nWater));
    Rebuild();
    // Cells 1 and 254 are the outermost ones a rebuild computes; the ring around them is skipped.
    for (Point cell : {Point(1, 1), Point(100, 37), Point(254, 254)}) {
      EXPECT_EQ(c.bLand, Land(cell.x, cell.y)) << c.nDepth << " " << c.nWater;
      EXPECT_EQ(c.bOrig, Orig(cell.x, cell.y)) << c.nDepth << " " << c.nWater;
    }
  }
}

TEST_F(PassTest, SlopeDecidesEachHalfOfAHeightTile)
{
  // Raising sample (11, 10) tilts the tile's h00-h10-h11 half; its other half
  // (cells with x mod 4 < y mod 4) stays flat.
  struct Case
  {
    // A tile is 300 units wide, so a rise of 300 is exactly 45 degrees and passes, while 301
    // doesn't. A rise of 1000 is about 73 degrees, under the limit of 80. At limit 0 a single unit
    // closes the half.
    int32_t nDegrees, nRise;
    bool bTiltedPasses;
  } cases[] = {{0, 1, false}, {45, 300, true}, {45, 301, false}, {80, 1000, true}};
  for (const Case& c : cases) {
    Pelgin::ResetPassLimits();
    Var::MaxPassableTerrainSlope.Set(c.nDegrees);
    Height(11, 10) = uint16_t(1000 + c.nRise);
    Rebuild();
    // Tile (10, 10) covers cells 40 to 43 both ways. Cells on the diagonal, such as (41, 41),
    // belong to the tilted half.
    for (int32_t y = 40; y < 44; ++y)
      for (int32_t x = 40; x < 44; ++x)
        EXPECT_EQ(x % 4 < y % 4 || c.bTiltedPasses, Land(x, y)) << c.nDegrees << " " << x << "," << y;
    // Flattens the ground again so that the next case tilts it by its own rise alone.
    Height(11, 10) = 1000;
  }
}

TEST_F(PassTest, LimitsAreTakenAtTheFirstRebuildOfTheRun)
{
  // Cell (44, 40) starts at this sample, so one unit of rise tilts it. That is far below 45
  // degrees: the cell would open in the second rebuild if the new setting were read.
  Height(11, 10) = 1001;
  Rebuild();
  EXPECT_FALSE(Land(44, 40));
  Var::MaxPassableTerrainSlope.Set(45);
  Rebuild();
  EXPECT_FALSE(Land(44, 40));
}

TEST_F(PassTest, RebuildReadsTheEditingHeightMapNotTheVisibleOne)
{
  for (int32_t i = 0; i < t.m_nHeightMapWidth * t.m_nHeightMapHeight; ++i)
    t.m_pVisHeightMap[i] = uint16_t(i * 37 % 500);
  Rebuild();
  // A single entry check covers the whole block, because a full rebuild compacts: one closed cell
  // among the 64 x 64 would leave the entry non-uniform.
  EXPECT_EQ(t.m_pLandPassMap->GetEntry(0), PassGrid::kSet);
  // The raised sample is the corner of tile (20, 20), whose first cell is (80, 80), so the edit
  // shows there.
  Height(20, 20) = 1500;
  Rebuild();
  EXPECT_FALSE(Land(80, 80));
}

// Random ground, water and deep water, rebuilt box after box, must match
// the cell-by-cell shadow on every cell of the four layers it writes.
TEST_F(PassTest, RebuildMatchesTheCellByCellShadow)
{
  Var::MaxPassableTerrainSlope.Set(30);
  Var::MaxPassableWaterDepth.Set(50);
  Terrain shadow;
  ASSERT_TRUE(shadow.Init(65, 65));
  std::mt19937 rng(38);
  for (Terrain* p : {&t, &shadow}) {
    // Restarted for each terrain, so both receive the same ground, water and holes.
    std::mt19937 fill(7);
    for (int32_t i = 0; i < p->m_nHeightMapWidth * p->m_nHeightMapHeight; ++i)
      p->m_pHeightMap[i] = p->m_pVisHeightMap[i] = uint16_t(1000 + fill() % 300);
    for (int32_t i = 0; i < p->m_nWaterMapWidth * p->m_nWaterMapHeight; ++i)
      p->m_pWaterMap[i] = uint16_t(fill() % 3 ? 0 : 1000 + fill() % 400);
    for (int32_t i = 0; i < 3000; ++i)
      p->m_pDeepWaterPassMap->SetBit(fill() % 256, fill() % 256, false);
  }
  // Taken after the settings above and handed to the shadow, which gets its limits as an argument.
  const PassLimits& limits = Pelgin::GetRebuildLimits();
  // Both terrains carry their state from step to step, so an error in cells outside a box is
  // caught as well as one inside it.
  for (int32_t nStep = 0; nStep < 40; ++nStep) {
    int32_t x = int32_t(rng() % 21000) - 1000, y = int32_t(rng() % 21000) - 1000;
    Box box(Point(x, y, InvalidZ), Point(x + int32_t(rng() % 8000), y + int32_t(rng() % 8000), InvalidZ));
    t.UpdatePassability(box);
    Pelgin::Test::NaiveUpdatePassability(shadow, box, limits);
    for (int32_t g : {0, 3, 4, 7})
      for (uint32_t cy = 0; cy < 256; ++cy)
        for (uint32_t cx = 0; cx < 256; ++cx)
          ASSERT_EQ(shadow.GetPassGrid(g)->GetBit(cx, cy), t.GetPassGrid(g)->GetBit(cx, cy))
              << "grid " << g << " cell " << cx << "," << cy << " step " << nStep;
  }
}

TEST_F(PassTest, OnlyARebuildCoveringTheMapCompacts)
{
  // Setting and then clearing a bit leaves a block that is all zeros but still has its own words.
  // Cell (70, 70) is in block column 1 and row 1 of a grid four blocks wide, hence entry 5.
  auto realBlock = [&] {
    t.m_pGateMap->SetBit(70, 70, true);
    t.m_pGateMap->SetBit(70, 70, false);
    return !PassGrid::IsUniform(t.m_pGateMap->GetEntry(5));
  };
  ASSERT_TRUE(realBlock());
  // One unit short of the map in x is enough to leave the empty block real.
  t.UpdatePassability(Box(Point(0, 0, InvalidZ), Point(t.m_nMapWidth - 1, t.m_nMapHeight, InvalidZ)));
  EXPECT_FALSE(PassGrid::IsUniform(t.m_pGateMap->GetEntry(5)));
  Rebuild();
  EXPECT_EQ(PassGrid::kClear, t.m_pGateMap->GetEntry(5));
  // The full rebuild has just compacted the block, so it has to be made real again before the
  // larger box is tried.
  ASSERT_TRUE(realBlock());
  t.UpdatePassability(Box(Point(-62, -62, InvalidZ), Point(t.m_nMapWidth + 62, t.m_nMapHeight + 62, InvalidZ)));
  EXPECT_EQ(PassGrid::kClear, t.m_pGateMap->GetEntry(5));
}

TEST_F(PassTest, TheOutermostRingIsNeverRecomputed)
{
  // Flat dry ground computes as open, so a border that is still closed after the rebuild shows
  // that it was not computed.
  t.CreateImpassableGuardingArea();
  Rebuild();
  for (int32_t i = 0; i < 256; ++i) {
    EXPECT_FALSE(Land(i, 0));
    EXPECT_FALSE(Land(0, i));
    EXPECT_FALSE(Land(255, i));
    EXPECT_FALSE(Land(i, 255));
  }
  EXPECT_TRUE(Land(1, 1));
  EXPECT_TRUE(Land(254, 254));
}

TEST_F(PassTest, ForcedImpassabilityWinsOverForcedPassability)
{
  Water(2000);  // deep everywhere: computed land is closed
  Rebuild();
  struct Case
  {
    // Four neighbouring cells take the four combinations of the two forced bits. Cell 13 has
    // neither and keeps its computed, closed state.
    int32_t x;
    bool bPass, bImpass, bLand;
  } cases[] = {{10, true, true, false}, {11, true, false, true}, {12, false, true, false}, {13, false, false, false}};
  for (const Case& c : cases) {
    t.m_pForcePassMap->SetBit(uint32_t(c.x), 20, c.bPass);
    t.m_pForceImpassMap->SetBit(uint32_t(c.x), 20, c.bImpass);
  }
  // 750 / 75 = 10 and 1000 / 75 = 13, so the box reaches cells 10 to 13, and 1500 / 75 puts it on
  // row 20.
  t.ApplyForcedPassability(Box(Point(750, 1500), Point(1000, 1500)));
  for (const Case& c : cases)
    EXPECT_EQ(c.bLand, Land(c.x, 20)) << c.x;
}

TEST_F(PassTest, ForcedCellsApplyOverWholeBlocksAroundTheBox)
{
  Water(2000);
  Rebuild();
  t.m_pForcePassMap->Fill(true);
  t.m_pForceImpassMap->SetRowSpan(true, 100, 110, 30);
  // A box of one cell near x = 70 reaches the whole block 64..127.
  t.ApplyForcedPassability(Box(Point(70 * 75, 30 * 75), Point(70 * 75 + 1, 30 * 75 + 1)));
  // Cells 60 to 63 and 128 to 131 lie outside the block and stay closed despite their force-pass
  // bits; 100 to 110 are held closed by the forced impassability.
  for (int32_t x = 60; x < 132; ++x)
    EXPECT_EQ(x >= 64 && x < 128 && (x < 100 || x > 110), Land(x, 30)) << x;
  // The widening to whole blocks goes along x only: row 33 is within the same 64 rows as the box
  // but outside the box itself, so it stays closed.
  EXPECT_FALSE(Land(70, 33));
  t.CreateImpassableGuardingArea();
  t.ApplyForcedPassability(t.GetMapBox());
  EXPECT_TRUE(Land(1, 1));
  // Border cells stay closed even though the force-pass map was filled and the box covers the
  // whole map.
  EXPECT_FALSE(Land(0, 1));
  EXPECT_FALSE(Land(255, 1));
}

TEST_F(PassTest, DeepWaterIsOrigWaterErodedFromTheShore)
{
  // Replaces any earlier lake with a square of n cells a side. Row spans include their last cell,
  // hence n - 1.
  auto lake = [&](int32_t x0, int32_t y0, int32_t n) {
    t.m_pOrigWaterPassMap->Fill(false);
    for (int32_t y = y0; y < y0 + n; ++y)
      t.m_pOrigWaterPassMap->SetRowSpan(true, uint32_t(x0), uint32_t(x0 + n - 1), uint32_t(y));
  };
  // Counts deep cells in a half-open rectangle and fails on any outside it, except in the
  // outermost ring, which is ignored.
  auto deepCells = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    int32_t nCount = 0, nOutside = 0;
    for (int32_t y = 0; y < 256; ++y)
      for (int32_t x = 0; x < 256; ++x)
        if (Bit(t.m_pDeepWaterPassMap, x, y)) {
          bool bInside = x >= x0 && x < x1 && y >= y0 && y < y1;
          nCount += bInside;
          nOutside += !bInside && x > 0 && y > 0 && x < 255 && y < 255;
        }
    EXPECT_EQ(0, nOutside);
    return nCount;
  };
  lake(10, 10, 3);
  t.CalcDeepWaterPass(2);
  // With an empty rectangle the count is zero whatever happens; the check is the one inside the
  // lambda, which treats each deep cell off the ring as outside.
  EXPECT_EQ(0, deepCells(0, 0, 0, 0));
  t.CalcDeepWaterPass(0);
  EXPECT_EQ(9, deepCells(10, 13, 10, 13));
  lake(10, 10, 20);
  t.CalcDeepWaterPass(2);
  // The erosion is not the same both ways. The lake spans 10 to 29; x loses three cells at each
  // end, leaving 13 to 26, and y loses two, leaving 12 to 27.
  EXPECT_EQ(14 * 16, deepCells(13, 27, 12, 28));
}

TEST_F(PassTest, WaterPassMarksCellsUnderDeepWater)
{
  Var::MaxPassableWaterDepth.Set(100);
  // Ground at 1000 plus the limit of 100 makes 1100 just shallow enough, so the single sample at
  // 1101 is the only deep one.
  Water(1100);
  t.m_pWaterMap[5 * t.m_nWaterMapWidth + 5] = 1101;  // the corner of cells 80..95 x 80..95
  t.m_pOrigWaterPassMap->Fill(false);
  t.CalcWaterPass();
  EXPECT_TRUE(Orig(80, 80));
  EXPECT_TRUE(Orig(95, 95));
  // Cells 79 and 96 are the nearest neighbours on either side of the sample's 16 cells and must
  // stay unmarked.
  EXPECT_FALSE(Orig(79, 80));
  EXPECT_FALSE(Orig(96, 95));
  EXPECT_FALSE(Orig(0, 0));
  // Block 0 has no deep cell, so it must remain a uniform entry and not become a real block of
  // zeros.
  EXPECT_EQ(PassGrid::kClear, t.m_pOrigWaterPassMap->GetEntry(0));
}

// A deck at 1600 over a lake at 1500 on ground of 1000: only cells whose
// nine samples all lie on the deck are passable; the deck's cells are road.
struct Deck
{
  static constexpr int32_t kX0 = 3000, kX1 = 4500, kY0 = 3000, kY1 = 3750, kZ = 1600;
  static bool On(const Point& p) { return p.x >= kX0 && p.x < kX1 && p.y >= kY0 && p.y < kY1; }
  static bool HasSurfaces(const Box& b) { return b.max.x > kX0 && b.min.x < kX1 && b.max.y > kY0 && b.min.y < kY1; }
  static int32_t WalkZ(const Point& p, Pelgin::GameObject** ppObject)
  {
    // Serves only as a non-null address that marks the deck; it must not be read as an object.
    static int s_Object;
    *ppObject = On(p) ? reinterpret_cast<Pelgin::GameObject*>(&s_Object) : nullptr;
    return On(p) ? kZ : 1000;
  }
};

TEST_F(PassTest, WalkableSurfacesCarryLandUnitsOverWater)
{
  Pelgin::GetWalkableQueries() = {&Deck::HasSurfaces, &Deck::WalkZ};
  Water(1500);
  Rebuild();
  for (int32_t y = 38; y < 52; ++y)
    for (int32_t x = 38; x < 62; ++x) {
      bool bOn = Deck::On(Point(75 * x, 75 * y));
      // The deck covers cells 40 to 59 by 40 to 49, but the last column and row fail: samples of
      // cell 59 reach x = 4500, just off the deck, where the ground is under 500 units of water.
      EXPECT_EQ(x >= 40 && x <= 58 && y >= 40 && y <= 48, Land(x, y)) << x << "," << y;
      // Road needs only the cell's corner on the deck, so unlike land it includes column 59 and
      // row 49. The same cells stop being water.
      EXPECT_EQ(bOn, Road(x, y)) << x << "," << y;
      EXPECT_EQ(!bOn, Orig(x, y)) << x << "," << y;
    }
  EXPECT_FALSE(Land(200, 45));
  EXPECT_TRUE(Orig(200, 45));
}

// Object surfaces rasterised into the layers, starting from land open,
// water open, no road and no gate.
TEST_F(PassTest, SurfaceLayersAddOrOwnTheirCells)
{
  // Adding opens the surface's own layer and leaves the others; owning also closes the opposite
  // one, so an owned walk surface shuts water and an owned water surface shuts land. A walk
  // surface at 900 is below the ground at 1000 and changes nothing, as does layer 16.
  struct Case
  {
    uint32_t uLayer;
    uint8_t uValue;
    int32_t z;
    bool bLand, bWater, bRoad, bGate;
  } cases[] = {
      {Pelgin::plWalk, Pelgin::pvAdd, 1100, true, true, true, false},
      {Pelgin::plWalk, Pelgin::pvOwn, 1100, true, false, true, false},
      {Pelgin::plWalk, Pelgin::pvAdd, 900, true, true, false, false},  // under the ground
      {Pelgin::plWater, Pelgin::pvAdd, 1100, true, true, false, false},
      {Pelgin::plWater, Pelgin::pvOwn, 1100, false, true, false, false},
      {Pelgin::plGate, Pelgin::pvAdd, 1100, true, true, false, true},
      {16, Pelgin::pvAdd, 1100, true, true, false, false},
  };
  for (const Case& c : cases) {
    // Resets land and road after the previous case. The fills come afterwards so that the rebuild
    // can't disturb the starting water and gate state.
    Rebuild();
    t.m_pWaterPassMap->Fill(true);
    t.m_pGateMap->Fill(false);
    // The long side is where x + y = 6000. Cell (25, 25) starts at 1875 each way, a sum of 3750,
    // so it is inside; cell (70, 70) is far outside.
    Point tri[3] = {Point(1500, 1500, c.z), Point(1500, 4500, c.z), Point(4500, 1500, c.z)};
    Pelgin::RasterizePassTriangles(t, tri, 1, c.uValue, c.uLayer);
    const Point cell(25, 25);
    EXPECT_EQ(c.bLand, Land(cell.x, cell.y)) << c.uLayer << " " << int(c.uValue) << " " << c.z;
    EXPECT_EQ(c.bWater, Bit(t.m_pWaterPassMap, cell.x, cell.y)) << c.uLayer << " " << int(c.uValue);
    EXPECT_EQ(c.bRoad, Road(cell.x, cell.y)) << c.uLayer << " " << int(c.uValue) << " " << c.z;
    EXPECT_EQ(c.bGate, Bit(t.m_pGateMap, cell.x, cell.y)) << c.uLayer << " " << int(c.uValue);
    EXPECT_FALSE(Road(70, 70));
  }
}

TEST_F(PassTest, SurfaceSpansAreClippedToTheGridAndTheUpdateBox)
{
  // The long side runs along x + y = 40000, beyond the map's far corner at 38400, so the triangle
  // covers the whole map and clipping alone sets the limits.
  Point huge[3] = {Point(-50000, -50000, 2000), Point(-50000, 90000, 2000), Point(90000, -50000, 2000)};
  t.ApplySurfaceTriangles(huge, 1, Pelgin::paWalkTop, 0);
  EXPECT_TRUE(Road(0, 0));
  EXPECT_TRUE(Road(255, 0));
  EXPECT_TRUE(Road(0, 255));
  // Clears what the first call drew, so the road bits that follow come from the call limited by
  // the update box.
  t.m_pRoadMap->Fill(false);
  // 6000 / 75 = 80 and 6300 / 75 = 84, so cell 80 is within the box while 60 and 100 are well
  // outside.
  t.SetUpdateBox(Box(Point(6000, 6000, InvalidZ), Point(6300, 6300, InvalidZ)));
  t.ApplySurfaceTriangles(huge, 1, Pelgin::paWalkTop, 0);
  EXPECT_TRUE(Road(80, 80));
  EXPECT_FALSE(Road(60, 60));
  EXPECT_FALSE(Road(100, 100));
  Box dirty;
  t.TakeDirtyPass(dirty);
  // The dirty box still includes the first, unrestricted call, and it ends at the map's edges
  // although the triangle goes far beyond them.
  EXPECT_EQ(Box(Point(0, 0, InvalidZ), Point(t.m_nMapWidth, t.m_nMapHeight, InvalidZ)), dirty);
}

} // namespace

// A class asks the layers its profile's mask names: land, water, both or
// none; a class index outside the table never passes.
TEST_F(PassTest, ClassesAskTheLayersOfTheirProfile)
{
  // Bit 1 asks for land and bit 2 for water. Mask 3 needs both at once, so only cell 12 passes,
  // and mask 0 asks for nothing, so even cell 13 does.
  const uint8_t masks[Pelgin::kPathfindProfileCount] = {1, 2, 3, 0, 1, 1, 1};
  Pelgin::SetProfilePassMasks(masks);
  // Cell 10: land only; 11: water only; 12: both; 13: neither.
  const bool land[] = {true, false, true, false}, water[] = {false, true, true, false};
  for (int32_t i = 0; i < 4; ++i) {
    t.m_pLandPassMap->SetBit(uint32_t(10 + i), 20, land[i]);
    t.m_pWaterPassMap->SetBit(uint32_t(10 + i), 20, water[i]);
  }
  struct Case
  {
    int32_t nClass;
    bool bPass[4];
  } cases[] = {{0, {true, false, true, false}},    {1, {false, true, true, false}},
               {2, {false, false, true, false}},   {3, {true, true, true, true}},
               {-1, {false, false, false, false}}, {Pelgin::kPathfindProfileCount, {false, false, false, false}}};
  for (const Case& c : cases)
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(t.IsPassableCellForClass(c.nClass, 10 + i, 20), c.bPass[i]) << c.nClass << " cell " << 10 + i;
      // The point is the last unit of the cell: 75 * 10 + 74 = 824 still belongs to cell 10, so
      // positions must round down.
      EXPECT_EQ(t.IsPassableForClass(c.nClass, Point(75 * (10 + i) + 74, 1500)), c.bPass[i]) << c.nClass;
    }
  // The masks are shared by the process; null brings back the built-in ones, which the last two
  // checks and later tests depend on.
  Pelgin::SetProfilePassMasks(nullptr);
  EXPECT_TRUE(t.IsPassableForClass(1, Point(75 * 11, 1500))) << "the built-in water profile";
  EXPECT_FALSE(t.IsPassableForClass(0, Point(75 * 11, 1500)));
}
