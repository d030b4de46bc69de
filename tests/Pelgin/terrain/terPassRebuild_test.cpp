// The passability rebuild against the row-at-a-time rebuild it replaced:
// varied maps (sides that are not powers of two, lakes, slopes, walkable
// decks, grids already holding real blocks) rebuilt box after box must leave
// all nine grids with the same bits and the same real and uniform blocks.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testPassRowsRef.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/terrain/terPassability.h"
#include "Pelgin/terrain/terTerrain.h"

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::PassGrid;
using Pelgin::Terrain;
namespace Var = Pelgin::Var::const_;

// Walkable decks over the map, some above the water, some below the ground.
struct Decks
{
  // Static because the queries are installed as plain addresses of static functions, which have no
  // object to read from. TearDown empties the list so that one map's decks don't reach the next.
  static inline std::vector<Box> s_Boxes;
  static inline const Terrain* s_pGround = nullptr;

  // Both ends are exclusive: a box that ends exactly where a deck begins doesn't count as
  // overlapping it.
  static bool HasSurfaces(const Box& b)
  {
    for (const Box& d : s_Boxes)
      if (b.max.x > d.min.x && b.min.x < d.max.x && b.max.y > d.min.y && b.min.y < d.max.y)
        return true;
    return false;
  }
  // Where decks overlap, the first in the list wins, not the highest. The ramp rises one unit per
  // 40 in x, so a point 2999 units into a deck stands 74 above its start.
  static int32_t WalkZ(const Point& p, Pelgin::GameObject** ppObject)
  {
    // Only the address matters, as a non-null answer meaning "on a deck". There is no GameObject
    // behind it, so the pointer may be compared but not followed.
    static int s_Object;
    for (const Box& d : s_Boxes)
      if (p.x >= d.min.x && p.x < d.max.x && p.y >= d.min.y && p.y < d.max.y) {
        *ppObject = reinterpret_cast<Pelgin::GameObject*>(&s_Object);
        return d.min.z + (p.x - d.min.x) / 40;  // a gentle ramp
      }
    *ppObject = nullptr;
    // Off the decks both terrains get the height of the fast one, which works because Fill gives
    // the two the same heights.
    return s_pGround->GetHeight(p);
  }
};

// "" when both grids hold the same blocks, else where they first differ.
std::string GridDifference(const PassGrid& a, const PassGrid& b)
{
  if (a.GetBlockCount() != b.GetBlockCount())
    return "block counts";
  for (uint32_t i = 0; i < a.GetBlockCount(); ++i) {
    uintptr_t ea = a.GetEntry(i), eb = b.GetEntry(i);
    // An entry is either a uniform value or the address of a block's words. Once one side is
    // uniform the entries must be equal, so a real block full of ones differs from a uniform set
    // block even though their bits agree. Addresses are printed as 2.
    if (PassGrid::IsUniform(ea) || PassGrid::IsUniform(eb)) {
      if (ea != eb)
        return "block " + std::to_string(i) + " entry " + std::to_string(ea > 1 ? 2 : ea) + " vs " +
               std::to_string(eb > 1 ? 2 : eb);
      continue;
    }
    const uint32_t* pa = reinterpret_cast<const uint32_t*>(ea);
    const uint32_t* pb = reinterpret_cast<const uint32_t*>(eb);
    // A row of 64 cells takes two words, hence k / 2 in the message: word 7 is in row 3.
    for (uint32_t k = 0; k < PassGrid::kBlockWords; ++k)
      if (pa[k] != pb[k])
        return "block " + std::to_string(i) + " row " + std::to_string(k / 2);
  }
  return "";
}

struct Map
{
  int32_t nWidth, nHeight;  // height samples
  int32_t nSlope, nDepth;   // degrees, units
  bool bDecks;
  uint32_t uSeed;
};

class PassRebuildTest : public ::testing::TestWithParam<Map>
{
protected:
  void TearDown() override
  {
    // Settings, queries and limits are shared by the whole process. Limits already taken don't
    // follow a changed setting, so they have to be dropped as well.
    Var::MaxPassableTerrainSlope.Set(0);
    Var::MaxPassableWaterDepth.Set(0);
    Pelgin::GetWalkableQueries() = Pelgin::WalkableQueries();
    Decks::s_Boxes.clear();
    Pelgin::ResetPassLimits();
  }

