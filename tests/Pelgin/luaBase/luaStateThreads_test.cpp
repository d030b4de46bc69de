// The script memory's statistics printed on the main thread, which restarts
// their count, while the script thread allocates through the state.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "Pelgin/luaBase/luaTestState.h"

namespace {

using LuaStateThreads = LuaStateTest;

TEST_F(LuaStateThreads, StatisticsPrintedWhileTheScriptThreadAllocates)
{
  Pelgin::CLuaStatsSender* pStats = Pelgin::GetLuaStatsSender();
  ASSERT_NE(pStats, nullptr);
  std::atomic<bool> bDone{false};
  std::thread script([&] {
    for (int i = 0; i < 50; ++i)
      Run("local t = {} for i = 1, 100 do t[i] = tostring(i) .. 'x' end");
    bDone = true;
  });
  int nLines = 0;
  while (!bDone) {
    char line[128];
    if (pStats->PrintStats(1.0f, 0, 1, line, sizeof(line)) > 0 && strncmp(line, "Lua memory: ", 12) == 0)
      ++nLines;
  }
  script.join();
  EXPECT_GT(nLines, 0);
  const int64_t nInUse = pStats->nBytesInUse, nPeak = pStats->nPeakBytes;
  EXPECT_GT(nInUse, 0);
  EXPECT_GE(nPeak, nInUse);
}

} // namespace
