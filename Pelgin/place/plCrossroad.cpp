// Crossroads: the quadrilateral is laid on a plane that meets its roads
// (two roads: through the three corners nearest to them; a dead end: along
// the road's slope, held near the ground), then drawn as two triangles.
#include <algorithm>
#include <vector>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crSpline.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsApi.h"
#include "Pelgin/place/plBlockedGrid.h"
#include "Pelgin/place/plFlatten.h"
#include "Pelgin/place/plRoadSmooth.h"
#include "Pelgin/place/plRoads.h"
#include "Pelgin/place/plSpanRaster.h"
#include "Pelgin/terrain/terPlaneHeight.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin::TerrainFlattening {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

constexpr int32_t kTile = Terrain::kHeightTile;
constexpr int32_t kGroundReach = 200; // a dead end's far corners stay this close to the ground
constexpr int32_t kWaterClearance = 50;

// Only the x and y of p are used, so p may be one of the corners whose height is about to be
// replaced.
int32_t PlaneHeight(const Point& a, const Point& b, const Point& c, const Point& p)
{
  const Point triangle[3] = {a, b, c};
  return PlaneHeightAt(PlaneOfTriangle(triangle), p.x, p.y);
}

void SortByDistanceTo(Point (&corners)[4], const Point& p)
{
  // A stable sort keeps corners at equal distance in their previous order, so the choice of
  // nearest corners is repeatable.
  std::stable_sort(std::begin(corners), std::end(corners),
                   [&](const Point& a, const Point& b) { return a.Dist2(p) < b.Dist2(p); });
}

Point Centroid(const Point (&c)[4])
{
  // Sums are held in 64 bits. The height sum is used only if all four corners have a height.
  int64_t x = 0, y = 0, z = 0;
  bool bZ = true;
  for (const Point& p : c) {
    x += p.x, y += p.y, z += p.z;
    bZ = bZ && p.HasZ();
  }
  return Point(int32_t(x / 4), int32_t(y / 4), bZ ? int32_t(z / 4) : InvalidZ);
}

Point Midpoint(const Point& a, const Point& b)
{
  return Point(int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2),
               a.HasZ() && b.HasZ() ? int32_t((int64_t(a.z) + b.z) / 2) : InvalidZ);
}

// Two roads: the corner farthest from them joins the plane of the others.
void LevelBetweenRoads(Point (&c)[4], GameObject* pA, GameObject* pB, const Point& G)
{
  Point E1, E2, d;
  // If either road end cannot be found, the corners keep the heights they came with.
  if (!GetConnectedRoadEnd(pA, G, E1, d) || !GetConnectedRoadEnd(pB, G, E2, d))
    return;
  SortByDistanceTo(c, Midpoint(E1, E2));
  // The loop overwrites the heights in c, so the three corners that define the plane are copied
  // first. The fourth corner is the one brought onto it.
  const Point a = c[0], b = c[1], e = c[2];
  for (Point& p : c)
    p.z = PlaneHeight(a, b, e, p);
}

int32_t WaterFloor(const Terrain& t)
{
  // The script value comes first; without it the terrain's water height at the map origin is used.
  int32_t nLevel = LuaEval(InvalidZ, "return mapdata.water_level");
  if (nLevel == InvalidZ)
    nLevel = t.GetWaterHeight(Point(0, 0));
  return nLevel + kWaterClearance;
}

// A dead end continues the road's slope, its far corners held near the ground.
void LevelDeadEnd(Point (&c)[4], GameObject* pRoad, const Point& G, const Terrain& t)
{
  Point E, D;
  if (!GetConnectedRoadEnd(pRoad, G, E, D))
    return;
  SortByDistanceTo(c, E);
  // D points back into the road, but a plane through c[0] along D is the same in both directions,
  // so it carries the road's slope across the crossroad. The two nearest corners keep their
  // heights.
  const Point ahead(c[0].x + D.x, c[0].y + D.y, c[0].z + D.z);
  const int32_t nFloor = WaterFloor(t);
  bool bChanged = false;
  for (int32_t k = 2; k < 4; ++k) {
    const int32_t z = PlaneHeight(c[0], c[1], ahead, c[k]);
    const int32_t V = t.GetHeight(c[k]);
    // With ground at 1000 and a water floor of 900 the range is 900..1200, so a plane height of
    // 1300 is cut to 1200. The floor can lie above hi over deep water, a case that std::clamp does
    // not allow.
    const int32_t lo = std::max(V - kGroundReach, nFloor), hi = V + kGroundReach;
    c[k].z = z < lo ? lo : std::min(z, hi);
    bChanged = bChanged || c[k].z != z;
  }
  if (!bChanged)
    return;
  // Corners limited one by one need no longer lie on one plane with the near pair. A new plane
  // through the near corners and the midpoint of the far ones restores that: far heights of 1200
  // and 1000 give a midpoint of 1100.
  const Point far = Midpoint(c[2], c[3]);
  const Point a = c[0], b = c[1];
  for (int32_t k = 2; k < 4; ++k)
    c[k].z = PlaneHeight(a, b, far, c[k]);
}

