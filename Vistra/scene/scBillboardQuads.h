// Quads of the billboard vertex buffer, handed out per billboard patch. The
// allocated patches form one list ordered by offset; a request takes the
// smallest gap that holds it (the first such gap in list order on a tie).
// The gaps are kept sorted by size beside the list, so neither a request
// nor a free walks it. Render thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

namespace Vistra {

constexpr int32_t kBillboardQuadCapacity = 131072; // quads in the vertex buffer
constexpr int32_t kBillboardPatchMaxObjects = 8192; // more and a patch keeps its old quads

class BillboardQuadTable
{
public:
  // A grid of columns x rows patches with nothing allocated.
  BillboardQuadTable(int32_t nColumns, int32_t nRows, int32_t nCapacity = kBillboardQuadCapacity);

  // First quad given to the patch, or -1 (and nothing held) when no gap holds n.
  int32_t AllocQuads(int32_t x, int32_t y, int32_t n);
  // Gives the patch's quads back; nothing when it holds none.
  void FreeQuads(int32_t x, int32_t y);

  int32_t GetOffset(int32_t x, int32_t y) const { return m_records[Index(x, y)].m_offset; }
  int32_t GetCount(int32_t x, int32_t y) const { return m_records[Index(x, y)].m_count; }
  int32_t GetColumns() const { return m_columns; }
  int32_t GetRows() const { return m_rows; }

private:
  struct Record
  {
    int32_t m_offset = 0; // quads
    int32_t m_count = 0; // 0 = nothing allocated
    int32_t m_next = -1; // next record in offset order
    int32_t m_prev = -1; // previous record, -1 = the head
    int32_t m_gapAfter = 0; // free quads between this record and the next (or the end)
  };
  // A free stretch of at least one quad: its size, its start and the record
  // it follows (-1: it starts at quad 0). Size first, then start: the
  // smallest gap that holds a request, and of equal ones the first in the list.
  using Gap = std::tuple<int32_t, int32_t, int32_t>;

  size_t Index(int32_t x, int32_t y) const { return size_t(y) * size_t(m_columns) + size_t(x); }
  int32_t& GapAfter(int32_t nRecord) { return nRecord < 0 ? m_headGap : m_records[size_t(nRecord)].m_gapAfter; }
  int32_t& LinkAfter(int32_t nRecord) { return nRecord < 0 ? m_head : m_records[size_t(nRecord)].m_next; }
  int32_t GapStart(int32_t nRecord) const
  {
    return nRecord < 0 ? 0 : m_records[size_t(nRecord)].m_offset + m_records[size_t(nRecord)].m_count;
  }

  int32_t m_columns, m_rows, m_capacity;
  std::vector<Record> m_records;
  int32_t m_head = -1;
  int32_t m_headGap = 0; // free quads before the first record
  std::set<Gap> m_gaps;
};

// Billboard patches per side for a terrain of n patches: ceil(n / p).
int32_t BillboardPatchesAcross(int32_t nTerrainPatches, int32_t nPerBbPatch);

} // namespace Vistra
