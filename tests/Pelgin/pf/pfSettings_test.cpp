// Reading the map's "pathfind" table into the settings, and the cost table.
#include "Pelgin/pf/pfSettings.h"

#include "../luaBase/luaTestState.h"
#include "Pelgin/terrain/terPassLine.h"

namespace {

using Pelgin::PathfindSettings;

// Each case runs a script in the fixture's Lua state and reads the resulting pathfind table
// through SetupPathfinding, so cases differ only in their script text.
class PathfindSetupTest : public LuaStateTest
{
protected:
  PathfindSettings Read(const char* pScript)
  {
    Run(pScript);
    PathfindSettings s;
    s.nHor = 777;  // must be reset
    int nTop = lua_gettop(L);
    Pelgin::SetupPathfinding(L, s);
    // The Lua stack must end at the height it had before the call, also when the table is nil or
    // the profile list breaks off early.
    EXPECT_EQ(lua_gettop(L), nTop);
    return s;
  }
};

TEST_F(PathfindSetupTest, ReadsProfilesUpToTheFirstMissingOne)
{
  // Numbers may arrive as strings, decimal or hexadecimal: "0x20" reads as 32. With stat1 absent,
  // reading ends there and the 99 in stat2 is never taken.
  PathfindSettings s = Read(R"(pathfind = {
    basedefs = {hor = 10, diag = "14", pqInitSize = "0x20"},
    stat0 = {depth = 500, road0 = 1, road1 = 2, terrain = 3, max_radius = "0x20"},
    stat2 = {depth = 99},
    pfGeometric = {BuildOnApplyClearSurfaces = 1, SubtractTerrainSlope = false}})");
  EXPECT_EQ(s.nHor, 10);
  EXPECT_EQ(s.nDiag, 14);
  EXPECT_EQ(s.nPqInitSize, 32);
  EXPECT_EQ(s.profiles[0].nDepth, 500);
  EXPECT_EQ(s.profiles[0].nMaxRadius, 32);
  EXPECT_FALSE(s.profiles[0].bDestlock);
  EXPECT_EQ(s.profiles[0].uPassMask, 9);
  for (int i = 1; i < Pelgin::kProfileCount; ++i) {
    EXPECT_EQ(s.profiles[i].nDepth, 0) << i;
    EXPECT_EQ(s.profiles[i].uPassMask, 0) << i;
    EXPECT_EQ(s.profiles[i].nMaxRadius, 0) << i;
  }
  EXPECT_TRUE(s.bBuildOnApplyClearSurfaces);
  EXPECT_FALSE(s.bSubtractTerrainSlope);
}

TEST_F(PathfindSetupTest, DerivesPassMasksAndDefaults)
{
  PathfindSettings s = Read(R"(pathfind = {basedefs = {}, pfGeometric = {},
    stat0 = {water = true, gates = true}, stat1 = {gates = 1}, stat2 = {},
    stat3 = {destlock = "yes", max_radius = {}, depth = true}, stat4 = false, stat5 = {depth = 7}})");
  // Water takes precedence over gates: both together give 2, not a combined mask. Gates alone give
  // 1, neither gives 9.
  EXPECT_EQ(s.profiles[0].uPassMask, 2);
  EXPECT_EQ(s.profiles[1].uPassMask, 1);
  EXPECT_EQ(s.profiles[2].uPassMask, 9);
  EXPECT_EQ(s.profiles[2].nMaxRadius, 200);
  EXPECT_TRUE(s.profiles[3].bDestlock);
  EXPECT_EQ(s.profiles[3].nMaxRadius, 200);  // a table keeps the default
  EXPECT_EQ(s.profiles[3].nDepth, 1);        // true reads 1
  // A false entry ends the list just as an absent one does, so the 7 stays unread.
  EXPECT_EQ(s.profiles[5].nDepth, 0);        // after stat4 = false nothing is read
}

TEST_F(PathfindSetupTest, WithoutATableTheBuiltInSettingsApply)
{
  PathfindSettings s = Read("pathfind = nil");
  EXPECT_GT(s.nHor, 0);
  for (int i = 0; i < Pelgin::kProfileCount; ++i) {
    EXPECT_EQ(s.profiles[i].uPassMask, Pelgin::GetDefaultProfilePassMask(i)) << i;
    EXPECT_GT(s.profiles[i].nDepth, 0) << i;
  }
}

TEST(PathfindSettings, SelectingAProfileFillsTheCostTable)
{
  PathfindSettings s;
  s.nHor = 10;
  s.nDiag = 14;
  s.profiles[3] = Pelgin::PathfindProfile{100, 2, 3, 5, false, false, false, 9, 200};
  s.SelectProfile(3, nullptr);
  EXPECT_EQ(s.nProfile, 3);
  // Each row is a factor times nHor and nDiag: rows 0 and 2 use 2 (20, 28), rows 1 and 3 use 3,
  // row 4 uses 5 (50, 70). The last row holds the largest int32_t whatever the factors.
  const int32_t expected[6][2] = {{20, 28}, {30, 42}, {20, 28}, {30, 42}, {50, 70}, {0x7fffffff, 0x7fffffff}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s.costs[i].nHor, expected[i][0]) << i;
    EXPECT_EQ(s.costs[i].nDiag, expected[i][1]) << i;
  }
  s.SelectProfile(9, nullptr);  // out of range: an all-zero profile
  // Row 4 drops from 50 to 0, so a bad index overwrites the earlier costs instead of keeping them.
  EXPECT_EQ(s.costs[4].nHor, 0);
}

} // namespace
