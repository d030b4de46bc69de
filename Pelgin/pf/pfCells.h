// Pass-cell arithmetic of the pathfinders: points and cells, the distance
// estimate of the search, the ring point of a range search and the spiral
// search for a usable cell near another.
//
// Rules: integer arithmetic throughout; divisions truncate toward zero.
// ptInvalidPos and InvalidCell convert into each other.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"
#include "Pelgin/terrain/terCellLine.h"

namespace Pelgin {

class Terrain;

constexpr int32_t kPassCellSize = 75;
// Marks the absence of a point (every coordinate the smallest integer).
constexpr Corvel::Point ptInvalidPos{int32_t(0x80000000), int32_t(0x80000000), int32_t(0x80000000)};

// (x / 75, y / 75); ptInvalidPos gives InvalidCell.
PassCell PointToPassCell(const Corvel::Point& p);
// The cell centre (75 x + 37, 75 y + 37, InvalidZ); InvalidCell gives ptInvalidPos.
Corvel::Point PassCellToPoint(const PassCell& cell);
// max + min * 1448 / 1024 - min of the differences: an octile estimate.
int32_t OctileDistance(const PassCell& a, const PassCell& b);

// The point of the ring minRange..maxRange around the goal on the ray from
// the goal through a cell's centre, found half a unit at a time from just
// outside the nearer edge; the centre itself when it lies in the ring (d its
// distance from the goal) or on the goal.
Corvel::Point RingPoint(const Corvel::Point& centre, int32_t d, const Corvel::Point& goal, int32_t nMaxRange,
                        int32_t nMinRange);
// v stretched or shrunk in x and y to the target length; if rounding misses
// it, the first unit nudge whose length lies in [lo, hi], else a last nudge.
Corvel::Point FitRadius(const Corvel::Point& v, int32_t nTarget, int32_t nLo, int32_t nHi);

// The start cell when it lies on the pass grid and passes the test, else the
// first passing cell of the square rings around it (sides 2, 4, ... below
// the limit; each ring walked +x, +y, -x, -y from its top-left corner);
// InvalidCell when none passes or the start is InvalidCell. Cells off the
// grid are never tested. A limit of -1 means the larger grid side.
template <class Test>
PassCell SpiralSearchCells(const Terrain& terrain, const PassCell& start, int64_t nLimit, Test&& test);

// The spiral with the test "the cell passes for the mask".
PassCell FindPassableCellNear(const Terrain& terrain, const PassCell& start, int64_t nLimit, uint32_t uPassMask);

// Pass-grid size of a terrain, for the spiral's bounds.
bool IsOnPassGrid(const Terrain& terrain, const PassCell& cell);
int64_t PassGridLargerSide(const Terrain& terrain);

template <class Test>
PassCell SpiralSearchCells(const Terrain& terrain, const PassCell& start, int64_t nLimit, Test&& test)
{
  if (start == InvalidCell)
    return InvalidCell;
  if (IsOnPassGrid(terrain, start) && test(start))
    return start;
  if (nLimit == -1)
    nLimit = PassGridLargerSide(terrain);
  int64_t x = start.x, y = start.y;
  static const int32_t s_Dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int64_t nSide = 2; nSide < nLimit; nSide += 2) {
    --x;
    --y;
    int64_t cx = x, cy = y;
    for (const auto& d : s_Dirs)
      for (int64_t i = 0; i < nSide; ++i) {
        PassCell cell{int32_t(cx), int32_t(cy)};
        if (cx >= INT32_MIN && cx <= INT32_MAX && cy >= INT32_MIN && cy <= INT32_MAX && IsOnPassGrid(terrain, cell) &&
            test(cell))
          return cell;
        cx += d[0];
        cy += d[1];
      }
  }
  return InvalidCell;
}

} // namespace Pelgin
