// The statistics wrapper: counters, report texts, merged logs and load order.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsStats.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "fsFakeFS.h"

using namespace Corvel;
using FsTest::CFakeFS;
namespace fsys = std::filesystem;

namespace {

// Opens the file through pFS and reads it in uPieces equal steps. The step is rounded down, so a
// size that does not divide evenly leaves its last bytes unread; 3000 bytes in 2 pieces gives two
// reads of 1500. The pieces all land at the start of the buffer, since the tests care about the
// calls and not the content. A failed ASSERT here leaves this helper but does not stop the calling
// test.
void ReadAll(IFileSystem* pFS, const char* pPath, uint32_t uPieces = 1)
{
  RCPtr<IBlock> block;
  ASSERT_EQ(pFS->Open(block, pPath, 0x11), nullptr);
  std::string s(block->GetSize(), '\0');
  uint32_t uStep = uint32_t(s.size()) / uPieces;
  for (uint32_t i = 0; i < uPieces; ++i)
    ASSERT_EQ(block->Read(i * uStep, s.data(), uStep), nullptr);
}

// Returns line n, counted from 0, without its line break. The text must have that many lines: npos
// + 1 is 0, so a search past the last break would start over at the first line.
std::string Line(const std::string& text, int n)
{
  size_t uStart = 0;
  for (int i = 0; i < n; ++i)
    uStart = text.find('\n', uStart) + 1;
  return text.substr(uStart, text.find('\n', uStart) - uStart);
}

} // namespace

TEST(StatFS, CountsReadsInWholeKilobytes)
{
  RCPtr<CFakeFS> fake = new CFakeFS;
  fake->AddFile("small", std::string(1023, 's'));
  fake->AddFile("big", std::string(3000, 'b'));
  RCPtr<IStatFS> stats = CreateStatFS(fake.Get());
  for (int i = 0; i < 5; ++i)
    ReadAll(stats, "small");
  std::string report = stats->PrintStats();
  EXPECT_EQ(Line(report, 0), "Calls (Open/Exists/FindFirst: 5 / 0 / 0");
  EXPECT_EQ(Line(report, 1), "Total reads: 5");
  EXPECT_EQ(Line(report, 2), "Whole file reads: 5");
  // Each read is rounded down to whole kilobytes before it is added: five reads of 1023 bytes give
  // 0 KB, while their sum of 5115 bytes would give 4. The comparison stops at the comma because
  // the time after it varies.
  EXPECT_EQ(Line(report, 3).substr(0, 31), "Total size/time of reads: 0 KB,");
  ReadAll(stats, "big", 2);
  report = stats->PrintStats();
  EXPECT_EQ(Line(report, 1), "Total reads: 7");
  EXPECT_EQ(Line(report, 2), "Whole file reads: 5");  // halves are not whole reads
  // Two reads of 1500 bytes add 1 KB each.
  EXPECT_EQ(Line(report, 3).substr(0, 31), "Total size/time of reads: 2 KB,");

  RCPtr<IBlock> block;
  EXPECT_EQ(stats->Open(block, "missing", 0x11), Err::FileNotFound);
  EXPECT_FALSE(block);
  // The failed open is counted too: 5 for small, 1 for big and 1 for missing.
  EXPECT_EQ(Line(stats->PrintStats(), 0), "Calls (Open/Exists/FindFirst: 7 / 0 / 0");
  stats->ResetStats();
  report = stats->PrintStats();
  EXPECT_EQ(Line(report, 0), "Calls (Open/Exists/FindFirst: 0 / 0 / 0");
  // With no reads left after the reset, the averages have to come out as 0 and not as a division
  // by zero.
  EXPECT_EQ(Line(report, 4), "Average read rate: 0 bytes/s");
  EXPECT_EQ(Line(report, 5), "Average read size: 0 bytes");
}

