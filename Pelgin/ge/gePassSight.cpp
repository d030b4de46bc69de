// Straight cell walks over the pass grids: line of sight, the reachable end
// of a ray, standing points for a straight line to a target, open space.
#include "Pelgin/ge/gePassSight.h"

#include <cstdlib>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crPointWalk.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// The literal 37 in the cell centres below is the integer half of a 75-unit cell, so it has to
// change together with this size.
constexpr int32_t kSightCell = Terrain::kPassTile;

// Division truncates toward zero: x = 149 gives cell 1, while -74 to -1 land in cell 0 together
// with 0 to 74.
Point CellOf(const Point& p) { return Point(p.x / kSightCell, p.y / kSightCell, InvalidZ); }

bool CellPasses(const Terrain& terrain, const Point& cell, uint32_t uMask)
{
  return terrain.IsPassableCell(cell.x, cell.y, uMask);
}

// Where the segment crosses the centre line of the last passing cell, along
// the axis the cell line mostly runs on.
Point PointOnCentreLine(const Point& start, const Point& end, const Point& cellDelta, const Point& last)
{
  // 64-bit, because the products of two map distances below can exceed 32 bits.
  int64_t dx = int64_t(end.x) - start.x, dy = int64_t(end.y) - start.y;
  // The divisor of the chosen axis can't be zero, since the caller passes different start and end
  // cells; a tie goes to the y axis. Example: start (10, 10), end (310, 160), last cell (2, 1)
  // gives X = 187 and y = 10 + 177 * 150 / 300 = 98.
  if (std::llabs(cellDelta.x) > std::llabs(cellDelta.y)) {
    int64_t X = int64_t(last.x) * kSightCell + 37;
    return Point(int32_t(X), int32_t(start.y + (X - start.x) * dy / dx), InvalidZ);
  }
  int64_t Y = int64_t(last.y) * kSightCell + 37;
  return Point(int32_t(start.x + dx * (Y - start.y) / dy), int32_t(Y), InvalidZ);
}

// The run of one direction: from the first passing cell to the cell that
// blocks after it, within the grid's inner ring.
PassRun MeasureRun(const Terrain& terrain, const Point& c, const Point& e, uint32_t uMask)
{
  bool bInside = CellPasses(terrain, c, uMask);
  Point first = c, last = c, cell;
  if (c.NotEqual2D(e)) {
    Corvel::LineIterator it(c, e);
    while (it.Next(cell)) {
      // The walk may use cells 1 to width - 3, so a grid 100 wide allows x from 1 to 97. Leaving
      // the ring ends the run at the last cell taken.
      if (cell.x < 1 || cell.y < 1 || cell.x >= terrain.m_nPassMapWidth - 2 || cell.y >= terrain.m_nPassMapHeight - 2)
        break;
      bool bPasses = CellPasses(terrain, cell, uMask);
      if (bInside) {
        // Set before the test, so the blocking cell still counts as the run's end: from passing
        // cell (10, 10) eastward with (14, 10) blocked, the length is 4 and the middle is (12,
        // 10).
        last = cell;
        if (!bPasses)
          break;
      } else if (bPasses) {
        bInside = true;
        first = last = cell;
      }
    }
  }
  PassRun run;
  // A run of one cell is valid with length 0; bValid is what tells it from a direction where
  // nothing passes.
  if (bInside) {
    run.middle = Point((first.x + last.x) / 2, (first.y + last.y) / 2, InvalidZ);
    run.nLength = first.Dist2D(last);
    run.bValid = true;
  }
  return run;
}

// Sum of the lengths of nCount runs from index nFrom on, wrapping around the
// circle as often as the count asks.
int64_t CircularSum(const std::vector<int64_t>& prefix, int64_t nFrom, int64_t nCount)
{
  // The prefix holds one entry more than there are runs, and at least one run is needed, as n
  // divides below.
  int64_t n = int64_t(prefix.size()) - 1;
  if (nCount <= 0)
    return 0;
  // The second modulo brings a negative index into range: with 8 runs, -2 becomes 6.
  int64_t nStart = ((nFrom % n) + n) % n;
  int64_t nSum = (nCount / n) * prefix[size_t(n)];
  int64_t nRest = nCount % n, nEnd = nStart + nRest;
  if (nEnd <= n)
    return nSum + prefix[size_t(nEnd)] - prefix[size_t(nStart)];
  // Past the end, the tail and the wrapped head are added: 4 runs from index 6 of 8 are 6, 7, 0
  // and 1.
  return nSum + prefix[size_t(n)] - prefix[size_t(nStart)] + prefix[size_t(nEnd - n)];
}

} // namespace

Point PassCellCentre(int32_t x, int32_t y) { return Point(x * kSightCell + 37, y * kSightCell + 37, InvalidZ); }

