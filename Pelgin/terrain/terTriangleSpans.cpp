// Scan-line spans of triangles.
#include "Pelgin/terrain/terTriangleSpans.h"

#include <algorithm>
#include <memory>

namespace Pelgin {

using Corvel::Point;

TriangleSpans& GetTriangleSpans()
{
  // The one table is shared, so a new triangle overwrites the rows it covers, and other rows keep
  // older spans. Read only the rows DrawTriangle reports.
  static std::unique_ptr<TriangleSpans> s_pSpans = std::make_unique<TriangleSpans>();
  return *s_pSpans;
}

void TriangleSpans::ClearRow(int32_t nRow)
{
  if (IsRow(nRow))
    m_Rows[nRow] = Row();
}

void TriangleSpans::AddPoint(int32_t nRow, int32_t nValue, int32_t nColumn)
{
  if (!IsRow(nRow))
    return;
  Row& row = m_Rows[nRow];
  // In an empty row the first column becomes both ends: 7 gives 7..7, then 9 gives 7..9. A repeat
  // of the first column replaces its value, while a repeat of the last keeps the old one.
  if (nColumn <= row.nMin) {
    row.nMin = nColumn;
    row.nValueMin = nValue;
    if (row.nMax == -1) {
      row.nMax = nColumn;
      row.nValueMax = nValue;
    }
  } else if (nColumn > row.nMax) {
    row.nMax = nColumn;
    row.nValueMax = nValue;
  }
}

// At every row boundary the edge crosses, its point there belongs to both
// rows that meet on it.
void TriangleSpans::AddEdge(const Point& a, const Point& b, int32_t nCell)
{
  int32_t nRowA = a.y / nCell, nRowB = b.y / nCell;
  AddPoint(nRowA, a.z, a.x / nCell);
  if (nRowA != nRowB) {
    // Boundary k lies between rows k - 1 and k; only 0 .. kRows touch the table.
    int32_t nLow = std::max(std::min(nRowA, nRowB) + 1, 0), nHigh = std::min(std::max(nRowA, nRowB), kRows);
    // Different rows mean dy isn't 0, and 64 bits hold the products below. With cells of 10, an
    // edge from (0, 5) to (20, 25) meets boundary 1 at x = 5 and boundary 2 at x = 15.
    int64_t dy = int64_t(b.y) - a.y, dx = int64_t(b.x) - a.x, dz = int64_t(b.z) - a.z;
    for (int32_t i = 0; i <= nHigh - nLow; ++i) {
      int32_t k = nRowA < nRowB ? nLow + i : nHigh - i;
      int64_t nRise = int64_t(k) * nCell - a.y;
      int32_t x = int32_t(a.x + dx * nRise / dy), z = int32_t(a.z + dz * nRise / dy);
      AddPoint(k - 1, z, x / nCell);
      AddPoint(k, z, x / nCell);
    }
  }
  AddPoint(nRowB, b.z, b.x / nCell);
}

void TriangleSpans::DrawTriangle(const Point* pTriangle, int32_t nCell, int32_t& nFirst, int32_t& nLast)
{
  int32_t nMinY = std::min({pTriangle[0].y, pTriangle[1].y, pTriangle[2].y});
  int32_t nMaxY = std::max({pTriangle[0].y, pTriangle[1].y, pTriangle[2].y});
  nFirst = std::max(nMinY / nCell, 0);
  // Rounding up may include one row no edge reaches: y = 25 with cells of 10 gives row 3, which
  // stays empty.
  nLast = int32_t(std::min<int64_t>((int64_t(nMaxY) + nCell - 1) / nCell, kRows - 1));
  // Clearing must come first, since AddPoint only widens a span.
  for (int32_t r = nFirst; r <= nLast; ++r)
    ClearRow(r);
  for (int i = 0; i < 3; ++i)
    AddEdge(pTriangle[i], pTriangle[(i + 1) % 3], nCell);
}

} // namespace Pelgin
