// The process-wide allocator and the arena.
#include "Corvel/mem/memAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "common/testLogCapture.h"

namespace {

// Checks that the process allocator knows memory obtained through new, and that an arena hands out
// a caller's buffer piece by piece. The arena test works on its own 64-byte block and reads the
// printed statistics back from a captured log.
TEST(Allocator, GlobalNewGoesThroughTheProcessAllocator)
{
  EXPECT_EQ(Corvel::GlobalAllocator, Corvel::GetStdAllocator());
  auto p = std::make_unique<int[]>(100);
  p[99] = 1;
  EXPECT_TRUE(Corvel::GlobalAllocator->IsValid(p.get()));
  EXPECT_TRUE(Corvel::GlobalAllocator->CheckAll());
  EXPECT_EQ(Corvel::SaveAllocStats("never-written.txt"), nullptr);
  EXPECT_FALSE(std::ifstream("never-written.txt").good());
}

TEST(Allocator, HugeNewFailsWithNull)
{
  // Sizes past 32 bits must not wrap to a small block.
  void* p = ::operator new(size_t(1) << 33, std::nothrow);
  // Cut to 32 bits, 2^33 would be 0, and such a request could succeed.
  EXPECT_EQ(p, nullptr);
}

TEST(Arena, FillsExactlyAndRefusesMore)
{
  alignas(8) char block[64];
  std::unique_ptr<Corvel::ArenaAlloc> arena(Corvel::ArenaAlloc::Create(block, sizeof(block)));
  ASSERT_NE(arena, nullptr);
  char* a = static_cast<char*>(arena->Alloc(10));
  char* b = static_cast<char*>(arena->Alloc(50));
  EXPECT_EQ(a, block);
  EXPECT_EQ(b, block + 10);  // contiguous, no alignment
  Corvel::Test::ScopedLogCapture log;
  arena->PrintStats();
  // 60 of 64 bytes is 93.75%, printed without the fraction.
  EXPECT_NE(log.Text().find("Arena allocator stats: 2 allocs, 60 bytes out of 64 total (93%)\n"), std::string::npos);
  EXPECT_NE(arena->Alloc(4), nullptr);
  EXPECT_EQ(arena->GetUsed(), 64u);
  // 10 + 50 + 4 bytes fill the block. A refused request changes neither the used bytes nor the
  // count.
  EXPECT_EQ(arena->Alloc(1), nullptr);
  EXPECT_EQ(arena->GetUsed(), 64u);
  EXPECT_EQ(arena->GetCount(), 3u);
  arena->Free(a);  // no effect
  EXPECT_EQ(arena->Alloc(1), nullptr);
  arena->PrintStats();
  EXPECT_NE(log.Text().find("Arena allocator stats: 3 allocs, 64 bytes out of 64 total (100%)\n"), std::string::npos);
}

} // namespace
