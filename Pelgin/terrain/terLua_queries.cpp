// The queries of the `terrain` script table: sizes and tile constants,
// heights, water, types, passability, normals, intersections and area
// statistics. Points outside the map answer the neutral value of each query.
#include <cmath>

#include "Corvel/core/crMath.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/terrain/terLuaInternal.h"
#include "Pelgin/terrain/terPassLine.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// A query of one point answering an integer: 0 outside the map.
template <int32_t (*Fn)(const Terrain&, const Point&)> int PointInt(lua_State* L, const char* pName)
{
  // A bad argument is reported through LuaFailZero, which supplies the result as well, so the
  // caller still gets one value.
  Point p;
  if (const char* pError = LuaReadArgs<Point>(L, &p).pError)
    return LuaFailZero(L, pName, pError);
  Terrain* pTerrain = GetScriptTerrain();
  // The order of the tests matters: the terrain is checked for null before IsInMap uses it, and Fn
  // runs only for a point inside the map. The functions passed as Fn rely on this and make no
  // bounds test of their own.
  return LuaPushInt(L, pTerrain && IsInMap(*pTerrain, p) ? Fn(*pTerrain, p) : 0);
}

// A test of one point: false outside the map.
template <bool (*Fn)(const Terrain&, const Point&)> int PointBool(lua_State* L, const char* pName)
{
  Point p;
  if (const char* pError = LuaReadArgs<Point>(L, &p).pError)
    return LuaFailFalse(L, pName, pError);
  Terrain* pTerrain = GetScriptTerrain();
  return LuaPushBool(L, pTerrain && IsInMap(*pTerrain, p) && Fn(*pTerrain, p));
}

// These free functions give Terrain's member queries one shared signature, which PointInt and
// PointBool need for their template argument. A new point query takes such a function, an entry
// function below and a row in the table.
int32_t Height(const Terrain& t, const Point& p) { return t.GetHeight(p); }
int32_t WaterHeight(const Terrain& t, const Point& p) { return t.GetWaterHeight(p); }
int32_t SurfaceHeight(const Terrain& t, const Point& p) { return t.GetMaxHeightAt(p); }
int32_t TypeAt(const Terrain& t, const Point& p) { return t.GetTypeAt(p); }
bool UnderWater(const Terrain& t, const Point& p) { return t.IsUnderWater(p); }
bool OceanWater(const Terrain& t, const Point& p) { return t.IsOceanWater(p); }
// PointBool has already tested the point against the map when this runs, so nothing is left to
// check.
bool InBounds(const Terrain&, const Point&) { return true; }
bool ForcedImpassable(const Terrain& t, const Point& p)
{
  // Without a forced-impassable grid no cell is forced. The division turns map units into pass
  // cells; a negative coordinate would become a huge unsigned index, so this must stay behind
  // PointBool's map test.
  return t.m_pForceImpassMap && t.m_pForceImpassMap->GetBit(uint32_t(p.x / Terrain::kPassTile),
                                                            uint32_t(p.y / Terrain::kPassTile));
}
bool Vertical(const Terrain& t, const Point& p)
{
  // The z of a unit normal is 1 on flat ground and falls towards 0 as the ground steepens, so
  // small values mean steep. A z equal to the threshold still counts as vertical.
  return std::fabs(t.GetNormal(p).z) <= float(Var::const_::VerticalTextureZThreshold);
}

// Lua calls functions that take only the state, so each entry binds a template to its query and to
// the name shown in error reports.
int l_GetHeight(lua_State* L) { return PointInt<Height>(L, "Pelgin::l_GetHeight"); }
int l_GetWaterHeight(lua_State* L) { return PointInt<WaterHeight>(L, "Pelgin::l_GetWaterHeight"); }
int l_GetSurfaceHeight(lua_State* L) { return PointInt<SurfaceHeight>(L, "Pelgin::l_GetSurfaceHeight"); }
int l_GetTerrainType(lua_State* L) { return PointInt<TypeAt>(L, "Pelgin::l_GetTerrainType"); }
int l_IsPointUnderWater(lua_State* L) { return PointBool<UnderWater>(L, "Pelgin::l_IsPointUnderWater"); }
int l_IsOceanWater(lua_State* L) { return PointBool<OceanWater>(L, "Pelgin::l_IsOceanWater"); }
int l_IsPointInBounds(lua_State* L) { return PointBool<InBounds>(L, "Pelgin::l_IsPointInBounds"); }
int l_IsForcedImpassable(lua_State* L) { return PointBool<ForcedImpassable>(L, "Pelgin::l_IsForcedImpassable"); }
int l_IsVerticalTerrain(lua_State* L) { return PointBool<Vertical>(L, "Pelgin::l_IsVerticalTerrain"); }

