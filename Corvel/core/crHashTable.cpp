// The intrusive hash table.
#include "Corvel/core/crHashTable.h"

#include <cassert>
#include <cstring>

#include "Corvel/mem/memAlloc.h"

namespace Corvel {

namespace Err {
const char IniError[] = "INI error";
}

// A bucket count of 0 becomes 1, so the table has at least one chain head to index.
CHashTable::CHashTable(uint32_t uBucketCount, HashFn pHash, CompareFn pCompare)
    : m_Buckets(uBucketCount ? uBucketCount : 1, nullptr), m_pHash(pHash), m_pCompare(pCompare)
{
}

CHashTable::~CHashTable()
{
  Clear();
}

void*& CHashTable::LinkOf(void* pRecord) const
{
  return *reinterpret_cast<void**>(static_cast<char*>(pRecord) + m_uLinkOffset);
}

const void* CHashTable::KeyOf(const void* pRecord) const
{
  return static_cast<const char*>(pRecord) + m_uKeyOffset;
}

void CHashTable::SetOffsets(size_t uLinkOffset, size_t uKeyOffset)
{
  // Links already stored sit at the old offset, so changing it with elements in place would break
  // their chains.
  assert(m_uCount == 0);
  m_uLinkOffset = uLinkOffset;
  m_uKeyOffset = uKeyOffset;
}

void CHashTable::SetDestroy(DestroyFn pDestroy, void* pContext)
{
  m_pDestroy = pDestroy;
  m_pContext = pContext;
}

void CHashTable::FreeElement(void* pElement, void* pContext)
{
  assert(pContext && "set the allocator that owns the elements");
  if (pContext)
    static_cast<IAllocator*>(pContext)->Free(pElement);
}

void CHashTable::Insert(void* pRecord)
{
  uint32_t uBucket = m_pHash(KeyOf(pRecord), GetBucketCount());
  assert(uBucket < GetBucketCount());
  LinkOf(pRecord) = m_Buckets[uBucket];
  m_Buckets[uBucket] = pRecord;
  ++m_uCount;
}

void* CHashTable::Find(const void* pKey, void*** pppLink)
{
  return FindInBucket(pKey, m_pHash(pKey, GetBucketCount()), pppLink);
}

void* CHashTable::FindInBucket(const void* pKey, uint32_t uBucket, void*** pppLink)
{
  ++m_uLookups;
  void** ppLink = &m_Buckets[uBucket];
  while (*ppLink && m_pCompare(pKey, KeyOf(*ppLink)) != 0)
  {
    ++m_uProbes;
    ppLink = &LinkOf(*ppLink);
  }
  if (pppLink)
    *pppLink = ppLink;
  return *ppLink;
}

void CHashTable::Rebase(ptrdiff_t nDistance)
{
  for (void*& pHead : m_Buckets)
  {
    // The records have already moved, so a link is corrected before it is followed: with a
    // distance of 0x100, a link holding 0x5000 becomes 0x5100, and the next link is read from
    // there.
    for (void** ppLink = &pHead; *ppLink; ppLink = &LinkOf(*ppLink))
      *ppLink = static_cast<char*>(*ppLink) + nDistance;
  }
}

ErrorCategory CHashTable::Remove(void* pRecord)
{
  void** ppLink = nullptr;
  // The link Find hands back may be a bucket head or a field in the previous record, so one
  // assignment unlinks either way. With duplicate keys the element removed is the one inserted
  // last, which may not be pRecord itself.
  void* pFound = Find(KeyOf(pRecord), &ppLink);
  if (!pFound)
    return SetError(Err::IniError, "hash key not found");
  *ppLink = LinkOf(pFound);
  if (m_pDestroy)
    m_pDestroy(pFound, m_pContext);
  --m_uCount;
  return nullptr;
}

void CHashTable::Clear()
{
  for (void*& pHead : m_Buckets)
  {
    while (m_pDestroy && pHead)
    {
      void* pElement = pHead;
      // The head moves on first, because the destroy function may release the memory that holds
      // the link.
      pHead = LinkOf(pElement);
      m_pDestroy(pElement, m_pContext);
    }
    pHead = nullptr;
  }
  m_uCount = 0;
}

} // namespace Corvel