bool HasPassLineOfSight(const Terrain& terrain, const Point& from, const Point& to, uint32_t uMask, Point* pBlocked)
{
  Point a = CellOf(from), b = CellOf(to), cell;
  if (a.Equal2D(b))
    return true;
  Corvel::LineIterator it(a, b);
  while (it.Next(cell)) {
    if (!CellPasses(terrain, cell, uMask)) {
      // Written only on a blocked walk, and the caller may pass null; after a clear walk the point
      // keeps its old value.
      if (pBlocked)
        *pBlocked = PassCellCentre(cell.x, cell.y);
      return false;
    }
  }
  return true;
}

Point PassSightRay(const Terrain& terrain, const Point& start, const Point& end, uint32_t uMask)
{
  Point a = CellOf(start), b = CellOf(end), last = a, cell;
  if (a.Equal2D(b))
    return end;
  Corvel::LineIterator it(a, b);
  while (it.Next(cell)) {
    Point corner(int32_t(int64_t(cell.x) * kSightCell), int32_t(int64_t(cell.y) * kSightCell), InvalidZ);
    // The bounds test comes first, so the pass grid is not asked about a cell whose corner is off
    // the map.
    if (!terrain.IsInBounds(corner) || !CellPasses(terrain, cell, uMask))
      return PointOnCentreLine(start, end, Point(b.x - a.x, b.y - a.y, InvalidZ), last);
    last = cell;
  }
  return end;
}

bool FindLineOfSightPoint(const Terrain& terrain, const Point& from, const Point& target, int32_t nRange,
                          uint32_t uMask, Point& out)
{
  Point d = from - target;
  d.SetLen(nRange);
  int64_t nBest = 10000000;
  bool bFound = false;
  // Angles are in sixtieths of a degree: 420 is 7 degrees and 4200 is 70.
  for (int32_t nAngle = -4200; nAngle <= 4200; nAngle += 420) {
    Point turned;
    Point::Rotate2D(turned, d, nAngle);
    // The ray runs from the target outward, so the point it reaches has a passable line back to
    // the target.
    Point p = PassSightRay(terrain, target, target + turned, uMask);
    // Points nearer than 300 to the target carry a penalty of 10000: one 1500 away from the start
    // scores 11500 and loses to a farther one at 9000.
    int64_t nScore = int64_t(from.Dist2D(p)) + (target.Dist2D(p) < 300 ? 10000 : 0);
    // On equal scores the earlier, more negative angle stays; out is untouched when no score is
    // below the limit.
    if (nScore < nBest) {
      nBest = nScore;
      out = Point(p.x, p.y, InvalidZ);
      bFound = true;
    }
  }
  return bFound;
}

void MeasurePassRuns(const Terrain& terrain, const Point& cell, int32_t nRadiusCells, int32_t nStep, uint32_t uMask,
                     std::vector<PassRun>& out)
{
  out.clear();
  for (int32_t nDegrees = 0; nDegrees < 360; nDegrees += nStep) {
    Point reach;
    Point::Rotate2D(reach, Point(nRadiusCells, 0, InvalidZ), nDegrees * 60);
    // Invalid runs are stored too, so that index k keeps meaning direction k * nStep, which the
    // window sums rely on.
    out.push_back(MeasureRun(terrain, cell, Point(cell.x + reach.x, cell.y + reach.y, InvalidZ), uMask));
  }
}

Point FindPassableSpace(const Terrain& terrain, const Point& pos, int32_t nRadius, int32_t nStep, int32_t nWindow,
                        uint32_t uMask)
{
  std::vector<PassRun> runs;
  MeasurePassRuns(terrain, CellOf(pos), nRadius / kSightCell, nStep, uMask, runs);
  std::vector<int64_t> prefix(runs.size() + 1, 0);
  for (size_t i = 0; i < runs.size(); ++i)
    prefix[i + 1] = prefix[i] + runs[i].nLength;
  // A window of 90 with step 30 gives W = 3: three times the own length plus two neighbours on
  // each side.
  int64_t W = nWindow / nStep, nBest = 0;
  const PassRun* pWinner = nullptr;
  for (size_t k = 0; k < runs.size(); ++k) {
    // k itself counts W times, its W - 1 neighbours on each side once.
    int64_t nScore = W * runs[k].nLength + CircularSum(prefix, int64_t(k) + 1, W - 1) +
                     CircularSum(prefix, int64_t(k) - (W - 1), W - 1);
    // A blocked direction can score through its neighbours but has no middle cell to return, so it
    // may not win.
    if (runs[k].bValid && nScore > nBest) {
      nBest = nScore;
      pWinner = &runs[k];
    }
  }
  return pWinner ? PassCellCentre(pWinner->middle.x, pWinner->middle.y) : Point(-38, -38, InvalidZ);
}

} // namespace Pelgin
