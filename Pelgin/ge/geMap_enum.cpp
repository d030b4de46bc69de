// The object map's queries: visitors and collections over the grid, the
// unplaced table and the outside cell.
#include "Pelgin/ge/geMap.h"

#include <emmintrin.h>

#include <algorithm>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMapInternal.h"

namespace Pelgin {

namespace {

uint32_t Required(uint32_t uRequired) { return uRequired | 1; }
uint32_t AnyOf(uint32_t uAny) { return uAny ? uAny : 1; }

// Visits an object for a visitor; false ends the walk.
struct VisitorCall
{
  explicit VisitorCall(IMapEnum& v) : visitor(v), bOnlyReads(v.OnlyReads()) {}
  IMapEnum& visitor;
  const bool bOnlyReads;
  static constexpr bool bReadsObjects = true;
  bool operator()(GameObject* pObject) { return visitor.Visit(pObject) != IMapEnum::kStop; }
};

struct Collector
{
  ObjectVector& out;
  static constexpr bool bOnlyReads = true;
  // Only the pointers are kept: the records are not fetched.
  static constexpr bool bReadsObjects = false;
  bool operator()(GameObject* pObject)
  {
    out.push_back(pObject);
    return true;
  }
};

} // namespace

namespace {

// The area's tests, called without the virtual dispatch when the area's own
// type is known: a walk over one area type inlines what it can.
template <class Area> bool AreaContains(const Area& area, const Corvel::Point& p)
{
  if constexpr (std::is_same_v<Area, IMapArea>)
    return area.Contains(p);
  else
    return area.Area::Contains(p);
}

template <class Area> int32_t AreaClassifies(const Area& area, const Corvel::Box& box)
{
  if constexpr (std::is_same_v<Area, IMapArea>)
    return area.ClassifyBox(box);
  else
    return area.Area::ClassifyBox(box);
}

template <class Area> Corvel::Box AreaBounds(const Area& area)
{
  if constexpr (std::is_same_v<Area, IMapArea>)
    return area.GetBBox();
  else
    return area.Area::GetBBox();
}

} // namespace

namespace {

// The x and y range, relative to a cell's corner, outside which no stored
// offset can lie in the area; the whole cell for areas without one. Bounds
// are clamped to the 16 bits an offset holds, so the compares stay exact.
struct LocalBounds
{
  int32_t nLowX = 0, nHighX = 0xFFFF, nLowY = 0, nHighY = 0xFFFF;
};

int32_t ClampOffset(int64_t v)
{
  return int32_t(std::clamp<int64_t>(v, -1, 0x10000));
}

template <class Area> LocalBounds CellBounds(const Area& area, const Corvel::Point& corner)
{
  LocalBounds b;
  if constexpr (std::is_same_v<Area, CMapAreaLine>) {
    b.nLowX = ClampOffset(area.GetLowX() - corner.x);
    b.nHighX = ClampOffset(area.GetHighX() - corner.x);
    b.nLowY = ClampOffset(area.GetLowY() - corner.y);
    b.nHighY = ClampOffset(area.GetHighY() - corner.y);
  }
  return b;
}

// What a walk over one cell asks of a chunk's entries, spread over the four
// lanes once per cell: the mask test and, for capsules, the offset range.
// The range is kept per 16-bit half (x low, y high) so that one saturating
// subtraction each way tests both halves of an offset.
struct EntryFilter
{
  __m128i req = _mm_setzero_si128(), any = _mm_setzero_si128();
  __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
  bool bBounds = false;
};

// The filter of a cell; false when no offset can lie within the bounds, so
// that the cell holds nothing the walk would return.
inline bool MakeFilter(uint32_t uRequired, uint32_t uAny, bool bBounds, const LocalBounds& b, EntryFilter& f)
{
  f.req = _mm_set1_epi32(int32_t(uRequired));
  f.any = _mm_set1_epi32(int32_t(uAny));
  f.bBounds = bBounds;
  if (!bBounds)
    return true;
  // Bounds of -1 and 0x10000 admit every offset that way, as 0 and 0xFFFF do.
  const int32_t nLowX = std::max(b.nLowX, 0), nHighX = std::min(b.nHighX, 0xFFFF);
  const int32_t nLowY = std::max(b.nLowY, 0), nHighY = std::min(b.nHighY, 0xFFFF);
  if (nLowX > nHighX || nLowY > nHighY)
    return false;
  f.low = _mm_set1_epi32(int32_t(uint32_t(nLowX) | uint32_t(nLowY) << 16));
  f.high = _mm_set1_epi32(int32_t(uint32_t(nHighX) | uint32_t(nHighY) << 16));
  return true;
}

// Bit i set for each entry i of the chunk whose mask passes and, with the
// filter's bounds, whose offset lies within them: the seven entries at once.
// The eighth lane reads the next field of the chunk and is dropped.
inline __attribute__((always_inline)) uint32_t CandidateEntries(const MapChunk& chunk, const EntryFilter& f)
{
  const __m128i zero = _mm_setzero_si128();
  uint32_t uBits = 0;
  for (int h = 0; h < 2; ++h) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk.uMasks + 4 * h));
    __m128i pass = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_and_si128(m, f.any), zero),
                                    _mm_cmpeq_epi32(_mm_and_si128(m, f.req), f.req));
    if (f.bBounds) {
      // Both halves of a lane are within their range when neither
      // saturating difference leaves anything.
      const __m128i off = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk.uOffsets + 4 * h));
      const __m128i out = _mm_or_si128(_mm_subs_epu16(f.low, off), _mm_subs_epu16(off, f.high));
      pass = _mm_and_si128(pass, _mm_cmpeq_epi32(out, zero));
    }
    uBits |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(pass))) << (4 * h);
  }
  return uBits & ((1u << MapChunk::kEntries) - 1);
}

} // namespace

