// Circle sweeps in the ground plane and the obstacles they run against.
#include "Pelgin/collide/colSweep.h"

#include <algorithm>
#include <cmath>

#include "Corvel/core/crBox.h"
#include "Pelgin/collide/colMapVisitors.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/ge/geMapVisitors.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;

Vec2F Sub(const Vec2F& a, const Vec2F& b) { return {a.x - b.x, a.y - b.y}; }
Vec2F Add(const Vec2F& a, const Vec2F& b) { return {a.x + b.x, a.y + b.y}; }
Vec2F Mul(const Vec2F& a, float f) { return {a.x * f, a.y * f}; }
float Dot(const Vec2F& a, const Vec2F& b) { return a.x * b.x + a.y * b.y; }
float Len(const Vec2F& a) { return std::sqrt(Dot(a, a)); }

int32_t SweepTrunc(float f) { return Corvel::TruncToInt32(f); }

// The corners lie as x, y pairs, so corner 2 is read from elements 4 and 5.
Vec2F Corner(const ObstacleTriangle& t, int i) { return {t.fCorners[2 * i], t.fCorners[2 * i + 1]}; }

// The integer box from a to b grown by g in x and y, no height.
Box SweepBox(const Vec2F& a, const Vec2F& b, int32_t g)
{
  int32_t ax = SweepTrunc(a.x), ay = SweepTrunc(a.y), bx = SweepTrunc(b.x), by = SweepTrunc(b.y);
  return Box(Point(std::min(ax, bx) - g, std::min(ay, by) - g), Point(std::max(ax, bx) + g, std::max(ay, by) + g));
}

// Grown by 1 on every side because truncation pulls the upper bounds in: 20.7 becomes 20, then 21.
Box TriangleBox(const ObstacleTriangle& t)
{
  float x0 = std::min({t.fCorners[0], t.fCorners[2], t.fCorners[4]});
  float y0 = std::min({t.fCorners[1], t.fCorners[3], t.fCorners[5]});
  float x1 = std::max({t.fCorners[0], t.fCorners[2], t.fCorners[4]});
  float y1 = std::max({t.fCorners[1], t.fCorners[3], t.fCorners[5]});
  return Box(Point(SweepTrunc(x0) - 1, SweepTrunc(y0) - 1), Point(SweepTrunc(x1) + 1, SweepTrunc(y1) + 1));
}

Box CircleBox(const ObstacleCircle& c)
{
  return Box(Point(SweepTrunc(c.fX - c.fRadius), SweepTrunc(c.fY - c.fRadius)),
             Point(SweepTrunc(c.fX + c.fRadius), SweepTrunc(c.fY + c.fRadius)));
}

// Steps b back towards a by 10 while the clearance test fails; a when less
// than 10 remains.
template <class Near> void BackOff(const Vec2F& a, Vec2F& b, Near tooNear)
{
  // Each round moves b 10 nearer to a and tests again: 35 away, b goes to 25, 15 and 5, then onto
  // a itself, which is not tested. The guard ends the loop even if rounding keeps b from getting
  // nearer.
  for (int32_t nGuard = 0; tooNear(b); ++nGuard) {
    Vec2F back = Sub(a, b);
    float d = Len(back);
    if (d < 10.0f || nGuard > 100000) {
      b = a;
      return;
    }
    b = Add(b, Mul(back, 10.0f / d));
  }
}

// The points passed in already lie on the line through a and b, so a box test is enough to tell
// whether they lie within the move. The slack keeps points of a move along one axis, whose box has
// no width.
bool InMoveBox(const Vec2F& p, const Vec2F& a, const Vec2F& b)
{
  const float e = 0.001f;
  return p.x >= std::min(a.x, b.x) - e && p.x <= std::max(a.x, b.x) + e && p.y >= std::min(a.y, b.y) - e &&
         p.y <= std::max(a.y, b.y) + e;
}

} // namespace

