// Row span rasters: for every row of a grid the first and last column a
// shape touched, drawn edge by edge. A shape whose rows are intervals is
// then described by its spans. The placement code keeps a few process-wide
// rasters (area and triangle rasters of 300-unit cells, the pass-cell raster
// of 75) and reuses them on the script thread.
//
// Rules: a world point lies in column floor(x / cell) and row
// floor(y / cell). Rows outside the raster are dropped as they are drawn;
// columns are kept as drawn and clipped to 0..columns - 1 when read, so a
// shape reaching off the grid reads as its part on it. End heights are kept
// only by the height-carrying drawing; emptying rows sets them back to 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"

namespace Corvel {
struct Spline;
}

namespace Pelgin {

class SpanRaster
{
public:
  static constexpr int32_t kEmptyMin = 0x7fffffff;

  // A row as read: its index, the span clipped to the grid and the heights
  // of the points that last set its two ends.
  struct Row
  {
    int32_t j = 0;
    int32_t nMin = 0, nMax = -1;
    int32_t zMin = 0, zMax = 0;
  };

  explicit SpanRaster(int32_t nCell) : m_nCell(nCell) {}

  // Rows and columns of the grid; every row empty, the range all rows.
  void Resize(int32_t nRows, int32_t nColumns);
  int32_t GetRowCount() const { return int32_t(m_Spans.size()); }
  int32_t GetColumnCount() const { return m_nColumns; }
  int32_t GetCell() const { return m_nCell; }

  void Clear();
  // Empties rows nFirst .. nLast - 1 (those on the raster).
  void ClearRows(int32_t nFirst, int32_t nLast);

  void AddPoint(int32_t nColumn, int32_t nRow);
  // As AddPoint; an end the point sets takes z as its height.
  void AddPointZ(int32_t nColumn, int32_t nRow, int32_t z);
  // The segment sampled every cell / 4 along its longer axis, then its end
  // b; a segment of one point adds nothing.
  void AddEdge(const Corvel::Point& a, const Corvel::Point& b);
  // As AddEdge, with z interpolated along the segment as the end heights.
  void AddEdgeZ(const Corvel::Point& a, const Corvel::Point& b);
  // As AddEdge, every sample adding the corners of its tile.
  void AddEdgeCorners(const Corvel::Point& a, const Corvel::Point& b);
  // The vertex of the point's tile, and the corners around it: all four for
  // a point inside a tile, one more on a grid line, none more on a vertex.
  void AddTileCorners(const Corvel::Point& p);
  // Empties the triangle's rows, then adds its edges (p0, p1), (p0, p2),
  // (p1, p2). The rows it may touch come back in nFirst..nLast.
  void DrawTriangle(const Corvel::Point* pTriangle, int32_t& nFirst, int32_t& nLast);

  // {least min, first row, InvalidZ, greatest max, last row, InvalidZ} over
  // the non-empty rows, all inclusive; an empty raster gives
  // (0x7fffffff, 0x7fffffff)-(0x80000000, 0x80000000).
  Corvel::Box Bounds() const;

  // Reading stays within rows nFirst..nLast (clipped) until ResetRange.
  void SetRange(int32_t nFirst, int32_t nLast);
  void ResetRange();
  // False for an empty row or one outside the raster.
  bool GetRow(int32_t j, Row& out) const;
  // True when a row in nFirst..nLast has a span.
  bool HasRowIn(int32_t nFirst, int32_t nLast) const;
  // Visits the non-empty rows of the range in order.
  template <class F>
  void ForEachRow(F&& fn) const
  {
    Row row;
    int32_t nEnd = std::min(m_nEnd, m_nTouchedEnd);
    for (int32_t j = std::max(m_nFirst, m_nTouchedFirst); j < nEnd; ++j)
      if (GetRow(j, row))
        fn(row);
  }

private:
  struct Span
  {
    int32_t nMin = kEmptyMin, nMax = -1;
    int32_t zMin = 0, zMax = 0;
  };
  template <class F>
  void Sample(const Corvel::Point& a, const Corvel::Point& b, F&& add);
  int32_t CellOf(int64_t v) const;
  bool IsRow(int32_t nRow) const { return nRow >= 0 && nRow < GetRowCount(); }
  void Touch(int32_t nRow);

  int32_t m_nCell;
  int32_t m_nColumns = 0;
  std::vector<Span> m_Spans;
  int32_t m_nFirst = 0, m_nEnd = 0;             // the range, end exclusive
  int32_t m_nTouchedFirst = 0, m_nTouchedEnd = 0; // rows drawn since the last Clear
};

namespace TerrainFlattening {

// A strip of the width along the cubic spline of the four points, drawn into
// the raster in chunks of 512 parameter units (about 50 units between
// samples), each closed by cross segments; the visitor runs once per chunk
// with the chunk's rows as the range and is told its parameter range. A
// visitor answering false stops the strip. The range is all rows afterwards.
void RasterizeSplineStrip(SpanRaster& raster, const Corvel::Spline& spline, int32_t nWidth,
                          const std::function<bool(int32_t nFrom, int32_t nTo)>& visit);

} // namespace TerrainFlattening

} // namespace Pelgin
