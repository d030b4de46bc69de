// Row span rasters: spans widened point by point, segments sampled along
// their longer axis, and tile corners for shapes that cover whole tiles.
#include "Pelgin/place/plSpanRaster.h"

#include <algorithm>
#include <cstdlib>

namespace Pelgin {

using Corvel::InvalidZ;
using Corvel::Point;

// Floors the quotient, so negative coordinates get cells of their own instead of sharing cell 0.
// The cell size must not be zero.
int32_t SpanRaster::CellOf(int64_t v) const
{
  int64_t q = v / m_nCell;
  // Integer division rounds toward zero, so a negative value with a remainder goes one lower: with
  // cells of 300, -1 gives 0 and then -1, while -300 is already exactly -1.
  if (v % m_nCell != 0 && v < 0)
    --q;
  // Half the int32 range leaves room for the + 1 that Touch and AddTileCorners put on a cell.
  return int32_t(std::clamp<int64_t>(q, INT32_MIN / 2, INT32_MAX / 2));
}

void SpanRaster::Resize(int32_t nRows, int32_t nColumns)
{
  m_Spans.assign(size_t(std::max(nRows, 0)), Span());
  m_nColumns = std::max(nColumns, 0);
  m_nTouchedFirst = m_nTouchedEnd = 0;
  // Has to follow the assign, because the range end is read from the new row count.
  ResetRange();
}

void SpanRaster::Clear()
{
  // Resets only rows touched since the last clear, so the cost follows what was drawn and not the
  // grid size.
  for (int32_t j = m_nTouchedFirst; j < m_nTouchedEnd; ++j)
    m_Spans[size_t(j)] = Span();
  m_nTouchedFirst = m_nTouchedEnd = 0;
}

// The touched interval stays as it is. Emptied rows inside it are skipped later because GetRow
// answers false for them.
void SpanRaster::ClearRows(int32_t nFirst, int32_t nLast)
{
  nFirst = std::max(nFirst, 0);
  nLast = std::min(nLast, GetRowCount());
  for (int32_t j = nFirst; j < nLast; ++j)
    m_Spans[size_t(j)] = Span();
}

void SpanRaster::Touch(int32_t nRow)
{
  // Equal bounds mean nothing is drawn yet. Without this case the first row would be joined to row
  // 0.
  if (m_nTouchedFirst == m_nTouchedEnd) {
    m_nTouchedFirst = nRow;
    m_nTouchedEnd = nRow + 1;
    return;
  }
  m_nTouchedFirst = std::min(m_nTouchedFirst, nRow);
  m_nTouchedEnd = std::max(m_nTouchedEnd, nRow + 1);
}

void SpanRaster::AddPointZ(int32_t nColumn, int32_t nRow, int32_t z)
{
  if (!IsRow(nRow))
    return;
  Span& s = m_Spans[size_t(nRow)];
  // Ties differ at the two ends: a point on the least column replaces zMin, one on the greatest
  // leaves zMax. Heights 10 then 20 in a single column end as zMin 20, zMax 10.
  if (s.nMin == kEmptyMin) {
    s.nMin = s.nMax = nColumn;
    s.zMin = s.zMax = z;
    Touch(nRow);
  } else if (nColumn <= s.nMin) {
    s.nMin = nColumn;
    s.zMin = z;
  } else if (nColumn > s.nMax) {
    s.nMax = nColumn;
    s.zMax = z;
  }
}

void SpanRaster::AddPoint(int32_t nColumn, int32_t nRow)
{
  if (!IsRow(nRow))
    return;
  const Span& s = m_Spans[size_t(nRow)];
  // Hands back the height the end already has, so a plain point moves a column and leaves the
  // heights alone.
  AddPointZ(nColumn, nRow, nColumn <= s.nMin || s.nMin == kEmptyMin ? s.zMin : s.zMax);
}

// Calls add(x, y, z) for every sample of the segment a-b along its longer
// axis (z interpolated like the shorter coordinate), then for b.
template <class F>
void SpanRaster::Sample(const Point& a, const Point& b, F&& add)
{
  const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y, dz = int64_t(b.z) - a.z;
  if (dx == 0 && dy == 0)
    return;
  // Cells of 300 are sampled every 75 units; the floor of 1 keeps the loops advancing for cells
  // under 4.
  const int64_t nStep = std::max(m_nCell / 4, 1);
  // Dividing by the longer difference means the divisor cannot be zero once the one-point segment
  // is out.
  if (std::llabs(dx) > std::llabs(dy)) {
    for (int64_t x = std::min(a.x, b.x); x <= std::max(a.x, b.x); x += nStep)
      add(x, a.y + (x - a.x) * dy / dx, a.z + (x - a.x) * dz / dx);
  } else {
    for (int64_t y = std::min(a.y, b.y); y <= std::max(a.y, b.y); y += nStep)
      add(a.x + (y - a.y) * dx / dy, y, a.z + (y - a.y) * dz / dy);
  }
  // The loop may stop short of the end: from 0 to 100 by 75 it samples 0 and 75, so b is added
  // separately.
  add(b.x, b.y, b.z);
}

void SpanRaster::AddEdge(const Point& a, const Point& b)
{
  Sample(a, b, [this](int64_t x, int64_t y, int64_t) { AddPoint(CellOf(x), CellOf(y)); });
}

void SpanRaster::AddEdgeZ(const Point& a, const Point& b)
{
  Sample(a, b, [this](int64_t x, int64_t y, int64_t z) {
    AddPointZ(CellOf(x), CellOf(y), int32_t(std::clamp<int64_t>(z, INT32_MIN, INT32_MAX)));
  });
}

void SpanRaster::AddEdgeCorners(const Point& a, const Point& b)
{
  Sample(a, b, [this](int64_t x, int64_t y, int64_t) {
    AddTileCorners(Point(int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                         int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX))));
  });
}

