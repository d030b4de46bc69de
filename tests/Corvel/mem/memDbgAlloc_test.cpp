// The debugging allocator.
#include "Corvel/mem/memDbgAlloc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/testLogCapture.h"

namespace {

// Checks a debugging allocator that wraps another one, guards its blocks against overruns and
// reports those still live as leaks. The tests damage blocks by hand and then ask for a verdict or
// a dump. The leak test compares exact log text, so the order and sizes of its allocations matter.
TEST(DebugAllocator, GuardsCatchAOneByteOverrun)
{
  Corvel::CDbgAllocator dbg(Corvel::GetStdAllocator());
  auto* p = static_cast<unsigned char*>(dbg.Alloc(10));
  auto* q = static_cast<unsigned char*>(dbg.Alloc(3));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  // Fresh memory carries a fill byte.
  EXPECT_EQ(p[0], 0xCE);
  EXPECT_TRUE(dbg.IsValid(p));
  EXPECT_TRUE(dbg.CheckAll());
  p[10] = 0;  // one byte past the block
  EXPECT_FALSE(dbg.IsValid(p));
  EXPECT_TRUE(dbg.IsValid(q));
  EXPECT_FALSE(dbg.CheckAll());
  // Counts the sizes asked for, 10 + 3, without the guards.
  EXPECT_EQ(dbg.GetUsedMemory(), 13u);
  dbg.Free(q);
  EXPECT_EQ(dbg.GetBlockCount(), 1u);
  dbg.DisableReports();  // the damaged block stays; destruction frees it
}

// Addresses differ from run to run, so the expected rows are built from the live pointers.
std::string Row(const void* p, const char* pText)
{
  char address[32];
  snprintf(address, sizeof(address), "%p", p);
  return std::string("[memDbgAlloc Error] ") + address + ": " + pText + "\n";
}

TEST(DebugAllocator, ReportsOnlyTheLeakWindow)
{
  Corvel::Test::ScopedLogCapture log;
  Corvel::CDbgAllocator dbg(Corvel::GetStdAllocator());
  void* pBefore = dbg.Alloc(8);
  dbg.BeginLeakCheck();
  auto* pInside = static_cast<char*>(dbg.Alloc(16));
  void* pFreed = dbg.Alloc(4);
  auto* pTwenty = static_cast<char*>(dbg.Alloc(20));
  // Serial 3 is freed inside the window, so only serials 2 and 4 are leaks; 1 and 5 lie outside
  // it. The peak of 76 bytes is 8 + 16 + 20 + 32, reached with pAfter.
  dbg.Free(pFreed);
  dbg.EndLeakCheck();
  void* pAfter = dbg.Alloc(32);
  memcpy(pInside, "ABCDEFGHIJ\x01KLMNO", 16);
  memcpy(pTwenty, "0123456789abcdefghij", 20);
  // Index 16 is the first byte past the block, so this must follow the fill above.
  pInside[16] = 'x';  // damaged, still reported once
  dbg.DumpLeaks();
  EXPECT_EQ(dbg.GetLastLeakCount(), 2u);
  // Newest first; rows of 16 characters, a blank after the eighth, dots for
  // control bytes and for places past the block.
  std::string expected = "[memDbgAlloc Error] <unknown>: allocation leak, size 20 bytes, serial allocation 4\n" +
                         Row(pTwenty, "01234567 89abcdef") + Row(pTwenty + 16, "ghij.... ........") +
                         "[memDbgAlloc Error] <unknown>: allocation leak, size 16 bytes, serial allocation 2\n"
                         "[memDbgAlloc Error]       (block damaged)\n" +
                         Row(pInside, "ABCDEFGH IJ.KLMNO") +
                         "\r\n\tMaxNumBlocks allocated : 4, MaxMem used : 76, MaxMemBlock allocated : 32\r\n"
                         "\tAll allocations : 5, Allocation leaks : 2\r\n";
  std::string text = log.Text();
  EXPECT_NE(text.find(expected), std::string::npos) << text.substr(text.find("[memDbgAlloc"));
  dbg.Free(pBefore);
  dbg.Free(pAfter);
  dbg.DisableReports();
  dbg.DumpLeaks();
  EXPECT_EQ(dbg.GetLastLeakCount(), 2u);  // quiet: no new walk
  EXPECT_EQ(log.Text(), text);
  dbg.Free(nullptr);
}

} // namespace
