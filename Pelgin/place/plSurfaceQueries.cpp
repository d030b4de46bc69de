// Surface outlines, water around footprints, terrain types under them and
// the walkable owners they stand on.
#include "Pelgin/place/plSurfaceQueries.h"

#include <algorithm>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/place/plBlockPassOutline.h"
#include "Pelgin/place/plBlockedGrid.h"
#include "Pelgin/place/plFlatten.h"
#include "Pelgin/place/plSpanRaster.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/surfaces/srfSurfacesGrids.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// Angles here are in minutes of arc: 360 degrees times 60.
constexpr int32_t kSurfaceFullTurn = 21600;

Polygon Offset(const Polygon& poly, int32_t nGrow)
{
  if (nGrow == 0)
    return poly;
  Polygon out;
  Corvel::OffsetConvexPoly2D(poly.data(), int32_t(poly.size()), nGrow, out);
  return out;
}

int32_t HighestBit(int32_t nMask)
{
  // Gives -1 for an empty mask and 2 for 5 (binary 101). The unsigned copy lets the shift reach
  // zero even when the sign bit is set.
  int32_t t = -1;
  for (uint32_t u = uint32_t(nMask); u != 0; u >>= 1)
    ++t;
  return t;
}

int32_t DirectionTo(const Point& from, const Point& to)
{
  const int32_t a = Corvel::ATan2(to.y - from.y, to.x - from.x);
  // Folds negative angles up by a full turn, so two directions can be compared as plain numbers.
  return a < 0 ? a + kSurfaceFullTurn : a;
}

// The arc between the two "Facewater" spots, when the state has exactly two.
bool FaceWaterArc(GameObject* pObject, const Point& pos, int32_t& lo, int32_t& hi)
{
  Entity* pEntity = pObject->GetEntity();
  static const Corvel::StrID s_FaceWater("Facewater");
  int32_t nStart = 0, nEnd = 0;
  if (pEntity)
    pEntity->GetSpotRange(pObject->m_state, GetSpotTypeId(s_FaceWater), nStart, nEnd);
  // The spot range is half open, so the difference is the number of spots. lo and hi are left
  // untouched on failure, and HasWaterAround relies on that to keep its full-turn default.
  if (!pEntity || nEnd - nStart != 2)
    return false;
  int32_t a1 = DirectionTo(pos, pObject->GetSpotPos(nStart));
  int32_t a2 = DirectionTo(pos, pObject->GetSpotPos(nStart + 1));
  // Picks the shorter way round when the arc crosses angle 0. Directions 600 and 21000 are 20400
  // apart, so 600 becomes 22200 and the arc is 21000..22200; hi can therefore exceed a full turn.
  if (std::abs(a1 - a2) > kSurfaceFullTurn / 2)
    (a1 < a2 ? a1 : a2) += kSurfaceFullTurn;
  lo = std::min(a1, a2);
  hi = std::max(a1, a2);
  return true;
}

bool IsWetOnMap(const Terrain& t, const Point& p)
{
  // The map bounds are tested first, so the water query is made only for points on the map.
  return p.x >= 0 && p.x < t.m_nMapWidth && p.y >= 0 && p.y < t.m_nMapHeight && t.IsUnderWater(p);
}

// Where the ray from pos to F leaves the footprint, walk on along it.
bool WaterAlongRay(const Terrain& t, const Polygon& poly, const Point& pos, int32_t nAngle, int32_t nDistance,
                   int32_t nStep, int32_t& e)
{
  int32_t s = 0, c = 0;
  Corvel::SinCos(nAngle, s, c);
  // The sine and cosine are scaled by 4096: a cosine of 2048 at distance 1000 gives 500. The
  // product is formed in 64 bits so that it cannot overflow.
  const Point d(int32_t(int64_t(c) * nDistance / 4096), int32_t(int64_t(s) * nDistance / 4096));
  const Point F(pos.x + d.x, pos.y + d.y, pos.z);
  Point v = d;
  v.SetLen(nStep);
  const int32_t n = int32_t(poly.size());
  // Starts at the edge the previous ray crossed, since neighbouring rays often leave through the
  // same edge or one close to it. The modulo wraps the index around the polygon.
  for (int32_t i = e; i <= e + n; ++i) {
    Point X;
    if (!Corvel::IntersectSegmentWithSegment2D(poly[size_t(i % n)], poly[size_t((i + 1) % n)], pos, F, X))
      continue;
    e = i % n;
    // The first sample lies one step beyond the edge. Distance 1000 with step 300 runs k = 0..3,
    // so the last sample is at about 1200, past the distance by less than a step.
    for (int64_t k = 0; nDistance > 0 && k * nStep < nDistance; ++k) {
      X = Point(X.x + v.x, X.y + v.y, X.z);
      if (IsWetOnMap(t, X))
        return true;
    }
    // The first crossed edge found settles the ray; other crossings are not tried.
    return false;
  }
  return false;
}