// Every vertex of the triangle raster's range takes the triangle's plane,
// blocked or not, and is blocked.
bool LayTriangle(Terrain& t, const Point* pTriangle)
{
  const Corvel::PlaneF plane = PlaneOfTriangle(pTriangle);
  BlockedGrid* pGrid = GetBlockedGrid();
  SpanRaster& area = GetAreaRaster();
  GetTriangleRaster().ForEachRow([&](const SpanRaster::Row& row) {
    for (int32_t i = row.nMin; i <= row.nMax; ++i) {
      const size_t k = size_t(row.j) * size_t(t.m_nHeightMapWidth) + size_t(i);
      // Raster indices are height map vertices, so multiplying by the tile size gives the world
      // position at which the plane is read.
      const uint16_t h = PlaneHeightAt(plane, kTile * i, kTile * row.j);
      t.m_pHeightMap[k] = h;
      t.m_pVisHeightMap[k] = h;
      // Heights are written even when there is no blocked grid.
      if (pGrid)
        pGrid->SetBit(uint32_t(i), uint32_t(row.j), true);
    }
    // The two ends of a row are enough to extend the area's span. Both triangles add to the same
    // area, which therefore covers the whole crossroad.
    area.AddPoint(row.nMin, row.j);
    area.AddPoint(row.nMax, row.j);
  });
  return true;
}

} // namespace

bool GetConnectedRoadEnd(GameObject* pRoad, const Point& G, Point& end, Point& dir)
{
  Corvel::Spline s;
  const Terrain* pTerrain = GetBlockedTerrain();
  if (!pTerrain || !GetRoadControlPoints(pRoad, s.p, true))
    return false;
  Corvel::SplineCoefs coefs;
  Corvel::BS3_CalcCoefficients(s, coefs);
  const int32_t w = GetRoadWidth(pRoad);
  // tS and tE lie half the road's width in from the start and the end of the spline. A road 400
  // wide is measured 200 units in.
  const int32_t tS = Corvel::BS3_GetSplineCoefForLength(s, w / 2, true);
  const int32_t tE = Corvel::BS3_GetSplineCoefForLength(s, w / 2, false);
  const Point PS = Corvel::BS3_Eval(coefs, tS), PE = Corvel::BS3_Eval(coefs, tE);
  const int32_t nChord = (s.p[3] - s.p[0]).Len();
  // The step shrinks as the road gets longer, so it covers a similar distance on each: a chord of
  // 3000 gives 409 of the 4096 parameter units, roughly 300 world units. A chord of 0 takes the
  // largest step and avoids the division.
  const int32_t u = nChord > 0 ? std::clamp(1228800 / nChord, 1, 4095) : 4095;
  Point Q;
  // The end nearer to G is chosen, and Q is one step further into the road from it, held inside
  // the parameter range. Equal distances take the far end of the spline.
  if (Corvel::ISqrt64(PS.Dist2(G)) < Corvel::ISqrt64(PE.Dist2(G))) {
    end = PS;
    Q = Corvel::BS3_Eval(coefs, std::min(tS + u, 4096));
  } else {
    end = PE;
    Q = Corvel::BS3_Eval(coefs, std::max(tE - u, 0));
  }
  // The vertical part comes from the terrain under the two points, not from the spline's own
  // heights.
  dir = Point(Q.x - end.x, Q.y - end.y, int32_t(pTerrain->GetHeight(Q)) - int32_t(pTerrain->GetHeight(end)));
  return true;
}

void SmoothCrossroad(GameObject* pCrossroad)
{
  // Clearing comes before the checks, so an early return does not leave the area of the crossroad
  // handled before.
  GetAreaRaster().Clear();
  Terrain* pTerrain = GetBlockedTerrain();
  IRoadSystem* pRoads = GetRoadSystem();
  Point c[4];
  if (!pTerrain || !pRoads || !GetRoadControlPoints(pCrossroad, c, true))
    return;
  std::vector<GameObject*> roads;
  const int32_t n = pRoads->GetConnectedRoads(pCrossroad, roads);
  const Point G = Centroid(c);
  // With no roads, or three and more, the corners keep the heights of the control points.
  if (n == 2 && roads.size() >= 2)
    LevelBetweenRoads(c, roads[0], roads[1], G);
  else if (n == 1 && !roads.empty())
    LevelDeadEnd(c, roads[0], G, *pTerrain);
  std::vector<Point> hull;
  // Levelling may have sorted c by distance, so its order no longer runs around the quadrilateral.
  // The hull restores a ring, which the split below needs. A corner inside or on the line of the
  // others leaves fewer than four hull points, and then c is used as it stands.
  Corvel::ConvexHull2D(c, 4, hull);
  if (hull.size() < 4)
    hull.assign(std::begin(c), std::end(c));
  // The ring is split along the diagonal from corner 0 to corner 2, so the two triangles share
  // that edge and do not overlap otherwise.
  const Point triangles[6] = {hull[0], hull[1], hull[2], hull[0], hull[2], hull[3]};
  RasterizeTriangles(GetTriangleRaster(), triangles, 2, [&](const Point* p) { return LayTriangle(*pTerrain, p); });
  GetAreaRaster().ResetRange();
  GetTriangleRaster().ResetRange();
}

} // namespace Pelgin::TerrainFlattening
