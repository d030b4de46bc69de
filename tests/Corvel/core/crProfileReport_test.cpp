// The profiler report in its HTML and text forms.
#include "Corvel/core/crProfiler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsFakeFS.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"

#include <filesystem>
#include <unistd.h>

namespace {

// A file system whose files fail every write after the first n bytes.
class CFailingFS : public FsTest::CFakeFS
{
public:
  Corvel::ErrorCategory Open(Corvel::RCPtr<Corvel::IBlock>& out, const char*, uint32_t) override
  {
    out = Corvel::RCPtr<Corvel::IBlock>(new CFailingBlock());
    return nullptr;
  }

private:
  class CFailingBlock : public Corvel::IBlock, public virtual Corvel::CFSRefCounted
  {
  public:
    Corvel::ErrorCategory Read(uint32_t, void*, uint32_t) override { return Corvel::Err::InvalidParameter; }
    Corvel::ErrorCategory Write(uint32_t uOffset, const void*, uint32_t uSize) override
    {
      // The end of the write is what counts: offset 200 with 100 bytes passes, with 101 bytes it
      // fails. No data is kept either way.
      return uOffset + uSize > 300 ? Corvel::Err::DiskFull : nullptr;
    }
    uint32_t GetSize() override { return m_uSize; }
    Corvel::ErrorCategory SetSize(uint32_t uSize) override
    {
      // Resizing succeeds at any size, so the limit shows up only in Write.
      m_uSize = uSize;
      return nullptr;
    }
    Corvel::ErrorCategory Flush() override { return nullptr; }
    uint32_t m_uSize = 0;
  };
};

class ProfileReport : public ::testing::Test
{
protected:
  // The engine's file system over a temporary folder.
  void SetUp() override
  {
    // The process id keeps simultaneous runs apart. The folder is cleared before use in case an
    // earlier run with the same id left one behind.
    m_dir = std::filesystem::temp_directory_path() / ("verdano-prof-" + std::to_string(getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir / "Write");
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
    Corvel::FS::Init(Corvel::CreateTransFS((m_dir.string() + "/").c_str(), disk));
  }
  void TearDown() override
  {
    Corvel::FS::Done();
    std::filesystem::remove_all(m_dir);
  }

  // A profiler run with two sections whose records carry fixed totals.
  static Corvel::Profiler& Run()
  {
    // The profiler is shared by the tests of one process, so the counters are added only once and
    // keep the indices 0 to 3. Totals and counts of the first three are set anew on each call.
    static Corvel::Profiler s_Profiler;
    Corvel::Profiler& p = s_Profiler;
    if (p.GetCounterCount() == 0) {
      p.AddCounter("B|slow");
      p.AddCounter("A|small");
      p.AddCounter("A|say \"hi\"");
      p.AddCounter("A|never");
    }
    p.Start();
    // The sleep gives a total well above zero, so the shares 1/2, 1/10 and 1/5 set below stay
    // distinct whatever time really passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    p.Stop();
    uint64_t uTotal = p.GetTotalTicks();
    p.GetCounter(0).uTotal = uTotal / 2;
    p.GetCounter(0).uCount = 2;
    p.GetCounter(1).uTotal = uTotal / 10;
    p.GetCounter(1).uCount = 1;
    p.GetCounter(2).uTotal = uTotal / 5;
    p.GetCounter(2).uCount = 4;
    return p;
  }

  std::string ReadBack(const char* pPath)
  {
    Corvel::RCPtr<Corvel::IBlock> block;
    if (Corvel::FS::Open(block, pPath, Corvel::FS::OPEN_READ))
      return "<missing>";
    std::string text(block->GetSize(), 0);
    block->Read(0, text.data(), uint32_t(text.size()));
    return text;
  }

  std::filesystem::path m_dir;
};

TEST_F(ProfileReport, TimeCells)
{
  struct Case
  {
    uint64_t uTicks, uSamples, uTicksPerMs;
    const char* pText;
  } cases[] = {
      {2500000, 1, 1000, "2.500s"}, {250, 1, 1000, "250us"}, {40, 1, 1000000, "40ns"},
      {1500, 1, 1000, "1.500ms"},   {5000, 2, 1000, "2.500ms"}, {0, 1, 1000, "0ns"},
  };
  for (const Case& c : cases) {
    // The time is ticks / samples / ticks per millisecond, shown in a unit that suits its size:
    // 5000 / 2 / 1000 gives 2.500ms, while 250 / 1 / 1000 is 0.25 ms and appears as 250us.
    std::string cell = Corvel::FormatProfileTimeCell(c.uTicks, c.uSamples, c.uTicksPerMs);
    EXPECT_EQ(cell, std::string("\t\t\t<td align =\"right\">\n\t\t\t") + c.pText + "\n\t\t\t</td>\n");
  }
}

TEST_F(ProfileReport, HtmlGroupsSectionsLargestShareFirst)
{
  Corvel::Profiler& p = Run();
  // The upper-case extension must still select the HTML form.
  ASSERT_EQ(p.WriteReport("Write/profile.HTML"), nullptr);
  EXPECT_TRUE(Corvel::Profiler::WasReportWritten());
  std::string page = ReadBack("Write/profile.HTML");
  ASSERT_EQ(page.rfind("\t<head>\n\t\t<style type=\"text/css\">", 0), 0u);
  size_t a = page.find("SectionA name"), b = page.find("SectionB name");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  // Sections follow neither share nor insertion: A holds 3/10 and B holds 1/2, and B was added
  // first, yet A leads.
  EXPECT_LT(a, b);
  // Within section A the record of the larger share (1/5) comes before 1/10.
  EXPECT_LT(page.find("say \"hi\""), page.find("small"));
  EXPECT_EQ(page.find("never"), std::string::npos);
  EXPECT_NE(page.find("<hr/>\n"), std::string::npos);
}

TEST_F(ProfileReport, TextFormDoublesQuotesInTheOutputOnly)
{
  Corvel::Profiler& p = Run();
  for (const char* pPath : {"Write/a.txt", "Write/b.csv", "Write/ab"}) {
    ASSERT_EQ(p.WriteReport(pPath), nullptr) << pPath;
    std::string text = ReadBack(pPath);
    EXPECT_NE(text.find(";(name);(called);"), std::string::npos) << pPath;
    EXPECT_NE(text.find("\"A\";\"say \"\"hi\"\"\";4;"), std::string::npos) << text;
  }
  // The label is used again for each path in the loop, so doubling the quotes in place would add
  // more of them with every report.
  EXPECT_STREQ(p.GetCounter(2).label, "A|say \"hi\"");
}

TEST_F(ProfileReport, FailedHtmlWriteIsReported)
{
  // The file system from SetUp is taken down before the failing one goes in; the Done in TearDown
  // then ends the failing one.
  Corvel::FS::Done();
  Corvel::FS::Init(Corvel::RCPtr<Corvel::IFileSystem>(new CFailingFS()));
  Corvel::Profiler& p = Run();
  // The page is longer than 300 bytes, so a write crosses the limit and its error must reach the
  // caller. A null path reports success even on this file system.
  EXPECT_EQ(p.WriteReport("Write/profile.htm"), Corvel::Err::DiskFull);
  EXPECT_EQ(p.WriteReport(nullptr), nullptr);
}

} // namespace