// The ring of one octagon: every vertex, and points every nStep along the
// edge that leads to it.
void AppendRing(const std::array<Point, 8>& V, int32_t nStep, Polygon& out)
{
  for (int32_t k = 0; k < 8; ++k) {
    // The predecessor of vertex 0 is vertex 7, so the ring starts there and its last points lie on
    // the edge leading back to it.
    const Point& a = V[size_t((k + 7) % 8)];
    const int64_t dx = int64_t(V[size_t(k)].x) - a.x, dy = int64_t(V[size_t(k)].y) - a.y;
    const int64_t len = int64_t(Corvel::ISqrt64(uint64_t(dx * dx + dy * dy)));
    // Adjacent octagon vertices may coincide, and this keeps such a corner from being listed
    // twice. A zero-length edge also skips the loop below, and with it the division by len.
    if (out.empty() || out.back() != a)
      out.push_back(a);
    // Both ends of the edge are left out: a length of 250 with step 100 adds points at 100 and
    // 200.
    for (int64_t s = nStep; s < len; s += nStep)
      out.push_back(Point(int32_t(a.x + dx * s / len), int32_t(a.y + dy * s / len), a.z));
  }
}

bool AxisEmpty(const Octagon& o)
{
  return o.axis.IsEmpty() || o.axis.min.x > o.axis.max.x || o.axis.min.y > o.axis.max.y;
}

// Works on its own copy of the octagon, shrinking it pass by pass. All inner points get the single
// height z.
void AppendInnerRings(Octagon o, int32_t z, Polygon& inner)
{
  for (;;) {
    const int32_t w = std::max(o.axis.max.x - o.axis.min.x, 0), h = std::max(o.axis.max.y - o.axis.min.y, 0);
    if (w < 400 || h < 400)
      return;
    // The remainder over a multiple of 200 goes into the inset: width 1000 passes -200, width 1150
    // passes -275. The amount is at least 200, so every pass shrinks the octagon and the loop
    // ends.
    o.GrowBy(Point(-((w % 200) + 401) / 2, -((h % 200) + 401) / 2, 0));
    if (AxisEmpty(o))
      return;
    std::array<Point, 8> V = o.GetVertices();
    for (Point& p : V)
      p.z = z;
    AppendRing(V, 200, inner);
  }
}

} // namespace

bool GetRelativeSurfacesPoly(GameObject* pObject, int32_t nMask, int32_t nGrow, Polygon& out)
{
  // Cleared before any test, so a false answer comes with an empty outline.
  out.clear();
  if (nMask <= 0)
    return false;
  Terrain* pTerrain = GetTerrain();
  const Point* pFirst = nullptr;
  const Point* pEnd = nullptr;
  // For these classes the outline takes precedence over the surfaces, and the mask matters only in
  // being positive.
  if (pTerrain && pObject->m_pClass && (pObject->m_pClass->m_uClassFlags & cf3DBlockPass) &&
      GetBlockPassOutline(*pTerrain, pObject, pFirst, pEnd)) {
    out = Offset(Polygon(pFirst, pEnd), nGrow);
    return true;
  }
  SurfaceList surfaces;
  // Lower kinds in the mask are ignored: mask 5 asks for kind 2 only.
  GetObjectSurfaces(pObject, HighestBit(nMask), surfaces);
  if (surfaces.empty())
    return false;
  Polygon corners;
  for (const Entity::Surface& s : surfaces)
    corners.insert(corners.end(), std::begin(s.m_Corners), std::end(s.m_Corners));
  Polygon hull;
  // Corners of all the surfaces are pooled into one hull, which also bridges gaps between them and
  // gives the offset routine the convex polygon it needs.
  Corvel::ConvexHull2D(corners.data(), int32_t(corners.size()), hull);
  out = Offset(hull, nGrow);
  return true;
}

bool HasWaterAround(GameObject* pObject, int32_t nDistance, int32_t nStep, int32_t nAngleStepDegrees)
{
  const Terrain* pTerrain = GetTerrain();
  // A step of zero would keep the ray walk or the angle loop from ever advancing.
  if (!pTerrain || nStep <= 0 || nAngleStepDegrees <= 0)
    return false;
  const Polygon poly = GetObjectBuildShape(GetBuildPlaceDesc(pObject)).build;
  const Point pos = pObject->GetVisualTransform(pObject->GetTime(), false);
  if (poly.empty())
    return false;
  int32_t lo = 0, hi = kSurfaceFullTurn;
  // Two spots in the same direction leave an arc with nothing to search.
  if (FaceWaterArc(pObject, pos, lo, hi) && hi <= lo)
    return false;
  int32_t e = 0;
  // lo itself is left out, so a full turn does not test its starting direction twice. A step of 30
  // degrees is 1800 minutes and gives 12 rays. The edge index e carries over from ray to ray.
  for (int64_t a = hi; a > lo; a -= 60 * int64_t(nAngleStepDegrees))
    if (WaterAlongRay(*pTerrain, poly, pos, int32_t(a), nDistance, nStep, e))
      return true;
  return false;
}

