// The debugging allocator.
#include "Corvel/mem/memDbgAlloc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(DebugAllocator, GuardsCatchAOneByteOverrun)
{
  Corvel::CDbgAllocator dbg(Corvel::GetStdAllocator());
  auto* p = static_cast<unsigned char*>(dbg.Alloc(10));
  auto* q = static_cast<unsigned char*>(dbg.Alloc(3));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(p[0], 0xCE);
  EXPECT_TRUE(dbg.IsValid(p));
  EXPECT_TRUE(dbg.CheckAll());
  p[10] = 0;  // one byte past the block
  EXPECT_FALSE(dbg.IsValid(p));
  EXPECT_TRUE(dbg.IsValid(q));
  EXPECT_FALSE(dbg.CheckAll());
  EXPECT_EQ(dbg.GetUsedMemory(), 13u);
  dbg.Free(q);
  EXPECT_EQ(dbg.GetBlockCount(), 1u);
  dbg.DisableReports();  // the damaged block stays; destruction frees it
}

TEST(DebugAllocator, ReportsOnlyTheLeakWindow)
{
  Corvel::CDbgAllocator dbg(Corvel::GetStdAllocator());
  void* pBefore = dbg.Alloc(8);
  dbg.BeginLeakCheck();
  void* pInside = dbg.Alloc(16);
  void* pFreed = dbg.Alloc(4);
  dbg.Free(pFreed);
  dbg.EndLeakCheck();
  void* pAfter = dbg.Alloc(32);
  static_cast<char*>(pInside)[16] = 'x';  // damaged, still reported once
  dbg.DumpLeaks();
  EXPECT_EQ(dbg.GetLastLeakCount(), 1u);
  dbg.Free(pBefore);
  dbg.Free(pAfter);
  dbg.DisableReports();
  dbg.DumpLeaks();
  EXPECT_EQ(dbg.GetLastLeakCount(), 1u);  // quiet: no new walk
  dbg.Free(nullptr);
}

} // namespace
