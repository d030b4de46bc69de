// Crash reports, crash files and the assertion dialog.
#include "Corvel/core/crCrash.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "Corvel/core/crDebug.h"
#include "Corvel/mem/memAlloc.h"
#include "Corvel/os/osAssertDialog.h"
#include "Corvel/os/osCrash.h"

namespace fs = std::filesystem;

namespace {

// Drives crash reporting and assertions from outside: a child process crashes on purpose, and the
// parent then checks its exit code and reads back the files it left. Two tests do this, one with a
// plain fault and one with a corrupt heap while the allocator hangs. The rest call the pieces
// in-process: exception naming, guarded steps and the assertion dialog, which FakeDialog replaces
// by way of s_Answer and s_Shown. Crash handlers, dialog settings and the allocator are
// process-wide, so tests either change them in a child or put them back.
std::string ReadFile(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

__attribute__((noinline)) void CrashInFunction()
{
  // Address 16 rather than null keeps the sanitizers' null check out of the way.
  *reinterpret_cast<volatile int*>(uintptr_t(16)) = 1;
}

TEST(CrashReport, ChildCrashSavesItsFiles)
{
  // A forked child (not a re-run of the binary) shares this test's folder name.
  GTEST_FLAG_SET(death_test_style, "fast");
  fs::path dir = fs::temp_directory_path() / ("verdano-crash-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path map = dir / "game.map";
  {
    // The map lists addresses relative to the image base, so the load address is taken off. This
    // makes the report name the crashing function A::B<int>, whatever its real name is.
    uint64_t uStart = uint64_t(reinterpret_cast<uintptr_t>(&CrashInFunction)) - Corvel::OS::GetMainImageBase();
    std::ofstream out(map);
    char line[128];
    out << "  Address          Type  Name\n\n";
    // The second symbol starts 4096 bytes later, so the map has an entry on both sides of the
    // crash address.
    snprintf(line, sizeof(line), "%016llx T A::B<int>\n%016llx T after\n\n", static_cast<unsigned long long>(uStart),
             static_cast<unsigned long long>(uStart + 4096));
    out << line;
  }
  // The statement runs in the child only. Its working directory changes there, which is why
  // crash.log turns up in dir while the parent stays where it was.
  EXPECT_EXIT(
      {
        fs::current_path(dir);
        Corvel::Debug::Init((dir / "logs/").c_str(), (dir / "crashes/").c_str(), (dir / "default.dmp").c_str());
        Corvel::Debug::SetMapFileName(map.c_str());
        Corvel::Debug::RunProtected(&CrashInFunction);
      },
      ::testing::ExitedWithCode(255), "");

  std::vector<fs::path> logs;
  for (auto& e : fs::directory_iterator(dir / "logs"))
    logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 2u);  // the renamed log and the dump
  // Directory order is unspecified. With a shared stem, ".crash" sorts before ".dmp", which the
  // two index checks below rely on.
  std::sort(logs.begin(), logs.end());
  EXPECT_EQ(logs[0].extension(), ".crash");
  EXPECT_EQ(logs[1].extension(), ".dmp");
  std::string report = ReadFile(logs[0]);
  EXPECT_NE(report.find("-- PrintErrorInfo() start --"), std::string::npos);
  EXPECT_NE(report.find("Function:      \tA::B<int>\r\n"), std::string::npos);
  EXPECT_NE(report.find("Error:         \tAccess violation\r\n"), std::string::npos);
  // The faulting address 16 is printed in hexadecimal as 10.
  EXPECT_NE(report.find("Remarks:       \tWrite to location 0000000000000010\r\n"), std::string::npos);
  EXPECT_NE(report.find(" --> exception fired here.\r\n"), std::string::npos);
  EXPECT_NE(report.find("Modules:\r\n"), std::string::npos);
  EXPECT_NE(report.find("-- PrintErrorInfo() end --"), std::string::npos);
  EXPECT_NE(report.find("*** Debug::Done()"), std::string::npos);

  // The subfolder is named after the crashing function, with the characters ':', '<' and '>'
  // turned into underscores: A::B<int> becomes A__B_int_.
  fs::path sub = dir / "crashes" / "A__B_int_";
  ASSERT_TRUE(fs::is_directory(sub));
  int nCrash = 0, nDump = 0;
  for (auto& e : fs::directory_iterator(sub)) {
    nCrash += e.path().extension() == ".crash";
    nDump += e.path().extension() == ".dmp";
  }
  EXPECT_EQ(nCrash, 1);
  EXPECT_EQ(nDump, 1);
  // The copy in the working directory must match the renamed log byte for byte.
  EXPECT_EQ(ReadFile(dir / "crash.log"), report);
  fs::remove_all(dir);
}

// What a heap looks like to the report when another thread corrupted it and
// holds its lock: every allocation and release waits for ever.
class CStuckAllocator : public Corvel::CStdAllocator
{
public:
  void* Alloc(uint32_t) override
  {
    // pause() returns once a signal handler has run, so the loop is needed to keep the caller
    // stuck.
    for (;;)
      pause();
  }
  void Free(void*) override
  {
    for (;;)
      pause();
  }
};

void CorruptHeapAndCrash()
{
  // Static because the global pointer still refers to it while the crash is being reported, and
  // because the report must get by without it: one allocation through GlobalAllocator would hang
  // the child.
  static CStuckAllocator s_Stuck;
  Corvel::GlobalAllocator = &s_Stuck;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer would report a double free itself: fault directly instead.
  CrashInFunction();
#else
  // Through a volatile pointer: an optimising compiler drops a malloc and
  // free pair whose block nothing reads, and the double free with it.
  void* volatile p = malloc(64);
  free(p);
  free(p);  // the C library detects it and aborts
#endif
}

TEST(CrashReport, HeapCorruptionInAThreadedProcessIsStillReported)
{
  fs::path dir = fs::temp_directory_path() / ("verdano-heapcrash-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // A plain fork instead of EXPECT_EXIT lets the parent stop waiting, since the failure looked for
  // here is a child that hangs.
  pid_t nPid = fork();
  if (nPid == 0) {
    fs::current_path(dir);
    Corvel::Debug::Init((dir / "logs/").c_str(), (dir / "crashes/").c_str(), (dir / "default.dmp").c_str());
    // The idle thread is there only to make the process multi-threaded before the heap is damaged.
    std::thread([] {
      for (;;)
        pause();
    }).detach();
    Corvel::Debug::RunProtected(&CorruptHeapAndCrash);
    // Reached only if RunProtected returns. Code 3 then fails the check for 255, and _exit keeps
    // the child from running the rest of the test program.
    _exit(3);
  }
  int nStatus = 0;
  // Polls for up to 300 x 100 ms, about 30 seconds.
  for (int i = 0; i < 300 && waitpid(nPid, &nStatus, WNOHANG) == 0; ++i)
    usleep(100000);
  // If the loop already reaped the child, this call returns -1 and leaves nStatus alone. A result
  // of 0 means that the child is still running.
  if (waitpid(nPid, &nStatus, WNOHANG) == 0) {
    kill(nPid, SIGKILL);
    // Collects the killed child so that no zombie stays behind.
    waitpid(nPid, &nStatus, 0);
    FAIL() << "the crash report froze";
  }
  // A child ended by the abort signal itself would fail here: the report has to finish and exit
  // normally.
  ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
  EXPECT_EQ(WEXITSTATUS(nStatus), 255);
  int nCrash = 0;
  std::string report;
  for (auto& e : fs::directory_iterator(dir / "logs"))
    if (e.path().extension() == ".crash") {
      ++nCrash;
      report = ReadFile(e.path());
    }
  EXPECT_EQ(nCrash, 1);
  EXPECT_NE(report.find("-- PrintErrorInfo() end --"), std::string::npos);
  EXPECT_NE(report.find("*** Debug::Done()"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "crash.log"));
  fs::remove_all(dir);
}

TEST(CrashReport, ExceptionNames)
{
  // The two SIGSEGV rows share a code and differ only in the fault address. 0x6fff000 lies 0x1000
  // below the stack pointer 0x7000000 and counts as a stack overflow, while 0x10 is nowhere near
  // it.
  struct Case
  {
    int nSignal, nCode;
    uint64_t uFault, uSp;
    const char* pName;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, 0x10, 0x7000000, "Access violation"},
      {SIGSEGV, SEGV_MAPERR, 0x6fff000, 0x7000000, "Stack overflow"},
      {SIGFPE, FPE_INTDIV, 0, 0, "Integer divide by zero"},
      {SIGFPE, FPE_FLTINV, 0, 0, "Float invalid operation"},
      {SIGILL, ILL_ILLOPC, 0, 0, "Illegal instruction"},
      {SIGILL, ILL_PRVOPC, 0, 0, "Privilege instruction"},
      {SIGBUS, BUS_ADRALN, 0, 0, "Datatype misalignment"},
      {SIGABRT, 0, 0, 0, "Unknown exception"},
  };
  for (const Case& c : cases) {
    Corvel::OS::CrashContext ctx{};
    ctx.nSignal = c.nSignal;
    ctx.nCode = c.nCode;
    ctx.uFaultAddress = c.uFault;
    ctx.rsp = c.uSp;
    EXPECT_STREQ(Corvel::Debug::GetExceptionName(ctx), c.pName) << c.nSignal << "/" << c.nCode;
  }
}

TEST(CrashReport, GuardedStepsSurviveFaults)
{
  bool bRan = false;
  // A faulting step ends with false instead of killing the process. The next call shows that the
  // guard still works after a fault.
  EXPECT_FALSE(Corvel::OS::RunGuarded([](void*) { *reinterpret_cast<volatile int*>(uintptr_t(16)) = 1; }, nullptr));
  EXPECT_TRUE(Corvel::OS::RunGuarded([](void* p) { *static_cast<bool*>(p) = true; }, &bRan));
  EXPECT_TRUE(bRan);
  uint8_t b;
  // An unreadable address is reported by the return value, not by a fault.
  EXPECT_FALSE(Corvel::OS::ReadMemory(16, &b, 1));
  EXPECT_TRUE(Corvel::OS::ReadMemory(uint64_t(reinterpret_cast<uintptr_t>(&bRan)), &b, 1));
  Corvel::OS::RemoveCrashHandler();
}

// Texts passed to FakeDialog, in call order. The assertion test counts them from an empty list.
std::vector<std::string> s_Shown;
Corvel::OS::AssertButton s_Answer = Corvel::OS::AssertButton::Ignore;

Corvel::OS::AssertButton FakeDialog(const char*, const char* pText)
{
  s_Shown.push_back(pText);
  return s_Answer;
}

TEST(Assert, IgnoreAllAndDebug)
{
  Corvel::Debug::SetAssertDialog(&FakeDialog);
  s_Answer = Corvel::OS::AssertButton::IgnoreAll;
  EXPECT_FALSE(Corvel::Debug::AssertFailed("first", "stack"));
  // IgnoreAll is remembered for this assertion: the repeat shows no dialog, so the list stays at
  // one entry. The different one below is shown again.
  EXPECT_FALSE(Corvel::Debug::AssertFailed("first", "stack"));
  ASSERT_EQ(s_Shown.size(), 1u);
  EXPECT_EQ(s_Shown[0], "Assert Info:\nfirst\n\nCallStack:\nstack");
  s_Answer = Corvel::OS::AssertButton::Debug;
  EXPECT_TRUE(Corvel::Debug::AssertFailed("second", std::string(1000, 's').c_str()));
  ASSERT_EQ(s_Shown.size(), 2u);
  // The heading and message take 32 characters, so the full text would be 1032. It is cut to 511.
  EXPECT_EQ(s_Shown[1].size(), 511u);
  Corvel::Debug::SetAssertDialogAllowed(false);
  // With dialogs disallowed the assertion counts as ignored and FakeDialog isn't called.
  EXPECT_FALSE(Corvel::Debug::AssertFailed("third", ""));
  EXPECT_EQ(s_Shown.size(), 2u);
  Corvel::Debug::SetAssertDialogAllowed(true);
  Corvel::Debug::SetAssertDialog(nullptr);
}

TEST(Assert, AbortEndsWithCodeZero)
{
  // This style starts the test program afresh for the child, so the answer and the dialog are set
  // inside the statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        s_Answer = Corvel::OS::AssertButton::Abort;
        Corvel::Debug::SetAssertDialog(&FakeDialog);
        Corvel::Debug::AssertFailed("stop", "");
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Assert, HeadlessDialogNeverBlocks)
{
  // The CI variable alone is enough to turn dialogs off, and the answer is then Ignore.
  setenv("CI", "true", 1);
  EXPECT_FALSE(Corvel::OS::CanShowDialogs());
  EXPECT_EQ(Corvel::OS::ShowAssertDialog("t", "x"), Corvel::OS::AssertButton::Ignore);
  EXPECT_FALSE(Corvel::Debug::AssertFailed("headless", ""));
}

} // namespace
