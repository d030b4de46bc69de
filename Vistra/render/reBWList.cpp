// The first-fit range allocator.
#include "Vistra/render/reBWList.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"

namespace Vistra {

// Keeps the range as a doubly linked list of free and allocated items. An item's start is not
// stored in it: it is the sum of the sizes before it, and m_Allocated maps that start to the item
// for Release. Grow extends the end, Allocate splits a free item and Release merges it back. The
// mutex is not recursive, so the private helpers take no lock and rely on their callers; this
// destructor runs without it, so no other thread may still use the list.
BWList::~BWList() { FreeItems(nullptr, nullptr); }

void BWList::Init()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  FreeItems(nullptr, nullptr);
  m_uTotal = m_uFree = m_uAllocated = 0;
}

// A growth of 0 adds no item: an empty item would hide the item after it from Release.
void BWList::Grow(uint32_t uSize)
{
  if (uSize == 0)
    return;
  std::lock_guard<std::mutex> lock(m_Lock);
  m_uTotal += uSize;
  m_uFree += uSize;
  if (!m_pFirst) {
    m_pFirst = m_pLast = new Item{uSize, nullptr, nullptr, false};
  } else if (!m_pLast->bAllocated) {
    m_pLast->uSize += uSize;
  } else {
    m_pLast->pNext = new Item{uSize, nullptr, m_pLast, false};
    m_pLast = m_pLast->pNext;
  }
}

bool BWList::Allocate(uint32_t uSize, int32_t& nStart)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  nStart = -1;
  // Enough free space in total is no promise: free items of 30 and 30 pass this check for a
  // request of 50, and the walk then finds none.
  if (uSize == 0 || uSize > m_uFree)
    return false;
  uint32_t uAt = 0;
  for (Item* p = m_pFirst; p; uAt += p->uSize, p = p->pNext) {
    if (p->bAllocated || p->uSize < uSize)
      continue;
    if (p->uSize > uSize) {
      // The rest becomes a new free item behind p, and must be sized before p->uSize is cut.
      // Taking 40 from a free 100 leaves 40 allocated and 60 free.
      p->pNext = new Item{p->uSize - uSize, p->pNext, p, false};
      if (p->pNext->pNext)
        p->pNext->pNext->pPrev = p->pNext;
      if (m_pLast == p)
        m_pLast = p->pNext;
      p->uSize = uSize;
    }
    p->bAllocated = true;
    // The start stays a valid key while the item is allocated, since splits and merges before it
    // keep the sum of sizes.
    m_Allocated[uAt] = p;
    m_uFree -= uSize;
    ++m_uAllocated;
    nStart = int32_t(uAt);
    return true;
  }
  return false;
}

void BWList::Release(uint32_t uStart)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  auto it = m_Allocated.find(uStart);
  if (it == m_Allocated.end()) {
    ReportBadRelease(uStart);
    return;
  }
  Item* p = it->second;
  m_Allocated.erase(it);
  m_uFree += p->uSize;
  p->bAllocated = false;
  // Backwards first, with p moved to the survivor, so the step below can join all three: 10 free,
  // 20 released and 30 free become 30, then 60.
  if (p->pPrev && !p->pPrev->bAllocated) {
    p = p->pPrev;
    Absorb(p, p->pNext);
  }
  if (p->pNext && !p->pNext->bAllocated)
    Absorb(p, p->pNext);
  // The old last item may just have been absorbed and deleted, and Grow relies on m_pLast.
  if (!p->pNext)
    m_pLast = p;
  --m_uAllocated;
}

void BWList::Absorb(Item* p, Item* pNext)
{
  p->uSize += pNext->uSize;
  p->pNext = pNext->pNext;
  if (p->pNext)
    p->pNext->pPrev = p;
  delete pNext;
}

void BWList::ReportBadRelease(uint32_t uStart) const
{
  uint32_t uAt = 0;
  const Item* p = m_pFirst;
  // Stops at the first item starting at or after uStart. With items of 40 and 60, 40 is an item's
  // start, while 50 runs on to 100 and matches none.
  while (p && uAt < uStart) {
    uAt += p->uSize;
    p = p->pNext;
  }
  if (!p || uAt != uStart)
    CR_PRINT_ERROR(Corvel::g_chCore, "BWList: can not find the item with start=%u to release!", unsigned(uStart));
  else
    CR_PRINT_ERROR(Corvel::g_chCore, "BWList: trying to release item that is not allocated (start=%u)!",
                   unsigned(uStart));
}

void BWList::Clear()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  FreeItems(nullptr, nullptr);
  m_uTotal = m_uFree = m_uAllocated = 0;
}

void BWList::Destroy()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  uint32_t uAllocated = 0, uFree = 0;
  FreeItems(&uAllocated, &uFree);
  // The total must be above 0 because the percentage divides by it. The two local counts are
  // items, while m_uFree and m_uTotal are sizes.
  if ((m_uFree < m_uTotal || uAllocated > 0) && m_uTotal > 0)
    CR_PRINT_ERROR(Corvel::g_chCore,
                   "BWList: there are items leaked in the Black-White list - (%d used, %d free, %d total, %d%% used "
                   "space)!\r\n",
                   int(uAllocated), int(uFree), int(uAllocated + uFree),
                   int(100 - uint64_t(m_uFree) * 100 / m_uTotal));
  m_uTotal = m_uFree = m_uAllocated = 0;
}

// Null counters skip the counting. The totals are left alone, so callers that keep the list in use
// reset them.
void BWList::FreeItems(uint32_t* pAllocated, uint32_t* pFree)
{
  for (Item* p = m_pFirst; p;) {
    Item* pNext = p->pNext;
    if (pAllocated && p->bAllocated)
      ++*pAllocated;
    else if (pFree && !p->bAllocated)
      ++*pFree;
    delete p;
    p = pNext;
  }
  m_pFirst = m_pLast = nullptr;
  m_Allocated.clear();
}

uint32_t BWList::TotalSize() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_uTotal;
}

uint32_t BWList::FreeSize() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_uFree;
}

uint32_t BWList::AllocatedItems() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_uAllocated;
}

bool BWList::ItemAt(uint32_t n, uint32_t& uSize, bool& bAllocated) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  const Item* p = m_pFirst;
  for (uint32_t i = 0; p && i < n; ++i)
    p = p->pNext;
  if (!p)
    return false;
  uSize = p->uSize;
  bAllocated = p->bAllocated;
  return true;
}

} // namespace Vistra
