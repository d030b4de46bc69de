// The patch quadtree: visiting order, level of detail with hysteresis,
// neighbour entries, the reflection test, bounds updates and water flags.
#include <gtest/gtest.h>

#include <algorithm>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Corvel/os/osThread.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/overlay/ovDebugLists.h"
#include "common/testTerrainGrid.h"

namespace Vistra {
namespace {

namespace Var = Pelgin::Var::vistra;
using ::Vistra::Test::MakeTerrain;

const TerrainPatchEntry* Find(const std::vector<TerrainPatchEntry>& list, int32_t c, int32_t r)
{
  auto it = std::find_if(list.begin(), list.end(), [&](auto& e) { return e.nColumn == c && e.nRow == r; });
  return it == list.end() ? nullptr : &*it;
}

struct QuadtreeTest : ::testing::Test
{
  ::Vistra::Test::VarGuard vars;
  std::unique_ptr<Pelgin::Terrain> pTerrain;
  TerrainQuadtree tree;
  std::vector<TerrainPatchEntry> list;
  PatchView view;

  void Make(int32_t nSide, uint16_t uHeight = 1000)
  {
    pTerrain = MakeTerrain(nSide, nSide, uHeight);
    tree.Init(*pTerrain);
  }
  void CollectAt(float x, float y)
  {
    view.cameraPos = {x, y, 50.0f};
    tree.Collect(view, list);
  }
};

TEST_F(QuadtreeTest, SizesFollowTheTerrain)
{
  Make(513);
  EXPECT_EQ(tree.GetGridSize(), 513);
  EXPECT_EQ(tree.GetPatchesPerSide(), 32);
  EXPECT_EQ(tree.GetNodeLevels(), 6);
  EXPECT_EQ(tree.GetNodeCount(), 1 + 4 + 16 + 64 + 256 + 1024);
}

TEST_F(QuadtreeTest, CameraPatchHasDistanceZeroAndUnsortedOrderIsZ)
{
  vars.Set(Var::SortVis, 0);
  vars.Set(Var::Occlusion, 0);
  vars.Set(Var::CullReflection, 0);
  vars.Set(Var::UseTerrainLOD, 0);
  Make(33);
  // A reflection view adds no neighbours: the list is the visiting order.
  view.bReflection = true;
  view.eye = {10.0f, 10.0f, 100.0f};
  CollectAt(60.0f, 70.0f);
  ASSERT_EQ(list.size(), 4u);
  const int32_t order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list[size_t(i)].nColumn, order[i][0]) << i;
    EXPECT_EQ(list[size_t(i)].nRow, order[i][1]) << i;
  }
  EXPECT_EQ(Find(list, 1, 1)->fDistSq, 0.0f);
  EXPECT_FLOAT_EQ(Find(list, 0, 0)->fDistSq, 12.0f * 12.0f + 22.0f * 22.0f);
}

// A 4 x 4-patch map: node (2, 0) of two patches spans x in [96, 192] m.
TEST_F(QuadtreeTest, LodDistanceHasHysteresis)
{
  vars.Set(Var::LOD2Distance, 60.0f);
  vars.Set(Var::LOD4Distance, 100000.0f);
  Make(65);
  auto isLod = [&](float x) {
    CollectAt(x, 48.0f);
    const TerrainPatchEntry* p = Find(list, 2, 0);
    return p && p->nLodSize == 2 && (p->uFlags & TerrainPatchEntry::kVisible);
  };
  struct Step
  {
    float x;
    bool bLod;
  } steps[] = {
      {36.0f, false},  // D = d^2 exactly
      {35.0f, false},  // beyond d but not d + 50
      {-15.0f, true},  // beyond d + 50
      {35.0f, true},   // stays one while D > d^2
      {36.0f, false},  // D <= d^2 drops it
      {35.0f, false},  // and it needs d + 50 again
  };
  for (const Step& s : steps)
    EXPECT_EQ(isLod(s.x), s.bLod) << s.x;
  // The blocks of a LOD patch other than its first never enter the list.
  isLod(-15.0f);
  EXPECT_EQ(Find(list, 3, 1), nullptr);
}

TEST_F(QuadtreeTest, VisiblePatchBringsNeighboursWithoutFlags)
{
  vars.Set(Var::UseTerrainLOD, 0);
  Make(65);
  vars.Set(Var::TPatchX, 1);
  vars.Set(Var::TPatchY, 1);
  CollectAt(72.0f, 72.0f);
  ASSERT_EQ(list.size(), 9u);
  for (const TerrainPatchEntry& e : list) {
    const bool bSelf = e.nColumn == 1 && e.nRow == 1;
    EXPECT_EQ((e.uFlags & TerrainPatchEntry::kVisible) != 0, bSelf);
  }
  vars.Set(Var::TPatchX, 0);
  CollectAt(72.0f, 72.0f);
  // Every patch once, each turned visible by its own visit.
  ASSERT_EQ(list.size(), 16u);
  for (const TerrainPatchEntry& e : list)
    EXPECT_TRUE(e.uFlags & TerrainPatchEntry::kVisible) << e.nColumn << "," << e.nRow;
}

TEST_F(QuadtreeTest, ShadowRangeFlagUsesWholeMetres)
{
  vars.Set(Var::UseTerrainLOD, 0);
  Make(65);
  view.fShadowRange = 30.0f;
  CollectAt(72.0f, 72.0f);
  EXPECT_TRUE(Find(list, 1, 1)->uFlags & TerrainPatchEntry::kShadowRange);
  EXPECT_TRUE(Find(list, 2, 1)->uFlags & TerrainPatchEntry::kShadowRange);  // 24 m away
  EXPECT_FALSE(Find(list, 3, 1)->uFlags & TerrainPatchEntry::kShadowRange); // 72 m away
}

