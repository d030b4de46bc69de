// Timing hooks, the scope timer, native paths and processes over blocks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crTiming.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsWinFS.h"
#include "common/testLogCapture.h"

namespace {

using namespace Corvel;

// Checks three unrelated services by their visible results: timing hooks through the captured log,
// path resolution against a real temporary folder, and a child process through the blocks it reads
// and fills. This hook has static storage, so it exists before the first test looks it up by name.
// Its totals are compared exactly, so other code must not add time to it.
TimingHook s_CompileHook("Shader :: CompileEffect");

TEST(Timing, HooksAreFoundByNameAndScopeTimersNest)
{
  EXPECT_EQ(FindTimingHook("Shader :: CompileEffect"), &s_CompileHook);
  EXPECT_EQ(FindTimingHook("nothing"), nullptr);
  s_CompileHook.Add(250);
  s_CompileHook.Add(50);
  EXPECT_EQ(s_CompileHook.uTotal.load(), 300u);
  EXPECT_EQ(s_CompileHook.uCalls.load(), 2u);
  Corvel::Test::ScopedLogCapture log;
  Debug::PrintTimingHook();
  Debug::PrintTimingHookNamed("nothing");
  int32_t nNesting = 0;
  {
    // Both timers share nNesting. They are destroyed in reverse order, so the inner one ends while
    // the count still shows an outer timer.
    ScopeTimer outer("outer timer", nNesting);
    ScopeTimer inner("inner timer", nNesting);
    EXPECT_EQ(nNesting, 2);
  }
  EXPECT_EQ(nNesting, 0);
  std::string text = log.Text();
  // The sum is 250 + 50 = 300 units, printed as 3 ms, so 100 units make a millisecond; over 2
  // calls that is 1.5 ms each.
  EXPECT_NE(text.find("Shader :: CompileEffect: 3.00000 ms in 2 calls, 1.50000 per call\n"), std::string::npos);
  EXPECT_NE(text.find("Hook 'nothing' not found!\n"), std::string::npos);
  // Only the outermost timer prints: its name, then milliseconds with five
  // decimals.
  EXPECT_EQ(text.find("inner timer"), std::string::npos);
  size_t uAt = text.find("outer timer: ");
  ASSERT_NE(uAt, std::string::npos);
  // 13 is the length of "outer timer: ", so the value runs from there up to " ms".
  std::string value = text.substr(uAt + 13, text.find(" ms\n", uAt) - uAt - 13);
  size_t uDot = value.find('.');
  ASSERT_NE(uDot, std::string::npos) << value;
  EXPECT_EQ(value.size() - uDot - 1, 5u) << value;
  EXPECT_GE(std::stod(value), 0.0);
}

TEST(NativePaths, ResolveOSPath)
{
  EXPECT_EQ(ResolveOSPath(":memory/thing"), ":memory/thing");
  EXPECT_EQ(ResolveOSPath("no/such/file.lua"), "no/such/file.lua");

  // The process id keeps the folders of test runs going on at once apart.
  auto folder = std::filesystem::temp_directory_path() / ("corvel-osp-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "file.txt") << "x";
  RCPtr<IFileSystem> pRoot;
  ASSERT_EQ(CreateWinFS(pRoot), nullptr);
  FS::Init(pRoot);
  std::string path = (folder / "file.txt").string();
  std::string resolved = ResolveOSPath(path.c_str());
  EXPECT_EQ(std::filesystem::path(resolved).filename(), "file.txt");
  EXPECT_EQ(ResolveOSPath(":x"), ":x");
  FS::Done();
  std::filesystem::remove_all(folder);
}

TEST(Processes, RunProcessFillsTheBlocks)
{
  RCPtr<IBlock> in, out, err;
  CreateMemBlock(in, 256);
  CreateMemBlock(out, 256);
  CreateMemBlock(err, 256);
  ASSERT_EQ(SetBlockContents("abc", in), nullptr);
  // Longer than the new output, so a size of 3 afterwards proves that the old contents were
  // dropped, not just overwritten at the front.
  ASSERT_EQ(SetBlockContents("old output that must go", out), nullptr);
  ASSERT_EQ(RunProcess(nullptr, "cat", in, out, err), nullptr);
  ASSERT_EQ(out->GetSize(), 3u);
  char text[4] = {};
  ASSERT_EQ(out->Read(0, text, 3), nullptr);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(err->GetSize(), 0u);
  // A count of 1 means the finished call holds no reference to the input block.
  EXPECT_EQ(in->GetRefCount(), 1);
}

} // namespace
