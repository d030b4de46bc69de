// Best-fit allocation of billboard quads over an offset-ordered list.
#include "Vistra/scene/scBillboardQuads.h"

#include <cassert>

namespace Vistra {

BillboardQuadTable::BillboardQuadTable(int32_t nColumns, int32_t nRows, int32_t nCapacity)
  : m_columns(nColumns > 0 ? nColumns : 0), m_rows(nRows > 0 ? nRows : 0), m_capacity(nCapacity),
    m_records(size_t(m_columns) * size_t(m_rows))
{
}

int32_t BillboardQuadTable::AllocQuads(int32_t x, int32_t y, int32_t n)
{
  assert(x >= 0 && y >= 0 && x < m_columns && y < m_rows);
  // A patch holding quads gives them back first, so it is never listed twice.
  FreeQuads(x, y);
  Record& rec = m_records[Index(x, y)];
  if (n <= 0)
    return -1;
  // The best gap so far: its start, its size and the record it follows (-1 = the head).
  int32_t nBestStart = -1, nBestSize = 0, nBestAfter = -1;
  const auto consider = [&](int32_t nStart, int32_t nEnd, int32_t nAfter) {
    const int32_t nSize = nEnd - nStart;
    if (nSize >= n && (nBestStart < 0 || nSize < nBestSize)) {
      nBestStart = nStart;
      nBestSize = nSize;
      nBestAfter = nAfter;
    }
  };
  consider(0, m_head < 0 ? m_capacity : m_records[size_t(m_head)].m_offset, -1);
  for (int32_t i = m_head; i >= 0; i = m_records[size_t(i)].m_next) {
    const Record& r = m_records[size_t(i)];
    consider(r.m_offset + r.m_count, r.m_next < 0 ? m_capacity : m_records[size_t(r.m_next)].m_offset, i);
  }
  if (nBestStart < 0)
    return -1;
  const int32_t nSelf = int32_t(Index(x, y));
  rec.m_offset = nBestStart;
  rec.m_count = n;
  int32_t& link = nBestAfter < 0 ? m_head : m_records[size_t(nBestAfter)].m_next;
  rec.m_next = link;
  link = nSelf;
  return nBestStart;
}

void BillboardQuadTable::FreeQuads(int32_t x, int32_t y)
{
  const int32_t nSelf = int32_t(Index(x, y));
  Record& rec = m_records[size_t(nSelf)];
  if (rec.m_count == 0)
    return;
  int32_t* pLink = &m_head;
  while (*pLink >= 0 && *pLink != nSelf)
    pLink = &m_records[size_t(*pLink)].m_next;
  if (*pLink == nSelf)
    *pLink = rec.m_next;
  rec.m_count = 0;
  rec.m_next = -1;
}

int32_t BillboardPatchesAcross(int32_t nTerrainPatches, int32_t nPerBbPatch)
{
  if (nTerrainPatches <= 0 || nPerBbPatch <= 0)
    return 0;
  return (nTerrainPatches + nPerBbPatch - 1) / nPerBbPatch;
}

} // namespace Vistra