// t and s are the places of the crossing along p1..p2 and q1..q2, not limited to 0..1; the caller
// checks the range. Parallel lines return false and leave the outputs as they were. For
// (0,0)-(10,0) and (4,-5)-(4,5), den is 100, t is 0.4, s is 0.5 and the crossing is (4,0).
bool IntersectLines2D(Vec2F& out, float& t, float& s, const Vec2F& p1, const Vec2F& p2, const Vec2F& q1,
                      const Vec2F& q2)
{
  double d1x = double(p2.x) - p1.x, d1y = double(p2.y) - p1.y;
  double d2x = double(q2.x) - q1.x, d2y = double(q2.y) - q1.y;
  double den = d1x * d2y - d1y * d2x;
  if (den == 0.0)
    return false;
  double inv = 1.0 / den;
  double ox = double(p1.x) - q1.x, oy = double(p1.y) - q1.y;
  double tt = (oy * d2x - ox * d2y) * inv;
  double ss = (oy * d1x - ox * d1y) * inv;
  t = float(tt);
  s = float(ss);
  out = {float(p1.x + tt * d1x), float(p1.y + tt * d1y)};
  return true;
}

// Works on the endless line through both points, so the caller must pick the crossing that lies on
// its move. The order doesn't follow the direction: going straight up in y, first is the far
// crossing. With r = 5 round the origin and a line from (-10,3) to (10,3), D is -60, disc 6400 and
// the crossings are (-4,3) and (4,3).
bool IntersectLineCircle2D(float r, float x1, float y1, float x2, float y2, float cx, float cy, Vec2F& first,
                           Vec2F& second)
{
  float dx = x2 - x1, dy = y2 - y1;
  float dr2 = dx * dx + dy * dy;
  float D = (x1 - cx) * (y2 - cy) - (x2 - cx) * (y1 - cy);
  float disc = r * r * dr2 - D * D;
  // A line that only touches the circle counts as a miss. So does a line without length, which
  // keeps dr2 from being zero in the divisions below, and the negated test also turns away NaN.
  if (!(disc > 0.0f))
    return false;
  float q = std::sqrt(disc);
  float sgn = dy > 0.0f ? 1.0f : -1.0f;
  first = {(D * dy + sgn * dx * q) / dr2 + cx, (-D * dx + std::abs(dy) * q) / dr2 + cy};
  second = {(D * dy - sgn * dx * q) / dr2 + cx, (-D * dx - std::abs(dy) * q) / dr2 + cy};
  return true;
}

float DistancePointSegment2D(const Vec2F& p, const Vec2F& a, const Vec2F& b)
{
  Vec2F ab = Sub(b, a);
  // k is the projection times the segment length, compared with the squared length so that nothing
  // is divided until the foot lies inside. A segment without length gives k = 0 and leaves with
  // the distance to a. For p (4,3) and a segment (0,0)-(10,0), k is 40 of 100 and the distance 3.
  float k = Dot(Sub(p, a), ab);
  if (k <= 0.0f)
    return Len(Sub(p, a));
  float l2 = Dot(ab, ab);
  if (k > l2)
    return Len(Sub(p, b));
  return Len(Sub(p, Add(a, Mul(ab, k / l2))));
}

bool PointInTriangle2D(const Vec2F& p, const ObstacleTriangle& t)
{
  const Vec2F a = Corner(t, 0), b = Corner(t, 1), c = Corner(t, 2);
  if ((p.x < a.x && p.x < b.x && p.x < c.x) || (p.x > a.x && p.x > b.x && p.x > c.x) ||
      (p.y < a.y && p.y < b.y && p.y < c.y) || (p.y > a.y && p.y > b.y && p.y > c.y))
    return false;
  // Writes p as a + u * (c - a) + v * (b - a). Points on the border count as inside, either
  // winding works, and a triangle without area contains nothing.
  Vec2F v0 = Sub(c, a), v1 = Sub(b, a), v2 = Sub(p, a);
  float d00 = Dot(v0, v0), d01 = Dot(v0, v1), d02 = Dot(v0, v2), d11 = Dot(v1, v1), d12 = Dot(v1, v2);
  float den = d00 * d11 - d01 * d01;
  if (den == 0.0f)
    return false;
  float u = (d11 * d02 - d01 * d12) / den, v = (d00 * d12 - d01 * d02) / den;
  return u >= 0.0f && v >= 0.0f && u + v <= 1.0f;
}

