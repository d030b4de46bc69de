// Points and cells, octile distances, ring points and the passable spiral.
#include "Pelgin/pf/pfCells.h"

#include <cstdlib>

#include "Corvel/core/crMath.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

using Corvel::InvalidZ;
using Corvel::Point;

// Converts between map points and 75-unit pass cells, estimates distances in cells, moves points
// to a wanted distance from a goal and runs the spiral search for a pass mask. Nothing here keeps
// state. Cell and ring arithmetic is widened to 64 bits before the cast back to 32. Point (100,
// 200) falls in cell (1, 2), whose centre is (112, 187).
PassCell PointToPassCell(const Point& p)
{
  if (p == ptInvalidPos)
    return InvalidCell;
  return PassCell{p.x / kPassCellSize, p.y / kPassCellSize};
}

Point PassCellToPoint(const PassCell& cell)
{
  if (cell == InvalidCell)
    return ptInvalidPos;
  return Point(int32_t(int64_t(cell.x) * kPassCellSize + 37), int32_t(int64_t(cell.y) * kPassCellSize + 37), InvalidZ);
}

int32_t OctileDistance(const PassCell& a, const PassCell& b)
{
  int64_t dx = std::llabs(int64_t(b.x) - a.x), dy = std::llabs(int64_t(b.y) - a.y);
  int64_t nMax = dx > dy ? dx : dy, nMin = dx > dy ? dy : dx;
  // A diagonal step counts 1448/1024, about the root of 2. Differences of 3 and 4 give 3 * 1448 /
  // 1024 = 4, then 4 - 3 + 4 = 5.
  return int32_t(nMin * 1448 / 1024 - nMin + nMax);
}

namespace {

// Component * s / (2 d), rounded half away from zero.
int64_t ScaleRound(int64_t v, int64_t s, int64_t d2)
{
  // The remainder keeps the sign of the dividend, so both signs round alike: 10 * 7 / 20 is 3 rest
  // 10, which gives 4, and -10 gives -4.
  int64_t q = v * s / d2, r = v * s % d2;
  return q + 2 * r / d2;
}

} // namespace

Point RingPoint(const Point& p, int32_t d, const Point& goal, int32_t nMaxRange, int32_t nMinRange)
{
  // Leaving on d <= 0 also keeps the divisor 2 d positive below.
  if ((nMinRange <= d && d <= nMaxRange) || d <= 0)
    return p;
  int64_t vx = int64_t(p.x) - goal.x, vy = int64_t(p.y) - goal.y;
  bool bOuter = std::llabs(int64_t(d) - nMaxRange) < std::llabs(int64_t(d) - nMinRange);
  // s counts half units. With d = 100 and a maximum of 50 it starts at 101, which scales an offset
  // of 100 to 51, still outside; the next try, 100, gives 50.
  int64_t s = bOuter ? 2 * int64_t(nMaxRange) + 1 : 2 * int64_t(nMinRange) - 1;
  int64_t d2 = 2 * int64_t(d);
  // The scaled length moves half a unit per try, so the ring is met within
  // about 2 |d - edge| tries; the bound only guards odd input.
  for (int64_t nTry = 0; nTry < 4 * (std::llabs(int64_t(d)) + std::llabs(int64_t(nMaxRange)) + 2); ++nTry) {
    int64_t x = ScaleRound(vx, s, d2), y = ScaleRound(vy, s, d2);
    uint64_t e = Corvel::ISqrt64(uint64_t(x * x + y * y));
    if (bOuter ? e <= uint64_t(int64_t(nMaxRange) < 0 ? 0 : nMaxRange) : int64_t(e) >= nMinRange)
      return Point(int32_t(goal.x + x), int32_t(goal.y + y), InvalidZ);
    s += bOuter ? -1 : 1;
  }
  return p;
}

Point FitRadius(const Point& v, int32_t nTarget, int32_t nLo, int32_t nHi)
{
  Point w = v;
  w.SetLength2D(nTarget);
  if (w.Len2D() == nTarget)
    return w;
  static const int32_t s_Nudges[7][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}};
  for (const auto& n : s_Nudges) {
    Point c(w.x + n[0], w.y + n[1], InvalidZ);
    int32_t nLen = c.Len2D();
    if (nLen >= nLo && nLen <= nHi)
      return c;
  }
  // The one neighbour the table leaves out; its length is not tested, so the result may lie
  // outside [nLo, nHi].
  return Point(w.x + 1, w.y - 1, InvalidZ);
}

bool IsOnPassGrid(const Terrain& terrain, const PassCell& cell)
{
  return cell.x >= 0 && cell.y >= 0 && cell.x < terrain.m_nPassMapWidth && cell.y < terrain.m_nPassMapHeight;
}

int64_t PassGridLargerSide(const Terrain& terrain)
{
  return terrain.m_nPassMapWidth > terrain.m_nPassMapHeight ? terrain.m_nPassMapWidth : terrain.m_nPassMapHeight;
}

PassCell FindPassableCellNear(const Terrain& terrain, const PassCell& start, int64_t nLimit, uint32_t uPassMask)
{
  return SpiralSearchCells(terrain, start, nLimit,
                           [&](const PassCell& c) { return terrain.IsPassableCell(c.x, c.y, uPassMask); });
}

} // namespace Pelgin
