// The placement height: the footprint drawn with its surface heights, the
// bounds from water, doors and blocked vertices, and the height that
// balances cut and fill.
#include "Pelgin/place/plPlaceHeight.h"

#include <algorithm>
#include <cstdlib>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsApi.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/place/plBlockedGrid.h"
#include "Pelgin/place/plBuildShape.h"
#include "Pelgin/place/plFlatten.h"
#include "Pelgin/place/plGroundSurfaces.h"
#include "Pelgin/place/plSpanRaster.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// Multiplying a vertex index by this gives a world coordinate, and dividing a coordinate gives the
// index.
constexpr int32_t kPlaceTile = Terrain::kHeightTile;
// Bounds SearchOffset, which otherwise stops only when cut and fill are close or the range holds
// the offset in place.
constexpr int32_t kMaxSearchSteps = 5;
// Vertices around these spots get the entrance tolerance in BoundByBlockedVertices.
constexpr const char* kDoorSpots[] = {"Door",      "Workdoor",  "Cardoor",    "Cardoorenter",
                                      "Cardoorexit", "Visitdoor", "Generaldoor"};

// Heights are combined in 64 bits and narrowed here, so a sum with an extreme marker sticks at the
// limit instead of wrapping.
int32_t Saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Unlike std::clamp this is defined for crossed bounds. The low one is tested first: with low 10
// and high 3, 5 gives 10 and 20 gives 3.
int32_t Clamp(int64_t v, int32_t nLow, int32_t nHigh) { return Saturate(v < nLow ? nLow : v > nHigh ? nHigh : v); }

// The ground height at the point's x and y (its z is not looked at).
int32_t WalkableZ(const Terrain& terrain, const Point& p)
{
  // The terrain height stands in until the walkable surfaces are initialised.
  const Point q(p.x, p.y, InvalidZ);
  return WalkableSurfaces::IsInitialised() ? WalkableSurfaces::GetWalkableZ(q) : terrain.GetHeight(q);
}

// The height map is stored row by row, and i and j must lie on it. The casts make the index
// multiply in size_t rather than in 32 bits.
int32_t EditHeight(const Terrain& t, int32_t i, int32_t j)
{
  return t.m_pHeightMap[size_t(j) * size_t(t.m_nHeightMapWidth) + size_t(i)];
}

// Without a blocked grid every vertex counts as blocked.
bool IsBlockedOrNoGrid(int32_t i, int32_t j)
{
  return !TerrainFlattening::GetBlockedGrid() || TerrainFlattening::IsVertexBlocked(i, j);
}

// nLow must come in as kNoHeight, the start for a minimum. It leaves as kLowest if no point is
// under water, as kNoHeight if more than half are, else as the smallest bound found. Of 4 points,
// 2 under water still give a bound and 3 do not.
void TestUnderWater(const Terrain& t, const std::vector<Point>& points, int32_t& nLow)
{
  size_t uUnder = 0;
  for (const Point& p : points) {
    const int32_t v = t.GetWaterHeight(p);
    if (v <= WalkableZ(t, p))
      continue;
    ++uUnder;
    // The point's z is the object's base height minus its surface height there, so the sum is the
    // base height that puts the surface one unit above the water. Base 1000, surface 990 and water
    // 1005 give 10 + 1005 + 1 = 1016.
    if (nLow > v)
      nLow = Saturate(int64_t(p.z) + v + 1);
  }
  if (uUnder == 0)
    nLow = kLowest;
  else if (uUnder > points.size() / 2)
    nLow = kNoHeight;
}

void TestOverOcean(const Terrain& t, const std::vector<Point>& points, int32_t* pHeight, bool* pFlag, int32_t& nLow,
                   int32_t& nHigh)
{
  // Every point has to be over ocean water. The first one that is not clears the flag, opens the
  // range fully and ends the test, whatever earlier points gave.
  for (const Point& p : points) {
    const int32_t v = t.GetWaterHeight(p);
    if (v > t.GetHeight(p) && t.IsOceanWater(p)) {
      // Water at 500 with point heights 20 and 30 gives 480 and 470, so the range becomes 470 to
      // 480 and the reported height 480.
      const int32_t d = Saturate(int64_t(v) - p.z);
      nLow = std::min(nLow, d);
      nHigh = std::max(nHigh, d);
      continue;
    }
    if (pHeight)
      *pHeight = t.GetMaxHeightAt(p);
    if (pFlag)
      *pFlag = false;
    nLow = kLowest;
    nHigh = kNoHeight;
    return;
  }
  if (pHeight)
    *pHeight = nHigh == kLowest ? nLow : nHigh;
  if (pFlag)
    *pFlag = true;
}

