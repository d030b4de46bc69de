// Best-fit allocation of billboard quads over an offset-ordered list.
#include "Vistra/scene/scBillboardQuads.h"

#include <cassert>
#include <climits>

namespace Vistra {

// Gives a patch at most one contiguous run of quads and merges the free space around a run when it
// comes back. A free stretch is recorded twice, as a count on the record before it (or the head
// gap) and as an entry in the sorted set; both must change together, or a later erase misses its
// entry. AllocQuads takes an entry out of the set and links the patch's record in behind that
// gap's predecessor, and FreeQuads reverses this.
BillboardQuadTable::BillboardQuadTable(int32_t nColumns, int32_t nRows, int32_t nCapacity)
  : m_columns(nColumns > 0 ? nColumns : 0), m_rows(nRows > 0 ? nRows : 0), m_capacity(nCapacity > 0 ? nCapacity : 0),
    m_records(size_t(m_columns) * size_t(m_rows)), m_headGap(m_capacity)
{
  if (m_headGap > 0)
    m_gaps.emplace(m_headGap, 0, -1);
}

int32_t BillboardQuadTable::AllocQuads(int32_t x, int32_t y, int32_t n)
{
  assert(x >= 0 && y >= 0 && x < m_columns && y < m_rows);
  // A patch holding quads gives them back first, so it is never listed twice.
  FreeQuads(x, y);
  if (n <= 0)
    return -1;
  auto it = m_gaps.lower_bound(Gap{n, INT32_MIN, INT32_MIN});
  if (it == m_gaps.end())
    return -1;
  const auto [nSize, nStart, nAfter] = *it;
  m_gaps.erase(it);
  GapAfter(nAfter) = 0;
  const int32_t nSelf = int32_t(Index(x, y));
  Record& rec = m_records[size_t(nSelf)];
  // This is a reference into the list, so rec.m_next has to copy it before nSelf overwrites it.
  int32_t& link = LinkAfter(nAfter);
  rec.m_offset = nStart;
  rec.m_count = n;
  rec.m_next = link;
  rec.m_prev = nAfter;
  if (link >= 0)
    m_records[size_t(link)].m_prev = nSelf;
  link = nSelf;
  rec.m_gapAfter = nSize - n;
  if (rec.m_gapAfter > 0)
    m_gaps.emplace(rec.m_gapAfter, nStart + n, nSelf);
  return nStart;
}

void BillboardQuadTable::FreeQuads(int32_t x, int32_t y)
{
  const int32_t nSelf = int32_t(Index(x, y));
  Record& rec = m_records[size_t(nSelf)];
  if (rec.m_count == 0)
    return;
  // The gap before the record, the record and the gap after it become one.
  const int32_t nBefore = rec.m_prev;
  int32_t& gapBefore = GapAfter(nBefore);
  // Entries are found by their old size and start, so they go before the counts change. With 3
  // quads free before, 5 held and 2 free after, one entry of 10 remains.
  if (gapBefore > 0)
    m_gaps.erase(Gap{gapBefore, GapStart(nBefore), nBefore});
  if (rec.m_gapAfter > 0)
    m_gaps.erase(Gap{rec.m_gapAfter, rec.m_offset + rec.m_count, nSelf});
  LinkAfter(nBefore) = rec.m_next;
  if (rec.m_next >= 0)
    m_records[size_t(rec.m_next)].m_prev = nBefore;
  gapBefore += rec.m_count + rec.m_gapAfter;
  m_gaps.emplace(gapBefore, GapStart(nBefore), nBefore);
  rec.m_count = 0;
  rec.m_next = -1;
  rec.m_prev = -1;
  rec.m_gapAfter = 0;
}

int32_t BillboardPatchesAcross(int32_t nTerrainPatches, int32_t nPerBbPatch)
{
  if (nTerrainPatches <= 0 || nPerBbPatch <= 0)
    return 0;
  return (nTerrainPatches + nPerBbPatch - 1) / nPerBbPatch;
}

} // namespace Vistra
