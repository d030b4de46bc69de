// A world's pathfinding settings: seven movement profiles (which pass grids
// a kind of unit walks, how far one search may run, what road and open
// ground cost) and the base step costs, read from the map's script table
// "pathfind" whenever a world is set up or read from a save game.
//
// Rules: script thread only. The realm owns one record; every search selects
// its profile on it, which rewrites the cost table, so the table describes
// the last search. A profile the table leaves out stays all zero (depth 0,
// pass mask 0). Without a "pathfind" table the built-in settings apply.
#pragma once

#include <cstdint>

struct lua_State;

namespace Pelgin {

class Terrain;

constexpr int32_t kProfileCount = 7;

struct PathfindProfile
{
  int32_t nDepth = 0;       // most nodes one search may expand
  int32_t nRoad0 = 0;       // cost factor of road cells
  int32_t nRoad1 = 0;       // second road factor (cost classes 1 and 3)
  int32_t nTerrain = 0;     // cost factor of cells without road
  bool bGates = false;
  bool bWater = false;
  bool bDestlock = false;
  uint8_t uPassMask = 0;    // 1 land grid, 2 water grid; 2 with water, else 1 with gates, else 9
  int32_t nMaxRadius = 0;   // world units the destination-lock tests add to a unit's radius
};

// The step costs of one cost class.
struct StepCost
{
  int32_t nHor = 0;   // edge-adjacent step
  int32_t nDiag = 0;  // diagonal step
};

// Cost classes of a pass cell: road cells 0, the others 4; 5 is blocked.
enum : int32_t { kCostRoad = 0, kCostTerrain = 4, kCostBlocked = 5, kCostClassCount = 6 };

struct PathfindSettings
{
  PathfindProfile profiles[kProfileCount];
  int32_t nHor = 0;
  int32_t nDiag = 0;
  int32_t nPqInitSize = 0;  // open list reserve 2 n + 2, parent table n + 1
  StepCost costs[kCostClassCount];
  int32_t nProfile = 0;     // selected by the last search
  const Terrain* pTerrain = nullptr;
  bool bBuildOnApplyClearSurfaces = false;
  bool bSubtractTerrainSlope = false;

  // Stores the profile and the terrain and fills the cost table from the
  // profile's factors. An index out of range selects an all-zero profile.
  void SelectProfile(int32_t nProfileIndex, const Terrain* pTerrainIn);
  // The profile, or an all-zero one for an index out of range.
  const PathfindProfile& GetProfile(int32_t nProfileIndex) const;
  // The largest depth over the profiles.
  int32_t GetMaxDepth() const;
};

// Fills the record from the global table "pathfind" of the script state
// (zeroed first); the built-in settings when the state has no such table.
// Leaves the script stack as it found it.
void SetupPathfinding(lua_State* L, PathfindSettings& settings);
// The settings of a world whose map defines no "pathfind" table.
void SetBuiltInPathfinding(PathfindSettings& settings);

// The road class of a cell: kCostRoad when the terrain's road grid has its
// bit, else kCostTerrain.
int32_t GetStepCostClass(const Terrain& terrain, int32_t x, int32_t y);

} // namespace Pelgin
