// The terrain scene: block water votes, the reflection water height, the
// rebake timing, edits at frame start and the statistics text.
#include <gtest/gtest.h>

#include <string>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/render/reNullBufferFixture.h"
#include "common/testTerrainGrid.h"

namespace Vistra {
namespace {

namespace Var = Pelgin::Var::vistra;
using ::Vistra::Test::MakeTerrain;
using ::Vistra::Test::SetWater;

// Drives a terrain scene over small generated maps and reads the results back through its getters
// and counters. Make has to come first, since the helpers dereference both the terrain and the
// scene. The water tests write samples and call UpdateWaterLevels themselves, while the edit and
// rebake tests queue work that is carried out in Update, with the clock passed in as plain
// milliseconds. The scene refers to the terrain and is released before the base fixture is torn
// down.
struct TerrainSceneTest : ::Vistra::Test::NullBufferFixture
{
  ::Vistra::Test::VarGuard vars;
  std::unique_ptr<Pelgin::Terrain> pTerrain;
  std::unique_ptr<TerrainScene> pScene;

  void Make(int32_t w, int32_t h, uint16_t uHeight = 1000)
  {
    pTerrain = MakeTerrain(w, h, uHeight);
    pScene = std::make_unique<TerrainScene>(*pTerrain);
  }
  void TearDown() override
  {
    pScene.reset();
    NullBufferFixture::TearDown();
  }
  // Water samples of block (0, 0) in visiting order (rows outer).
  void SetBlockSamples(std::initializer_list<uint16_t> levels)
  {
    // A block reads 5 x 5 water samples, so sample n sits at column n % 5 and row n / 5. Samples
    // beyond the given list keep what they held before.
    int32_t n = 0;
    for (uint16_t w : levels) {
      SetWater(*pTerrain, n % 5, n / 5, n % 5 + 1, n / 5 + 1, w);
      ++n;
    }
    pScene->UpdateWaterLevels(Corvel::Box({0, 0, 0}, {4800, 4800, 0}));
  }
};

TEST_F(TerrainSceneTest, BlockWaterLevelIsTheVoteOfItsWetSamples)
{
  Make(65, 65, 100); // ground at 1 m
  // With 500 twice and 700 once, 500 wins by two votes to one. One vote each gives 700. No wet
  // sample gives 0. In the last case both 50s lie under the ground at 100 and do not vote, so the
  // single 700 wins.
  struct Case
  {
    std::initializer_list<uint16_t> samples;
    int32_t nLevel;
  } cases[] = {{{500, 500, 700}, 500}, {{500, 700}, 700}, {{}, 0}, {{50, 50, 700}, 700}};
  for (const Case& c : cases) {
    // Clears what the previous case wrote. Otherwise the third sample of the first case would give
    // 700 a second vote in the next one, and the empty case would not be dry.
    SetWater(*pTerrain, 0, 0, pTerrain->m_nWaterMapWidth, pTerrain->m_nWaterMapHeight, 0);
    SetBlockSamples(c.samples);
    EXPECT_EQ(pScene->GetWaterLevel(0, 0), c.nLevel);
  }
}

TEST_F(TerrainSceneTest, PartialPatchColumnIsDropped)
{
  Make(33, 65); // 33 samples: two whole patches across
  EXPECT_EQ(pScene->GetRenderer().GetPatchColumns(), 2);
  EXPECT_EQ(pScene->GetRenderer().GetPatchRows(), 4);
  // Column 2 is one past the last patch; asking for it gives 0, the same as a dry block.
  EXPECT_EQ(pScene->GetWaterLevel(2, 0), 0);
}

TEST_F(TerrainSceneTest, NearerWetPatchGivesTheReflectionHeight)
{
  Make(65, 65, 0);
  SetWater(*pTerrain, 0, 0, 5, 5, 300);   // block (0, 0) at 3 m
  SetWater(*pTerrain, 8, 8, 13, 13, 600); // block (2, 2) at 6 m
  pScene->UpdateWaterLevels(Corvel::Box({0, 0, 0}, {19200, 19200, 0}));
  std::vector<TerrainPatchEntry> list(2);
  // The fifth value is the squared distance and the seventh the patch's LOD size: this block is 10
  // m away, the next one 20 m.
  list[0] = {2, 2, 0, 10, 100.0f, 0, 1, TerrainPatchEntry::kVisible};
  list[1] = {0, 0, 0, 10, 400.0f, 0, 1, TerrainPatchEntry::kVisible};
  pScene->ChooseReflectionWaterLevel(list, 50.0f);
  EXPECT_FLOAT_EQ(pScene->GetReflectionWaterHeight(), 6.0f);
  list[0].fDistSq = 900.0f; // now the farther one, visited first
  pScene->ChooseReflectionWaterLevel(list, 50.0f);
  EXPECT_FLOAT_EQ(pScene->GetReflectionWaterHeight(), 3.0f);
  pScene->ChooseReflectionWaterLevel(list, 2.0f); // camera below both
  EXPECT_EQ(pScene->GetReflectionWaterHeight(), 0.0f);
  // A LOD entry looks at each of its blocks.
  list = {{0, 0, 0, 10, 50.0f, 0, 4, TerrainPatchEntry::kVisible}};
  // Block (0, 0) alone would give 3 m, so 6 m shows that the search went on to the other blocks of
  // the entry.
  pScene->ChooseReflectionWaterLevel(list, 50.0f);
  EXPECT_FLOAT_EQ(pScene->GetReflectionWaterHeight(), 6.0f);
}

TEST_F(TerrainSceneTest, RebakesWaitForTheClock)
{
  Make(65, 65);
  // A request stays pending until an Update finds the clock past the limit, so the one made at 300
  // is served at 501. That bake moves the limit to 501 + 1000 = 1501, which again has to be
  // exceeded: 1501 waits and 1502 bakes.
  struct Step
  {
    bool bRequest;
    int32_t nNow;
    int32_t nBakes;
  } steps[] = {
      {true, 300, 0},  // at most 500: waits
      {false, 500, 0},
      {false, 501, 1}, // served past 500
      {true, 801, 1},  // 300 ms after a whole bake
      {false, 1501, 1},
      {false, 1502, 2},
  };
  for (const Step& s : steps) {
    if (s.bRequest)
      pScene->RequestRebake();
    pScene->Update(s.nNow);
    EXPECT_EQ(pScene->GetBakeCount(), s.nBakes) << s.nNow;
  }
}

TEST_F(TerrainSceneTest, HeightEditUpdatesBoundsLodAndNormalsButBakesNothing)
{
  Make(65, 65);
  pScene->Update(1); // the first frame's full normal refresh
  // Taken after the first refresh, so that the later difference counts only the edit.
  const int32_t nNormals = pScene->GetNormalUpdateCount();
  ::Vistra::Test::SetHeights(*pTerrain, 20, 20, 24, 24, 5000);
  // Writing the samples alone notifies nobody; this queues the box for the next Update. At 300
  // units a sample, 6000 to 7200 covers samples 20 to 24, inside patch (1, 1).
  pTerrain->InvalidateHeightRect(Corvel::Box({6000, 6000, 0}, {7200, 7200, 0}));
  pScene->Update(2000);
  EXPECT_EQ(pScene->GetRenderer().GetLastLodRebuilds(), 2); // sizes 2 and 4 on a 4 x 4-patch map
  EXPECT_FLOAT_EQ(pScene->GetQuadtree().GetNodeMax(0), 50.0f + 5.0f);
  EXPECT_EQ(pScene->GetNormalUpdateCount(), nNormals + 1);
  // The clock is well past 500 here, so it is the missing request and not the time that prevents a
  // bake.
  EXPECT_EQ(pScene->GetBakeCount(), 0);
  pTerrain->InvalidateTypeRect(Corvel::Box({6000, 6000, 0}, {7200, 7200, 0}));
  pScene->Update(2100);
  EXPECT_EQ(pScene->GetBakeCount(), 1);
  EXPECT_EQ(pScene->GetNormalUpdateCount(), nNormals + 1);
}

TEST_F(TerrainSceneTest, StatsTerrainZeroSilencesOnlyTheShortLine)
{
  Make(65, 65);
  TerrainRenderer& r = pScene->GetRenderer();
  char text[1024];
  vars.Set(Var::StatsTerrain, 0);
  r.Count(TerrainRenderer::kVisible, 10);
  // The silenced call leaves the counts alone: the next one still averages the 10 patches over 2
  // frames and prints 5.
  EXPECT_EQ(r.PrintStats(0.0f, 2, 0, text, sizeof(text)), 0u);
  ASSERT_GT(r.PrintStats(0.0f, 2, 2, text, sizeof(text)), 0u);
  EXPECT_NE(std::string(text).find("Terrain: 5 patches visible, 0 shadow patches, 0(0%) baked patches"),
            std::string::npos);
  // A 4 x 4-patch map has four blocks of size 2 and one of size 4, hence 5 allocated.
  EXPECT_NE(std::string(text).find("LOD patches 2:0 4:0 8:0 16:0, 0 saved, 5 vb+ib allocated"), std::string::npos);
  vars.Set(Var::StatsTerrain, 1);
  r.Count(TerrainRenderer::kVisible, 3);
  // Prints 3 and not 13, because the previous successful print reset the counts.
  ASSERT_GT(r.PrintStats(0.0f, 1, 0, text, sizeof(text)), 0u);
  EXPECT_STREQ(text, "Terrain: 3 patches visible\n");
  // No frames: zero counts, 100 % baked.
  r.PrintStats(0.0f, 0, 1, text, sizeof(text));
  EXPECT_NE(std::string(text).find("0(100%) baked"), std::string::npos);
}

} // namespace
} // namespace Vistra