// A unit normal in hundredths; outside the map (0, 0, 4096), which no
// normal can be.
template <bool bSurface> int Normal(lua_State* L, const char* pName)
{
  static const Point s_none(0, 0, 4096);
  Point p;
  if (const char* pError = LuaReadArgs<Point>(L, &p).pError) {
    // The error is reported without a pushed answer, because this query answers a point where the
    // other failure helpers would push 0, false or nil.
    LuaReportFuncError(L, pName, pError);
    return LuaReturnPoint(L, s_none);
  }
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain || !IsInMap(*pTerrain, p))
    return LuaReturnPoint(L, s_none);
  Corvel::Vec3F n = bSurface ? pTerrain->GetSurfaceNormal(p) : pTerrain->GetNormal(p);
  // The 0.1 keeps a positive component that lands just below a whole number from losing one:
  // 70.99999 becomes 71.09999 and truncates to 71, while an exact 100 becomes 100.1 and stays 100.
  auto hundredths = [](float f) { return int32_t(std::trunc(100.0f * f + 0.1f)); };
  return LuaReturnPoint(L, Point(hundredths(n.x), hundredths(n.y), hundredths(n.z)));
}

int l_GetTerrainNormal(lua_State* L) { return Normal<false>(L, "Pelgin::l_GetTerrainNormal"); }
int l_GetSurfaceNormal(lua_State* L) { return Normal<true>(L, "Pelgin::l_GetSurfaceNormal"); }

// The value of a cell of a 16-bit grid; nothing outside it, 0 without a
// terrain.
int GridCell(lua_State* L, const char* pName, bool bWater)
{
  int32_t x = 0, y = 0;
  if (const char* pError = LuaReadArgs<int32_t, int32_t>(L, &x, &y).pError)
    return LuaFailZero(L, pName, pError);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return LuaPushInt(L, 0);
  // Here x and y are grid columns and rows, not map units. A null cell returns no value at all, so
  // a script can tell a place outside the grid from a cell that holds 0.
  const uint16_t* pCell = HeightGridCell(*pTerrain, bWater, x, y);
  return pCell ? LuaPushInt(L, *pCell) : 0;
}

int l_GetHeightmapHeight(lua_State* L) { return GridCell(L, "Pelgin::l_GetHeightmapHeight", false); }
int l_GetWatermapHeight(lua_State* L) { return GridCell(L, "Pelgin::l_GetWatermapHeight", true); }

int l_IsPassable(lua_State* L)
{
  Point p;
  int32_t nProfile = 0;
  uint8_t uMask = 0;
  // Only the point is required; without a second argument the profile stays 0.
  const char* pError = LuaReadArgsAtLeast<1, Point, int32_t>(L, &p, &nProfile).pError;
  // ReadProfileMask runs only once the arguments were read, and serves here as the check of the
  // profile number. IsPassableForClass then takes the number itself.
  if (pError || (pError = ReadProfileMask(nProfile, uMask)))
    return LuaFailFalse(L, "Pelgin::l_IsPassable", pError);
  Terrain* pTerrain = GetScriptTerrain();
  return LuaPushBool(L, pTerrain && IsInMap(*pTerrain, p) && pTerrain->IsPassableForClass(nProfile, p));
}

int l_IsRoad(lua_State* L)
{
  Point p;
  // A second integer is accepted, as in IsPassable, but the answer doesn't depend on it.
  int32_t nIgnored = 0;
  if (const char* pError = LuaReadArgsAtLeast<1, Point, int32_t>(L, &p, &nIgnored).pError)
    return LuaFailFalse(L, "Pelgin::l_IsRoad", pError);
  Terrain* pTerrain = GetScriptTerrain();
  return LuaPushBool(L, pTerrain && IsInMap(*pTerrain, p) && pTerrain->IsRoadAt(p));
}

