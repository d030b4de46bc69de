// Developer functions for scripts: log output, timing markers, table sizes,
// pool counters, the object statistics and memory reports, the particle
// debug counter.
#include "Pelgin/app/appDebugReports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crCrash.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/mem/memFixedSize.h"
#include "Corvel/os/osAssertDialog.h"
#include "Pelgin/ge/geObjectStats.h"
#include "common/testScriptEval.h"

namespace {

namespace fs = std::filesystem;

class DebugFunctions : public EngineScriptTest
{
protected:
  // A log of its own in a fresh folder.
  void OpenLog()
  {
    // The process id keeps test programs running side by side out of each other's folder; the
    // removal clears what an earlier process with the same id may have left.
    m_Dir = fs::temp_directory_path() / ("verdano-debuglua-" + std::to_string(getpid()));
    fs::remove_all(m_Dir);
    fs::create_directories(m_Dir);
    std::string logs = (m_Dir / "logs/").string(), crashes = (m_Dir / "crashes/").string();
    Corvel::Debug::Init(logs.c_str(), crashes.c_str(), "default.dmp");
  }
  void TearDown() override
  {
    // m_Dir is set only by OpenLog, so an empty path means no log was opened here and Done is
    // skipped. The log is closed before its folder is deleted.
    if (!m_Dir.empty()) {
      Corvel::Debug::Done();
      fs::remove_all(m_Dir);
    }
    EngineScriptTest::TearDown();
  }
  static std::string ReadLog()
  {
    std::ifstream in(Corvel::Debug::GetLogPath(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path m_Dir;
};

// The count sits outside the fixture because the dialog is a plain function with no access to the
// test object.
int s_nAssertDialogs = 0;
Corvel::OS::AssertButton CountingDialog(const char*, const char* pText)
{
  ++s_nAssertDialogs;
  EXPECT_NE(std::string(pText).find("luaExports(154): false"), std::string::npos);
  // Ignore lets the script call return, so the test can go on to check the log and the error flag.
  return Corvel::OS::AssertButton::Ignore;
}

TEST_F(DebugFunctions, PrintsFlushesAndAssertsThroughTheLog)
{
  OpenLog();
  EXPECT_EQ(Eval("GetLogFile()"), Corvel::Debug::GetLogPath());
  uint32_t uWrites = Corvel::Debug::GetLogWriteCount();
  // The percent signs must come out as written: script text is data and must not be used as a
  // format string.
  Run("DebugPrint('100% of %s and %d')");
  // The line is in the file before any flush; flushing adds no write.
  EXPECT_EQ(Corvel::Debug::GetLogWriteCount(), uWrites + 1);
  EXPECT_NE(ReadLog().find("100% of %s and %d\n"), std::string::npos);
  Run("FlushLogFile() FlushLogFile()");
  EXPECT_EQ(Corvel::Debug::GetLogWriteCount(), uWrites + 1);

  Corvel::Debug::SetAssertDialogAllowed(true);
  Corvel::Debug::SetAssertDialog(&CountingDialog);
  Run("__InternalLuaAssertTest()");
  Corvel::Debug::SetAssertDialog(nullptr);
  EXPECT_EQ(s_nAssertDialogs, 1);
  Corvel::Debug::FlushLog();
  EXPECT_NE(ReadLog().find("__InternalLuaAssertTest called"), std::string::npos);
  EXPECT_EQ(Eval("IsErrorRaised()"), "true");
  // A number is not taken as text here: the call gives nil and the console gets a report under the
  // function's name.
  EXPECT_EQ(Eval("DebugPrint(5)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_DebugPrint: "), std::string::npos);
}

TEST_F(DebugFunctions, MarkersTakeOneTo128)
{
  // Marker 5 is not set in this test, so its start counts as zero and the elapsed time is the
  // clock itself. It must therefore lie between the two readings taken around the call.
  uint32_t uBefore = uint32_t(Corvel::GetTimeUnits(10000));
  uint32_t uElapsed = uint32_t(std::stoll(Eval("GetPerformanceMarkerElapsedTime(5)")));
  uint32_t uAfter = uint32_t(Corvel::GetTimeUnits(10000));
  EXPECT_GE(uElapsed, uBefore);
  EXPECT_LE(uElapsed, uAfter);
  EXPECT_EQ(Eval("PerformanceMarker(128), GetPerformanceMarkerElapsedTime(128) < 10000"), "nil, true");

  // Scripts count markers from 1, while the reports speak of an index one lower: 0 fails "i >= 0",
  // 128 still passes, and 129 fails "i < MAX_PERF_MARKERS".
  const std::pair<const char*, const char*> errors[] = {
      {"PerformanceMarker(0)", "Pelgin::l_PerformanceMarker: i >= 0"},
      {"PerformanceMarker(129)", "Pelgin::l_PerformanceMarker: i < MAX_PERF_MARKERS"},
      {"GetPerformanceMarkerElapsedTime(-3)", "Pelgin::l_PerformanceMarkerElapsedTime: i >= 0"},
      {"GetPerformanceMarkerElapsedTime('x')", "Pelgin::l_PerformanceMarkerElapsedTime: \narg 1"},
  };
  for (const auto& [pCall, pReport] : errors) {
    EXPECT_EQ(Eval(pCall), "false") << pCall;
    EXPECT_NE(ConsoleText().find(pReport), std::string::npos) << pCall;
  }
}

TEST_F(DebugFunctions, TableSizesCountBothParts)
{
  // The results are a total size, the array slots and the hash slots. Three array slots add 24 to
  // the empty table's 20, 8 each. Lua sizes the hash part in powers of two, so three named keys
  // take four slots and an empty table still reports one.
  const std::pair<const char*, const char*> cases[] = {
      {"gettablesizes({})", "20, 0, 1"},
      {"gettablesizes({1, 2, 3})", "44, 3, 1"},
      {"gettablesizes({a = 1, b = 2, c = 3})", "80, 0, 4"},
  };
  for (const auto& [pCall, pSizes] : cases)
    EXPECT_EQ(Eval(pCall), pSizes) << pCall;
  EXPECT_EQ(Eval("gettablesizes('t')"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_gettablesizes: \narg 1 - 'table' expected, got 'string'"),
            std::string::npos);
}

TEST_F(DebugFunctions, PoolCountersReadTheirPoolByName)
{
  void* pMemory = nullptr;
  // The counters look a pool up by its name, so a pool made here under "GameObjectEx" is enough to
  // be counted: three blocks in use give 3, and the two names without blocks give 0.
  Corvel::FixedSizeAllocator* pPool = Corvel::CreateFixedSizeAllocator(64, 10, &pMemory, "GameObjectEx", 0);
  void* blocks[3] = {pPool->Alloc(64), pPool->Alloc(64), pPool->Alloc(64)};
  EXPECT_EQ(Eval("GetGameObjectExStats(), GetGameObjectStats(), GetChunkAllocator()"), "3, 0, 0");
  for (void* p : blocks)
    pPool->Free(p);
  // The blocks go back first, then the pool is deleted; its memory was handed out separately
  // through pMemory and has to be freed on its own.
  delete pPool;
  Corvel::MemFree(pMemory);
  EXPECT_EQ(Eval("GetMaxStrIDMemoryStats()"), std::to_string(Corvel::StrID::GetMemoryUsed()));
  EXPECT_EQ(Eval("GetRenderPerformanceStats()"), "0, 0, 0, 0");
}

TEST(ObjectStats, FiveLargestClassesOfObjectsAndExRecords)
{
  Pelgin::GameObjectStatsGather gather;
  const std::pair<const char*, int> classes[] = {{"Tree", 1}, {"House", 7}, {"Worker", 3}, {"", 2},
                                                 {"Crate", 4}, {"Barn", 5}, {"Rock", 1}};
  // The second argument marks an object with an Ex record. It is true once for each class of more
  // than three objects, so House, Crate and Barn have one each, 3 in all.
  for (const auto& [pName, nCount] : classes)
    for (int i = 0; i < nCount; ++i)
      gather.Count(Corvel::StrID(pName), i == 0 && nCount > 3);
  // The total of 23 covers all seven classes, though only five are listed: Tree and Rock, with one
  // object each, drop out. Larger counts come first, equal counts go by name, and an empty class
  // name is listed like the others.
  EXPECT_EQ(gather.Format(), "\n\nGameObject: 23\nTop 5:\nHouse: 7\nBarn: 5\nCrate: 4\nWorker: 3\n: 2\n"
                             "\n\nGameObjectEx: 3\nTop 5:\nBarn: 1\nCrate: 1\nHouse: 1\n");
  EXPECT_EQ(Pelgin::GatherGameObjectStats(), "\n\nGameObject: 0\nTop 5:\n\n\nGameObjectEx: 0\nTop 5:\n");
}

TEST_F(DebugFunctions, ParticleCounterAndObjectReportsWithoutAMap)
{
  Pelgin::RegisterObjectStatsFunctions(L);
  // The counter is global, so it starts from a known value. It is not held at zero: one decrement
  // gives -1, and three increments then give 2.
  Pelgin::g_nDbgDelayParticlesRC = 0;
  Run("DbgDelayParticlesDecRC()");
  EXPECT_EQ(Pelgin::g_nDbgDelayParticlesRC.load(), -1);
  Run("DbgDelayParticlesIncRC(1) DbgDelayParticlesIncRC() DbgDelayParticlesIncRC()");
  EXPECT_EQ(Pelgin::g_nDbgDelayParticlesRC.load(), 2);
  Run("DbgDelayParticlesClearRC()");
  EXPECT_EQ(Pelgin::g_nDbgDelayParticlesRC.load(), 0);
  EXPECT_EQ(Eval("GameObjectStats():match('GameObject: (%d+)')"), "0");
  EXPECT_EQ(Eval("select('#', dbgReportObjectMemory()), MapObjectStats()"), "0, ");
}

TEST(ObjectMemoryReport, TotalsAndSavings)
{
  Pelgin::ObjectMemoryCounts counts;
  // With no objects there is nothing to divide by, and the percentage must still come out as 0.
  EXPECT_EQ(Pelgin::FormatObjectMemoryTotal(counts),
            "Total memory used is 0 (0 for objects and 0 for Ex) -- 0 bytes saved (0%)");
  // 10 objects of 68 bytes are 680 and 2 Ex parts of 307 are 614, 1294 together. The saving is
  // measured against 371 bytes for every object: 3710 - 1294 = 2416, which is 65%.
  counts.nObjects = 10;
  counts.nOwnEx = 2;
  EXPECT_EQ(Pelgin::FormatObjectMemoryTotal(counts),
            "Total memory used is 1294 (680 for objects and 614 for Ex) -- 2416 bytes saved (65%)");
  // Here the saving times 100 is 5753000000, too large for 32 bits, so the percentage needs wider
  // arithmetic. The exact share is about 77.5%, which shows that the fraction is cut off, not
  // rounded.
  counts.nObjects = 200000;
  counts.nOwnEx = 10000;
  EXPECT_EQ(Pelgin::FormatObjectMemoryTotal(counts),
            "Total memory used is 16670000 (13600000 for objects and 3070000 for Ex) -- 57530000 bytes saved (77%)");
}

TEST_F(DebugFunctions, ObjectMemoryReportListsClassesWithExParts)
{
  OpenLog();
  Pelgin::ObjectMemoryCounts counts;
  counts.nObjects = 5;
  counts.nOwnEx = 3;
  counts.objectsByClass = {{"Worker", 3}, {"House", 1}, {"Tree", 1}};
  counts.ownExByClass = {{"Worker", 2}, {"House", 1}};
  Pelgin::PrintObjectMemoryReport(counts);
  // The console gets only the totals, compared as a whole; the list by class goes to the log
  // alone.
  EXPECT_EQ(ConsoleText(), "On the map there are 5 objects, 3 of which have Ex parts\n"
                           "\tsizeof(GameObject) = 68, sizeof(GameObjectEx) = 307\n" +
                               Pelgin::FormatObjectMemoryTotal(counts) + "\n");
  Corvel::Debug::FlushLog();
  std::string log = ReadLog();
  size_t uTitle = log.find("Objects having Ex parts by class:");
  size_t uHouse = log.find("\t\tHouse - 1 of 1");
  size_t uWorker = log.find("\t\tWorker - 2 of 3");
  EXPECT_NE(uTitle, std::string::npos);
  EXPECT_LT(uTitle, uHouse);
  EXPECT_LT(uHouse, uWorker);
  // npos is the largest size_t, so a missing Worker line would pass the order check above; this
  // line catches that.
  EXPECT_NE(uWorker, std::string::npos);
  EXPECT_EQ(log.find("Tree -"), std::string::npos);
}

} // namespace