// Handles the moving circle as a point running against a circle of radius r round the corner. b is
// both input and output: a hit shortens the move, a miss leaves b and tangent untouched.
bool SweepCircleAgainstVertex(const Vec2F& a, float r, Vec2F& tangent, const Vec2F& corner, Vec2F& b)
{
  Vec2F p[2];
  if (!IntersectLineCircle2D(r, a.x, a.y, b.x, b.y, corner.x, corner.y, p[0], p[1]))
    return false;
  int nBest = -1;
  for (int i = 0; i < 2; ++i) {
    // Of the crossings within the move, the one nearer to a is where the circle first meets the
    // corner.
    if (InMoveBox(p[i], a, b) && (nBest < 0 || Dot(Sub(p[i], a), Sub(p[i], a)) < Dot(Sub(p[nBest], a), Sub(p[nBest], a))))
      nBest = i;
  }
  if (nBest < 0)
    return false;
  Vec2F n = Sub(p[nBest], corner);
  b = p[nBest];
  // The contact point itself fails this test, so b always moves back. With r = 20 met head on, it
  // goes from 20 to 30 away from the corner. The tangent still comes from the contact, as n was
  // taken before.
  BackOff(a, b, [&](const Vec2F& q) { return Len(Sub(q, corner)) < r + 5.0f; });
  tangent = {-n.y, n.x};
  return true;
}

bool SweepCircleAgainstEdge(const Vec2F& a, float r, Vec2F& tangent, const Vec2F& e0, const Vec2F& e1, Vec2F& b)
{
  Vec2F dir = Sub(e1, e0);
  float fLen = Len(dir);
  if (fLen == 0.0f)
    return false;
  Vec2F n = {-dir.y / fLen * r, dir.x / fLen * r};
  bool bHit = false;
  float fBestT = 0.0f;
  Vec2F best;
  for (float side : {1.0f, -1.0f}) {
    Vec2F q1 = Add(e0, Mul(n, side)), q2 = Add(e1, Mul(n, side)), hit;
    float t = 0.0f, s = 0.0f;
    if (!IntersectLines2D(hit, t, s, a, b, q1, q2))
      continue;
    // Crossings past the edge's ends are dropped here, since the vertex test covers the round
    // ends. The slack keeps hits right at an end from being lost to rounding.
    if (t < -0.001f || t > 1.001f || s < -0.001f || s > 1.001f)
      continue;
    if (!bHit || t < fBestT) {
      bHit = true;
      fBestT = t;
      best = hit;
    }
  }
  if (!bHit)
    return false;
  b = best;
  BackOff(a, b, [&](const Vec2F& q) { return DistancePointSegment2D(q, e0, e1) < r + 1.0f; });
  // The tangent runs from e0 to e1 at the edge's full length, whatever way the circle moves; it is
  // not normalised.
  tangent = dir;
  return true;
}

bool SweepCircleAgainstCircle(const Vec2F& a, float r, Vec2F& tangent, float fCircleRadius, Vec2F& b,
                              const Vec2F& centre)
{
  // The whole move counts, not only where it ends: a step may pass through.
  const float R = r + fCircleRadius;
  if (DistancePointSegment2D(centre, a, b) > R)
    return false;
  Vec2F p[2];
  if (!IntersectLineCircle2D(R, a.x, a.y, b.x, b.y, centre.x, centre.y, p[0], p[1]))
    return false;
  const Vec2F d = Sub(b, a);
  const float fLen2 = Dot(d, d);
  int nBest = -1;
  float fBest = 0.0f;
  for (int i = 0; i < 2; ++i) {
    // Places each crossing along the move, 0 at a and 1 at b, and keeps the earliest one within
    // it. A move that starts inside and leaves has only the exit crossing in range.
    const float t = fLen2 > 0.0f ? Dot(Sub(p[i], a), d) / fLen2 : 0.0f;
    if (t >= 0.0f && t <= 1.0f && (nBest < 0 || t < fBest)) {
      nBest = i;
      fBest = t;
    }
  }
  // Both ends inside the circle: the move stops where it starts.
  b = nBest >= 0 ? p[nBest] : a;
  // Square to the line from the centre to b, turned the same way as the tangent of the vertex
  // test.
  tangent = {centre.y - b.y, b.x - centre.x};
  return true;
}

