// A first-fit allocator of integer ranges over [0, total), the range only
// growing: items in address order cover it without gaps and freed
// neighbours merge at once, so the list stays short. The terrain places
// its variable-length pieces in one growable buffer with it. Every
// operation holds the list's lock: any thread may call.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Vistra {

class BWList
{
public:
  BWList() = default;
  ~BWList();
  BWList(const BWList&) = delete;
  BWList& operator=(const BWList&) = delete;

  // An empty list.
  void Init();
  // Adds uSize to the end of the range.
  void Grow(uint32_t uSize);
  // The first free item of at least uSize, split to fit; false (nStart -1)
  // for a size of 0, above the free size, or without a free item that large.
  bool Allocate(uint32_t uSize, int32_t& nStart);
  // Frees the allocated item beginning at uStart; a start no item has, or
  // one not allocated, is reported on "Core" and changes nothing.
  void Release(uint32_t uStart);
  // Frees every item: the range is empty again.
  void Clear();
  // Frees every item, reporting on "Core" what was still allocated.
  void Destroy();

  uint32_t TotalSize() const;
  uint32_t FreeSize() const;
  uint32_t AllocatedItems() const;
  // Items from the first (tests): the size and whether allocated of item n; false past the last.
  bool ItemAt(uint32_t n, uint32_t& uSize, bool& bAllocated) const;

private:
  struct Item
  {
    uint32_t uSize;
    Item* pNext;
    Item* pPrev;
    bool bAllocated;
  };
  void FreeItems(uint32_t* pAllocated, uint32_t* pFree);
  // Why no allocated item begins at uStart, on "Core".
  void ReportBadRelease(uint32_t uStart) const;
  // Joins pNext into p (both free); pNext is gone afterwards.
  void Absorb(Item* p, Item* pNext);

  Item* m_pFirst = nullptr;
  Item* m_pLast = nullptr;
  uint32_t m_uTotal = 0;
  uint32_t m_uFree = 0;
  uint32_t m_uAllocated = 0;
  // The allocated items by their start: a release finds its item without a walk.
  std::unordered_map<uint32_t, Item*> m_Allocated;
  mutable std::mutex m_Lock;
};

} // namespace Vistra