template <class Area, class Visit>
bool CMap::WalkCell(CMapSlot& cell, uint32_t uRequired, uint32_t uAny, const Area* pArea, bool bTest, Visit& visit,
                    const Corvel::Point* pCorner)
{
  // Grid cells pick their candidate entries a chunk at a time; the bounds
  // only narrow what the point test below would refuse anyway.
  LocalBounds bounds;
  const bool bBounds = bTest && pCorner && std::is_same_v<Area, CMapAreaLine>;
  if (bBounds)
    bounds = CellBounds(*pArea, *pCorner);
  EntryFilter filter;
  if (!MakeFilter(uRequired, uAny, bBounds, bounds, filter))
    return true;
  for (MapChunk* pChunk = cell.pFirst; pChunk; pChunk = pChunk->pNext) {
    __builtin_prefetch(pChunk->pNext);
    if (MapChunk* pAhead = ChunkAhead(*pChunk)) {
      __builtin_prefetch(pAhead);
      __builtin_prefetch(&pAhead->pNext);
    }
    if (!MapMaskPasses(pChunk->uUnion, uRequired, uAny))
      continue;
    uint32_t uBits = CandidateEntries(*pChunk, filter);
    // The records of the objects a visitor may read are asked for together.
    if constexpr (Visit::bReadsObjects)
      for (uint32_t u = uBits; u; u &= u - 1)
        __builtin_prefetch(pChunk->pObjects[__builtin_ctz(u)]);
    while (uBits) {
      const int i = __builtin_ctz(uBits);
      uBits &= uBits - 1;
      if (bTest) {
        // Grid cells test the stored offset, the outside cell the object.
        uint32_t uOffset = pChunk->uOffsets[i];
        bool bIn = pCorner ? AreaContains(*pArea, Corvel::Point(pCorner->x + int32_t(uOffset & 0xFFFF),
                                                                pCorner->y + int32_t(uOffset >> 16)))
                           : pChunk->pObjects[i] && AreaContains(*pArea, pChunk->pObjects[i]->m_pos);
        if (!bIn)
          continue;
      }
      GameObject* pObject = pChunk->pObjects[i];
      if (!pObject)
        continue;
      if (!visit(pObject))
        return false;
      // A visitor that may have changed the chunk has the entries after
      // this one picked again from what the chunk holds now.
      if (!visit.bOnlyReads)
        uBits = CandidateEntries(*pChunk, filter) & ~((2u << i) - 1);
    }
  }
  return true;
}

