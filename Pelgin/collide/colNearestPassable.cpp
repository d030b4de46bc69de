// The ring search of the nearest passable point.
#include "Pelgin/collide/colNearestPassable.h"

#include <algorithm>

#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

constexpr int32_t kTile = Terrain::kPassTile;
constexpr uint32_t kLandMask = 1;

// One search: the input, its reference with a height, the inner box of
// cells and the best candidate so far.
struct NearestSearch
{
  const Terrain& terrain;
  Point input;
  Point ref;
  int64_t nMinX, nMaxX, nMinY, nMaxY; // the inner box of cells
  Point best = kNoPassablePoint;
  uint64_t uBest = UINT64_MAX;

  bool InBox(int64_t x, int64_t y) const { return x >= nMinX && x <= nMaxX && y >= nMinY && y <= nMaxY; }
  void NearestPassableInCell(int64_t x, int64_t y);
  bool VisitRow(int64_t y, int64_t x0, int64_t x1);
  bool VisitRing(int64_t cx, int64_t cy, int64_t r);
};

// The cell's point nearest to the input along one axis.
int32_t NearestCoord(int32_t nInput, int32_t nOrigin)
{
  return nInput > nOrigin ? int32_t(nOrigin + std::min<int64_t>(kTile - 1, int64_t(nInput) - nOrigin)) : nOrigin;
}

void NearestSearch::NearestPassableInCell(int64_t x, int64_t y)
{
  if (!terrain.IsPassableCell(int32_t(x), int32_t(y), kLandMask))
    return;
  Point candidate(NearestCoord(input.x, int32_t(x * kTile)), NearestCoord(input.y, int32_t(y * kTile)), 0);
  candidate.z = WalkableSurfaces::GetWalkableZ(candidate);
  uint64_t d = candidate.Dist2(ref);
  if (d < uBest) {
    uBest = d;
    best = candidate;
  }
}

// The row's cells from x0 to x1 inside the box; false when none lies there.
bool NearestSearch::VisitRow(int64_t y, int64_t x0, int64_t x1)
{
  if (y < nMinY || y > nMaxY)
    return false;
  x0 = std::max(x0, nMinX);
  x1 = std::min(x1, nMaxX);
  for (int64_t x = x0; x <= x1; ++x)
    NearestPassableInCell(x, y);
  return x0 <= x1;
}

// The cells at Chebyshev distance r from (cx, cy) inside the box; false when
// none lies there.
bool NearestSearch::VisitRing(int64_t cx, int64_t cy, int64_t r)
{
  bool bInside = VisitRow(cy - r, cx - r, cx + r);
  bInside |= VisitRow(cy + r, cx - r, cx + r);
  const int64_t y0 = std::max(cy - r + 1, nMinY), y1 = std::min(cy + r - 1, nMaxY);
  for (int64_t y = y0; y <= y1; ++y)
    for (int64_t x : {cx - r, cx + r})
      if (InBox(x, y)) {
        NearestPassableInCell(x, y);
        bInside = true;
      }
  return bInside;
}

// The smallest 2D distance from p to any cell at ring r or beyond, 0 when p
// lies within reach of one.
uint64_t RingLowerBound(const Point& p, int64_t cx, int64_t cy, int64_t r)
{
  int64_t d = std::min({(cx + r) * kTile - p.x, p.x - ((cx - r) * kTile + kTile - 1), (cy + r) * kTile - p.y,
                        p.y - ((cy - r) * kTile + kTile - 1)});
  return d > 0 ? uint64_t(d) * uint64_t(d) : 0;
}

} // namespace

Point FindNearestPassable(const Terrain& terrain, const Point& point, int32_t nMaxDist)
{
  const int64_t w = terrain.m_nPassMapWidth, h = terrain.m_nPassMapHeight;
  const int64_t cx = point.x / kTile, cy = point.y / kTile;
  NearestSearch s{terrain, point, point, 1, w - 2, 1, h - 2};
  if (s.InBox(cx, cy) && terrain.IsPassableCell(int32_t(cx), int32_t(cy), kLandMask))
    return point;
  if (s.ref.z == InvalidZ)
    s.ref.z = WalkableSurfaces::GetWalkableZ(point);
  int64_t nRings = nMaxDist > 0 ? (int64_t(nMaxDist) + kTile - 1) / kTile : std::max(w, h);
  // Rings beyond the farthest corner of the box hold no cell of it.
  int64_t nReach = std::max({cx - s.nMinX, s.nMaxX - cx, cy - s.nMinY, s.nMaxY - cy});
  nRings = std::min(nRings, nReach);
  for (int64_t r = 1; r <= nRings; ++r)
    if (s.VisitRing(cx, cy, r) && s.uBest <= RingLowerBound(point, cx, cy, r + 1))
      return s.best;
  return s.best;
}

} // namespace Pelgin
