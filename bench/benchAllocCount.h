// The process-wide allocator with a count of its allocations, for
// benchmarks that promise to allocate nothing in their loop. Install it at
// the start of main, before anything is allocated that outlives it.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "Corvel/mem/memAlloc.h"

namespace Bench {

inline std::atomic<uint64_t> g_uAllocations{0};

class CountingAllocator : public Corvel::CStdAllocator
{
public:
  void* Alloc(uint32_t uSize) override
  {
    g_uAllocations.fetch_add(1, std::memory_order_relaxed);
    return CStdAllocator::Alloc(uSize);
  }
};

inline void InstallCountingAllocator()
{
  // Never destroyed: blocks are freed through it until the process ends.
  alignas(CountingAllocator) static unsigned char s_Storage[sizeof(CountingAllocator)];
  Corvel::MemFree(Corvel::MemAlloc(1));  // the standard allocator is set up
  Corvel::GlobalAllocator = ::new (s_Storage) CountingAllocator();
}

} // namespace Bench
