// Reading the map's "pathfind" table into a world's settings.
#include "Pelgin/pf/pfSettings.h"

#include "lua.hpp"
#include "Pelgin/luaVars/luaVar.h"
#include "Pelgin/terrain/terCellLine.h"
#include "Pelgin/terrain/terPassLine.h"

namespace Pelgin {

namespace {

// Turns the script table "pathfind" into a settings record and derives step costs from it.
// SetupPathfinding clears the record, then fills it from the table or, without one, from the
// built-in values; both paths leave the cost table zero until SelectProfile computes it.
// SelectProfile and GetProfile share this all-zero profile as the answer to a bad index.
const PathfindProfile s_NoProfile;

// Field of the table at the top of the stack as an integer; nDefault when
// absent or of a kind that does not convert.
int32_t ReadInt(lua_State* L, const char* pKey, int32_t nDefault)
{
  // Index -1 means the table must be on top; the pop below puts it back there for the next read.
  lua_getfield(L, -1, pKey);
  int32_t n = nDefault;
  LuaToInt(L, -1, &n);
  lua_pop(L, 1);
  return n;
}

bool ReadBool(lua_State* L, const char* pKey)
{
  lua_getfield(L, -1, pKey);
  bool b = false;
  LuaToBool(L, -1, &b);
  lua_pop(L, 1);
  return b;
}

void ReadProfile(lua_State* L, PathfindProfile& p)
{
  p.nDepth = ReadInt(L, "depth", 0);
  p.nRoad0 = ReadInt(L, "road0", 0);
  p.nRoad1 = ReadInt(L, "road1", 0);
  p.nTerrain = ReadInt(L, "terrain", 0);
  p.bGates = ReadBool(L, "gates");
  p.bWater = ReadBool(L, "water");
  p.bDestlock = ReadBool(L, "destlock");
  p.nMaxRadius = ReadInt(L, "max_radius", 200);
  // Water wins over gates: with both set the mask is 2.
  p.uPassMask = p.bWater ? 2 : p.bGates ? 1 : 9;
}

// Profiles up to the first one the table lacks; the ones after it stay zero
// even when present.
void ReadProfiles(lua_State* L, PathfindSettings& settings)
{
  for (int32_t i = 0; i < kProfileCount; ++i) {
    lua_pushfstring(L, "stat%d", i);
    lua_gettable(L, -2);
    bool bPresent = false;
    LuaToBool(L, -1, &bPresent);
    // A present entry that is not a table leaves its profile zero, yet the loop goes on to the
    // next.
    if (bPresent && lua_istable(L, -1))
      ReadProfile(L, settings.profiles[i]);
    // Popped before the break, so the caller finds its table on top either way.
    lua_pop(L, 1);
    if (!bPresent)
      break;
  }
}

} // namespace

// The costs are a snapshot: after a change to the profiles or base steps they stay old until this
// runs again.
void PathfindSettings::SelectProfile(int32_t nProfileIndex, const Terrain* pTerrainIn)
{
  nProfile = nProfileIndex;
  pTerrain = pTerrainIn;
  const PathfindProfile& p = GetProfile(nProfileIndex);
  // Products wrap like the 32-bit arithmetic of the search.
  auto mul = [](int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); };
  // With the built-in values a road step costs 1 * 10 = 10 or 1 * 14 = 14, and open ground 20 or
  // 28.
  costs[0] = {mul(p.nRoad0, nHor), mul(p.nRoad0, nDiag)};
  costs[1] = {mul(p.nRoad1, nHor), mul(p.nRoad1, nDiag)};
  costs[2] = costs[0];
  costs[3] = costs[1];
  costs[4] = {mul(p.nTerrain, nHor), mul(p.nTerrain, nDiag)};
  // Set outright, not multiplied, so no profile's factors can lower or wrap it.
  costs[5] = {0x7fffffff, 0x7fffffff};
}

const PathfindProfile& PathfindSettings::GetProfile(int32_t nProfileIndex) const
{
  return nProfileIndex >= 0 && nProfileIndex < kProfileCount ? profiles[nProfileIndex] : s_NoProfile;
}

int32_t PathfindSettings::GetMaxDepth() const
{
  // Starting from 0 keeps negative depths out of the result.
  int32_t nMax = 0;
  for (const PathfindProfile& p : profiles)
    nMax = p.nDepth > nMax ? p.nDepth : nMax;
  return nMax;
}

void SetBuiltInPathfinding(PathfindSettings& settings)
{
  settings = PathfindSettings();
  settings.nHor = 10;
  settings.nDiag = 14;
  settings.nPqInitSize = 20000;
  for (int32_t i = 0; i < kProfileCount; ++i) {
    PathfindProfile& p = settings.profiles[i];
    p = PathfindProfile{20000, 1, 1, 2, false, i == 1, false, GetDefaultProfilePassMask(i), 200};
  }
}

void SetupPathfinding(lua_State* L, PathfindSettings& settings)
{
  settings = PathfindSettings();
  if (!L)
    return SetBuiltInPathfinding(settings);
  int nTop = lua_gettop(L);
  lua_getglobal(L, "pathfind");
  if (!lua_istable(L, -1)) {
    lua_settop(L, nTop);
    return SetBuiltInPathfinding(settings);
  }
  lua_getfield(L, -1, "basedefs");
  // Without "basedefs" the base steps stay 0, and every cost but the blocked one then comes out 0.
  if (lua_istable(L, -1)) {
    settings.nHor = ReadInt(L, "hor", 0);
    settings.nDiag = ReadInt(L, "diag", 0);
    settings.nPqInitSize = ReadInt(L, "pqInitSize", 0);
  }
  lua_pop(L, 1);
  ReadProfiles(L, settings);
  lua_getfield(L, -1, "pfGeometric");
  if (lua_istable(L, -1)) {
    settings.bBuildOnApplyClearSurfaces = ReadBool(L, "BuildOnApplyClearSurfaces");
    settings.bSubtractTerrainSlope = ReadBool(L, "SubtractTerrainSlope");
  }
  // Drops both "pfGeometric" and "pathfind" at once.
  lua_settop(L, nTop);
}

int32_t GetStepCostClass(const Terrain& terrain, int32_t x, int32_t y)
{
  return IsRoadCell(terrain, PassCell{x, y}) ? kCostRoad : kCostTerrain;
}

} // namespace Pelgin