// True, or false and the first blocked pass cell (column, row, InvalidZ).
int l_LinePassable(lua_State* L)
{
  Point a, b;
  int32_t nProfile = 0;
  uint8_t uMask = 0;
  // Unlike in IsPassable, the profile must be given.
  const char* pError = LuaReadArgs<Point, Point, int32_t>(L, &a, &b, &nProfile).pError;
  if (pError || (pError = ReadProfileMask(nProfile, uMask)))
    return LuaFailFalse(L, "Pelgin::l_LinePassable", pError);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return LuaPushBool(L, false);
  // The walk moves one column or one row at a time, never diagonally, and includes both end cells.
  // From cell (0, 0) to cell (2, 1) it yields at most 2 + 1 + 1 = 4 cells.
  PassLineIterator walk(a, b);
  for (Point cell; walk.Next(cell);) {
    // The walk runs from a to b, so the cell reported is the blocked one met first from a;
    // swapping the ends can report another.
    if (!pTerrain->IsPassableCell(cell.x, cell.y, uMask)) {
      lua_pushboolean(L, 0);
      LuaReturnPoint(L, cell);
      return 2;
    }
  }
  return LuaPushBool(L, true);
}

// Area statistics over the square of half size r around the point.
struct AreaStats
{
  // A 16-bit grid holds at most 65535, so this start value for the minimum lies above any height
  // read from one.
  int32_t nMin = 100000000, nMax = 0, nAverage = 0;
};

// On true the stats are filled and nothing is pushed. On false a single 0 is already on the stack,
// so callers must return 1 without pushing more.
bool ReadArea(lua_State* L, const char* pName, bool bWater, AreaStats& stats)
{
  Point p;
  int32_t r = 0;
  if (const char* pError = LuaReadArgs<Point, int32_t>(L, &p, &r).pError) {
    LuaFailZero(L, pName, pError);
    return false;
  }
  if (Terrain* pTerrain = GetScriptTerrain()) {
    pTerrain->GetAreaHeightStats(p, r, bWater, &stats.nMin, &stats.nMax, &stats.nAverage);
    return true;
  }
  LuaPushInt(L, 0);
  return false;
}

int l_GetAreaHeight(lua_State* L)
{
  AreaStats s;
  if (!ReadArea(L, "Pelgin::l_GetAreaHeight", false, s))
    return 1;
  LuaPushInt(L, s.nAverage);
  LuaPushInt(L, s.nMin);
  // The results are average, minimum, maximum, in that order; LuaPushInt returns 1, which makes
  // three. After a failure the script gets just one 0, and its second and third variables are nil.
  return 2 + LuaPushInt(L, s.nMax);
}

int l_GetAreaHeightMin(lua_State* L)
{
  AreaStats s;
  return ReadArea(L, "Pelgin::l_GetAreaHeightMin", false, s) ? LuaPushInt(L, s.nMin) : 1;
}

int l_GetAreaHeightMax(lua_State* L)
{
  AreaStats s;
  return ReadArea(L, "Pelgin::l_GetAreaHeightMax", false, s) ? LuaPushInt(L, s.nMax) : 1;
}

int l_GetAreaHeightRange(lua_State* L)
{
  AreaStats s;
  return ReadArea(L, "Pelgin::l_GetAreaHeightRange", false, s) ? LuaPushInt(L, s.nMax - s.nMin) : 1;
}

int l_GetAreaSurfaceMax(lua_State* L)
{
  AreaStats s;
  // This passes true for bWater, where the other area queries pass false.
  return ReadArea(L, "Pelgin::l_GetAreaSurfaceMax", true, s) ? LuaPushInt(L, s.nMax) : 1;
}

int l_IsWaterInRange(lua_State* L)
{
  Point p;
  int32_t r = 0;
  if (const char* pError = LuaReadArgs<Point, int32_t>(L, &p, &r).pError)
    return LuaFailFalse(L, "Pelgin::l_IsWaterInRange", pError);
  Terrain* pTerrain = GetScriptTerrain();
  return LuaPushBool(L, pTerrain && pTerrain->IsWaterInRange(p, r));
}

