// Pools of equal blocks for the engine's many small per-object records: one
// list pop per allocation, never the heap. Each pool has its own lock and a
// statistics line; it never grows and never checks what it is given back.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Corvel/core/crStats.h"
#include "Corvel/mem/memAlloc.h"

namespace Corvel {

class FixedSizeAllocator : public IAllocator, public StatsSender
{
public:
  static constexpr int32_t kStatsOrder = 2700;

  // Blocks start at the first multiple of uAlignment (0 = block size) strictly
  // above the memory; *ppMemory null = allocate block size * count + alignment
  // bytes, which the caller then owns. Blocks are rounded up to hold at least
  // a pointer; a pool whose memory would pass 4 GB stays empty.
  FixedSizeAllocator(uint32_t uBlockSize, uint32_t uBlockCount, void** ppMemory, const char* pName, uint32_t uAlignment);
  ~FixedSizeAllocator() override;

  // A free block (uSize is the caller's block size), or null when all are in use.
  void* Alloc(uint32_t uSize) override;
  // Returns a block; null is ignored.
  void Free(void* p) override;
  // Copies the name (128 bytes) and the block count.
  bool GetInfo(char* pName, uint32_t* pCount);
  // "name: used/count (max peak)" when nLevel >= 1 or the pool switch is on.
  uint32_t PrintStats(float fElapsed, uint32_t uValue, int32_t nLevel, char* pBuffer, uint32_t uSize) override;

  uint32_t GetBlockSize() const { return m_uBlockSize; }
  uint32_t GetBlockCount() const { return m_uBlockCount; }
  uint32_t GetFreeCount() const { return m_uFreeCount; }
  uint32_t GetLowestFreeCount() const { return m_uLowestFree; }
  void* GetFirstBlock() const { return m_pFirst; }

  // The pool statistics switch ("vistra.StatsPools"): every pool prints at any level.
  static void SetStatsSwitch(bool bOn);
  // The pools made by CreateFixedSizeAllocator and not yet destroyed.
  static std::vector<FixedSizeAllocator*> GetAll();

private:
  uint32_t m_uBlockSize;
  uint32_t m_uBlockCount;
  uint32_t m_uFreeCount;
  uint32_t m_uLowestFree;
  char* m_pFirst = nullptr;
  void* m_pFreeHead = nullptr;
  char m_szName[128];
  std::mutex m_Lock;
};

// Creates a pool and lists it among the process's pools; null when out of memory.
FixedSizeAllocator* CreateFixedSizeAllocator(uint32_t uBlockSize, uint32_t uBlockCount, void** ppMemory,
                                             const char* pName, uint32_t uAlignment);

} // namespace Corvel