TEST_F(QuadtreeTest, ReflectionViewSkipsNodesBelowTheWater)
{
  Make(33, 0); // node maxima: 0 m + 5 m of slack
  view.bReflection = true;
  view.eye = {20.0f, 20.0f, 100.0f};
  vars.Set(Var::CullReflection, 0);
  view.fReflectionWater = 10.0f;
  CollectAt(20.0f, 20.0f);
  EXPECT_TRUE(list.empty());
  view.fReflectionWater = 2.0f;
  CollectAt(20.0f, 20.0f);
  EXPECT_EQ(list.size(), 4u);
  view.eye.z = 1.0f; // eye under the water
  CollectAt(20.0f, 20.0f);
  EXPECT_TRUE(list.empty());
  // With the culling on, only nodes whose mirrored box meets wet tiles remain.
  vars.Set(Var::CullReflection, 1);
  view.eye.z = 100.0f;
  CollectAt(20.0f, 20.0f);
  EXPECT_TRUE(list.empty());
}

TEST_F(QuadtreeTest, BoundsGrowOnRaiseAndKeepOnLower)
{
  Make(65, 1000);
  const int32_t leaf = 1 + 4 + 16 - 16; // first leaf: node 5 covers patch (0, 0)
  const float fMax0 = tree.GetNodeMax(leaf);
  EXPECT_FLOAT_EQ(fMax0, 10.0f + 5.0f);
  ::Vistra::Test::SetHeights(*pTerrain, 2, 2, 5, 5, 3000);
  tree.UpdateBounds(Corvel::Box({600, 600, 0}, {1500, 1500, 0}));
  EXPECT_FLOAT_EQ(tree.GetNodeMax(leaf), 30.0f + 5.0f);
  EXPECT_FLOAT_EQ(tree.GetNodeMax(0), 30.0f + 5.0f);
  ::Vistra::Test::SetHeights(*pTerrain, 2, 2, 5, 5, 100);
  tree.UpdateBounds(Corvel::Box({600, 600, 0}, {1500, 1500, 0}));
  EXPECT_FLOAT_EQ(tree.GetNodeMax(leaf), 30.0f + 5.0f);
  EXPECT_FLOAT_EQ(tree.GetNodeMin(leaf), 1.0f);
}

TEST_F(QuadtreeTest, WaterFlagsMarkWetDryAndShore)
{
  vars.Set(Var::CullReflection, 1);
  Make(65, 1000);
  // Water at 20 m over the first eight water samples of each row and column.
  ::Vistra::Test::SetWater(*pTerrain, 0, 0, 8, 8, 2000);
  tree.UpdateWaterFlags(Corvel::Box({0, 0, 0}, {pTerrain->m_nMapWidth, pTerrain->m_nMapHeight, 0}));
  EXPECT_EQ(tree.GetTileFlags(0, 1, 1), 1);     // deep inside the water
  EXPECT_EQ(tree.GetTileFlags(0, 12, 12), 2);   // dry land
  EXPECT_EQ(tree.GetTileFlags(0, 7, 3), 3);     // the shore
  EXPECT_TRUE(tree.PatchHasWaterFlag(0, 0, 0, false));
  EXPECT_FALSE(tree.PatchHasWaterFlag(3, 3, 0, false));
  EXPECT_TRUE(tree.IsWaterNearPoint({100, 100, 0}));
  EXPECT_TRUE(tree.AnyWaterFlagInBox(Corvel::Box({0, 0, 0}, {19200, 19200, 0}), false));
  EXPECT_FALSE(tree.AnyWaterFlagInBox(Corvel::Box({12000, 12000, 0}, {19200, 19200, 0}), false));
  EXPECT_FALSE(tree.AnyWaterFlagInBox(Corvel::Box({4800, 4800, 0}, {4800, 4800, 0}), false));
  vars.Set(Var::CullReflection, 0);
  EXPECT_TRUE(tree.AnyWaterFlagInBox(Corvel::Box({12000, 12000, 0}, {19200, 19200, 0}), false));
}

} // namespace
} // namespace Vistra

namespace Vistra {
namespace {

// "vistra.TerrainAABB" hands node boxes to the debug shapes: leaves outside
// reflection and shadow views, LOD patches outside reflection views.
TEST_F(QuadtreeTest, DebugBoxesFollowTheViewKind)
{
  DelayedRenderer& shapes = DelayedRenderer::Instance();
  DelayedRenderer::SetRenderThread(Corvel::OS::GetCurrentThreadId());
  auto boxesOf = [&](bool bReflection, bool bShadow) {
    shapes.Clear();
    view.bReflection = bReflection;
    view.bShadow = bShadow;
    view.eye = {20.0f, 20.0f, 100.0f};
    CollectAt(20.0f, 20.0f);
    return shapes.CountCurrent();
  };
  vars.Set(Var::CullReflection, 0);
  vars.Set(Var::UseTerrainLOD, 0);
  Make(33);
  EXPECT_EQ(boxesOf(false, false), 0u) << "off by default";
  vars.Set(Var::TerrainAABB, 1);
  EXPECT_EQ(boxesOf(false, false), 4u);
  EXPECT_EQ(boxesOf(false, true), 0u);
  EXPECT_EQ(boxesOf(true, false), 0u);
  vars.Set(Var::UseTerrainLOD, 1);
  vars.Set(Var::MinTerrainLOD, 2); // the 2 x 2 root is one LOD patch
  EXPECT_EQ(boxesOf(false, true), 1u);
  EXPECT_EQ(boxesOf(true, false), 0u);
  shapes.Clear();
  DelayedRenderer::SetRenderThread(0);
}

} // namespace
} // namespace Vistra
