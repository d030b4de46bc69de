// Integer line walks over grids: a Bresenham-style cell walk between two grid
// points and the walk over the 75-unit cells that a world segment crosses.
#pragma once

#include "Corvel/core/crPoint.h"

namespace Corvel {

// Walks from one grid point towards another in x and y; z of every delivered
// point is from.z. The start itself is not delivered. The error term starts at
// 0, so the minor coordinate lags and the last point may differ from `to` in
// it. A walk whose ends coincide in x and y is not supported.
class LineIterator
{
public:
  LineIterator(const Point& from, const Point& to);
  // Steps and delivers the next point; true while the walk was not finished
  // before this call.
  bool Next(Point& out);

private:
  Point m_cur;
  Point m_to;
  int32_t m_nDX, m_nDY;
  int32_t m_nSX, m_nSY;
  int32_t m_nError = 0;
  bool m_bFinished = false;
};

// The cells of 75 units that a segment in world units crosses. Only the
// set-up lives here: the pathfinder steps it through these fields.
struct GridSegmentIterator
{
  enum : int32_t { CellSize = 75 };

  GridSegmentIterator(const Point& start, const Point& end);
  // x where the segment meets the line y = nY; for a horizontal segment
  // 0x7FFFFFFE when moving in +x, else -0x7FFFFFFF.
  int32_t CoordAt(int32_t nY) const;

  Point m_cur;      // current point, world units
  Point m_endCell;  // end cell, z InvalidZ when the end has no height
  int32_t m_nDX, m_nDY;
  int32_t m_nSX, m_nSY;
  int32_t m_nCellX, m_nCellY;  // current cell
  int32_t m_nEdgeX, m_nEdgeY;  // far edge of a cell in the direction of travel
  int32_t m_nCellSize = CellSize;
  int32_t m_nRowEdgeX;         // x at the next row edge
  bool m_bFinished = false;
};

} // namespace Corvel
