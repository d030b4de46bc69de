// Fixed-size block pools.
#include "Corvel/mem/memFixedSize.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace Corvel {
namespace {

TEST(FixedSizeAllocator, FirstBlockIsStrictlyPastTheMemory)
{
  alignas(64) static char s_Memory[16 * 4 + 64];
  void* pMemory = s_Memory;
  std::unique_ptr<FixedSizeAllocator> pool(new FixedSizeAllocator(16, 4, &pMemory, "aligned", 64));
  EXPECT_EQ(pool->GetFirstBlock(), s_Memory + 64);

  void* pMisaligned = s_Memory + 1;
  std::unique_ptr<FixedSizeAllocator> pool2(new FixedSizeAllocator(24, 2, &pMisaligned, "size", 0));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pool2->GetFirstBlock()) % 24, 0u);
  EXPECT_GT(pool2->GetFirstBlock(), pMisaligned);
}

TEST(FixedSizeAllocator, FullPoolAndReuse)
{
  void* pMemory = nullptr;
  FixedSizeAllocator* pPool = CreateFixedSizeAllocator(32, 3, &pMemory, "objects", 16);
  ASSERT_NE(pPool, nullptr);
  ASSERT_NE(pMemory, nullptr);
  void* blocks[3];
  for (void*& p : blocks)
  {
    p = pPool->Alloc(32);
    ASSERT_NE(p, nullptr);
    memset(p, 0xAB, 32);
  }
  EXPECT_EQ(blocks[1], static_cast<char*>(blocks[0]) + 32);  // handed out in address order
  EXPECT_EQ(pPool->Alloc(32), nullptr);

  char line[64];
  EXPECT_EQ(pPool->PrintStats(0, 0, 0, line, sizeof(line)), 0u);
  uint32_t uLength = pPool->PrintStats(0, 0, 1, line, sizeof(line));
  EXPECT_STREQ(line, "objects: 3/3 (max 3)\n");
  EXPECT_EQ(uLength, strlen(line));
  FixedSizeAllocator::SetStatsSwitch(true);
  EXPECT_GT(pPool->PrintStats(0, 0, 0, line, sizeof(line)), 0u);
  FixedSizeAllocator::SetStatsSwitch(false);

  pPool->Free(blocks[1]);
  pPool->Free(nullptr);
  EXPECT_EQ(pPool->Alloc(32), blocks[1]);
  pPool->Free(blocks[0]);
  pPool->PrintStats(0, 0, 1, line, sizeof(line));
  EXPECT_STREQ(line, "objects: 2/3 (max 3)\n");

  char name[128];
  uint32_t uCount = 0;
  EXPECT_TRUE(pPool->GetInfo(name, &uCount));
  EXPECT_STREQ(name, "objects");
  EXPECT_EQ(uCount, 3u);
  auto all = FixedSizeAllocator::GetAll();
  EXPECT_NE(std::find(all.begin(), all.end(), pPool), all.end());
  delete pPool;
  all = FixedSizeAllocator::GetAll();
  EXPECT_EQ(std::find(all.begin(), all.end(), pPool), all.end());
  MemFree(pMemory);
}

TEST(FixedSizeAllocator, SizesThatDoNotFitAreRefused)
{
  // 16 bytes x 2^28 blocks passes 4 GB: the pool stays empty instead of
  // allocating the wrapped 16 bytes and chaining past them.
  void* pMemory = nullptr;
  std::unique_ptr<FixedSizeAllocator> pHuge(new FixedSizeAllocator(16, 1u << 28, &pMemory, "huge", 16));
  EXPECT_EQ(pMemory, nullptr);
  EXPECT_EQ(pHuge->GetBlockCount(), 0u);
  EXPECT_EQ(pHuge->Alloc(16), nullptr);

  // Blocks under a link's size are rounded up, so the chain stays inside the memory.
  std::unique_ptr<FixedSizeAllocator> pTiny(new FixedSizeAllocator(2, 5, &pMemory, "tiny", 0));
  ASSERT_NE(pMemory, nullptr);
  EXPECT_EQ(pTiny->GetBlockSize(), sizeof(void*));
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(pTiny->Alloc(2), nullptr);
  EXPECT_EQ(pTiny->Alloc(2), nullptr);
  MemFree(pMemory);
}

#if defined(__SANITIZE_ADDRESS__)
// Under the address checker a block given back is out of bounds until the
// pool hands it out again, and giving it back twice stops the program.
TEST(FixedSizeAllocatorDeathTest, ABlockGivenBackIsOutOfBounds)
{
  void* pMemory = nullptr;
  std::unique_ptr<FixedSizeAllocator> pPool(new FixedSizeAllocator(32, 4, &pMemory, "checked", 0));
  auto* pBlock = static_cast<volatile uint8_t*>(pPool->Alloc(32));
  ASSERT_NE(pBlock, nullptr);
  pBlock[31] = 7;
  pPool->Free(const_cast<uint8_t*>(pBlock));
  EXPECT_DEATH(pBlock[16] = 1, "use-after-poison");
  EXPECT_DEATH(pPool->Free(const_cast<uint8_t*>(pBlock)), "pool checked: block .* freed twice");
  // Handed out again, the whole block is the new owner's.
  auto* pAgain = static_cast<uint8_t*>(pPool->Alloc(32));
  EXPECT_EQ(pAgain, pBlock);
  std::memset(pAgain, 0, 32);
  pPool->Free(pAgain);
  pPool.reset();
  MemFree(pMemory);
}
#endif

} // namespace
} // namespace Corvel