  // Terraces cut by ramps, noise, lakes at several levels and a deep-water
  // grid with holes; both terrains get the same.
  void Fill(Terrain& t, uint32_t uSeed)
  {
    // Seeding a local generator makes the result depend on the seed and map size alone, so two
    // calls fill two terrains alike.
    std::mt19937 rng(uSeed);
    for (int32_t j = 0; j < t.m_nHeightMapHeight; ++j)
      for (int32_t i = 0; i < t.m_nHeightMapWidth; ++i) {
        // Terraces stand at 1000, 1040, 1080 and 1120: sample (12, 8) gives 2 + 1 = 3, so 1120.
        int32_t h = 1000 + (i / 5 + j / 7) % 4 * 40;
        if ((i + j) % 11 < 3)
          h += int32_t(rng() % 200);
        if ((i / 3 + j / 2) % 9 == 0)
          h += int32_t(rng() % 3);
        t.m_pHeightMap[j * t.m_nHeightMapWidth + i] = t.m_pVisHeightMap[j * t.m_nHeightMapWidth + i] = uint16_t(h);
      }
    // About a third of the samples hold levels from 1000 to 1299, near the ground; the rest are
    // split between the two extremes of the type.
    for (int32_t i = 0; i < t.m_nWaterMapWidth * t.m_nWaterMapHeight; ++i)
      t.m_pWaterMap[i] = uint16_t(rng() % 3 == 0 ? 1000 + rng() % 300 : rng() % 2 ? 0 : 65535);
    for (int32_t i = 0; i < t.m_nPassMapWidth * 3; ++i)
      t.m_pDeepWaterPassMap->SetBit(rng() % uint32_t(t.m_nPassMapWidth), rng() % uint32_t(t.m_nPassMapHeight), false);
  }

  // Stray bits in the grids the rebuild writes, so that some of their blocks
  // are real before it runs.
  static void Scatter(Terrain& t, uint32_t uSeed)
  {
    std::mt19937 rng(uSeed);
    for (PassGrid* g : {t.m_pLandPassMap, t.m_pRoadMap, t.m_pWaterPassMap, t.m_pOrigWaterPassMap})
      for (int32_t i = 0; i < 40; ++i)
        g->SetBit(rng() % g->GetWidth(), rng() % g->GetHeight(), rng() % 2);
    // A full-width row touches each block in one row of blocks, which forty single bits may not
    // do.
    t.m_pRoadMap->SetRowSpan(true, 0, t.m_pRoadMap->GetWidth() - 1, rng() % t.m_pRoadMap->GetHeight());
  }

  // ASSERT_EQ leaves only this function, so a caller that loops has to check HasFatalFailure
  // itself.
  void ExpectSame(const char* pStep)
  {
    for (int32_t g = 0; g < Terrain::kPassGridCount; ++g) {
      std::string diff = GridDifference(*ref.GetPassGrid(g), *fast.GetPassGrid(g));
      ASSERT_EQ("", diff) << "grid " << g << " after " << pStep;
    }
  }

  Terrain fast, ref;
};

