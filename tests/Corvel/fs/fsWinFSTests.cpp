// The folder file system over a temporary folder: name checks, case-blind
// lookup, blocks, listings and the Windows rules it keeps.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corvel/core/crStrID.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/fs/fsWinFS.h"
#include "common/testDisk.h"

using namespace Corvel;
using Corvel::Test::ReadDisk;
using Corvel::Test::WriteDisk;
namespace fsys = std::filesystem;

namespace {

// Turns the calling thread's error text into a string. A null text becomes an empty string, so the
// tests can call find on the result without a check of their own.
std::string WinFSErrorText()
{
  const char* p = GetThreadErrorText();
  return p ? p : "";
}

// A fresh folder under the test's working folder; paths given to the file
// system are made from m_Root, which is absolute.
struct FolderFS : ::testing::Test
{
  void SetUp() override
  {
    // The running test's name is part of the folder name, so two tests of this fixture do not
    // share files.
    m_Dir = fsys::current_path() / ("fsWinFS_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that ended before TearDown leaves its folder behind; old files would then appear in
    // the listings and break tests that expect a name to be missing.
    fsys::remove_all(m_Dir);
    fsys::create_directories(m_Dir);
    m_Root = m_Dir.string() + "/";
    CreateWinFS(m_pFS);
    ASSERT_TRUE(m_pFS);
  }
  void TearDown() override
  {
    std::error_code ec;
    // Rights come back from the top down: the folder itself must be open to its owner before the
    // loop below can walk it. Errors go to ec and are not looked at, so a failed step does not
    // fail the test.
    fsys::permissions(m_Dir, fsys::perms::owner_all, fsys::perm_options::add, ec);
    // Tests take write bits away, and on POSIX an entry can be removed only if the folder holding
    // it is writable. With nofollow, a symbolic link does not pass the change on to its target.
    for (auto& entry : fsys::recursive_directory_iterator(m_Dir, ec))
      fsys::permissions(entry.path(), fsys::perms::owner_write, fsys::perm_options::add | fsys::perm_options::nofollow, ec);
    fsys::remove_all(m_Dir, ec);
  }
  // Joins by plain concatenation, as m_Root already ends in '/'. The spelling of rel is kept,
  // which the case tests depend on.
  std::string P(const std::string& rel) const { return m_Root + rel; }
  // Collects the names in the order the enumeration yields them, without sorting, so comparing the
  // result with a vector checks the order as well.
  std::vector<std::string> List(const std::string& folder)
  {
    RCPtr<FS::IEnum> e;
    EXPECT_EQ(m_pFS->FindFirst(e, folder.c_str()), nullptr);
    std::vector<std::string> out;
    for (; e->IsValid(); e->Next())
      out.push_back(e->GetName());
    return out;
  }

  fsys::path m_Dir;
  std::string m_Root;
  RCPtr<IFileSystem> m_pFS;
};

} // namespace

// Sends every path of the table through CheckName and ToDiskPath and expects the same verdict from
// both. A refused path yields an empty string, not a partly converted one.
TEST(CheckName, WindowsRulesApply)
{
  struct Case
  {
    const char* pPath;
    ErrorCategory expect;
    const char* pForm;  // the Windows form when accepted
    // The disk form when it is not the Windows form with '/' for '\'.
    const char* pDisk = nullptr;
  };
  // Reserved names are matched without case on the part before the first dot, so "a/nul.tar.gz" is
  // refused while "data.con" passes. Digits count too: "lpt9.dat" is refused, "com10" and "COM0"
  // are not. A dot at the end matters in the last name alone: "dir/name." is refused, but
  // "dir./x/./y" and "../up" pass. A space beside a slash gives BeginsWithSpace on either side, as
  // "a/ b" and "a /b" show.
  const Case cases[] = {
      {"Data/con.txt", Err::ReservedWinName, ""},
      {"Data/AUX", Err::ReservedWinName, ""},
      {"lpt9.dat", Err::ReservedWinName, ""},
      {"clock$", Err::ReservedWinName, ""},
      {"Com3.lua", Err::ReservedWinName, ""},
      {"console.txt", nullptr, "console.txt"},
      {"com10", nullptr, "com10"},
      {"COM0", nullptr, "COM0"},
      {"data.con", nullptr, "data.con"},
      {"a/b?.txt", Err::InvalidChar, ""},
      {"a/b\tc", Err::InvalidChar, ""},
      {"\\single", Err::InvalidChar, ""},
      {"dir/name.", Err::EndsWithDot, ""},
      {"dir/..", Err::EndsWithDot, ""},
      {"dir./x/./y", nullptr, "dir.\\x\\.\\y"},
      {"a/ b", Err::BeginsWithSpace, ""},
      {"a /b", Err::BeginsWithSpace, ""},
      {"C:/x/y", nullptr, "C:\\x\\y"},
      {"c:x", nullptr, "c:x"},
      {"GAME:/data", nullptr, "GAME:\\data", "data"},
      {"cache:x", nullptr, "cache:x", "x"},
      {"c:\\x", nullptr, "c:\\x"},
      {"a/b\\c.txt", nullptr, "a\\b\\c.txt"},
      {"a\\\\b", nullptr, "a\\\\b"},
      {"x/.hidden/y.z", nullptr, "x\\.hidden\\y.z"},
      {"dir./", nullptr, "dir.\\"},
      {"a/b\x7f\xe9", nullptr, "a\\b\x7f\xe9"},
      {"a/nul.tar.gz", Err::ReservedWinName, ""},
      {"Pa/prn/x", Err::ReservedWinName, ""},
      {"a/x*y/z", Err::InvalidChar, ""},
      {"a/b|", Err::InvalidChar, ""},
      {"a/b:c", Err::InvalidChar, ""},
      {"dir/x. /y", Err::BeginsWithSpace, ""},
      {"x./y.", Err::EndsWithDot, ""},
      {"\\\\server/share", nullptr, "\\\\server\\share"},
      {"/root/x", nullptr, "\\root\\x"},
      {"a//b/", nullptr, "a\\\\b\\"},
      {"../up", nullptr, "..\\up"},
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    ErrorCategory err = Err::PoolError;  // must be cleared
    std::string form = CWinFS::CheckName(c.pPath, err);
    EXPECT_EQ(err, c.expect) << c.pPath;
    EXPECT_EQ(form, c.pForm) << c.pPath;
    // The disk form is checked in a pass of its own: the same verdicts.
    err = Err::PoolError;
    std::string disk = CWinFS::ToDiskPath(c.pPath, err);
    EXPECT_EQ(err, c.expect) << c.pPath;
    std::string slashed = c.pForm;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // Without a pDisk entry the disk form is the Windows form with its slashes turned: "C:\x\y"
    // becomes "C:/x/y". The entries that have one lose a prefix longer than one letter:
    // "GAME:/data" becomes "data", while "c:x" keeps its drive.
    EXPECT_EQ(disk, c.pDisk ? c.pDisk : slashed.c_str()) << c.pPath;
  }
  ErrorCategory err;
  // The verdict alone does not say which character was refused, so the thread's error text must
  // name it; ToDiskPath's text must also hold the path as it was passed in.
  CWinFS::CheckName("a/b?.txt", err);
  EXPECT_NE(WinFSErrorText().find("char ?"), std::string::npos);
  CWinFS::ToDiskPath("a/b?.txt", err);
  EXPECT_NE(WinFSErrorText().find("file a/b?.txt, char ?"), std::string::npos);
}

TEST(CheckName, FromWinPath)
{
  // The two leading backslashes of a network path are dropped, not turned into slashes, so the
  // result begins with the server's name.
  EXPECT_EQ(FS::FromWinPath("\\\\server\\share\\x"), "server/share/x");
  EXPECT_EQ(FS::FromWinPath("C:\\a\\b"), "C:/a/b");
  EXPECT_EQ(FS::FromWinPath(""), "");
}

TEST_F(FolderFS, NamesResolveWithoutRegardToCase)
{
  WriteDisk(m_Dir / "data/sub/file.txt", "lower");
  RCPtr<IBlock> block;
  // Both folders and the file are spelled differently from the disk, so the match without case has
  // to work at every level of the path.
  ASSERT_EQ(m_pFS->Open(block, P("DATA/Sub/File.TXT").c_str(), 0x11), nullptr);
  std::string s(block->GetSize(), '\0');
  ASSERT_EQ(block->Read(0, s.data(), uint32_t(s.size())), nullptr);
  EXPECT_EQ(s, "lower");
  EXPECT_TRUE(m_pFS->Exists(P("Data/SUB").c_str()));
  EXPECT_EQ(m_pFS->GetFileSize(P("data/SUB/FILE.txt").c_str()), 5u);

  // A new file in an existing folder keeps the folder's spelling on the disk.
  ASSERT_EQ(m_pFS->Open(block, P("Data/Sub/New.txt").c_str(), 0x0E), nullptr);
  EXPECT_TRUE(fsys::exists(m_Dir / "data/sub/New.txt"));
}

TEST_F(FolderFS, ExactSpellingWinsThenByteOrder)
{
  // Three names that differ in case alone need a disk that tells case apart; elsewhere they would
  // be one file.
  WriteDisk(m_Dir / "b/readme.txt", "lower");
  WriteDisk(m_Dir / "b/README.txt", "upper");
  WriteDisk(m_Dir / "b/Readme.txt", "mixed");
  auto read = [this](const char* pName) {
    RCPtr<IBlock> block;
    EXPECT_EQ(m_pFS->Open(block, P(pName).c_str(), 0x11), nullptr);
    std::string s(block->GetSize(), '\0');
    block->Read(0, s.data(), uint32_t(s.size()));
    return s;
  };
  // The first two reads name a spelling that exists, so each must get its own file. The third,
  // "README.TXT", matches none exactly and falls back to the lowest name by bytes: 'E' (0x45)
  // comes before 'e' (0x65), which puts "README.txt" ahead of "Readme.txt".
  EXPECT_EQ(read("b/Readme.txt"), "mixed");
  EXPECT_EQ(read("b/readme.txt"), "lower");
  EXPECT_EQ(read("b/README.TXT"), "upper");  // "README.txt" sorts first by bytes
  EXPECT_EQ(List(P("b")), (std::vector<std::string>{"README.txt", "Readme.txt", "readme.txt"}));
}

TEST_F(FolderFS, WritesStayInsideTheFileAndNeedWriteBits)
{
  RCPtr<IBlock> block;
  ASSERT_EQ(m_pFS->Open(block, P("w.bin").c_str(), 0x0E), nullptr);
  // A new file has size 0 and Write does not grow it, so three bytes at offset 0 are out of bounds
  // until SetSize(3) has made room.
  EXPECT_EQ(block->Write(0, "abc", 3), Err::FileSystemError);
  EXPECT_NE(WinFSErrorText().find("Bounding check error on"), std::string::npos);
  ASSERT_EQ(block->SetSize(3), nullptr);
  ASSERT_EQ(block->Write(0, "abc", 3), nullptr);
  ASSERT_EQ(block->Flush(), nullptr);
  char c;
  // Offset 3 is the end of a three-byte file, so reading even one byte there fails instead of
  // returning a short read.
  EXPECT_EQ(block->Read(3, &c, 1), Err::FileSystemError);
  // Releases the block before the next open of the file, since an open still held can make another
  // fail with SharingViolation.
  block = nullptr;
  EXPECT_EQ(ReadDisk(m_Dir / "w.bin"), "abc");

  ASSERT_EQ(m_pFS->Open(block, P("w.bin").c_str(), 0x01), nullptr);
  // A block opened with mode 0x01 refuses Write and SetSize, yet Flush succeeds on it, so callers
  // may flush without knowing the mode.
  EXPECT_EQ(block->Write(0, "x", 1), Err::WriteProtect);
  EXPECT_EQ(block->SetSize(1), Err::WriteProtect);
  EXPECT_EQ(block->Flush(), nullptr);
  block = nullptr;

  // FileNotFound means that the folder exists and the last name does not. PathNotFound means that
  // the way there fails, be it a missing folder or, as in "w.bin/x", a file used as a folder.
  EXPECT_EQ(m_pFS->Open(block, P("missing.bin").c_str(), 0x11), Err::FileNotFound);
  EXPECT_EQ(m_pFS->Open(block, P("nofolder/x.bin").c_str(), 0x11), Err::PathNotFound);
  EXPECT_EQ(m_pFS->Open(block, P("w.bin/x").c_str(), 0x11), Err::PathNotFound);
  // Mode 0x0A does not create, so the missing file stays an error, unlike with 0x0E above. Opening
  // a folder is AccessDenied.
  EXPECT_EQ(m_pFS->Open(block, P("missing.bin").c_str(), 0x0A), Err::FileNotFound);
  EXPECT_EQ(m_pFS->Open(block, m_Root.c_str(), 0x11), Err::AccessDenied);
}

// A creating open makes a missing file anew and truncates an existing one
// only when asked; a folder or a read-only file refuses it untouched, and a
// file made this way is found at once under another spelling.
TEST_F(FolderFS, CreatingOpensTruncateOnlyWhatWasThere)
{
  constexpr uint32_t kCreate = FS::OPEN_WRITE | FS::OPEN_CREATE;
  // The two modes differ in OPEN_TRUNCATE alone, so the old_always and old_open cases show the
  // effect of that one bit: nine bytes become none, or stay.
  constexpr uint32_t kCreateAlways = kCreate | FS::OPEN_TRUNCATE;
  const struct
  {
    const char* pName;
    const char* pBefore;  // null: missing; "/": a folder
    bool bReadOnly;
    uint32_t uMode;
    ErrorCategory result;
    // An empty string and null differ here: "" expects a file of no bytes, null skips the look at
    // the disk.
    const char* pAfter;   // the file's bytes afterwards, null: no file
  } cases[] = {
      {"new_always.bin", nullptr, false, kCreateAlways, nullptr, ""},
      {"new_open.bin", nullptr, false, kCreate, nullptr, ""},
      {"old_always.bin", "old bytes", false, kCreateAlways, nullptr, ""},
      {"old_open.bin", "old bytes", false, kCreate, nullptr, "old bytes"},
      {"old_readonly.bin", "kept", true, kCreateAlways, Err::AccessDenied, "kept"},
      {"folder", "/", false, kCreateAlways, Err::AccessDenied, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pName);
    const fsys::path disk = m_Dir / c.pName;
    // The folder mark is tested first, or the next branch would write a file whose content is "/".
    if (c.pBefore && std::string(c.pBefore) == "/")
      fsys::create_directories(disk);
    else if (c.pBefore)
      WriteDisk(disk, c.pBefore);
    if (c.bReadOnly)
      fsys::permissions(disk, fsys::perms::owner_write | fsys::perms::group_write | fsys::perms::others_write,
                        fsys::perm_options::remove);
    RCPtr<IBlock> block;
    EXPECT_EQ(m_pFS->Open(block, P(c.pName).c_str(), c.uMode), c.result);
    if (block) {
      EXPECT_EQ(block->GetSize(), c.pAfter ? std::string(c.pAfter).size() : 0u);
    }
    block = nullptr;
    if (c.pAfter) {
      EXPECT_EQ(ReadDisk(disk), c.pAfter);
    }
  }
  RCPtr<IBlock> block;
  ASSERT_EQ(m_pFS->Open(block, P("Made.bin").c_str(), kCreateAlways), nullptr);
  ASSERT_EQ(block->SetSize(2), nullptr);
  ASSERT_EQ(block->Write(0, "ok", 2), nullptr);
  block = nullptr;
  // The name was just made by the engine, so a lookup in another spelling must find it without
  // another process or a wait being involved.
  EXPECT_TRUE(m_pFS->Exists(P("MADE.BIN").c_str()));
  ASSERT_EQ(m_pFS->Open(block, P("made.BIN").c_str(), FS::OPEN_READ), nullptr);
  EXPECT_EQ(block->GetSize(), 2u);
}

TEST_F(FolderFS, SharingIsKeptBetweenTheEnginesOpens)
{
  WriteDisk(m_Dir / "s.bin", "shared");
  RCPtr<IBlock> reader, other;
  // This open is held through all the refusals below; they come from the engine's own check of its
  // opens against each other.
  ASSERT_EQ(m_pFS->Open(reader, P("s.bin").c_str(), 0x11), nullptr);
  EXPECT_EQ(m_pFS->Open(other, P("s.bin").c_str(), 0x11), nullptr);
  // The other spelling "S.BIN" leads to the same file, so sharing goes by the file found and not
  // by the text of the path.
  EXPECT_EQ(m_pFS->Open(other, P("S.BIN").c_str(), 0x0E), Err::SharingViolation);
  EXPECT_EQ(ReadDisk(m_Dir / "s.bin"), "shared");  // not truncated by the refused open
  EXPECT_EQ(m_pFS->Open(other, P("s.bin").c_str(), 0x01), Err::SharingViolation);
  EXPECT_EQ(m_pFS->Delete(P("s.bin").c_str()), Err::SharingViolation);
  EXPECT_EQ(m_pFS->Rename(P("s.bin").c_str(), P("t.bin").c_str()), Err::SharingViolation);
  // Both earlier opens must end first; otherwise the 0x31 open would be judged against them and
  // not alone. The pair 0x31 and 0x33 may then hold the file together.
  reader = nullptr;
  other = nullptr;
  ASSERT_EQ(m_pFS->Open(reader, P("s.bin").c_str(), 0x31), nullptr);
  EXPECT_EQ(m_pFS->Open(other, P("s.bin").c_str(), 0x33), nullptr);
}

TEST_F(FolderFS, RenameNeverReplaces)
{
  WriteDisk(m_Dir / "a.txt", "a");
  WriteDisk(m_Dir / "b.txt", "b");
  // "B.TXT" does not exist in that spelling, but it matches "b.txt" without case and so counts as
  // an existing target.
  EXPECT_EQ(m_pFS->Rename(P("a.txt").c_str(), P("B.TXT").c_str()), Err::FileSystemError);
  EXPECT_EQ(ReadDisk(m_Dir / "b.txt"), "b");
  ASSERT_EQ(m_pFS->Rename(P("a.txt").c_str(), P("c.txt").c_str()), nullptr);
  ASSERT_EQ(m_pFS->Rename(P("c.txt").c_str(), P("C.TXT").c_str()), nullptr);  // spelling only
  // The listing is ordered without case: by bytes 'C' (0x43) would come before 'b' (0x62).
  EXPECT_EQ(List(m_Root), (std::vector<std::string>{"b.txt", "C.TXT"}));

  // Another hard link of the same file is another entry: refused like any
  // existing target, never reported done while nothing changed.
  fsys::create_hard_link(m_Dir / "b.txt", m_Dir / "hard.txt");
  // POSIX rename reports success and does nothing when both names are links to one file, so its
  // result cannot be passed on here. The listing after it checks that both names remain.
  EXPECT_EQ(m_pFS->Rename(P("b.txt").c_str(), P("hard.txt").c_str()), Err::FileSystemError);
  EXPECT_EQ(List(m_Root), (std::vector<std::string>{"b.txt", "C.TXT", "hard.txt"}));
}

TEST_F(FolderFS, ReplaceMovesAFileOverAnother)
{
  WriteDisk(m_Dir / "new.tmp", "new");
  WriteDisk(m_Dir / "Save.ini", "old");
  // The target is found without case and keeps the spelling it has on the disk, so the content of
  // "new.tmp" ends up in "Save.ini" and no "save.ini" appears beside it.
  ASSERT_EQ(m_pFS->Replace(P("new.tmp").c_str(), P("save.ini").c_str()), nullptr);
  EXPECT_EQ(List(m_Root), (std::vector<std::string>{"Save.ini"}));
  EXPECT_EQ(ReadDisk(m_Dir / "Save.ini"), "new");
  WriteDisk(m_Dir / "second.tmp", "2");
  // A missing target is no error: Replace then acts as a plain move and uses the name as given.
  ASSERT_EQ(m_pFS->Replace(P("second.tmp").c_str(), P("fresh.ini").c_str()), nullptr);
  EXPECT_EQ(ReadDisk(m_Dir / "fresh.ini"), "2");
  fsys::create_directories(m_Dir / "dir");
  WriteDisk(m_Dir / "third.tmp", "3");
  // A folder is not replaced by a file; the call fails and the folder stays.
  EXPECT_EQ(m_pFS->Replace(P("third.tmp").c_str(), P("dir").c_str()), Err::AccessDenied);
  EXPECT_TRUE(fsys::is_directory(m_Dir / "dir"));
}

TEST_F(FolderFS, DeleteAttributesAndFolders)
{
  WriteDisk(m_Dir / "ro.txt", "r");
  // The second argument holds the attributes to set and the third those to clear; the call further
  // down swaps them to make the file writable again.
  ASSERT_EQ(m_pFS->SetAttributes(P("ro.txt").c_str(), FS::ATTR_READONLY, 0), nullptr);
  uint32_t uAttributes = 0;
  ASSERT_EQ(m_pFS->GetAttributes(uAttributes, P("ro.txt").c_str()), nullptr);
  EXPECT_EQ(uAttributes, FS::ATTR_READONLY);
  // POSIX would let a read-only file be deleted, as it looks at the folder's rights, so the file
  // system has to apply this Windows rule itself.
  EXPECT_EQ(m_pFS->Delete(P("ro.txt").c_str()), Err::AccessDenied);
  RCPtr<IBlock> block;
  EXPECT_EQ(m_pFS->Open(block, P("ro.txt").c_str(), 0x0A), Err::AccessDenied);
  EXPECT_EQ(m_pFS->SetAttributes(P("ro.txt").c_str(), 1, 0), Err::FileSystemError);
  EXPECT_NE(WinFSErrorText().find("not supported attribs on"), std::string::npos);
  ASSERT_EQ(m_pFS->SetAttributes(P("ro.txt").c_str(), 0, FS::ATTR_READONLY), nullptr);
  ASSERT_EQ(m_pFS->Delete(P("ro.txt").c_str()), nullptr);

  ASSERT_EQ(m_pFS->CreateDirectory(P("one").c_str()), nullptr);
  // Missing parents are made on the way, here "two" before "three". The repeated call shows that
  // an existing folder counts as success.
  ASSERT_EQ(m_pFS->CreateDirectory(P("one/two/three").c_str()), nullptr);
  ASSERT_EQ(m_pFS->CreateDirectory(P("one/two/three").c_str()), nullptr);
  EXPECT_TRUE(fsys::is_directory(m_Dir / "one/two/three"));
  ASSERT_EQ(m_pFS->GetAttributes(uAttributes, P("ONE/Two").c_str()), nullptr);
  EXPECT_EQ(uAttributes, FS::ATTR_DIRECTORY);
  // Delete takes a folder only when it is empty: "one" still holds "two", while "three" holds
  // nothing and goes.
  EXPECT_EQ(m_pFS->Delete(P("one").c_str()), Err::FileSystemError);  // not empty
  EXPECT_EQ(m_pFS->Delete(P("one/two/three").c_str()), nullptr);
}

TEST_F(FolderFS, ListingsLeaveOutDotNames)
{
  WriteDisk(m_Dir / "l/.hidden", "");
  WriteDisk(m_Dir / "l/.svn/x", "");
  WriteDisk(m_Dir / "l/file.txt", "");
  fsys::create_directories(m_Dir / "empty");
  RCPtr<FS::IEnum> e;
  ASSERT_EQ(m_pFS->FindFirst(e, P("l").c_str()), nullptr);
  ASSERT_TRUE(e->IsValid());
  // The path is the folder as passed plus a '/' and the name, though the folder was given without
  // a slash at its end.
  EXPECT_EQ(std::string(e->GetPath()), P("l/file.txt"));
  EXPECT_EQ(e->GetAttributes(), 0u);
  // Moving from the last entry to the end succeeds and leaves the enumeration invalid; a further
  // Next is the error. Loops must therefore test IsValid.
  ASSERT_EQ(e->Next(), nullptr);
  EXPECT_FALSE(e->IsValid());
  EXPECT_EQ(e->Next(), Err::FileSystemError);
  // An empty folder gives success with an enumeration that is invalid from the start, whereas a
  // missing folder gives PathNotFound.
  ASSERT_EQ(m_pFS->FindFirst(e, P("empty/").c_str()), nullptr);
  EXPECT_FALSE(e->IsValid());
  EXPECT_EQ(m_pFS->FindFirst(e, P("nowhere").c_str()), Err::PathNotFound);
}

TEST_F(FolderFS, Metadata)
{
  WriteDisk(m_Dir / "m.txt", "m");
  RCPtr<IBlock> value;
  // An unknown key is not an error: the call succeeds and leaves the value null, so callers must
  // test the value as well as the result.
  ASSERT_EQ(m_pFS->GetMetadata(P("m.txt").c_str(), StrID("NoSuchKey"), value), nullptr);
  EXPECT_FALSE(value);
  ASSERT_EQ(m_pFS->GetMetadata(P("M.TXT").c_str(), FS::KeyOSPath(), value), nullptr);
  std::string path(value->GetSize(), '\0');
  value->Read(0, path.data(), uint32_t(path.size()));
  // Asked for as "M.TXT", the path comes back in the disk's own spelling.
  EXPECT_EQ(path, (m_Dir / "m.txt").string());
  ASSERT_EQ(m_pFS->GetMetadata(P("m.txt").c_str(), FS::KeyModificationTime(), value), nullptr);
  // Sixteen bytes are eight 16-bit fields, the year first and the month second, counted from 1.
  ASSERT_EQ(value->GetSize(), 16u);
  uint16_t fields[8];
  value->Read(0, fields, 16);
  EXPECT_GE(fields[0], 2020);
  EXPECT_TRUE(fields[1] >= 1 && fields[1] <= 12);
  EXPECT_EQ(m_pFS->GetMetadata(P("none.txt").c_str(), FS::KeyModificationTime(), value), Err::FileNotFound);
  EXPECT_NE(WinFSErrorText().find("CreateFileW failed for"), std::string::npos);
  // Both outputs start non-zero, the pointer with its own address, so the checks below prove that
  // the failing call clears them.
  const void* pData = &pData;
  uint32_t uSize = 1;
  EXPECT_EQ(m_pFS->GetFileMemory(P("m.txt").c_str(), pData, uSize), Err::FileSystemError);
  EXPECT_EQ(pData, nullptr);
  EXPECT_EQ(uSize, 0u);
}

TEST_F(FolderFS, LargeReadsArriveWhole)
{
  // The three bytes beyond 5 MiB leave a remainder after whole blocks, so a read done in pieces
  // must also get its short tail right.
  std::string big(5 * 1048576 + 3, '\0');
  // i * 31 alone repeats every 256 bytes; adding i >> 16 shifts the pattern every 65536 bytes.
  // Byte 0 is 0 and byte 65536 is 1, so swapped or repeated chunks do not compare equal.
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = char(i * 31 + (i >> 16));
  WriteDisk(m_Dir / "big.bin", big);
  for (uint32_t uMode : {0x11u, 0x31u}) {
    RCPtr<IBlock> block;
    ASSERT_EQ(m_pFS->Open(block, P("big.bin").c_str(), uMode), nullptr);
    std::string s(big.size(), '\0');
    ASSERT_EQ(block->Read(0, s.data(), uint32_t(s.size())), nullptr);
    // EXPECT_TRUE on the comparison keeps a failure from printing both strings of five megabytes.
    EXPECT_TRUE(s == big) << uMode;
  }
}