// Where the segment a-b meets the ground, or the end nearer to the ground
// projected onto it.
Point Intersection(const Terrain& t, const Point& a, const Point& b)
{
  int32_t ga = t.GetHeight(a), gb = t.GetHeight(b);
  // Signed heights of the ends above the ground, in 64 bits because the difference of two 32-bit
  // values can overflow. With a.z 500 over ground 300 and b.z 100 under ground 250, da is 200 and
  // db is -150.
  int64_t da = int64_t(a.z) - ga, db = int64_t(b.z) - gb;
  // Only a segment with one end strictly above and the other strictly below is traced. An end
  // exactly on the ground has distance 0 and wins the comparison below, and a vertical segment
  // meets the ground at its own x and y, which the projection already gives.
  if (((da > 0 && db < 0) || (da < 0 && db > 0)) && (a.x != b.x || a.y != b.y)) {
    // The ray starts at the end above the ground, whichever argument that was.
    const Point& from = da > 0 ? a : b;
    const Point& to = da > 0 ? b : a;
    Corvel::Vec3F o{float(from.x), float(from.y), float(from.z)};
    Corvel::Vec3F v{float(to.x) - o.x, float(to.y) - o.y, float(to.z) - o.z};
    Corvel::Vec3F hit;
    if (t.IntersectRayTerrain(hit, o, v, t.m_nMapWidth, t.m_nMapHeight))
      return Point(Corvel::TruncToInt32(hit.x), Corvel::TruncToInt32(hit.y), Corvel::TruncToInt32(hit.z));
  }
  // Also reached when the ray finds no hit. The smaller absolute distance wins and a tie goes to
  // b: with 200 and -150 the answer is b's x and y at height gb.
  return (da < 0 ? -da : da) < (db < 0 ? -db : db) ? Point(a.x, a.y, ga) : Point(b.x, b.y, gb);
}

int l_GetIntersection(lua_State* L)
{
  Point a, b;
  if (const char* pError = LuaReadArgs<Point, Point>(L, &a, &b).pError)
    return LuaFailZero(L, "Pelgin::l_GetTerrainIntersection", pError);
  Terrain* pTerrain = GetScriptTerrain();
  // Without a terrain the answer is the number 0, not a point.
  return pTerrain ? LuaReturnPoint(L, Intersection(*pTerrain, a, b)) : LuaPushInt(L, 0);
}

int l_GetAllTerrainTypes(lua_State* L)
{
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return 0;
  // One flag per type value; the indexing relies on types staying below 256.
  bool abSeen[256] = {};
  int32_t nCount = 0;
  for (int32_t i = 0; i < pTerrain->m_nTypeMapWidth * pTerrain->m_nTypeMapHeight; ++i)
    if (!abSeen[pTerrain->m_pTypeMap[i]]) {
      abSeen[pTerrain->m_pTypeMap[i]] = true;
      ++nCount;
    }
  lua_createtable(L, nCount, 0);
  // Going through the flags instead of the map yields each type once, in ascending order, at
  // indices from 1: cells 7, 2, 7 give {2, 7}.
  for (int32_t uType = 0, k = 1; uType < 256; ++uType)
    if (abSeen[uType]) {
      lua_pushinteger(L, uType);
      lua_rawseti(L, -2, k++);
    }
  return 1;
}

// The lowest water surface over the height-grid nodes it covers; -1 when it
// covers none.
int l_GetLowestWaterLevel(lua_State* L)
{
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return 0;
  const Terrain& t = *pTerrain;
  int32_t nLowest = -1;
  for (int32_t j = 0; j < t.m_nHeightMapHeight; ++j) {
    for (int32_t i = 0; i < t.m_nHeightMapWidth; ++i) {
      // Water has a grid and tile size of its own, so it is asked by map position, not with the
      // height grid's index.
      int32_t w = t.GetWaterHeight(Point(i * Terrain::kHeightTile, j * Terrain::kHeightTile));
      // Water level with the ground doesn't cover the node. A negative nLowest means none found
      // yet. With water 500 over ground 300 and water 420 under ground 450, the result is 500,
      // since the second node is dry.
      if (w > t.m_pHeightMap[j * t.m_nHeightMapWidth + i] && (nLowest < 0 || w < nLowest))
        nLowest = w;
    }
  }
  return LuaPushInt(L, nLowest);
}

