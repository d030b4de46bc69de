// Debug channels, error prints and the log file.
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crError.h"
#include "common/testLogName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Tests printing through channels, the log file and the debugger stream, along with fatal messages
// and the clock. A typical test opens a log in its own temporary folder, prints through the macros
// and compares what ReadLog finds in the file. Tests of the debugger stream swap standard error
// for a file as well. Log and channel state is process-wide, so the fixture closes the log after a
// test, and a test that switches a channel off turns it on again.
Corvel::DebugChannel s_chTest("TestChannel", 0);
// Must stay defined after s_chTest: statics in one file are built in order, and the list test
// expects this one nearer the front.
Corvel::DebugChannel s_chTestLater("TestChannelLater", 2);

// Gives a test a private folder named after the process and the test, so parallel runs don't
// collide. Opening the log is left to the test, because some prepare the folder first.
class LogFolder : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_dir = fs::temp_directory_path() /
            ("verdano-log-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_logs = m_dir.string() + "/logs/";
  }
  void TearDown() override
  {
    // The log is closed before its folder is removed. Some tests have called Done already, so a
    // second call has to be harmless.
    Corvel::Debug::Done();
    fs::remove_all(m_dir);
  }
  // Reads the whole current log. Some tests call it after Done, so GetLogPath must keep its value
  // once the log is closed.
  std::string ReadLog()
  {
    std::ifstream in(Corvel::Debug::GetLogPath(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void Open() { Corvel::Debug::Init(m_logs.c_str(), (m_dir.string() + "/crashes/").c_str(), "default.dmp"); }

  fs::path m_dir;
  std::string m_logs;
};

TEST_F(LogFolder, ErrorPrintFormats)
{
  Open();
  CR_PRINT_ERROR(Corvel::g_chFsPool, "Block %d", 7);
  // A leading "file(line)" moves in front of the channel tag and the rest follows it, colon
  // included, hence ": bad" in the expected text.
  CR_PRINT_ERROR(Corvel::g_chFsPool, "%s(%d): bad", "a.cpp", 3);
  CR_PRINT(s_chTest, "no line feed");
  // This text already ends in a line feed, so no second one may be added.
  CR_PRINT(s_chTest, "windows line\r\n");
  EXPECT_TRUE(Corvel::Debug::WasErrorRaised());
  Corvel::Debug::FlushLog();
  std::string log = ReadLog();
  EXPECT_NE(log.find("[fsPool Error] Block 7\n"), std::string::npos);
  EXPECT_NE(log.find("a.cpp(3): [fsPool Error] : bad\n"), std::string::npos);
  EXPECT_NE(log.find("no line feed\n"), std::string::npos);
  EXPECT_NE(log.find("windows line\r\n"), std::string::npos);
  EXPECT_EQ(log.find("windows line\r\n\n"), std::string::npos);
}

TEST_F(LogFolder, DisabledChannelFormatsNothing)
{
  Open();
  int nCalls = 0;
  auto count = [&] { ++nCalls; return 1; };
  s_chTest.SetEnabled(false);
  // The macro skips its arguments when the channel is off, so count() doesn't run. Side effects in
  // print arguments are lost in that case.
  CR_PRINT(s_chTest, "%d", count());
  s_chTest.SetEnabled(true);
  CR_PRINT(s_chTest, "%d", count());
  EXPECT_EQ(nCalls, 1);
}

TEST_F(LogFolder, NameKeepsTwentyOldLogsAndIsUnique)
{
  fs::create_directories(m_logs);
  // Makes old100 to old124. Opening the log keeps the newest 20 and adds its own, so 21 remain and
  // old100 to old104 go.
  for (int i = 0; i < 25; ++i) {
    std::ofstream(m_logs + "old" + std::to_string(100 + i) + ".log") << i;
    // Creation order is what counts: give the file system time to tell them apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Only .log files are subject to the clean-up.
  std::ofstream(m_logs + "notes.txt") << "kept";
  Open();
  std::string first = Corvel::Debug::GetLogPath();
  EXPECT_EQ(first.rfind(m_logs, 0), 0u);
  EXPECT_TRUE(Corvel::Test::IsLogFileName(first.substr(m_logs.size()))) << first;
  int nLogs = 0;
  for (auto& e : fs::directory_iterator(m_logs))
    nLogs += e.path().extension() == ".log";
  EXPECT_EQ(nLogs, 21);
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(fs::exists(m_logs + "old" + std::to_string(100 + i) + ".log")) << i;
  EXPECT_TRUE(fs::exists(m_logs + "old105.log"));
  EXPECT_TRUE(fs::exists(m_logs + "notes.txt"));

  // A second run in the same second gets "-1" before the extension.
  Corvel::Debug::Done();
  // Drops the four characters of ".log".
  std::string stem = first.substr(0, first.size() - 4);
  Open();
  std::string second = Corvel::Debug::GetLogPath();
  // The clock may move on between the two opens, in which case the names differ anyway and there
  // is nothing to check.
  if (second.substr(0, stem.size()) == stem) {  // same second
    EXPECT_EQ(second, stem + "-1.log");
  }
}

TEST_F(LogFolder, EveryLineReachesTheFileAsItIsPrinted)
{
  Open();
  // Taken after Open, so that only the seven prints below are counted.
  uint32_t uBefore = Corvel::Debug::GetLogWriteCount();
  std::string line(9999, 'x');
  for (int i = 0; i < 7; ++i)
    CR_PRINT(s_chTest, "%s", line.c_str());
  // Without Done or a flush: a killed run keeps what it printed.
  EXPECT_EQ(Corvel::Debug::GetLogWriteCount() - uBefore, 7u);
  // A line is 9999 characters plus a line feed, so seven make 70000 bytes.
  EXPECT_GE(ReadLog().size(), 70000u);
  Corvel::Debug::Done();
  std::string log = ReadLog();
  EXPECT_NE(log.find("*** Debug::Done()"), std::string::npos);
}

TEST_F(LogFolder, ConcurrentPrintsKeepEveryLineWhole)
{
  Open();
  constexpr int kThreads = 8, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Length and letter differ by thread, for example 100 times 'a' for thread 0 and 359 times
      // 'h' for thread 7, so a line mixed from two threads can't match.
      std::string body(100 + t * 37, char('a' + t));
      for (int i = 0; i < kLines; ++i)
        CR_PRINT(s_chTest, "T%d %s", t, body.c_str());
    });
  for (auto& th : threads)
    th.join();
  Corvel::Debug::Done();
  std::istringstream in(ReadLog());
  std::string line;
  std::vector<int> counts(kThreads);
  while (std::getline(in, line)) {
    // Skips lines the log writes about itself.
    if (line.size() < 3 || line[0] != 'T' || !isdigit(static_cast<unsigned char>(line[1])) || line[2] != ' ')
      continue;
    int t = line[1] - '0';
    ASSERT_GE(t, 0);
    // Has to stop the test, not just report: a digit of 8 or 9 would index past counts.
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(line, "T" + std::to_string(t) + " " + std::string(100 + t * 37, char('a' + t)));
    ++counts[t];
  }
  // Exact counts rule out lost lines as well as doubled ones.
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(counts[t], kLines);
}

// The debugger stream (standard error) sent to a file while the test runs.
class HeldStderr
{
public:
  explicit HeldStderr(const fs::path& file)
  {
    m_nFile = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Standard error must be saved before dup2 replaces it, or the destructor has nothing to
    // restore.
    m_nSaved = dup(STDERR_FILENO);
    dup2(m_nFile, STDERR_FILENO);
  }
  ~HeldStderr()
  {
    dup2(m_nSaved, STDERR_FILENO);
    close(m_nSaved);
    close(m_nFile);
  }
  std::string Text() const
  {
    // This descriptor shares its file offset with standard error. Seeking to the end gives the
    // size and leaves later writes appending, and pread doesn't move the offset.
    std::string s(size_t(lseek(m_nFile, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(m_nFile, s.data(), s.size(), 0), ssize_t(s.size()));
    return s;
  }

private:
  int m_nFile = -1, m_nSaved = -1;
};

// A batch holds its thread's debugger lines and writes them in order when it
// ends; the log file gets each line at once, and an error report on the
// thread comes after the lines printed before it.
TEST_F(LogFolder, ABatchHoldsTheDebuggerLinesAndKeepsTheirOrder)
{
  Open();
  ASSERT_TRUE(Corvel::Debug::GetDebuggerOutput());
  std::string expect;
  {
    // Declared outside the batch, so standard error is still redirected when the batch ends and
    // writes its lines.
    HeldStderr err(m_dir / "stderr.txt");
    {
      Corvel::Debug::ScopedDebuggerBatch batch;
      CR_PRINT(Corvel::g_chDebug, "first");
      {
        Corvel::Debug::ScopedDebuggerBatch inner;
        CR_PRINT(Corvel::g_chDebug, "second");
      }
      // The end of the inner batch writes out what the thread holds, including the outer batch's
      // line. The outer one then goes on holding "third".
      EXPECT_EQ(err.Text(), "first\nsecond\n");
      CR_PRINT(Corvel::g_chDebug, "third");
      EXPECT_EQ(err.Text(), "first\nsecond\n");
      Corvel::Debug::FlushLog();
      EXPECT_NE(ReadLog().find("first\nsecond\nthird\n"), std::string::npos);
      Corvel::SetError("Test", "checked");
      // The report forces the held lines out first, so it appears after "third".
      Corvel::Debug::ReportErrorCheck("./x.cpp", 12);
      std::string text = err.Text();
      EXPECT_EQ(text.rfind("first\nsecond\nthird\n", 0), 0u) << text;
      EXPECT_NE(text.find("x.cpp(12) :[ERROR] Test -> checked\n"), std::string::npos) << text;
      // The report's full layout isn't fixed here, so the text seen so far becomes the start of
      // the expected output.
      expect = text;
      // More than the batch holds: written in pieces of whole lines.
      for (int i = 0; i < 200; ++i) {
        std::string line = "line " + std::to_string(i) + std::string(40, '.');
        CR_PRINT(Corvel::g_chDebug, "%s", line.c_str());
        expect += line + "\n";
      }
      // The 200 lines come to 9690 bytes. Part has been written by now, but the last ones are
      // still held.
      EXPECT_LT(err.Text().size(), expect.size());
    }
    EXPECT_EQ(err.Text(), expect);
    CR_PRINT(Corvel::g_chDebug, "unheld");
    EXPECT_EQ(err.Text(), expect + "unheld\n");
  }
}

TEST_F(LogFolder, UnwritableFolderFallsBackToTemp)
{
  // A log folder under a regular file can't be created: the run logs below
  // the temporary folder instead, the whole absolute path made there.
  std::ofstream(m_dir / "file") << "x";
  std::string bad = (m_dir / "file" / "logs/").string();
  std::string temp = (m_dir / "temp").string();
  const char* pOldTemp = getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer from getenv. After this the pointer only
  // tells whether the variable was set.
  std::string oldTemp = pOldTemp ? pOldTemp : "";
  // Points the fallback inside the fixture's folder, so TearDown removes it. The old value returns
  // as soon as Init has run.
  setenv("TMPDIR", temp.c_str(), 1);
  Corvel::Debug::Init(bad.c_str(), "", "");
  pOldTemp ? setenv("TMPDIR", oldTemp.c_str(), 1) : unsetenv("TMPDIR");
  CR_PRINT(s_chTest, "still fine");
  std::string path = Corvel::Debug::GetLogPath();
  EXPECT_EQ(path.rfind(temp + bad, 0), 0u) << path;
  Corvel::Debug::Done();
  EXPECT_NE(ReadLog().find("still fine"), std::string::npos);
}

TEST(FatalMessage, ReachesTheHandlerWithTheLocation)
{
  // Static because a lambda used as a plain function pointer can't capture locals.
  static std::string s_Message, s_File;
  static uint32_t s_uLine;
  auto handler = [](const char* pMessage, const char* pFile, uint32_t uLine) {
    s_Message = pMessage;
    s_File = pFile;
    s_uLine = uLine;
  };
  auto previous = Corvel::Debug::SetFatalMessageHandler(handler);
  // CR_FATAL must stay on the line directly after this one, with nothing put between them, or the
  // expected number is wrong.
  uint32_t uLine = __LINE__ + 1;
  CR_FATAL("Out of %s (%d)", "memory", 5);
  // The handler is process-wide, so the previous one goes back before the checks.
  Corvel::Debug::SetFatalMessageHandler(previous);
  EXPECT_EQ(s_Message, "Out of memory (5)");
  EXPECT_EQ(s_uLine, uLine);
  EXPECT_NE(s_File.find("crDebug_test.cpp"), std::string::npos);
}

TEST(DebugChannel, ListHoldsEveryChannelNewestFirst)
{
  EXPECT_EQ(Corvel::DebugChannel::Find("TestChannel"), &s_chTest);
  EXPECT_EQ(Corvel::DebugChannel::Find("Debug"), &Corvel::Debug::g_chDebug);
  EXPECT_EQ(Corvel::DebugChannel::Find("no such channel"), nullptr);
  // Newest first: the later channel comes before the earlier one.
  bool bSeenLater = false;
  for (const Corvel::DebugChannel* p = Corvel::DebugChannel::GetFirst(); p; p = p->GetNext()) {
    bSeenLater |= p == &s_chTestLater;
    if (p == &s_chTest) {
      EXPECT_TRUE(bSeenLater);
    }
  }
}

TEST(DateTime, LocalTimeIsPlausible)
{
  // Default construction leaves the fields at zero, while passing true reads the clock.
  Corvel::DateTime zero;
  EXPECT_EQ(zero.year, 0);
  Corvel::DateTime now(true);
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_LE(now.dayOfWeek, 6);
  EXPECT_LE(now.millisecond, 999);
}

} // namespace