namespace {

int64_t FloorDiv(int64_t n, int64_t d)
{
  return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// The columns of one row that the area may meet, within [nFirst, nEnd): all
// of them but for a capsule, whose long diagonal bounds hold mostly cells it
// never comes near. Cells outside the span would be classified apart anyway.
template <class Area>
void RowSpan(const Area& area, int64_t nRow, int64_t nCell, int64_t& nFirst, int64_t& nEnd)
{
  if constexpr (std::is_same_v<Area, CMapAreaLine>) {
    int64_t nX0 = 0, nX1 = 0;
    if (!area.SpanInBand(nRow * nCell, (nRow + 1) * nCell, nX0, nX1)) {
      nEnd = nFirst;
      return;
    }
    nFirst = std::max(nFirst, FloorDiv(nX0, nCell) - 1);
    nEnd = std::min(nEnd, FloorDiv(nX1, nCell) + 1);
  }
}

} // namespace

template <class Area, class Visit>
void CMap::WalkGrid(const Area* pArea, uint32_t uRequired, uint32_t uAny, Visit& visit)
{
  uint32_t uR = Required(uRequired), uA = AnyOf(uAny);
  int64_t nFirstCol = 0, nFirstRow = 0, nEndCol = m_nCellsAcross, nEndRow = m_nCellsDown;
  if (pArea) {
    Corvel::Box search = AreaBounds(*pArea);
    nFirstCol = std::max<int64_t>(0, search.min.x / kCellSize);
    nFirstRow = std::max<int64_t>(0, search.min.y / kCellSize);
    nEndCol = std::min<int64_t>(nEndCol, (int64_t(search.max.x) + kCellSize - 1) / kCellSize);
    nEndRow = std::min<int64_t>(nEndRow, (int64_t(search.max.y) + kCellSize - 1) / kCellSize);
  }
  // Bounds of two columns or two rows leave no cell to skip worth the sums.
  const bool bSpans = pArea && nEndCol - nFirstCol > 2 && nEndRow - nFirstRow > 1;
  auto span = [&](int64_t nRow, int64_t& nFirst, int64_t& nEnd) {
    nFirst = nFirstCol;
    nEnd = nEndCol;
    if (bSpans)
      RowSpan(*pArea, nRow, kCellSize, nFirst, nEnd);
  };
  // The cells' first chunks are asked for together, before any is walked.
  int64_t nFirst = 0, nEnd = 0;
  for (int64_t nRow = nFirstRow; nRow < nEndRow; ++nRow) {
    span(nRow, nFirst, nEnd);
    for (int64_t nCol = nFirst; nCol < nEnd; ++nCol)
      __builtin_prefetch(m_Cells[size_t(nRow * m_nCellsAcross + nCol)].pFirst);
  }
  for (int64_t nRow = nFirstRow; nRow < nEndRow; ++nRow) {
    span(nRow, nFirst, nEnd);
    for (int64_t nCol = nFirst; nCol < nEnd; ++nCol) {
      CMapSlot& cell = m_Cells[size_t(nRow * m_nCellsAcross + nCol)];
      if (!MapMaskPasses(cell.uUnion, uR, uA))
        continue;
      int32_t nClass = IMapArea::kInside;
      const Corvel::Point corner(int32_t(nCol * kCellSize), int32_t(nRow * kCellSize));
      if (pArea) {
        Corvel::Box cellBox(corner, Corvel::Point(int32_t((nCol + 1) * kCellSize), int32_t((nRow + 1) * kCellSize)));
        nClass = AreaClassifies(*pArea, cellBox);
        if (nClass == IMapArea::kApart)
          continue;
      }
      if (!WalkCell(cell, uR, uA, pArea, nClass == IMapArea::kPartial, visit, &corner))
        return;
    }
  }
}

// The map's own area types walk with their tests inlined, any other through
// the interface.
template <class Visit>
void CMap::WalkAnyArea(const IMapArea* pArea, uint32_t uRequired, uint32_t uAny, Visit& visit)
{
  if (pArea) {
    const std::type_info& type = typeid(*pArea);
    if (type == typeid(CMapAreaBox))
      return WalkGrid(static_cast<const CMapAreaBox*>(pArea), uRequired, uAny, visit);
    if (type == typeid(CMapAreaCircle))
      return WalkGrid(static_cast<const CMapAreaCircle*>(pArea), uRequired, uAny, visit);
    if (type == typeid(CMapAreaLine))
      return WalkGrid(static_cast<const CMapAreaLine*>(pArea), uRequired, uAny, visit);
  }
  WalkGrid(pArea, uRequired, uAny, visit);
}

void CMap::EnumObjects(const IMapArea* pArea, IMapEnum& visitor)
{
  VisitorCall visit{visitor};
  WalkAnyArea(pArea, visitor.GetRequiredFlags(), visitor.GetAnyFlags(), visit);
}

void CMap::EnumObjects(const Corvel::Point& a, const Corvel::Point& b, int32_t nRadius, IMapEnum& visitor)
{
  CMapAreaLine area(a, b, nRadius);
  EnumObjects(&area, visitor);
}

void CMap::EnumObjects(const Corvel::Point& centre, int32_t nRadius, IMapEnum& visitor)
{
  CMapAreaCircle area(centre, nRadius);
  EnumObjects(&area, visitor);
}

void CMap::EnumObjects(const Corvel::Box& box, IMapEnum& visitor)
{
  CMapAreaBox area(box);
  EnumObjects(&area, visitor);
}

void CMap::EnumAllObjects(IMapEnum& visitor)
{
  EnumObjects(nullptr, visitor);
}

void CMap::EnumUnplacedObjects(IMapEnum& visitor)
{
  uint32_t uR = Required(visitor.GetRequiredFlags()), uA = AnyOf(visitor.GetAnyFlags());
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  // A copy: the visitor may change the table.
  std::vector<std::pair<GameObject*, uint32_t>> entries(m_Unplaced.begin(), m_Unplaced.end());
  for (const auto& [pObject, uMask] : entries)
    if (MapMaskPasses(uMask, uR, uA) && !(pObject->m_gameFlags & gofWaitingGC))
      if (visitor.Visit(pObject) == IMapEnum::kStop)
        return;
}

void CMap::EnumOutsideObjects(const Corvel::Box& box, IMapEnum& visitor)
{
  uint32_t uR = Required(visitor.GetRequiredFlags()), uA = AnyOf(visitor.GetAnyFlags());
  if (!MapMaskPasses(m_Outside.uUnion, uR, uA))
    return;
  CMapAreaBox area(box);
  VisitorCall visit{visitor};
  WalkCell(m_Outside, uR, uA, &area, true, visit);
}

void CMap::EnumOutsideObjects(IMapEnum& visitor)
{
  uint32_t uR = Required(visitor.GetRequiredFlags()), uA = AnyOf(visitor.GetAnyFlags());
  if (!MapMaskPasses(m_Outside.uUnion, uR, uA))
    return;
  VisitorCall visit{visitor};
  WalkCell(m_Outside, uR, uA, static_cast<const IMapArea*>(nullptr), false, visit);
}

void CMap::GetObjects(const IMapArea* pArea, ObjectVector& out, uint32_t uRequired, uint32_t uAny)
{
  Collector collect{out};
  WalkAnyArea(pArea, uRequired, uAny, collect);
}

void CMap::GetObjects(const Corvel::Point& a, const Corvel::Point& b, int32_t nRadius, ObjectVector& out,
                      uint32_t uRequired, uint32_t uAny)
{
  CMapAreaLine area(a, b, nRadius);
  GetObjects(&area, out, uRequired, uAny);
}

void CMap::GetObjects(const Corvel::Point& centre, int32_t nRadius, ObjectVector& out, uint32_t uRequired,
                      uint32_t uAny)
{
  CMapAreaCircle area(centre, nRadius);
  GetObjects(&area, out, uRequired, uAny);
}

void CMap::GetObjects(const Corvel::Box& box, ObjectVector& out, uint32_t uRequired, uint32_t uAny)
{
  CMapAreaBox area(box);
  GetObjects(&area, out, uRequired, uAny);
}

void CMap::GetObjects(ObjectVector& out, uint32_t uRequired, uint32_t uAny)
{
  GetObjects(static_cast<const IMapArea*>(nullptr), out, uRequired, uAny);
}

void CMap::GetUnplacedObjects(ObjectVector& out, uint32_t uRequired, uint32_t uAny)
{
  uint32_t uR = Required(uRequired), uA = AnyOf(uAny);
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  for (const auto& [pObject, uMask] : m_Unplaced)
    if (MapMaskPasses(uMask, uR, uA) && !(pObject->m_gameFlags & gofWaitingGC))
      out.push_back(pObject);
}

void CMap::GetOutsideObjects(ObjectVector& out, uint32_t uRequired, uint32_t uAny)
{
  uint32_t uR = Required(uRequired), uA = AnyOf(uAny);
  if (!MapMaskPasses(m_Outside.uUnion, uR, uA))
    return;
  Collector collect{out};
  WalkCell(m_Outside, uR, uA, static_cast<const IMapArea*>(nullptr), false, collect);
}

} // namespace Pelgin