TEST_P(PassRebuildTest, EveryGridMatchesTheRowRebuild)
{
  const Map& m = GetParam();
  Var::MaxPassableTerrainSlope.Set(m.nSlope);
  Var::MaxPassableWaterDepth.Set(m.nDepth);
  // Must follow the settings and precede the first use of the limits, or this map would run with
  // values taken earlier.
  Pelgin::ResetPassLimits();
  ASSERT_TRUE(fast.Init(m.nWidth, m.nHeight));
  ASSERT_TRUE(ref.Init(m.nWidth, m.nHeight));
  Fill(fast, m.uSeed);
  Fill(ref, m.uSeed);
  if (m.bDecks) {
    Decks::s_pGround = &fast;
    std::mt19937 rng(m.uSeed + 1);
    for (int32_t i = 0; i < 12; ++i) {
      int32_t x = int32_t(rng() % uint32_t(fast.m_nMapWidth)), y = int32_t(rng() % uint32_t(fast.m_nMapHeight));
      // Decks start at 900 to 1499 while the ground lies between 1000 and 1321, which gives decks
      // on both sides of it.
      int32_t z = 900 + int32_t(rng() % 600);
      int32_t w = 200 + int32_t(rng() % 3000), h = 200 + int32_t(rng() % 900);
      Decks::s_Boxes.emplace_back(Point(x, y, z), Point(x + w, y + h, z));
    }
    Pelgin::GetWalkableQueries() = {&Decks::HasSurfaces, &Decks::WalkZ};
  }
  const Pelgin::PassLimits& limits = Pelgin::GetRebuildLimits();
  const Pelgin::PassLimits waterLimits = Pelgin::GetWaterPassLimits();

  // Steps build on each other: neither terrain is reset between boxes, and comparing after each
  // one names the first step that diverges.
  auto both = [&](const Box& box, const char* pStep) {
    fast.UpdatePassability(box);
    Pelgin::Test::RefPassRebuild::Update(ref, box, limits);
    ExpectSame(pStep);
  };
  Scatter(fast, m.uSeed + 2);
  Scatter(ref, m.uSeed + 2);
  std::mt19937 rng(m.uSeed + 3);
  for (int32_t i = 0; i < 12 && !HasFatalFailure(); ++i) {
    // Origins range from 1000 units before the map to almost 1000 past it, so boxes can hang over
    // an edge or miss the map. Each third box is 10 units wide, less than one 75-unit cell, and a
    // height of zero can occur.
    int32_t x = int32_t(rng() % uint32_t(fast.m_nMapWidth + 2000)) - 1000;
    int32_t y = int32_t(rng() % uint32_t(fast.m_nMapHeight + 2000)) - 1000;
    int32_t nSide = i % 3 ? 100 + int32_t(rng() % 6000) : 10;
    both(Box(Point(x, y, InvalidZ), Point(x + nSide, y + int32_t(rng() % 6000), InvalidZ)), "a box");
  }
  both(fast.GetMapBox(), "the whole map");
  // Covering the map compacts the grids, so new stray bits are needed for the next step to have
  // real blocks to deal with.
  Scatter(fast, m.uSeed + 4);
  Scatter(ref, m.uSeed + 4);
  both(Box(Point(-62, -62, InvalidZ), Point(fast.m_nMapWidth + 62, fast.m_nMapHeight + 62, InvalidZ)), "a grown map");
  Scatter(fast, m.uSeed + 5);
  Scatter(ref, m.uSeed + 5);
  both(Box(Point(0, 0, InvalidZ), Point(fast.m_nMapWidth - 1, fast.m_nMapHeight, InvalidZ)), "all but a unit");
  // 4800 / 75 = 64 and 9599 / 75 = 127, so the box spans exactly the second block in each
  // direction.
  both(Box(Point(4800, 4800, InvalidZ), Point(9599, 9599, InvalidZ)), "whole blocks");
  fast.CalcWaterPass();
  Pelgin::Test::RefPassRebuild::WaterPass(ref, waterLimits);
  ExpectSame("the water pass");
}

// Each side is a multiple of 16 plus one: 16 height tiles of 4 cells make one 64-cell block, so 49
// samples give three blocks.
INSTANTIATE_TEST_SUITE_P(Maps, PassRebuildTest,
                         ::testing::Values(Map{17, 17, 0, 0, false, 1}, Map{49, 33, 30, 50, false, 2},
                                           Map{65, 81, 80, 200, false, 3}, Map{33, 65, 0, 0, true, 4},
                                           Map{81, 49, 45, 20, true, 5}, Map{129, 129, 10, 0, false, 6}));

// Checksums of the nine grids after fixed rebuilds, as the row rebuild left
// them: the reference above must stay the code it stands for.
TEST(PassRebuildChecksum, FixedMapsHashAsBefore)
{
  Pelgin::ResetPassLimits();
  Var::MaxPassableTerrainSlope.Set(20);
  Var::MaxPassableWaterDepth.Set(30);
  Terrain t;
  ASSERT_TRUE(t.Init(49, 33));
  uint32_t uSum = 0;
  // Columns with i divisible by 3 stay at 1000 and the others vary: sample (2, 0) gives 74 % 53 *
  // 2 = 42, so 1042.
  for (int32_t j = 0; j < t.m_nHeightMapHeight; ++j)
    for (int32_t i = 0; i < t.m_nHeightMapWidth; ++i)
      t.m_pHeightMap[j * t.m_nHeightMapWidth + i] = uint16_t(1000 + (i * 37 + j * 11) % 53 * (i % 3));
  // Over ground at 1000 the level 1040 is 40 deep, beyond the limit of 30; from 1010 up it is
  // shallow.
  for (int32_t i = 0; i < t.m_nWaterMapWidth * t.m_nWaterMapHeight; ++i)
    t.m_pWaterMap[i] = uint16_t(i % 5 == 0 ? 1040 : 0);
  t.m_pLandPassMap->SetBit(70, 70, false);
  for (const Box& box : {Box(Point(1000, 900, InvalidZ), Point(7000, 3100, InvalidZ)), t.GetMapBox()}) {
    t.UpdatePassability(box);
    // Multiplying before adding makes the sum depend on the order of grids and boxes. Unsigned
    // wraparound is well defined, so the result is repeatable.
    for (int32_t g = 0; g < Terrain::kPassGridCount; ++g)
      uSum = uSum * 31 + t.GetPassGrid(g)->Hash();
  }
  EXPECT_EQ(3151387381u, uSum);
  Var::MaxPassableTerrainSlope.Set(0);
  Var::MaxPassableWaterDepth.Set(0);
  Pelgin::ResetPassLimits();
}

} // namespace
