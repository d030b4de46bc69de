// Fixed-size block pools.
#include "Corvel/mem/memFixedSize.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define VALGRIND_MAKE_MEM_NOACCESS(p, n) ((void)(p), (void)(n))
#define VALGRIND_MAKE_MEM_UNDEFINED(p, n) ((void)(p), (void)(n))
#define VALGRIND_MAKE_MEM_DEFINED(p, n) ((void)(p), (void)(n))
#endif

namespace Corvel {

namespace {

std::atomic<bool> s_bStatsSwitch{false};

struct PoolList
{
  std::mutex lock;
  std::vector<FixedSizeAllocator*> pools;
};

PoolList& Pools()
{
  static PoolList* s_pList = new PoolList();  // outlives every pool
  return *s_pList;
}

void* NextOf(void* pBlock)
{
  void* pNext;
  memcpy(&pNext, pBlock, sizeof(pNext));
  return pNext;
}

void SetNext(void* pBlock, void* pNext)
{
  memcpy(pBlock, &pNext, sizeof(pNext));
}

// Blocks come back in whatever order their owners ended, so the next block
// of the free list is rarely in the cache: its lines are fetched while the
// caller builds in the block just handed out (up to 512 bytes: the new
// owner writes them all, and the next pop reads the link in the first). A
// block need not start on a line, so its last byte's line is asked for too.
void PrefetchBlock(const void* pBlock, uint32_t uBlockSize)
{
  const char* p = static_cast<const char*>(pBlock);
  const uint32_t uBytes = std::min<uint32_t>(uBlockSize, 512);
  for (uint32_t u = 0; u < uBytes; u += 64)
    __builtin_prefetch(p + u, 1);
  __builtin_prefetch(p + uBytes - 1, 1);
}

} // namespace

FixedSizeAllocator::FixedSizeAllocator(uint32_t uBlockSize, uint32_t uBlockCount, void** ppMemory, const char* pName,
                                       uint32_t uAlignment)
    : StatsSender(kStatsOrder), m_uBlockSize(uBlockSize), m_uBlockCount(0), m_uFreeCount(0), m_uLowestFree(0)
{
  snprintf(m_szName, sizeof(m_szName), "%s", pName ? pName : "");
  // A free block holds the link to the next one, so no block is smaller than a link.
  m_uBlockSize = uBlockSize = std::max<uint32_t>(uBlockSize, sizeof(void*));
  if (uAlignment == 0)
    uAlignment = uBlockSize;
  uint64_t uBytes = uint64_t(uBlockSize) * uBlockCount + uAlignment;
  if (!*ppMemory && uBytes <= 0xFFFFFFFFu)
    *ppMemory = MemAlloc(uint32_t(uBytes));
  if (!*ppMemory || uBytes > 0xFFFFFFFFu)
    return;  // an empty pool (no memory, or a size that does not fit): every Alloc fails
  uintptr_t uAddress = reinterpret_cast<uintptr_t>(*ppMemory);
  m_pFirst = static_cast<char*>(*ppMemory) + ((uAddress / uAlignment + 1) * uAlignment - uAddress);
  for (uint32_t u = 0; u < uBlockCount; ++u)
    SetNext(m_pFirst + size_t(u) * uBlockSize, u + 1 < uBlockCount ? m_pFirst + size_t(u + 1) * uBlockSize : nullptr);
  m_pFreeHead = uBlockCount ? m_pFirst : nullptr;
  m_uBlockCount = m_uFreeCount = m_uLowestFree = uBlockCount;
  // Under the address checker a free block is out of bounds, so an owner
  // that reads its object after giving it back is reported like a heap one.
  // To memcheck the whole pool is one heap block: a free block is marked
  // unaddressable for it as well, and a block handed out as unset until its
  // owner writes it, so that a read of a field never set shows too.
  ASAN_POISON_MEMORY_REGION(m_pFirst, size_t(uBlockCount) * uBlockSize);
  VALGRIND_MAKE_MEM_NOACCESS(m_pFirst, size_t(uBlockCount) * uBlockSize);
}

FixedSizeAllocator::~FixedSizeAllocator()
{
  PoolList& list = Pools();
  std::lock_guard<std::mutex> guard(list.lock);
  list.pools.erase(std::remove(list.pools.begin(), list.pools.end(), this), list.pools.end());
}

void* FixedSizeAllocator::Alloc(uint32_t uSize)
{
  assert(uSize <= m_uBlockSize);
  (void)uSize;
  std::lock_guard<std::mutex> guard(m_Lock);
  void* pBlock = m_pFreeHead;
  if (!pBlock)
    return nullptr;
  ASAN_UNPOISON_MEMORY_REGION(pBlock, m_uBlockSize);
  VALGRIND_MAKE_MEM_DEFINED(pBlock, sizeof(void*));
  m_pFreeHead = NextOf(pBlock);
  VALGRIND_MAKE_MEM_UNDEFINED(pBlock, m_uBlockSize);
  if (m_pFreeHead)
    PrefetchBlock(m_pFreeHead, m_uBlockSize);
  if (--m_uFreeCount < m_uLowestFree)
    m_uLowestFree = m_uFreeCount;
  return pBlock;
}

void FixedSizeAllocator::Free(void* p)
{
  if (!p)
    return;
  std::lock_guard<std::mutex> guard(m_Lock);
#if defined(__SANITIZE_ADDRESS__)
  // A block given back twice would join the free list twice and later be
  // handed to two owners.
  if (__asan_address_is_poisoned(p)) {
    fprintf(stderr, "pool %s: block %p freed twice\n", m_szName, p);
    abort();
  }
#endif
  SetNext(p, m_pFreeHead);
  ASAN_POISON_MEMORY_REGION(p, m_uBlockSize);
  VALGRIND_MAKE_MEM_NOACCESS(p, m_uBlockSize);
  m_pFreeHead = p;
  ++m_uFreeCount;
}

bool FixedSizeAllocator::GetInfo(char* pName, uint32_t* pCount)
{
  memcpy(pName, m_szName, sizeof(m_szName));
  *pCount = m_uBlockCount;
  return true;
}

uint32_t FixedSizeAllocator::PrintStats(float, uint32_t, int32_t nLevel, char* pBuffer, uint32_t uSize)
{
  if (nLevel < 1 && !s_bStatsSwitch.load(std::memory_order_relaxed))
    return 0;
  std::lock_guard<std::mutex> guard(m_Lock);
  return FormatStats(pBuffer, uSize, "%s: %d/%d (max %d)\n", m_szName, int(m_uBlockCount - m_uFreeCount),
                     int(m_uBlockCount), int(m_uBlockCount - m_uLowestFree));
}

void FixedSizeAllocator::SetStatsSwitch(bool bOn)
{
  s_bStatsSwitch.store(bOn, std::memory_order_relaxed);
}

std::vector<FixedSizeAllocator*> FixedSizeAllocator::GetAll()
{
  PoolList& list = Pools();
  std::lock_guard<std::mutex> guard(list.lock);
  return list.pools;
}

FixedSizeAllocator* CreateFixedSizeAllocator(uint32_t uBlockSize, uint32_t uBlockCount, void** ppMemory,
                                             const char* pName, uint32_t uAlignment)
{
  auto* pPool = new FixedSizeAllocator(uBlockSize, uBlockCount, ppMemory, pName, uAlignment);
  if (!pPool)
    return nullptr;
  PoolList& list = Pools();
  std::lock_guard<std::mutex> guard(list.lock);
  list.pools.push_back(pPool);
  return pPool;
}

} // namespace Corvel
