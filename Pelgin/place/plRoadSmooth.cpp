// Road smoothing: the cells under a road, the checks that refuse it, the
// order of the work and the blend of the band around it.
#include "Pelgin/place/plRoadSmooth.h"

#include <algorithm>
#include <cstring>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/place/plBlockedGrid.h"
#include "Pelgin/place/plFlatten.h"
#include "Pelgin/place/plPlaceHeight.h"
#include "Pelgin/place/plRoadSmoothInternal.h"
#include "Pelgin/place/plRoads.h"
#include "Pelgin/place/plSpanRaster.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace TerrainFlattening {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

constexpr int32_t kSmoothTile = Terrain::kHeightTile;
constexpr int32_t kEdgeMargin = 1000;
constexpr uint32_t kAllPass = 0x43d; // the box-change mask that re-evaluates passability

// Closest spline parameters are searched this far around the chunk drawn.
constexpr int32_t kChunkReach = 512;

template <class F>
bool AnyCell(F&& test)
{
  for (const auto& [key, cell] : GetRoadCells())
    if (test(cell))
      return true;
  return false;
}

// Adds the cells of the chunk's rows that are not in the map yet.
void AddChunkCells(const Corvel::Spline& spline, int32_t c0, int32_t c1)
{
  RoadCellMap& cells = GetRoadCells();
  // The strip is drawn on to the first step past a chunk's boundary, so a vertex's nearest
  // parameter can lie outside the range told. Chunk 512 to 1024 is therefore searched from 0 to
  // 1536.
  const int32_t t0 = std::max(c0 - kChunkReach, 0), t1 = std::min(c1 + kChunkReach, 4096);
  GetAreaRaster().ForEachRow([&](const SpanRaster::Row& row) {
    for (int32_t i = row.nMin; i <= row.nMax; ++i) {
      const Point v(i * kSmoothTile, row.j * kSmoothTile);
      // Neighbouring chunks share the cross edge between them; a vertex met again keeps the
      // parameter its first chunk gave it.
      if (cells.count({v.x, v.y}))
        continue;
      int32_t t = 0;
      Point nearest;
      Corvel::BS3_GetSplineClosestPoint(spline, v, t0, t1, 1, t, nearest);
      cells[{v.x, v.y}] = RoadCell{v.x, v.y, InvalidZ, t};
    }
  });
}

// Empties the cell map and draws the road's strip, the visitor told each
// chunk's parameter range; nothing for an object that is no road.
template <class F>
void DrawRoadStrip(GameObject* pRoad, F&& visit)
{
  // Cleared before the object is looked at, so one that is no road leaves an empty map, which
  // SmoothRoad takes as nothing to do.
  GetRoadCells().clear();
  Corvel::Spline spline;
  int32_t nWidth = 0;
  if (!GetRoadSpline(pRoad, spline, nWidth))
    return;
  RasterizeSplineStrip(GetAreaRaster(), spline, nWidth, [&](int32_t c0, int32_t c1) {
    visit(spline, c0, c1);
    return true;
  });
}

} // namespace

// ShapeRoadProfile keeps pointers to these cells while it works, so the map must not be cleared or
// rebuilt until it returns.
RoadCellMap& GetRoadCells()
{
  static RoadCellMap s_Cells;
  return s_Cells;
}

bool GetRoadSpline(GameObject* pRoad, Corvel::Spline& spline, int32_t& nWidth)
{
  if (!pRoad || pRoad->m_renderKind != rkRoad || !GetRoadControlPoints(pRoad, spline.p, false))
    return false;
  nWidth = GetRoadWidth(pRoad);
  return true;
}

void BuildRoadCellMap(GameObject* pRoad) { DrawRoadStrip(pRoad, &AddChunkCells); }

// On a map 100000 wide, x passes from 1000 to 98999. Without a terrain the answer is false, as in
// the two checks below.
bool IsRoadOutsideMap()
{
  const Terrain* t = GetBlockedTerrain();
  return t && AnyCell([&](const RoadCell& c) {
           return c.x < kEdgeMargin || c.y < kEdgeMargin || c.x >= t->m_nMapWidth - kEdgeMargin ||
                  c.y >= t->m_nMapHeight - kEdgeMargin;
         });
}

bool IsRoadUnderWater()
{
  const Terrain* t = GetBlockedTerrain();
  return t && AnyCell([&](const RoadCell& c) { return t->IsUnderWater(Point(c.x, c.y)); });
}

bool IsRoadOnForcedImpassable()
{
  const Terrain* t = GetBlockedTerrain();
  return t && AnyCell([&](const RoadCell& c) { return IsTileForcedImpassable(*t, c.x / kSmoothTile, c.y / kSmoothTile); });
}

