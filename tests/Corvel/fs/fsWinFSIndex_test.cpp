// The folder file system's name index: the engine's own writes, renames and
// removals are seen at once, and what another process changes in a folder
// already read is seen once the change notices are read (at the latest a
// tick of the coarse clock later, or at once when asked for).
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Corvel/fs/fsMulti.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/os/osFolder.h"
#include "Corvel/os/osFolderIndex.h"
#include "common/testDisk.h"
#include "fsFakeFS.h"

using namespace Corvel;
namespace fsys = std::filesystem;

namespace {

struct FolderIndex : ::testing::Test
{
  void SetUp() override
  {
    m_Dir = Corvel::Test::FreshTestFolder("fsIndex_");
    m_Root = m_Dir.string() + "/";
    CreateWinFS(m_pFS);
    ASSERT_TRUE(m_pFS);
  }
  void TearDown() override { fsys::remove_all(m_Dir); }
  std::string P(const std::string& rel) const { return m_Root + rel; }
  bool Exists(const std::string& rel) { return m_pFS->Exists(P(rel).c_str()); }
  void Write(const std::string& rel)
  {
    RCPtr<IBlock> block;
    ASSERT_EQ(m_pFS->Open(block, P(rel).c_str(), 0x0E), nullptr) << rel;
  }

  // Runs the step in a forked child, another process as far as the index
  // can tell, and waits for it; the step returns false to fail the test.
  template <class Step> void InOtherProcess(Step step)
  {
    pid_t nPid = fork();
    ASSERT_GE(nPid, 0);
    if (nPid == 0)
      _exit(step() ? 0 : 1);
    int nStatus = 0;
    ASSERT_EQ(waitpid(nPid, &nStatus, 0), nPid);
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
  }

  // What another process changed shows once the index has read the change
  // notices already queued, which this asks for now.
  template <class Check> static bool AfterNotices(Check check)
  {
    OS::WaitForOutsideChanges();
    return check();
  }

  fsys::path m_Dir;
  std::string m_Root;
  RCPtr<IFileSystem> m_pFS;
};

} // namespace

TEST_F(FolderIndex, ThousandsOfFilesWrittenIntoOneFolderAreEachFound)
{
  ASSERT_EQ(m_pFS->CreateDirectory(P("Out").c_str()), nullptr);
  for (int i = 0; i < 2000; ++i)
    Write("out/File" + std::to_string(i) + ".bin");
  for (int i = 0; i < 2000; ++i) {
    std::string name = "OUT/file" + std::to_string(i) + ".BIN";
    EXPECT_TRUE(Exists(name)) << name;
  }
  size_t uOnDisk = 0;
  for (const auto& entry : fsys::directory_iterator(m_Dir / "Out"))
    uOnDisk += entry.path().filename().string().rfind("File", 0) == 0;
  EXPECT_EQ(uOnDisk, 2000u);
}

TEST_F(FolderIndex, EnginesOwnRenamesAndRemovalsAreSeenAtOnce)
{
  Write("a.txt");
  ASSERT_TRUE(Exists("A.TXT"));
  ASSERT_EQ(m_pFS->Rename(P("a.txt").c_str(), P("b.txt").c_str()), nullptr);
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_TRUE(Exists("B.txt"));
  // A change of spelling: the new spelling is the one found on the disk.
  ASSERT_EQ(m_pFS->Rename(P("b.txt").c_str(), P("B.txt").c_str()), nullptr);
  ErrorCategory err;
  EXPECT_EQ(CWinFS::ToDiskPath(P("b.TXT").c_str(), err), m_Root + "B.txt");
  ASSERT_EQ(m_pFS->Delete(P("b.txt").c_str()), nullptr);
  EXPECT_FALSE(Exists("b.txt"));

  // A folder read below a renamed folder is no longer reached by the old name.
  ASSERT_EQ(m_pFS->CreateDirectory(P("d/sub").c_str()), nullptr);
  Write("d/sub/x.txt");
  ASSERT_TRUE(Exists("D/SUB/X.txt"));
  ASSERT_EQ(m_pFS->Rename(P("d").c_str(), P("e").c_str()), nullptr);
  EXPECT_FALSE(Exists("d/sub/x.txt"));
  EXPECT_TRUE(Exists("E/Sub/x.TXT"));
  ASSERT_EQ(m_pFS->CreateDirectory(P("D/sub").c_str()), nullptr);
  EXPECT_FALSE(Exists("d/sub/x.txt"));
  EXPECT_TRUE(fsys::is_directory(m_Dir / "D/sub"));
}