bool IsCircleClearOfTriangles(const Vec2F& p, float r, const std::vector<ObstacleTriangle>& triangles)
{
  for (const ObstacleTriangle& t : triangles) {
    for (int i = 0; i < 3; ++i) {
      if (DistancePointSegment2D(p, Corner(t, i), Corner(t, (i + 1) % 3)) < r)
        return false;
    }
    // The edges alone don't settle it: a large triangle can hold the whole circle with every edge
    // farther away than r.
    if (PointInTriangle2D(p, t))
      return false;
  }
  return true;
}

// Position and radius come out times 10, the scale AddTerrainObstacles gives its triangles: (120,
// 45) with radius 30 becomes (1200, 450) with 300.
ObstacleCircle MakeUnitObstacleCircle(GameObject* pObject)
{
  Point v = pObject->GetVisualTransform(pObject->GetTime(), false);
  return ObstacleCircle{float(v.x) * 10.0f, float(v.y) * 10.0f, float(GetClearanceRadius(*pObject)) * 10.0f,
                        pObject};
}

// Takes from, move and nRadius at nScale times map units and searches in map units. Only a scale
// below 1 returns false; without terrain or map it returns true and adds nothing.
bool GatherCollideObstacles(int32_t nScale, const Point& from, const Point& move, int32_t nRadius,
                            std::vector<ObstacleTriangle>& triangles, std::vector<ObstacleCircle>& circles,
                            bool bUnitFlag, lua_State* L, bool bHasFilter, Corvel::StrID unitClass)
{
  if (nScale < 1)
    return false;
  const Terrain* pTerrain = GetTerrain();
  IMap* pMap = GetRealmMap();
  if (!pTerrain || !pTerrain->IsInitialised() || !pMap)
    return true;
  const Point dest = from + move;
  // At scale 10, a move of 2000 and a radius of 300 give 200 + 30 = 230, so objects are searched
  // with 1730 and terrain with 530.
  const int32_t w = move.Len() / nScale + nRadius / nScale;
  auto scaled = [&](const Point& p) { return Point(p.x / nScale, p.y / nScale, p.z); };
  {
    CMapAreaLine area(scaled(from), scaled(dest), w + 1500);
    EnumCollectUnitObstacles visitor(*pTerrain, &area, Point(from.x / nScale, from.y / nScale, from.z), triangles,
                                     circles, bUnitFlag ? Corvel::StrID("Unit") : unitClass,
                                     bHasFilter ? L : nullptr);
    pMap->EnumObjects(&area, visitor);
  }
  CMapAreaLine terrainArea(scaled(from), scaled(dest), w + 300);
  AddTerrainObstacles(terrainArea, triangles);
  return true;
}

// Works in place and adds up over calls. A factor of 0.1 takes obstacles at the tenfold scale back
// to map units.
void ScaleObstacles(std::vector<ObstacleTriangle>& triangles, std::vector<ObstacleCircle>& circles, float fFactor)
{
  for (ObstacleTriangle& t : triangles)
    for (float& f : t.fCorners)
      f *= fFactor;
  for (ObstacleCircle& c : circles) {
    c.fX *= fFactor;
    c.fY *= fFactor;
    c.fRadius *= fFactor;
  }
}

