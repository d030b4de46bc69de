// An intrusive chained hash table: records belong to their user and carry
// their own chain link; the user supplies hash and compare functions. Equal
// keys are not refused: the latest insert shadows earlier ones. One thread at
// a time, under its owner's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Corvel/core/crError.h"

namespace Corvel {

class IAllocator;

namespace Err {
extern const char IniError[];  // "INI error"
}

class CHashTable
{
public:
  // Bucket index of a key.
  using HashFn = uint32_t (*)(const void* pKey, uint32_t uBucketCount);
  // 0 when the key equals the element's key.
  using CompareFn = int (*)(const void* pKey, const void* pElementKey);
  using DestroyFn = void (*)(void* pElement, void* pContext);

  // The default destroy function frees elements through the IAllocator set as context.
  CHashTable(uint32_t uBucketCount, HashFn pHash, CompareFn pCompare);
  virtual ~CHashTable();
  CHashTable(const CHashTable&) = delete;
  CHashTable& operator=(const CHashTable&) = delete;

  // Puts the record at the head of its bucket's chain.
  virtual void Insert(void* pRecord);
  // The first element equal to the key, or null; *pppLink receives the link
  // that points at it (or the chain's closing null link).
  virtual void* Find(const void* pKey, void*** pppLink = nullptr);
  virtual void* FindInBucket(const void* pKey, uint32_t uBucket, void*** pppLink = nullptr);
  // Moves every link by the distance after all records moved together.
  virtual void Rebase(ptrdiff_t nDistance);

  // Unlinks and destroys the first element equal to the record's key; "INI
  // error" when there is none.
  ErrorCategory Remove(void* pRecord);
  // Unlinks every element, destroying each when there is a destroy function.
  void Clear();

  // Where a record's chain link lies and what is added to it to form its key.
  void SetOffsets(size_t uLinkOffset, size_t uKeyOffset);
  void SetDestroy(DestroyFn pDestroy, void* pContext);
  void SetContext(void* pContext) { m_pContext = pContext; }

  uint32_t GetCount() const { return m_uCount; }
  uint32_t GetBucketCount() const { return uint32_t(m_Buckets.size()); }
  uint32_t GetLookups() const { return m_uLookups; }
  uint32_t GetProbes() const { return m_uProbes; }

  // Frees an element through pContext, an IAllocator.
  static void FreeElement(void* pElement, void* pContext);

private:
  void*& LinkOf(void* pRecord) const;
  const void* KeyOf(const void* pRecord) const;

  std::vector<void*> m_Buckets;
  uint32_t m_uCount = 0;
  HashFn m_pHash;
  CompareFn m_pCompare;
  DestroyFn m_pDestroy = &FreeElement;
  size_t m_uLinkOffset = 0;
  size_t m_uKeyOffset = 0;
  uint32_t m_uLookups = 0;
  uint32_t m_uProbes = 0;
  void* m_pContext = nullptr;
};

} // namespace Corvel