// The footprint's two ends per row, as object origins over the ground.
std::vector<Point> FootprintEnds(int32_t nBaseZ)
{
  std::vector<Point> ends;
  TerrainFlattening::GetAreaRaster().ForEachRow([&](const SpanRaster::Row& row) {
    // The z stored is the distance from surface to object origin, which TestUnderWater relies on.
    // A row one vertex wide adds two points and so counts twice in its majority test.
    ends.push_back(Point(row.nMin * kPlaceTile, row.j * kPlaceTile, Saturate(int64_t(nBaseZ) - row.zMin)));
    ends.push_back(Point(row.nMax * kPlaceTile, row.j * kPlaceTile, Saturate(int64_t(nBaseZ) - row.zMax)));
  });
  return ends;
}

VertexSet DoorVertices(GameObject* pObject)
{
  VertexSet doors;
  Entity* pEntity = pObject->GetEntity();
  for (const char* pName : kDoorSpots) {
    const int32_t nType = GetSpotTypeId(Corvel::StrID(pName));
    int32_t nStart = 0, nEnd = 0;
    // An object without an entity, or a spot name with no type, adds no doors.
    if (!pEntity || nType < 0)
      continue;
    pEntity->GetSpotRange(pObject->m_state, nType, nStart, nEnd);
    for (int32_t s = nStart; s < nEnd; ++s) {
      const Point p = pObject->GetSpotPos(s);
      // Division finds the door's tile and all four of its corners are added. A door two and a
      // half tiles along x has column 2 and marks vertices 2 and 3.
      const int32_t c = p.x / kPlaceTile, r = p.y / kPlaceTile;
      doors.insert({{c, r}, {c, r + 1}, {c + 1, r + 1}, {c + 1, r}});
    }
  }
  return doors;
}

int32_t MapWaterLevel(const Terrain& t)
{
  // kNoHeight doubles as the default that means the script gave no level; the water height at the
  // map origin is used then.
  const int32_t nLevel = LuaEval(kNoHeight, "return mapdata.water_level");
  return nLevel != kNoHeight ? nLevel : t.GetWaterHeight(Point(0, 0, InvalidZ));
}

} // namespace