// Every refusal comes before the first height is written. The checks only read, and the first that
// fails decides the answer; outside test mode the profile refuses only while it still groups
// cells.
int32_t SmoothRoad(GameObject* pRoad, bool bTest, bool bStitch)
{
  if (!GetRoadSystem())
    return rrDone;
  BuildRoadCellMap(pRoad);
  if (GetRoadCells().empty())
    return rrDone;
  if (IsRoadOutsideMap())
    return rrOutsideMap;
  if (IsRoadUnderWater())
    return rrUnderwater;
  if (IsRoadOnForcedImpassable())
    return rrSteepTerrain;
  bool bShaped = false;
  const int32_t nCode = ShapeRoadProfile(pRoad, bTest, bStitch, &bShaped);
  // bShaped stays false when no segment was formed, as for a road shorter than its trimmed start;
  // no ground moved, so there is no band to blend.
  if (nCode != rrDone || bTest || !bShaped)
    return nCode;
  // Has to come after the profile, which marks the road's vertices blocked; drawing the strip
  // again also empties the cell map the profile reads.
  SmoothRoadSurroundings(pRoad);
  return rrDone;
}

// Blocking has already claimed the road's own vertices; the blend touches
// only the free vertices around each chunk.
void SmoothRoadSurroundings(GameObject* pRoad)
{
  Corvel::Box box(Point(0, 0, InvalidZ), Point(0, 0, InvalidZ));
  DrawRoadStrip(pRoad, [&](const Corvel::Spline&, int32_t, int32_t) {
    // SmoothBorder is given no raster, so it runs inside the visitor, while the area raster still
    // holds this chunk.
    box.Add(SmoothBorder(Var::const_::RoadBlurRadius, true));
  });
  Realm* pRealm = GetRealm();
  if (!pRealm || box.IsEmpty())
    return;
  pRealm->OnBoxChanged(box, kAllPass);
  pRealm->InvalidateObjectsZ(box, true);
}

} // namespace TerrainFlattening

namespace {

// Uses the road system without a null test, so callers must have found one first. The points are
// fetched only to learn whether the object has any.
bool IsRoadPiece(GameObject* pObject, bool bCrossroad)
{
  IRoadSystem* pRoads = GetRoadSystem();
  Corvel::Point points[4];
  return pObject && pObject->m_renderKind == rkRoad && pRoads->IsCrossroad(pObject) == bCrossroad &&
         pRoads->GetControlPoints(pObject, points);
}

} // namespace

const char* RoadResultText(int32_t nResult)
{
  switch (nResult) {
  case rrUnderwater: return "Underwater";
  case rrOutsideMap: return "OutsideMap";
  case rrSteepTerrain: return "SteepTerrain";
  default: return nullptr;
  }
}

// False means the call itself could not be carried out; a road refused by the checks still returns
// true, with the reason in nResult. ppError must not be null.
bool RoadSmoothTerrain(GameObject* pRoad, const char* pMode, const char** ppError, int32_t& nResult, bool& bBlocked)
{
  nResult = rrDone;
  bBlocked = false;
  Terrain* pTerrain = GetFlattenTerrain(ppError);
  if (!pTerrain)
    return false;
  // Without a road system any object passes, even null, and SmoothRoad then answers rrDone; hence
  // the null test before BlockRoad.
  if (GetRoadSystem() && !IsRoadPiece(pRoad, false)) {
    *ppError = "road object expected";
    return false;
  }
  // The checks and the profile take their terrain from GetBlockedTerrain, so the grid has to be
  // brought up to date first.
  TerrainFlattening::UpdateBlockedGrid(*pTerrain);
  const char* pKind = pMode ? pMode : "";
  if (std::strcmp(pKind, "clearblocked") == 0 || std::strcmp(pKind, "setblocked") == 0) {
    if (pRoad)
      TerrainFlattening::BlockRoad(pRoad, std::strcmp(pKind, "setblocked") == 0);
    bBlocked = true;
    return true;
  }
  const bool bTest = std::strcmp(pKind, "test") == 0;
  // A mode that matches no known name leaves both flags false and smooths the road in full.
  const bool bStitch = std::strcmp(pKind, "stitch") == 0 || std::strcmp(pKind, "dull") == 0;
  nResult = TerrainFlattening::SmoothRoad(pRoad, bTest, bStitch);
  return true;
}

bool CrossroadSmoothTerrain(GameObject* pCrossroad, const char* pMode, const char** ppError)
{
  // Tested before the road system, so a missing realm is an error even where there are no roads,
  // while a missing terrain matters only once a road system exists.
  if (!GetRealm()) {
    *ppError = FlattenError::Realm;
    return false;
  }
  if (!GetRoadSystem())
    return true;
  Terrain* pTerrain = GetFlattenTerrain(ppError);
  if (!pTerrain)
    return false;
  if (!IsRoadPiece(pCrossroad, true)) {
    *ppError = "crossroad object expected";
    return false;
  }
  TerrainFlattening::UpdateBlockedGrid(*pTerrain);
  const char* pKind = pMode ? pMode : "";
  if (std::strcmp(pKind, "clearblocked") == 0 || std::strcmp(pKind, "setblocked") == 0) {
    TerrainFlattening::BlockCrossroad(pCrossroad, std::strcmp(pKind, "setblocked") == 0);
    return true;
  }
  TerrainFlattening::SmoothCrossroad(pCrossroad);
  // Follows SmoothCrossroad directly, because the border is taken around the rows it left in the
  // area raster.
  const Corvel::Box box = TerrainFlattening::SmoothBorder(Var::const_::RoadBlurRadius, true);
  if (!box.IsEmpty())
    GetRealm()->InvalidateObjectsZ(box, true);
  return true;
}

} // namespace Pelgin