void AddTerrainObstacles(const IMapArea& area, std::vector<ObstacleTriangle>& triangles)
{
  const Terrain* pTerrain = GetTerrain();
  if (!pTerrain || !pTerrain->IsInitialised())
    return;
  const Terrain& t = *pTerrain;
  const int32_t W = t.m_nHeightMapWidth, H = t.m_nHeightMapHeight, kTile = Terrain::kHeightTile;
  const Box bbox = area.GetBBox();
  // The vertex range is clamped to the grid, and an area wholly off the map ends up with an empty
  // range. The sum is 64-bit so that a box reaching near the int32 limit can't overflow.
  const int32_t x0 = std::max(0, bbox.min.x / kTile), x1 = std::min(W - 1, int32_t((int64_t(bbox.max.x) + 299) / kTile));
  const int32_t y0 = std::max(0, bbox.min.y / kTile), y1 = std::min(H - 1, int32_t((int64_t(bbox.max.y) + 299) / kTile));
  if (x0 > x1 || y0 > y1)
    return;
  const int32_t nw = x1 - x0 + 1, nh = y1 - y0 + 1;
  // Both arrays hold only the vertices in range, row by row from (x0, y0). With x0 = 4, y0 = 2 and
  // nw = 5, vertex (6, 3) is at 1 * 5 + 2 = 7.
  std::vector<float> g(size_t(nw) * size_t(nh)), water(g.size());
  for (int32_t j = y0; j <= y1; ++j) {
    for (int32_t i = x0; i <= x1; ++i) {
      Point p(i * kTile, j * kTile);
      int32_t h = t.m_pHeightMap[size_t(j) * size_t(W) + size_t(i)];
      int32_t walk = WalkableSurfaces::IsInitialised() ? WalkableSurfaces::GetWalkableZ(p) : InvalidZ;
      // A walkable surface can only raise the ground, so its height counts where it lies above the
      // terrain.
      if (walk != InvalidZ)
        h = std::max(h, walk);
      size_t k = size_t(j - y0) * size_t(nw) + size_t(i - x0);
      g[k] = float(h);
      water[k] = t.m_pWaterMap ? float(t.SampleHeight(p, t.m_pWaterMap, t.m_nWaterMapWidth, t.m_nWaterMapHeight,
                                                      Terrain::kWaterTile))
                               : 0.0f;
    }
  }
  auto at = [&](const std::vector<float>& v, int32_t i, int32_t j) {
    return v[size_t(j - y0) * size_t(nw) + size_t(i - x0)];
  };
  auto emit = [&](int32_t i0, int32_t j0, int32_t i1, int32_t j1, int32_t i2, int32_t j2) {
    ObstacleTriangle o;
    const int32_t c[6] = {i0, j0, i1, j1, i2, j2};
    for (int k = 0; k < 6; ++k)
      o.fCorners[k] = float(c[k] * kTile) * 10.0f;
    triangles.push_back(o);
  };
  // Cells end one vertex before the grid's last, so every corner exists.
  for (int32_t j = y0; j <= std::min(y1, H - 2); ++j) {
    for (int32_t i = x0; i <= std::min(x1, W - 2); ++i) {
      Box cell(Point(i * kTile - 1, j * kTile - 1), Point((i + 1) * kTile + 1, (j + 1) * kTile + 1));
      if (area.ClassifyBox(cell) == IMapArea::kApart)
        continue;
      const float g00 = at(g, i, j), g10 = at(g, i + 1, j), g01 = at(g, i, j + 1), g11 = at(g, i + 1, j + 1);
      const float w00 = at(water, i, j), w10 = at(water, i + 1, j), w01 = at(water, i, j + 1),
                  w11 = at(water, i + 1, j + 1);
      // The cell is split along the diagonal from 00 to 11, and each half is judged alone. A side
      // blocks above a height difference of 300; the diagonal is longer by the root of 2, so 424.2
      // is the same slope. Water blocks when its mean is more than 60 above the ground's: over
      // ground at 1000, 1061 blocks and 1060 doesn't.
      const bool bT1 = std::abs(g01 - g00) > 300.0f || std::abs(g01 - g11) > 300.0f ||
                       std::abs(g11 - g00) > 424.2f || (w00 + w11 + w01) / 3.0f > (g00 + g11 + g01) / 3.0f + 60.0f;
      const bool bT2 = std::abs(g10 - g00) > 300.0f || std::abs(g10 - g11) > 300.0f ||
                       std::abs(g11 - g00) > 424.2f || (w00 + w10 + w11) / 3.0f > (g00 + g10 + g11) / 3.0f + 60.0f;
      if (bT1)
        emit(i, j, i + 1, j + 1, i, j + 1);
      if (bT2)
        emit(i, j, i + 1, j, i + 1, j + 1);
    }
  }
}

// Lets a circle of radius r at p start free of the others, by cutting each overlapping radius to
// leave a gap of 0.001. At distance 100 with r = 30, a radius of 80 becomes 69.999; a centre
// nearer than r gives 0. The list itself is changed.
void ShrinkOverlappingCircles(std::vector<ObstacleCircle>& circles, const Vec2F& p, float r)
{
  for (ObstacleCircle& c : circles) {
    float d = Len(Sub({c.fX, c.fY}, p));
    if (c.fRadius + r > d)
      c.fRadius = std::max(0.0f, d - r - 0.001f);
  }
}