namespace TerrainFlattening {

bool TestSpotHeights(const std::vector<Point>& points, int32_t nMode, int32_t* pHeight, bool* pFlag, int32_t* pLow,
                     int32_t* pHigh)
{
  const Terrain* pTerrain = GetTerrain();
  // On false none of the outputs is written, so callers keep their own starting values.
  if (points.empty() || !pTerrain)
    return false;
  int32_t nLow = kNoHeight, nHigh = kLowest;
  // Mode 0 yields just a low bound and touches neither pHeight nor pFlag; nHigh stays kLowest
  // there.
  if (nMode == 0)
    TestUnderWater(*pTerrain, points, nLow);
  else
    TestOverOcean(*pTerrain, points, pHeight, pFlag, nLow, nHigh);
  if (pLow)
    *pLow = nLow;
  if (pHigh)
    *pHigh = nHigh;
  return true;
}

// nCount counts triangles, so pTriangles must hold three points for each. What the raster held
// before is dropped.
void RasterizeTrianglesWithHeights(SpanRaster& raster, const Point* pTriangles, int32_t nCount)
{
  raster.Clear();
  for (int32_t k = 0; k < nCount; ++k) {
    const Point* t = pTriangles + 3 * k;
    raster.AddEdgeZ(t[0], t[1]);
    raster.AddEdgeZ(t[0], t[2]);
    raster.AddEdgeZ(t[1], t[2]);
  }
  raster.ResetRange();
}

bool IsTileForcedImpassable(const Terrain& terrain, int32_t i, int32_t j)
{
  const PassGrid* pImpass = terrain.GetForceImpassMap();
  const PassGrid* pPass = terrain.GetForcePassMap();
  // Negative indices are refused before the casts to unsigned below would turn them into huge
  // ones.
  if (!pImpass || pImpass->IsEmpty() || i < 0 || j < 0)
    return false;
  // A bit in the pass map overrides the impassable one. A missing or empty pass map, or a cell
  // beyond its size, overrides nothing.
  auto forced = [&](uint32_t x, uint32_t y) {
    return x < pImpass->GetWidth() && y < pImpass->GetHeight() && pImpass->GetBit(x, y) &&
           !(pPass && !pPass->IsEmpty() && x < pPass->GetWidth() && y < pPass->GetHeight() && pPass->GetBit(x, y));
  };
  // One height tile covers 4 by 4 cells of the pass maps: tile (2, 3) covers x 8 to 11 and y 12 to
  // 15. One forced cell is enough.
  for (uint32_t k = 0; k < 16; ++k)
    if (forced(uint32_t(4 * i) + k % 4, uint32_t(4 * j) + k / 4))
      return true;
  return false;
}

int32_t IsFootprintForcedImpassable()
{
  const Terrain* pTerrain = GetBlockedTerrain();
  if (!pTerrain)
    return 0;
  bool bForced = false;
  GetAreaRaster().ForEachRow([&](const SpanRaster::Row& row) {
    for (int32_t i = row.nMin; i <= row.nMax && !bForced; ++i)
      bForced = IsTileForcedImpassable(*pTerrain, i, row.j);
  });
  return bForced ? 4 : 0;
}

// Ground at a blocked vertex cannot be reshaped to fit, so each one narrows the range to between
// its height less the tolerance and its height. Heights 1000 and 970 with tolerance 50 leave 950
// to 970; 1000 and 1100 cross the bounds, which BoundFootprint reads as no height.
void BoundByBlockedVertices(int32_t& nLow, int32_t& nHigh, const VertexSet& doors)
{
  const Terrain* pTerrain = GetBlockedTerrain();
  if (!pTerrain)
    return;
  GetAreaRaster().ForEachRow([&](const SpanRaster::Row& row) {
    for (int32_t i = row.nMin; i <= row.nMax; ++i) {
      if (!IsBlockedOrNoGrid(i, row.j))
        continue;
      const int32_t nTolerance = doors.count({i, row.j}) ? int32_t(Var::const_::PlaceBlockedToleranceEntrnaces)
                                                         : int32_t(Var::const_::PlaceBlockedTolerance);
      const int32_t h = EditHeight(*pTerrain, i, row.j);
      nHigh = std::min(nHigh, h);
      nLow = std::max(nLow, h - nTolerance);
    }
  });
}

int32_t AverageBlockedNeighbourHeight(int32_t n)
{
  const Terrain* pTerrain = GetBlockedTerrain();
  const SpanRaster& area = GetAreaRaster();
  const Corvel::Box b = area.Bounds();
  const Margins m = pTerrain ? ClampMargins(b, n, pTerrain->m_nHeightMapWidth, pTerrain->m_nHeightMapHeight) : Margins();
  if (m.nWidth < 0 || m.nHeight < 0)
    return kNoHeight;
  // The set counts a vertex once even when it lies near several footprint vertices, so the average
  // is not weighted by closeness.
  VertexSet around;
  SpanRaster::Row row, own;
  for (int32_t j = b.min.y; j < b.max.y; ++j) {
    if (!area.GetRow(j, row))
      continue;
    for (int32_t i = row.nMin; i < row.nMax; ++i)
      for (int32_t dy = -m.nTop; dy <= m.nBottom; ++dy)
        for (int32_t dx = -m.nLeft; dx <= m.nRight; ++dx) {
          const int32_t vi = i + dx, vj = j + dy;
          // Vertices of the footprint itself are left out; only blocked ones around it count.
          const bool bInside = area.GetRow(vj, own) && vi >= own.nMin && vi <= own.nMax;
          if (!bInside && IsBlockedOrNoGrid(vi, vj))
            around.insert({vi, vj});
        }
  }
  // This also keeps the division below from meeting a zero size.
  if (around.empty())
    return kNoHeight;
  uint64_t uSum = 0;
  for (const auto& [vi, vj] : around)
    uSum += uint64_t(EditHeight(*pTerrain, vi, vj));
  return int32_t(uSum / around.size());
}

// a is the greatest height of ground above the surface (cut), b the greatest height of surface
// above ground (fill), both with the surface moved by nOffset. Only the two ends of each row are
// measured. Ground minus surface of 30 and -10 gives a 30 and b 10; an offset of 10 gives 20 and
// 20.
void MeasureCutAndFill(const SpanRaster* pSecond, int32_t nOffset, int32_t& a, int32_t& b)
{
  const Terrain* pTerrain = GetBlockedTerrain();
  const SpanRaster& area = GetAreaRaster();
  int64_t nA = kLowest, nB = kLowest, nLeast = kNoHeight;
  auto ends = [&](const SpanRaster& raster, auto&& fn) {
    raster.ForEachRow([&](const SpanRaster::Row& row) {
      fn(int64_t(EditHeight(*pTerrain, row.nMin, row.j)), int64_t(row.zMin));
      fn(int64_t(EditHeight(*pTerrain, row.nMax, row.j)), int64_t(row.zMax));
    });
  };
  // With a filled second raster the fill comes from the area and the cut from the second one; an
  // empty one is treated as absent.
  if (pTerrain && pSecond && pSecond->Bounds().min.y != kNoHeight) {
    ends(area, [&](int64_t h, int64_t z) { nB = std::max(nB, z - h + nOffset); });
    ends(*pSecond, [&](int64_t h, int64_t z) { nA = std::max(nA, h - nOffset - z); });
  } else if (pTerrain) {
    ends(area, [&](int64_t h, int64_t z) {
      nA = std::max(nA, h - z - nOffset);
      nLeast = std::min(nLeast, h - z - nOffset);
    });
    // The greatest fill is the smallest ground-minus-surface value with its sign turned.
    nB = -nLeast;
  }
  a = Saturate(nA);
  b = Saturate(nB);
}

int32_t SearchOffset(int32_t nBaseZ, int32_t nLow, int32_t nHigh,
                     const std::function<void(int32_t nOffset, int32_t& a, int32_t& b)>& measure, int32_t& a, int32_t& b)
{
  // The start is the base height brought into the range, so the offset is 0 if it already lies
  // there.
  int32_t nOffset = Saturate(int64_t(Clamp(nBaseZ, nLow, nHigh)) - nBaseZ);
  measure(nOffset, a, b);
  for (int32_t nSteps = 1; std::llabs(int64_t(a) - b) >= 5; ++nSteps) {
    // Raising the surface lowers the cut and raises the fill by the same amount, so half their
    // difference evens them out: 30 and 10 move it up by 10.
    const int64_t nNext = int64_t(nOffset) + (int64_t(a) - b) / 2;
    const int32_t nHeld = Saturate(int64_t(Clamp(nNext + nBaseZ, nLow, nHigh)) - nBaseZ);
    // The range holds the offset where it is, and another round would only repeat this one.
    if (nHeld == nOffset)
      break;
    nOffset = nHeld;
    if (nSteps == kMaxSearchSteps)
      break;
    measure(nOffset, a, b);
  }
  return nOffset;
}

} // namespace TerrainFlattening