TEST_F(FolderIndex, AnotherProcesssChangesAreSeen)
{
  ASSERT_EQ(m_pFS->CreateDirectory(P("shared").c_str()), nullptr);
  Write("shared/Kept.txt");
  ASSERT_FALSE(Exists("shared/made.txt"));
  ASSERT_TRUE(Exists("shared/kept.txt"));
  // The child looks the file up through its copy of the index too, which
  // must not take the change's notice from the parent.
  InOtherProcess([this] {
    Corvel::Test::WriteDisk(m_Dir / "shared/Made.txt", "m");
    return Exists("shared/MADE.txt");
  });
  EXPECT_TRUE(AfterNotices([this] { return Exists("SHARED/made.txt"); }));

  // Unasked, the notices are read once the coarse clock has moved on.
  InOtherProcess([this] { return Corvel::Test::WriteDisk(m_Dir / "shared/Later.txt", "l"), true; });
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &start);
  do
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  while (now.tv_sec == start.tv_sec && now.tv_nsec == start.tv_nsec);
  EXPECT_TRUE(Exists("shared/later.TXT"));

  InOtherProcess([this] { return fsys::remove(m_Dir / "shared/Kept.txt"); });
  EXPECT_TRUE(AfterNotices([this] { return !Exists("shared/kept.txt"); }));

  // The folder replaced by another of the same name, whose file differs in
  // spelling: the index follows the new folder.
  InOtherProcess([this] {
    fsys::remove_all(m_Dir / "shared");
    Corvel::Test::WriteDisk(m_Dir / "shared/MADE.TXT", "new");
    return true;
  });
  EXPECT_TRUE(AfterNotices([this] {
    ErrorCategory err;
    return CWinFS::ToDiskPath(P("shared/made.txt").c_str(), err) == m_Root + "shared/MADE.TXT";
  }));
}

// A change's note reaches the index after its system call. Another thread
// may read the notices queued in between, among them those of a later change
// of the same name by another process; the note must not undo that change.
// Here the engine's removal is made on the disk with its note held back,
// another process makes the file again, a lookup reads both notices, and
// then the late note arrives.
TEST_F(FolderIndex, ALateNoteLeavesALaterChangeOfTheSameNameInPlace)
{
  Write("again.bin");
  ASSERT_TRUE(Exists("again.bin"));
  fsys::remove(m_Dir / "again.bin");
  InOtherProcess([this] { return Corvel::Test::WriteDisk(m_Dir / "again.bin", "made again"), true; });
  OS::WaitForOutsideChanges();
  OS::FolderIndex::NoteRemoved(P("again.bin").c_str());
  EXPECT_TRUE(Exists("again.bin"));
  // Nothing else changes in the folder: the answer must hold from now on,
  // not only until the next notice.
  OS::WaitForOutsideChanges();
  EXPECT_TRUE(Exists("AGAIN.bin"));
}

