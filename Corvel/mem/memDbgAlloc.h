// The debugging allocator: guarded headers with serial numbers, a list of
// live blocks and a leak report of the blocks allocated inside the leak-check
// window. It takes no lock: its users serialise.
#pragma once

#include <cstdint>

#include "Corvel/mem/memAlloc.h"

namespace Corvel {

class CDbgAllocator : public virtual IAllocator
{
public:
  // Takes its memory from pInner; serials start at 1.
  explicit CDbgAllocator(IAllocator* pInner);
  ~CDbgAllocator() override;

  void* Alloc(uint32_t uSize) override;
  void Free(void* p) override;
  void DumpLeaks() override;
  uint32_t GetUsedMemory() override { return m_uCurrentBytes; }
  void BeginLeakCheck() override;
  void EndLeakCheck() override;
  void DisableReports() override { m_bQuiet = true; }
  bool IsValid(void* p) override;
  bool CheckAll() override;
  virtual void PrintStats();

  uint32_t GetBlockCount() const { return m_uCurrentBlocks; }
  // Number of leaks the last DumpLeaks found.
  uint32_t GetLastLeakCount() const { return m_uLastLeaks; }

  struct Header;

private:

  static Header* HeaderOf(void* p);
  static bool GuardsIntact(const Header* pHeader);
  void ReportLeak(Header* pHeader);

  IAllocator* m_pInner;
  Header* m_pNewest = nullptr;
  uint32_t m_uCurrentBytes = 0;
  uint32_t m_uPeakBytes = 0;
  uint32_t m_uCurrentBlocks = 0;
  uint32_t m_uPeakBlocks = 0;
  uint32_t m_uLargestBlock = 0;
  uint64_t m_uNextSerial = 1;
  uint64_t m_uLeakStart = 0;
  uint64_t m_uLeakEnd = ~0ull;
  bool m_bQuiet = false;
  uint32_t m_uLastLeaks = 0;
};

} // namespace Corvel
