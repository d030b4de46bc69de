// The main script state: libraries in their order, preloaded socket core,
// allocation count and the panic report.
#include "Pelgin/luaBase/luaState.h"

#include <cstring>

#include "Pelgin/luaBase/luaTestState.h"

namespace {

TEST_F(LuaStateTest, LibrariesAreOpenedAndMathIsNot)
{
  // The math library is left out on purpose of the check below: a script that reads the global
  // math gets nil.
  lua_getglobal(L, "math");
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  for (const char* pName : {"coroutine", "table", "package", "string", "profiler", "os", "io", "debug", "lfs", "utf8"}) {
    lua_getglobal(L, pName);
    EXPECT_TRUE(lua_istable(L, -1)) << pName;
    lua_pop(L, 1);
  }
  Run("assert(type(table.insert) == 'function' and type(lfs.attributes) == 'function')");
}

TEST_F(LuaStateTest, SocketCoreIsPreloadedWithoutSearchingFiles)
{
  // With every searcher but the preload one removed, only the preload can answer.
  Run("package.loaders = { package.loaders[1] }\n"
      "local core = require 'socket.core'\n"
      "assert(type(core) == 'table' and type(core.gettime) == 'function')");
}

TEST_F(LuaStateTest, AllocationCountIsNotResetByReading)
{
  // Two reads in a row must agree, so reading neither restarts the count nor allocates anything
  // itself.
  Run("local a = GetAllocationsCount() local b = GetAllocationsCount()\n"
      "assert(a > 0 and a == b, a .. ' ' .. b)");
  Pelgin::CLuaStatsSender* pStats = Pelgin::GetLuaStatsSender();
  ASSERT_NE(pStats, nullptr);
  EXPECT_GT(pStats->nBytesInUse.load(), 0);
  EXPECT_GE(pStats->nPeakBytes.load(), pStats->nBytesInUse.load());

  char line[128];
  // With the third argument 0 nothing is printed and the length is 0; with 1 the line is written.
  EXPECT_EQ(pStats->PrintStats(1.0f, 0, 0, line, sizeof(line)), 0u);
  // The counters are overwritten to get an exact line: 2048 bytes are 2K, 4096 are 4K, and 5
  // allocations over 2 seconds make 2.50 per second.
  pStats->nBytesInUse = 2048;
  pStats->nPeakBytes = 4096;
  pStats->nAllocCount = 5;
  uint32_t uLen = pStats->PrintStats(2.0f, 0, 1, line, sizeof(line));
  EXPECT_STREQ(line, "Lua memory: 2K of 131072K (4K peak), 2.50 allocations per second\n");
  EXPECT_EQ(uLen, strlen(line));
  // Printing restarts the count, so each rate covers only the time since the last print.
  EXPECT_EQ(pStats->nAllocCount.load(), 0);

  // The count goes on past 2 GB (scripts overflow into the heap).
  pStats->nBytesInUse = 0x7FFFFFFF - 1000;
  // The collector is stopped so that it cannot free memory during the allocation and pull the
  // count back down.
  Run("collectgarbage('stop') big = string.rep('x', 100000) collectgarbage('restart')");
  EXPECT_GT(pStats->nBytesInUse.load(), int64_t(0x7FFFFFFF));
  // Takes the added offset out again, leaving the part that real allocations contributed.
  pStats->nBytesInUse -= 0x7FFFFFFF - 1000;
}

TEST_F(LuaStateTest, PanicWithoutMessageReportsUnknownPanic)
{
  lua_settop(L, 0);
  // The stack is empty, so there is no message to read and the fixed text is reported in its
  // place.
  EXPECT_EQ(Pelgin::LuaPanic(L), 0);
  auto lines = Console();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "unknown lua panic error");
  EXPECT_EQ(lines[1].text, "        --- end of stack");

  lua_pushstring(L, "out of protection");
  Pelgin::LuaPanic(L);
  // Console gives only the lines printed since it was last called, so the new message is at index
  // 0.
  lines = Console();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].text, "out of protection");
}

// Uses no fixture, because the test creates and closes the global state itself. The statistics
// exist only between the two calls.
TEST(LuaStateLifecycle, CloseClearsTheStateAndStatistics)
{
  Pelgin::g_pLuaState = Pelgin::LuaCreateState();
  ASSERT_NE(Pelgin::g_pLuaState, nullptr);
  EXPECT_NE(Pelgin::GetLuaStatsSender(), nullptr);
  Pelgin::LuaCloseState();
  EXPECT_EQ(Pelgin::g_pLuaState, nullptr);
  EXPECT_EQ(Pelgin::GetLuaStatsSender(), nullptr);
}

} // namespace