// A miss is answered again without a walk while nothing changed; each answer
// must be what a walk gives (the found prefix, the rest as written), and any
// change below the missing name must end it.
TEST_F(FolderIndex, RepeatedMissesResolveAsAWalkAndEndWithAnyChange)
{
  ASSERT_EQ(m_pFS->CreateDirectory(P("Real").c_str()), nullptr);
  ASSERT_FALSE(Exists("real/nope/x.txt"));
  const char* tails[] = {"/x.txt", "/x.txt/", "//y/../Z.txt", "", "/Deeper/still/w.lua"};
  for (const char* pTail : tails) {
    ErrorCategory err;
    std::string asked = "real/Nope" + std::string(pTail);
    std::string disk = CWinFS::ToDiskPath(P(asked).c_str(), err);
    EXPECT_EQ(disk, m_Root + "Real/Nope" + pTail) << asked;
    EXPECT_FALSE(Exists("REAL/NOPE" + std::string(pTail).substr(0, std::string(pTail).find("//"))));
  }
  // A name that only begins as the missing one is no miss of it.
  Write("Real/NopeNot.txt");
  EXPECT_TRUE(Exists("real/nopenot.txt"));

  // The engine's own folder and file below the missing name: found at once.
  ASSERT_FALSE(Exists("real/nope/x.txt"));
  ASSERT_EQ(m_pFS->CreateDirectory(P("Real/Nope").c_str()), nullptr);
  Write("Real/Nope/X.txt");
  EXPECT_TRUE(Exists("real/nope/x.txt"));

  // Another process's, once its notice has arrived.
  ASSERT_FALSE(Exists("real/other/deep/f.txt"));
  InOtherProcess([this] {
    Corvel::Test::WriteDisk(m_Dir / "Real/Other/Deep/F.txt", "o");
    return true;
  });
  EXPECT_TRUE(AfterNotices([this] { return Exists("real/other/deep/f.txt"); }));
}

// The union asks its disk member once per open: the disk answers wherever it
// has an entry of that name (its own error for a folder or a dangling link),
// and only a path it lacks goes on to the pack below, without leaving the
// disk's failure in the thread's error text.
TEST_F(FolderIndex, AUnionOpensFromTheNewestMemberThatHasThePath)
{
  Write("both.txt");
  ASSERT_EQ(m_pFS->CreateDirectory(P("Folder").c_str()), nullptr);
  ASSERT_EQ(symlink((m_Dir / "nowhere").c_str(), (m_Dir / "dangling.txt").c_str()), 0);
  Corvel::Test::SeeDiskChanges();
  RCPtr<FsTest::CFakeFS> pack = new FsTest::CFakeFS;
  for (const char* pName : {"both.txt", "pack.txt", "folder", "dangling.txt", "Made.txt"})
    pack->AddFile(P(pName), "pack");
  RCPtr<IMultiFS> u = CreateMultiFS();
  u->Add(pack.Get());
  u->Add(m_pFS);

  struct Case
  {
    const char* pName;
    ErrorCategory err;  // null: opened
    const char* pServedBy;
  } cases[] = {
      {"both.txt", nullptr, "disk"},         {"BOTH.TXT", nullptr, "disk"},
      {"pack.txt", nullptr, "pack"},         {"folder", Err::AccessDenied, nullptr},
      {"dangling.txt", Err::FileNotFound, nullptr}, {"absent.txt", Err::PathNotFound, nullptr},
  };
  for (const Case& c : cases) {
    SetError(Err::InvalidParameter, "before");
    RCPtr<IBlock> block;
    ErrorCategory err = u->Open(block, P(c.pName).c_str(), FS::OPEN_READ);
    EXPECT_EQ(err, c.err) << c.pName;
    EXPECT_EQ(bool(block), c.err == nullptr) << c.pName;
    if (!c.pServedBy)
      continue;
    EXPECT_EQ(block && block->GetSize() == 4, std::string(c.pServedBy) == "pack") << c.pName;
    EXPECT_STREQ(GetThreadErrorText(), "Invalid Parameter -> before") << c.pName;
  }

  // A file another process makes on the disk is served from the disk once
  // its notice is read, though the pack has it too.
  RCPtr<IBlock> block;
  ASSERT_EQ(u->Open(block, P("made.txt").c_str(), FS::OPEN_READ), nullptr);
  EXPECT_EQ(block->GetSize(), 4u);
  InOtherProcess([this] { return Corvel::Test::WriteDisk(m_Dir / "MADE.txt", "disk!"), true; });
  EXPECT_TRUE(AfterNotices([&] { return !u->Open(block, P("made.txt").c_str(), FS::OPEN_READ) && block->GetSize() == 5; }));
}
