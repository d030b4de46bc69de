// Scan-line spans of triangles over a grid of square cells: per row the
// first and last cell a triangle touches, with a value (the triangle's z)
// carried along its edges to both ends. Terrain painting, height planes and
// the passability code draw their triangles through it.
//
// Rules: one process-wide table, used from the script thread only. Rows
// outside 0 .. kRows - 1 are dropped.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"

namespace Pelgin {

class TriangleSpans
{
public:
  // Room for the biggest map's 4096 pass-cell rows plus the extra rows of
  // its height grid.
  static constexpr int32_t kRows = 4101;
  static constexpr int32_t kEmptyMin = kRows;

  struct Row
  {
    int32_t nMin = kEmptyMin;  // first cell; kEmptyMin when the row is empty
    int32_t nMax = -1;         // last cell
    int32_t nValueMin = kEmptyMin;
    int32_t nValueMax = -1;
  };

  void ClearRow(int32_t nRow);
  // Widens the row's span to the column, keeping the value at the new end.
  void AddPoint(int32_t nRow, int32_t nValue, int32_t nColumn);
  // The edge a-b in world units over cells of nCell units; z is the value.
  void AddEdge(const Corvel::Point& a, const Corvel::Point& b, int32_t nCell);
  // Clears the rows the triangle covers and adds its three edges. The row
  // range cleared (clipped to the table) comes back in nFirst..nLast; empty
  // when nFirst > nLast.
  void DrawTriangle(const Corvel::Point* pTriangle, int32_t nCell, int32_t& nFirst, int32_t& nLast);

  const Row& GetRow(int32_t nRow) const { return m_Rows[nRow]; }
  bool HasSpan(int32_t nRow) const { return m_Rows[nRow].nMax >= 0 && m_Rows[nRow].nMin <= m_Rows[nRow].nMax; }

private:
  static bool IsRow(int32_t nRow) { return nRow >= 0 && nRow < kRows; }

  Row m_Rows[kRows];
};

TriangleSpans& GetTriangleSpans();

} // namespace Pelgin
