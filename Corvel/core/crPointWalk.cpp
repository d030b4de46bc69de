// Integer line walks.
#include "Corvel/core/crPointWalk.h"

#include <cstdlib>

namespace Corvel {

// Sets up and steps integer walks along a line. The LineIterator constructor turns the two ends
// into magnitudes and signs; Next then moves one unit per call along the longer axis and lets an
// error term decide when the shorter one follows. GridSegmentIterator only fills its fields and
// answers CoordAt, leaving the stepping to its user.
LineIterator::LineIterator(const Point& from, const Point& to) : m_cur(from), m_to(to)
{
  int64_t nDX = int64_t(to.x) - from.x, nDY = int64_t(to.y) - from.y;
  m_nDX = int32_t(std::llabs(nDX));
  m_nDY = int32_t(std::llabs(nDY));
  m_nSX = nDX > 0 ? 1 : -1;
  m_nSY = nDY > 0 ? 1 : -1;
}

bool LineIterator::Next(Point& out)
{
  bool bWasFinished = m_bFinished;
  if (m_nDX > m_nDY) {
    m_nError += m_nDY;
    // The strict comparison makes y lag: from (0, 0) to (4, 2) the points are (1, 0), (2, 0), (3,
    // 1), (4, 1).
    if (m_nError > m_nDX) {
      m_cur.y = WrapAdd(m_cur.y, m_nSY);
      m_nError -= m_nDX;
    }
    m_cur.x = WrapAdd(m_cur.x, m_nSX);
    m_bFinished = m_cur.x == m_to.x;
  } else {
    m_nError += m_nDX;
    if (m_nError > m_nDY) {
      m_cur.x = WrapAdd(m_cur.x, m_nSX);
      m_nError -= m_nDY;
    }
    m_cur.y = WrapAdd(m_cur.y, m_nSY);
    m_bFinished = m_cur.y == m_to.y;
  }
  out = m_cur;
  // The call that delivers the last point still returns true. The next one returns false, but has
  // already stepped past the end and overwritten out.
  return !bWasFinished;
}

GridSegmentIterator::GridSegmentIterator(const Point& start, const Point& end)
    : m_cur(start),
      m_endCell(end.x / CellSize, end.y / CellSize, end.z == InvalidZ ? InvalidZ : end.z / CellSize),
      m_nDX(WrapSub(end.x, start.x)),
      m_nDY(WrapSub(end.y, start.y)),
      m_nSX(start.x < end.x ? 1 : -1),
      m_nSY(start.y < end.y ? 1 : -1),
      m_nCellX(start.x / CellSize),
      m_nCellY(start.y / CellSize),
      m_nEdgeX(start.x < end.x ? CellSize - 1 : 0),
      m_nEdgeY(start.y < end.y ? CellSize - 1 : 0)
{
  // CoordAt reads m_cur, the deltas and m_nSX, so these must be set first. With start.y = 100 and
  // travel in +y the cell is 1 and the edge asked for is y = 149.
  m_nRowEdgeX = CoordAt(m_nCellY * CellSize + m_nEdgeY);
}

int32_t GridSegmentIterator::CoordAt(int32_t nY) const
{
  if (m_nDY == 0)
    return m_nSX > 0 ? 0x7FFFFFFE : -0x7FFFFFFF;
  int64_t nOffset = int64_t(m_nDX) * (int64_t(nY) - m_cur.y) / m_nDY;
  return int32_t(int64_t(m_cur.x) + nOffset);
}

} // namespace Corvel