namespace {

using namespace TerrainFlattening;

// The bounds of the footprint for a building without water spots; false
// when the footprint is mostly under water or its blocked vertices leave
// no height.
bool BoundFootprint(GameObject* pObject, const Terrain& t, int32_t nBaseZ, int32_t& nLow, int32_t& nHigh)
{
  TestSpotHeights(FootprintEnds(nBaseZ), 0, nullptr, nullptr, &nLow, nullptr);
  // kNoHeight here means that most of the footprint's ends are under water.
  if (nLow == kNoHeight)
    return false;
  nLow = std::max(nLow, MapWaterLevel(t));
  BoundByBlockedVertices(nLow, nHigh, DoorVertices(pObject));
  return nLow <= nHigh;
}

// The height with cut and fill for the footprint's surfaces in [low, high].
int32_t ChooseHeight(const GroundSurfaces& lists, int32_t nBaseZ, int32_t nLow, int32_t nHigh, int32_t h, int32_t nMaxDiv,
                     int64_t& nCut, int64_t& nFill)
{
  int32_t a = 0, b = 0;
  // With a second list the height is searched step by step, on the triangle raster that
  // DrawFootprint must have filled before. h and nMaxDiv play no part in this branch.
  if (lists.pSecond) {
    const SpanRaster* pSecond = &GetTriangleRaster();
    auto measure = [&](int32_t nOffset, int32_t& na, int32_t& nb) { MeasureCutAndFill(pSecond, nOffset, na, nb); };
    const int32_t nOffset = SearchOffset(nBaseZ, nLow, nHigh, measure, a, b);
    nCut = a;
    nFill = b;
    return Saturate(int64_t(nOffset) + nBaseZ);
  }
  MeasureCutAndFill(nullptr, 0, a, b);
  int64_t z;
  // Without a neighbour height, cut and fill are evened out: base 1000, a 30 and b 10 give 1010.
  // Otherwise h is kept unless its cut or fill exceeds nMaxDiv, and then moved just to that limit:
  // h 1000 with limit 25 gives 1005, cut 25 and fill 15.
  if (h == kNoHeight)
    z = (2 * int64_t(nBaseZ) - b + a) / 2;
  else if (int64_t(a) - h + nBaseZ > nMaxDiv)
    z = int64_t(a) - nMaxDiv + nBaseZ;
  else if (int64_t(b) - nBaseZ + h > nMaxDiv)
    z = int64_t(nBaseZ) - b + nMaxDiv;
  else
    z = h;
  const int32_t nZ = Clamp(z, nLow, nHigh);
  // Both are worked out anew from the clamped height, since clamping can push them past the limit
  // that the caller tests.
  nCut = int64_t(a) + nBaseZ - nZ;
  nFill = int64_t(b) + nZ - nBaseZ;
  return nZ;
}

void DrawFootprint(const GroundSurfaces& lists, bool bWater)
{
  // The second list goes to its own raster, so drawing the area below does not disturb it.
  if (lists.pSecond)
    RasterizeTrianglesWithHeights(GetTriangleRaster(), lists.pSecond->data(), lists.nSecond);
  GetAreaRaster().Clear();
  if (bWater && !lists.pSecond)
    RasterizeTriangleEdges(lists.pFirst->data(), lists.nFirst);
  else
    RasterizeTrianglesWithHeights(GetAreaRaster(), lists.pFirst->data(), lists.nFirst);
}

} // namespace