namespace TerrainFlattening {

bool CheckTerrainTypes(const std::vector<int>& types)
{
  const Terrain* pTerrain = GetBlockedTerrain();
  if (!pTerrain || !pTerrain->m_pTypeMap)
    return false;
  int64_t nTotal = 0, nBad = 0;
  GetAreaRaster().ForEachRow([&](const SpanRaster::Row& row) {
    // The raster may reach beyond the type map; cells outside the map are not counted at all.
    if (row.j >= pTerrain->m_nTypeMapHeight)
      return;
    const int32_t nLast = std::min(row.nMax, pTerrain->m_nTypeMapWidth - 1);
    for (int32_t c = row.nMin; c <= nLast; ++c) {
      ++nTotal;
      const int type = pTerrain->m_pTypeMap[size_t(row.j) * size_t(pTerrain->m_nTypeMapWidth) + size_t(c)];
      if (std::find(types.begin(), types.end(), type) == types.end())
        ++nBad;
    }
  });
  // The comparison is strict: with a tolerance of 10, 50 cells pass with up to 4 of other types.
  // When no cell was counted it is 0 < 0, which is false.
  return nBad < nTotal * Var::const_::TerrainTypeCheckTolerance / 100;
}

} // namespace TerrainFlattening

bool IsTerrainTypeUnder(GameObject* pObject, const std::vector<int>& types)
{
  Terrain* pTerrain = GetTerrain();
  if (!pTerrain)
    return false;
  GatheredSurfaces surfaces;
  GatherObjectSurfaces(pObject, surfaces, 1u << stBuild, false);
  if (surfaces.counts[stBuild] == 0)
    return false;
  // Comes before the rasterizing, because CheckTerrainTypes reads its terrain and raster from this
  // shared state.
  TerrainFlattening::UpdateBlockedGrid(*pTerrain);
  bool bResult = true;
  TerrainFlattening::RasterizeTriangles(TerrainFlattening::GetAreaRaster(), surfaces.vertices[stBuild].data(),
                                        surfaces.counts[stBuild], [&](const Point*) {
                                          // Each call overwrites bResult, so the answer is that of
                                          // the last triangle visited. Returning it hands a
                                          // failure to the rasterizer.
                                          bResult = TerrainFlattening::CheckTerrainTypes(types);
                                          return bResult;
                                        });
  return bResult;
}

std::array<Point, 8> OctagonVerticesWithHeights(const Octagon& o, const Polygon& poly)
{
  std::array<Point, 8> V = o.GetVertices();
  for (Point& v : V) {
    uint64_t uBest = UINT64_MAX;
    // Stays invalid only if no polygon point has a height, so the corners are either all valid or
    // all invalid. GetWalkableRings can therefore test V[0] alone.
    v.z = InvalidZ;
    for (const Point& p : poly) {
      if (!p.HasZ())
        continue;
      const uint64_t d = v.Dist2D2(p);
      if (d < uBest) {
        uBest = d;
        v.z = p.z;
      }
    }
  }
  return V;
}

void GetWalkableRings(const BuildPlaceDesc& desc, Polygon* pOuter, Polygon* pInner, int32_t nGrow)
{
  const BuildShape shape = GetObjectBuildShape(desc);
  Octagon o;
  o.Add(Octagon::FromPoints(shape.build));
  o.Grow(nGrow == 0 ? -5 : nGrow);
  // Both lists are emptied before the early returns, so a caller that reuses them sees no points
  // of an earlier object.
  if (pOuter)
    pOuter->clear();
  if (pInner)
    pInner->clear();
  if (AxisEmpty(o))
    return;
  const std::array<Point, 8> V = OctagonVerticesWithHeights(o, shape.build);
  if (!V[0].HasZ())
    return;
  if (pOuter)
    AppendRing(V, 100, *pOuter);
  if (pInner)
    AppendInnerRings(o, V[0].z, *pInner);
}

std::vector<GameObject*> GetWalkablePlaceObjects(const std::vector<GameObject*>& objects, int32_t nGrow)
{
  std::vector<GameObject*> owners;
  Polygon outer, inner;
  for (GameObject* pObject : objects) {
    if (!pObject)
      continue;
    GetWalkableRings(GetBuildPlaceDesc(pObject), &outer, &inner, nGrow);
    outer.insert(outer.end(), inner.begin(), inner.end());
    for (const Point& p : outer) {
      // Reset for each point, so an owner found at one point is not credited to the next.
      GameObject* pOwner = nullptr;
      WalkableSurfaces::GetWalkableZ(p, &pOwner, false);
      // The linear search drops duplicates while keeping the order of discovery.
      if (pOwner && std::find(owners.begin(), owners.end(), pOwner) == owners.end())
        owners.push_back(pOwner);
    }
  }
  return owners;
}

} // namespace Pelgin