// Each hit shortens b, and the next obstacle is tested against the shortened move, so the last one
// to hit is the one that stops it. On a hit, exactly one of the two indices is set, the other is
// -1.
bool SweepCircleAgainstObstacles(const Vec2F& a, float r, Vec2F& b, Vec2F& tangent, int32_t& nTriangle,
                                 int32_t& nCircle, const std::vector<ObstacleTriangle>& triangles,
                                 const std::vector<ObstacleCircle>& circles)
{
  nTriangle = nCircle = -1;
  bool bResult = false;
  // The 2 makes up for the fractions cut from the end point and the radius: 10.9 and 5.9 reach
  // 16.8, and the box goes to 10 + 5 + 2 = 17. The box keeps the full move's size while b shrinks,
  // so it can only let too many through.
  const Box sweep = SweepBox(a, b, SweepTrunc(r) + 2);
  for (size_t i = 0; i < triangles.size(); ++i) {
    const ObstacleTriangle& t = triangles[i];
    if (!TriangleBox(t).Intersects(sweep))
      continue;
    bool bHit = false;
    // The |= runs every test even after a hit, as a later corner or edge may shorten b further.
    for (int k = 0; k < 3; ++k)
      bHit |= SweepCircleAgainstVertex(a, r, tangent, Corner(t, k), b);
    for (int k = 0; k < 3; ++k)
      bHit |= SweepCircleAgainstEdge(a, r, tangent, Corner(t, k), Corner(t, (k + 1) % 3), b);
    if (bHit) {
      nTriangle = int32_t(i);
      nCircle = -1;
      bResult = true;
    }
  }
  for (size_t i = 0; i < circles.size(); ++i) {
    const ObstacleCircle& c = circles[i];
    if (!CircleBox(c).Intersects(sweep))
      continue;
    if (!SweepCircleAgainstCircle(a, r, tangent, c.fRadius, b, {c.fX, c.fY}))
      continue;
    nTriangle = -1;
    nCircle = int32_t(i);
    bResult = true;
    Vec2F d = Sub(b, a);
    float fLen = Len(d);
    // The move is pulled back by 1 to keep a gap to the circle, so a length of 50 becomes 49. With
    // 1 or less left it ends at a, and no other obstacle could shorten it more.
    if (fLen <= 1.0f) {
      b = a;
      return true;
    }
    b = Add(a, Mul(d, (fLen - 1.0f) / fLen));
  }
  return bResult;
}

bool SweepCircleAgainstCircles(const Vec2F& a, float r, Vec2F& b, Vec2F& tangent, int32_t& nCircle,
                               const std::vector<ObstacleCircle>& circles)
{
  nCircle = -1;
  const Box sweep = SweepBox(a, b, SweepTrunc(r) + 1);
  for (size_t i = 0; i < circles.size(); ++i) {
    const ObstacleCircle& c = circles[i];
    // Stops at the first circle hit in list order, with b right at the contact and no gap taken
    // off.
    if (CircleBox(c).Intersects(sweep) && SweepCircleAgainstCircle(a, r, tangent, c.fRadius, b, {c.fX, c.fY})) {
      nCircle = int32_t(i);
      return true;
    }
  }
  return false;
}

void FindClearPointOnLine(Vec2F& p, const Vec2F& o, float r, const std::vector<ObstacleTriangle>& triangles,
                          const std::vector<ObstacleCircle>&)
{
  Vec2F dir = Sub(p, o);
  float d = Len(dir);
  // Without a direction to walk along there is nothing to try, and the division by d below would
  // fail; p becomes o without a test.
  if (std::abs(d) < 0.001f) {
    p = o;
    return;
  }
  const Terrain* pTerrain = GetTerrain();
  const float fW = pTerrain ? float(pTerrain->m_nMapWidth) : 0.0f, fH = pTerrain ? float(pTerrain->m_nMapHeight) : 0.0f;
  // t is the distance from o, so the search starts at p itself and comes back in steps of 500:
  // from 1200 away it tries 1200, 700 and 200. Without terrain both limits are 0 and no point
  // passes.
  for (float t = d; t >= 0.0f; t -= 500.0f) {
    p = Add(o, Mul(dir, t / d));
    if (p.x >= 0.0f && p.x < fW && p.y >= 0.0f && p.y < fH && IsCircleClearOfTriangles(p, r, triangles))
      return;
  }
}

} // namespace Pelgin