// The result starts as "not found" with the visible ground height, and each early return leaves it
// so unless it sets more. Water placement is judged first, then the footprint is drawn, its range
// narrowed, a height chosen and finally checked against the range and the diversion limit.
PlaceZResult GetPlaceZFlattening(GameObject* pObject)
{
  PlaceZResult r;
  Terrain* pTerrain = GetTerrain();
  if (!pTerrain || !pObject)
    return r;
  r.bTerrain = true;
  const Point pos = pObject->GetVisualTransform(pObject->GetTime(), false);
  const int32_t nVisible = pTerrain->GetHeight(pos);
  r.nHeight = nVisible;
  // The class's own limit is asked for first, with the general constant as the default.
  const int32_t nMaxDiv = LuaEval(Var::const_::PlaceMaxHeightDiversion, "return const.PlaceMaxHeightDiversionPer.%s",
                                  GetPlacementClassName(pObject).c_str());
  int32_t nHeight = kNoHeight, nLow = kLowest, nHigh = kNoHeight;
  bool bFlag = true;
  const bool bWater = GetPlaceKindHeights(pObject, &nHeight, &bFlag, nLow, nHigh);
  // The bounds may cross by up to twice the limit: with limit 50, low 300 passes for high 210 but
  // is refused for high 180.
  if (bWater && (!bFlag || nLow == kNoHeight || int64_t(nLow) - 2 * int64_t(nMaxDiv) > nHigh)) {
    r.nHeight = nHeight == kNoHeight ? nVisible : nHeight;
    r.bNotOverOcean = !bFlag;
    return r;
  }
  // The blocked vertices must be current before the range and the neighbour average ask for them.
  UpdateBlockedGrid(*pTerrain);
  const GroundSurfaces lists(pObject, GroundSurfaces::Use::Height);
  if (!lists.pFirst) {
    // Without a footprint there is nothing to balance: water within the radius refuses the place,
    // otherwise the ground height is taken.
    if (pTerrain->IsWaterInRange(pos, pObject->GetRadius()))
      return r;
    r.bFound = r.bDiversion = true;
    return r;
  }
  DrawFootprint(lists, bWater);
  const bool bEmpty = GetAreaRaster().Bounds().min.y == kNoHeight;
  // The bounds are tested last because that call rewrites nLow and nHigh; water placements keep
  // those they already have.
  if (bEmpty || IsFootprintForcedImpassable() || (!bWater && !BoundFootprint(pObject, *pTerrain, pos.z, nLow, nHigh)))
    return r;
  int32_t h = AverageBlockedNeighbourHeight(Var::const_::PlaceNeightboursTiles);
  // The marker must skip the clamp, which could turn it into an ordinary height.
  if (h != kNoHeight)
    h = Clamp(h, nLow, nHigh);
  int64_t nCut = 0, nFill = 0;
  const int32_t nZ = ChooseHeight(lists, pos.z, nLow, nHigh, h, nMaxDiv, nCut, nFill);
  // Crossed bounds can leave the chosen height outside the range, so it is tested again here. A
  // refusal reports nHigh as its height.
  if (nZ < nLow || nZ > nHigh || std::llabs(nCut) > nMaxDiv || std::llabs(nFill) > nMaxDiv) {
    r.nHeight = nHigh;
    return r;
  }
  if (nZ == kNoHeight) {
    r.nHeight = kNoHeight;
    return r;
  }
  r.bFound = r.bDiversion = true;
  r.nHeight = nZ;
  // The larger of the two counts: cut 25 and fill 15 give 25.
  r.nDiversion = Saturate(std::max(std::llabs(nCut), std::llabs(nFill)));
  return r;
}

} // namespace Pelgin