void SpanRaster::AddTileCorners(const Point& p)
{
  const int32_t c = CellOf(p.x), r = CellOf(p.y);
  // Multiplying back shows whether the point lies on a grid line. With cells of 300, (300, 450) is
  // on column 1 and between rows, so it adds (1, 1) and (1, 2).
  const bool bOnColumn = int64_t(c) * m_nCell == p.x, bOnRow = int64_t(r) * m_nCell == p.y;
  AddPoint(c, r);
  if (!bOnColumn && !bOnRow) {
    AddPoint(c, r + 1);
    AddPoint(c + 1, r + 1);
    AddPoint(c + 1, r);
  } else if (bOnRow && !bOnColumn) {
    AddPoint(c + 1, r);
  } else if (bOnColumn && !bOnRow) {
    AddPoint(c, r + 1);
  }
}

void SpanRaster::DrawTriangle(const Point* pTriangle, int32_t& nFirst, int32_t& nLast)
{
  const int32_t nMinY = std::min({pTriangle[0].y, pTriangle[1].y, pTriangle[2].y});
  const int32_t nMaxY = std::max({pTriangle[0].y, pTriangle[1].y, pTriangle[2].y});
  nFirst = CellOf(nMinY);
  // Rounds up: with cells of 300, y 600 gives row 2 and 601 gives row 3.
  nLast = CellOf(int64_t(nMaxY) + m_nCell - 1);
  // Keeps the previous triangle's spans out of these rows. Rows outside nFirst..nLast keep old
  // content, so readers should stay within that range.
  ClearRows(nFirst, nLast + 1);
  AddEdge(pTriangle[0], pTriangle[1]);
  AddEdge(pTriangle[0], pTriangle[2]);
  AddEdge(pTriangle[1], pTriangle[2]);
}

Corvel::Box SpanRaster::Bounds() const
{
  // Starts inverted, so the first row read replaces the limits. The range from SetRange plays no
  // part here.
  Corvel::Box box(Point(INT32_MAX, INT32_MAX, InvalidZ), Point(INT32_MIN, INT32_MIN, InvalidZ));
  Row row;
  for (int32_t j = m_nTouchedFirst; j < m_nTouchedEnd; ++j) {
    if (!GetRow(j, row))
      continue;
    if (box.min.y == INT32_MAX)
      box.min.y = j;
    box.max.y = j;
    box.min.x = std::min(box.min.x, row.nMin);
    box.max.x = std::max(box.max.x, row.nMax);
  }
  return box;
}

void SpanRaster::SetRange(int32_t nFirst, int32_t nLast)
{
  m_nFirst = std::clamp(nFirst, 0, GetRowCount());
  // Turns the inclusive last row into an exclusive end; the lower limit m_nFirst makes a reversed
  // request empty.
  m_nEnd = std::clamp(nLast + 1, m_nFirst, GetRowCount());
}

void SpanRaster::ResetRange()
{
  m_nFirst = 0;
  m_nEnd = GetRowCount();
}

bool SpanRaster::GetRow(int32_t j, Row& out) const
{
  if (!IsRow(j))
    return false;
  const Span& s = m_Spans[size_t(j)];
  if (s.nMin == kEmptyMin)
    return false;
  out.j = j;
  out.nMin = std::max(s.nMin, 0);
  out.nMax = std::min(s.nMax, m_nColumns - 1);
  out.zMin = s.zMin;
  out.zMax = s.zMax;
  // A span wholly off the grid ends up reversed: 12..15 on 10 columns becomes 12..9 and reads as
  // empty. Heights still belong to the unclipped ends.
  return out.nMin <= out.nMax;
}

bool SpanRaster::HasRowIn(int32_t nFirst, int32_t nLast) const
{
  Row row;
  for (int32_t j = std::max(nFirst, 0); j <= std::min(nLast, GetRowCount() - 1); ++j)
    if (GetRow(j, row))
      return true;
  return false;
}

} // namespace Pelgin