TEST(StatFS, SizesInMegabytes)
{
  RCPtr<CFakeFS> fake = new CFakeFS;
  fake->AddFile("a", std::string(1023 * 1024, 'a'));
  fake->AddFile("b", std::string(1024, 'b'));
  fake->AddFile("c", std::string(512 * 1024, 'c'));
  RCPtr<IStatFS> stats = CreateStatFS(fake.Get());
  ReadAll(stats, "a");
  // The unit changes at 1024 KB: 1023 KB is still printed in KB, one more makes 1.00 MB, and
  // another 512 give 1536 / 1024 = 1.50 MB.
  EXPECT_EQ(Line(stats->PrintStats(), 3).substr(0, 34), "Total size/time of reads: 1023 KB,");
  ReadAll(stats, "b");
  EXPECT_EQ(Line(stats->PrintStats(), 3).substr(0, 34), "Total size/time of reads: 1.00 MB,");
  ReadAll(stats, "c");
  EXPECT_EQ(Line(stats->PrintStats(), 3).substr(0, 34), "Total size/time of reads: 1.50 MB,");
}

TEST(StatFS, LoadOrderSkipsPacksAndRepeats)
{
  RCPtr<CFakeFS> fake = new CFakeFS;
  for (const char* pPath : {"x.qpk", "a/b.lua", "c.txt", "A/B.lua"})
    fake->AddFile(pPath, "data");
  RCPtr<IStatFS> stats = CreateStatFS(fake.Get());
  for (const char* pPath : {"x.qpk", "a/b.lua", "a/b.lua", "c.txt"})
    ReadAll(stats, pPath);
  // The pack is left out, the second read of a/b.lua adds nothing, and the rest keeps the order of
  // first use.
  EXPECT_EQ(stats->GetLoadOrder(), "a/b.lua\nc.txt\n");
}

TEST(StatFS, BlocksKeepTheirWrapperAlive)
{
  RCPtr<CFakeFS> fake = new CFakeFS;
  fake->AddFile("f", "data");
  RCPtr<IStatFS> stats = CreateStatFS(fake.Get());
  RCPtr<IBlock> block;
  ASSERT_EQ(stats->Open(block, "f", 0x11), nullptr);
  // Drops the test's own reference, so the read below works only if the block holds one to the
  // wrapper.
  stats = nullptr;  // the block still reports to it
  char buf[4];
  EXPECT_EQ(block->Read(0, buf, 4), nullptr);
}

TEST(StatFS, DumpMergesStackedWrappers)
{
  RCPtr<CFakeFS> fake = new CFakeFS;
  fake->AddFile("f", "data");
  RCPtr<IStatFS> inner = CreateStatFS(fake.Get());
  // The empty prefix leaves paths unchanged, so both wrappers log the same name. This layer sits
  // between them, and the dump has to look through it to find the inner wrapper.
  RCPtr<IFileSystem> trans = CreateTransFS("", inner.Get());
  RCPtr<IStatFS> outer = CreateStatFS(trans);
  fsys::path dir = fsys::current_path() / "fsStats_dump";
  fsys::create_directories(dir);
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  RCPtr<IDispatchFS> root = CreateDispatchFS();
  root->Mount(outer.Get(), "game");
  // The prefix is joined to the path as it stands, so it must end in a slash.
  root->Mount(CreateTransFS((dir.string() + "/").c_str(), disk), "out");
  // DumpLog is given a path under the mount "out", so the facade needs this root before the dump
  // is written.
  FS::Init(root.Get());
  ReadAll(root, "game/f");
  outer->DumpLog("out/log.txt");
  FS::Done();
  std::ifstream in(dir / "log.txt");
  std::vector<std::string> lines;
  // Drops a prefix of 14 characters; a shorter line would make substr throw.
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.substr(14));  // after the time
  // The inner wrapper's lines are indented by two spaces. Its open follows the outer open that
  // caused it, while its read comes before the outer read.
  std::vector<std::string> expect{"open, f", "  open, f", "  read, f, 0, 4, 4", "read, f, 0, 4, 4"};
  EXPECT_EQ(lines, expect);
  fsys::remove_all(dir);
}
