// The script time profiler and its HTML report.
#include "Pelgin/luaDebugger/luaProfiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Corvel/core/crProfiler.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Pelgin/luaBase/luaState.h"
#include "lua.hpp"

namespace fs = std::filesystem;

namespace {

// Mounts a scratch directory as the engine's file system, so that a report written to
// Write/profile.html lands in a real file that Page reads back. No script state is made here; the
// test that needs one makes its own.
class ScriptProfiler : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory, and remove_all clears what an earlier run with the same id left.
    m_dir = fs::temp_directory_path() / ("verdano-sprof-" + std::to_string(getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "Write");
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
    Corvel::FS::Init(Corvel::CreateTransFS((m_dir.string() + "/").c_str(), disk));
  }
  void TearDown() override
  {
    Corvel::FS::Done();
    fs::remove_all(m_dir);
  }
  std::string Page()
  {
    // Binary mode keeps the line ends as written, since the tests compare tabs and newlines. A
    // missing file gives an empty string.
    std::ifstream in(m_dir / "Write" / "profile.html", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path m_dir;
};

TEST_F(ScriptProfiler, LabelsAndCells)
{
  Pelgin::ProfileReport report;
  int64_t f = int64_t(1000000000);  // the counter's ticks per second here
  // In ticks, f * 3 / 2 is 1500000000, shown as 1.500s; f / 500 is 2000000, shown as 2.000ms; f /
  // 4000 is 250000, shown as 250.000us. The final -1 leaves the label without a line number, while
  // 12 adds "(12)".
  Pelgin::AddProfileRecord(report, "=[C]", "print", f * 3 / 2, f * 3 / 2, f / 500, f / 500, 2, -1);
  Pelgin::AddProfileRecord(report, "@game.lua", "Update", f / 4000, f / 4000, 0, 0, 0, 12);
  EXPECT_EQ(report.records[0].label, "print - =[C]");
  EXPECT_EQ(report.records[1].label, "Update - @game.lua(12)");
  ASSERT_EQ(Pelgin::WriteProfileReport(report), nullptr);
  std::string page = Page();
  EXPECT_EQ(page.rfind(Corvel::g_ProfileReportHead, 0), 0u);
  EXPECT_EQ(std::string(Corvel::g_ProfileReportHead).size(), 408u);
  // The record's label keeps the source as =[C]; the page words it as a C/C++ export.
  EXPECT_NE(page.find(">\nprint - C/C++ export\n"), std::string::npos);
  EXPECT_NE(page.find("\t\t\t1.500s\n"), std::string::npos);
  EXPECT_NE(page.find("\t\t\t2.000ms\n"), std::string::npos);
  EXPECT_NE(page.find("\t\t\t250.000us\n"), std::string::npos);
  EXPECT_NE(page.find("\t\t\tNA\n"), std::string::npos);
  EXPECT_NE(page.find("<a name = \"lua_local\"></a><br/>"), std::string::npos);
  EXPECT_NE(page.find("<a name = \"lua_total\"></a><br/>"), std::string::npos);
  EXPECT_LT(page.find("print - C/C++"), page.find("Update - @game"));  // larger local time first
}

TEST_F(ScriptProfiler, EmptyReportAndAppending)
{
  Pelgin::ProfileReport empty;
  ASSERT_EQ(Pelgin::WriteProfileReport(empty), nullptr);
  std::string page = Page();
  EXPECT_NE(page.find("Total profiled time :\t\t\t<td align = \"right\">\n\t\t\t0.000ns\n"), std::string::npos);
  EXPECT_NE(page.find("Local time"), std::string::npos);
  EXPECT_NE(page.find("Total time"), std::string::npos);

  // Once the engine's own report began the page, the script report follows it.
  Corvel::Profiler native;
  // The script report was checked on its own first, because a written native report changes where
  // the next one goes: after the page instead of in its place.
  ASSERT_EQ(native.WriteReport("Write/profile.html"), nullptr);
  ASSERT_TRUE(Corvel::Profiler::WasReportWritten());
  std::string nativePage = Page();
  ASSERT_EQ(Pelgin::WriteProfileReport(empty), nullptr);
  std::string both = Page();
  EXPECT_EQ(both.rfind(nativePage, 0), 0u);
  EXPECT_EQ(both.substr(nativePage.size(), 5), "<br/>");
}

TEST_F(ScriptProfiler, ModuleRecordsNativeAndScriptFunctions)
{
  Pelgin::LuaSetPoolSize(16u << 20);
  lua_State* L = Pelgin::g_pLuaState = Pelgin::LuaCreateState();
  ASSERT_NE(L, nullptr);
  lua_pushcfunction(L, &Pelgin::OpenProfilerLib);
  lua_call(L, 0, 0);
  const char* pScript = R"(
    function Update(n) local s = 0 for i = 1, n do s = s + i end return tostring(s) end
    profiler.start()
    for i = 1, 20 do Update(100) end
    profiler.stop()
    ok, message = pcall(profiler.stop)
  )";
  ASSERT_EQ(luaL_loadbuffer(L, pScript, strlen(pScript), "@game.lua"), 0);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
  lua_getglobal(L, "message");
  // The message is copied and checked before LuaCloseState frees the Lua string behind it.
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("the profiler is stopped already"), std::string::npos);
  Pelgin::LuaCloseState();
  std::string page = Page();
  EXPECT_NE(page.find("tostring - C/C++ export"), std::string::npos);
  EXPECT_NE(page.find("Update - @game.lua(2)"), std::string::npos);
  EXPECT_NE(page.find("\n20\t\t\t</td>"), std::string::npos);  // Update's calls
}

} // namespace