// Sizes; nothing without a terrain.
template <int32_t Terrain::*pSize> int Size(lua_State* L)
{
  Terrain* pTerrain = GetScriptTerrain();
  return pTerrain ? LuaPushInt(L, pTerrain->*pSize) : 0;
}

template <int32_t Terrain::*pWidth, int32_t Terrain::*pHeight> int SizePair(lua_State* L)
{
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return 0;
  LuaPushInt(L, pTerrain->*pWidth);
  // Width is pushed first, then height: two results.
  return 1 + LuaPushInt(L, pTerrain->*pHeight);
}

int l_GetMapWidth(lua_State* L) { return Size<&Terrain::m_nMapWidth>(L); }
int l_GetMapHeight(lua_State* L) { return Size<&Terrain::m_nMapHeight>(L); }
int l_GetMapSize(lua_State* L) { return SizePair<&Terrain::m_nMapWidth, &Terrain::m_nMapHeight>(L); }
int l_GetHeightmapSize(lua_State* L) { return SizePair<&Terrain::m_nHeightMapWidth, &Terrain::m_nHeightMapHeight>(L); }
int l_GetWatermapSize(lua_State* L) { return SizePair<&Terrain::m_nWaterMapWidth, &Terrain::m_nWaterMapHeight>(L); }

// The value is fixed at compile time, so these answer even without a terrain.
template <int32_t nValue> int Constant(lua_State* L) { return LuaPushInt(L, nValue); }

} // namespace

// The names scripts use. Some constants share a value: TypeTileSize answers the height tile and
// RoadTileSize the pass tile. The null row marks the end and must stay last.
const luaL_Reg g_TerrainQueryFunctions[] = {
    {"IsPointInBounds", &l_IsPointInBounds},
    {"IsPointUnderWater", &l_IsPointUnderWater},
    {"IsOceanWater", &l_IsOceanWater},
    {"IsWaterInRange", &l_IsWaterInRange},
    {"IsVerticalTerrain", &l_IsVerticalTerrain},
    {"GetHeight", &l_GetHeight},
    {"GetWaterHeight", &l_GetWaterHeight},
    {"GetSurfaceHeight", &l_GetSurfaceHeight},
    {"GetHeightmapSize", &l_GetHeightmapSize},
    {"GetWatermapSize", &l_GetWatermapSize},
    {"GetHeightmapHeight", &l_GetHeightmapHeight},
    {"GetWatermapHeight", &l_GetWatermapHeight},
    {"GetSurfaceNormal", &l_GetSurfaceNormal},
    {"GetTerrainNormal", &l_GetTerrainNormal},
    {"GetTerrainType", &l_GetTerrainType},
    {"GetAllTerrainTypes", &l_GetAllTerrainTypes},
    {"GetIntersection", &l_GetIntersection},
    {"GetAreaHeight", &l_GetAreaHeight},
    {"GetAreaHeightRange", &l_GetAreaHeightRange},
    {"GetAreaHeightMin", &l_GetAreaHeightMin},
    {"GetAreaHeightMax", &l_GetAreaHeightMax},
    {"GetAreaSurfaceMax", &l_GetAreaSurfaceMax},
    {"GetMapWidth", &l_GetMapWidth},
    {"GetMapHeight", &l_GetMapHeight},
    {"GetMapSize", &l_GetMapSize},
    {"LinePassable", &l_LinePassable},
    {"IsPassable", &l_IsPassable},
    {"IsRoad", &l_IsRoad},
    {"IsForcedImpassable", &l_IsForcedImpassable},
    {"GetLowestWaterLevel", &l_GetLowestWaterLevel},
    {"GameUnitsInMeter", &Constant<100>},
    {"RoadTileSize", &Constant<Terrain::kPassTile>},
    {"HeightTileSize", &Constant<Terrain::kHeightTile>},
    {"WaterTileSize", &Constant<Terrain::kWaterTile>},
    {"TypeTileSize", &Constant<Terrain::kHeightTile>},
    {"PassTileSize", &Constant<Terrain::kPassTile>},
    {nullptr, nullptr},
};

} // namespace Pelgin
