// The process-wide allocator and the arena allocator.
// Every engine allocation, the global new and delete included, goes through
// the allocator behind Corvel::GlobalAllocator. Failure is a null pointer,
// never an exception. Allocators take no locks of their own beyond the
// runtime heap's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvel {

class IAllocator
{
public:
  // Returns at least uSize bytes, or null.
  virtual void* Alloc(uint32_t uSize) = 0;
  // Releases a block from Alloc.
  virtual void Free(void* p) = 0;
  virtual void* Reserved1(uint32_t, uint32_t, uint32_t) { return nullptr; }
  virtual void Reserved2(uint32_t) {}
  virtual void DumpLeaks() {}
  virtual void Reserved3(uint32_t) {}
  virtual uint32_t GetUsedMemory() { return 0; }
  virtual void BeginLeakCheck() {}
  virtual void EndLeakCheck() {}
  virtual void DisableReports() {}
  virtual bool IsValid(void*) { return true; }
  virtual bool CheckAll() { return true; }
  virtual ~IAllocator() = default;

  // Allocator objects live in memory of the process-wide allocator.
  static void* operator new(size_t uSize);
  static void operator delete(void* p);
};

// The runtime heap.
class CStdAllocator : public virtual IAllocator
{
public:
  void* Alloc(uint32_t uSize) override;
  void Free(void* p) override;
};

// Bump allocator over a caller's block: no alignment, no overhead, no release.
class ArenaAlloc : public IAllocator
{
public:
  ArenaAlloc(void* pBase, uint32_t uCapacity) : m_pBase(static_cast<char*>(pBase)), m_uCapacity(uCapacity) {}
  void* Alloc(uint32_t uSize) override;
  void Free(void*) override {}
  void PrintStats();

  uint32_t GetUsed() const { return m_uUsed; }
  uint32_t GetCount() const { return m_uCount; }

  // Creates an arena over the block; null when its own record can't be allocated.
  static ArenaAlloc* Create(void* pBase, uint32_t uCapacity);

private:
  char* m_pBase;
  uint32_t m_uUsed = 0;
  uint32_t m_uCapacity;
  uint32_t m_uCount = 0;
};

// The process-wide allocator; null until the first allocation.
extern IAllocator* GlobalAllocator;

// The one standard allocator, built on first call.
IAllocator* GetStdAllocator();
// Allocates through the process-wide allocator, setting it up on first use.
void* MemAlloc(uint32_t uSize);
// Frees through the process-wide allocator.
void MemFree(void* p);

// Allocation statistics are not kept: these do nothing and succeed.
void ResetAllocStats();
const char* SaveAllocStats(const char* pPath);

// Flag set by the crash handler: the exit handler then skips its leak report.
extern bool g_bAborted;

} // namespace Corvel
