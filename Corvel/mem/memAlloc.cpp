// The process-wide allocator, the global new and delete, and the arena.
#include "Corvel/mem/memAlloc.h"

#include <cstdlib>
#include <new>

#include "Corvel/core/crDebug.h"

namespace Corvel {

IAllocator* GlobalAllocator = nullptr;
bool g_bAborted = false;

namespace {

void OnExit()
{
  if (!g_bAborted && GlobalAllocator) {
    GlobalAllocator->EndLeakCheck();
    GlobalAllocator->DumpLeaks();
  }
}

void SetUpGlobalAllocator()
{
  GlobalAllocator = GetStdAllocator();
  GlobalAllocator->BeginLeakCheck();
}

// Sets the allocator up before any thread starts and queues the exit report.
struct GlobalAllocatorInit
{
  GlobalAllocatorInit()
  {
    if (!GlobalAllocator)
      SetUpGlobalAllocator();
    std::atexit(OnExit);
  }
} s_GlobalAllocatorInit;

} // namespace

void* IAllocator::operator new(size_t uSize)
{
  return MemAlloc(uint32_t(uSize));
}

void IAllocator::operator delete(void* p)
{
  MemFree(p);
}

void* CStdAllocator::Alloc(uint32_t uSize)
{
  return std::malloc(uSize ? uSize : 1);
}

void CStdAllocator::Free(void* p)
{
  std::free(p);
}

IAllocator* GetStdAllocator()
{
  // Never destroyed: the allocator must outlive every static object.
  alignas(CStdAllocator) static unsigned char s_Storage[sizeof(CStdAllocator)];
  static IAllocator* s_pStd = ::new (s_Storage) CStdAllocator();
  return s_pStd;
}

void* MemAlloc(uint32_t uSize)
{
  if (!GlobalAllocator)
    SetUpGlobalAllocator();
  return GlobalAllocator->Alloc(uSize);
}

void MemFree(void* p)
{
  GlobalAllocator->Free(p);
}

ArenaAlloc* ArenaAlloc::Create(void* pBase, uint32_t uCapacity)
{
  return new ArenaAlloc(pBase, uCapacity);
}

void* ArenaAlloc::Alloc(uint32_t uSize)
{
  if (uint64_t(m_uUsed) + uSize > m_uCapacity)
    return nullptr;
  void* p = m_pBase + m_uUsed;
  m_uUsed += uSize;
  ++m_uCount;
  return p;
}

void ArenaAlloc::PrintStats()
{
  CR_PRINT(Debug::g_chDebug, "Arena allocator stats: %d allocs, %d bytes out of %d total (%d%%)",
           int(m_uCount), int(m_uUsed), int(m_uCapacity),
           int(m_uCapacity ? uint32_t(uint64_t(m_uUsed) * 100u / m_uCapacity) : 0u));
}

void ResetAllocStats() {}

const char* SaveAllocStats(const char*)
{
  return nullptr;
}

} // namespace Corvel

// The global allocation operators are the process-wide allocator. A failed
// allocation gives null; the engine is built with -fcheck-new so that no
// constructor runs on it. Sizes past 32 bits fail rather than wrap.
namespace {
void* NewBlock(size_t uSize)
{
  return uSize > 0xFFFFFFFFu ? nullptr : Corvel::MemAlloc(uint32_t(uSize));
}
} // namespace

void* operator new(size_t uSize)
{
  return NewBlock(uSize);
}

void* operator new[](size_t uSize)
{
  return NewBlock(uSize);
}

void* operator new(size_t uSize, const std::nothrow_t&) noexcept
{
  return NewBlock(uSize);
}

void* operator new[](size_t uSize, const std::nothrow_t&) noexcept
{
  return NewBlock(uSize);
}

void operator delete(void* p) noexcept
{
  if (p)
    Corvel::MemFree(p);
}

void operator delete[](void* p) noexcept
{
  if (p)
    Corvel::MemFree(p);
}

void operator delete(void* p, size_t) noexcept
{
  if (p)
    Corvel::MemFree(p);
}

void operator delete[](void* p, size_t) noexcept
{
  if (p)
    Corvel::MemFree(p);
}
