// The process's heap keeps what it freed: a block the size of a frame's
// large buffers comes from the heap and stays there once freed, instead of
// being mapped for itself and handed back to the kernel.
#include "Corvel/os/osHeap.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>

TEST(KeepHeap, FreedLargeBlockStaysInTheHeap)
{
  if (!Corvel::OS::KeepHeap())
    GTEST_SKIP() << "the allocator in use ignores mallopt (a sanitizer's)";
  constexpr size_t kBlock = 16 << 20; // far above glibc's default mmap threshold of 128 kB
  const struct mallinfo2 before = mallinfo2();
  void* pBlock = std::malloc(kBlock);
  ASSERT_NE(pBlock, nullptr);
  std::memset(pBlock, 1, kBlock);
  const struct mallinfo2 held = mallinfo2();
  std::free(pBlock);
  const struct mallinfo2 after = mallinfo2();
  // Served from the heap, not from a mapping of its own...
  EXPECT_EQ(held.hblkhd, before.hblkhd);
  EXPECT_GE(held.arena, before.arena + kBlock);
  // ...and still the process's after the free: the heap was not trimmed.
  EXPECT_EQ(after.arena, held.arena);
  EXPECT_GE(after.fordblks, kBlock);
}
