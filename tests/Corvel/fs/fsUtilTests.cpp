// Folder listings, tree deletion and whole-file helpers over the facade, and
// the path-text helpers.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/fs/fsWinFS.h"
#include "common/testDisk.h"
#include "fsFakeFS.h"

using namespace Corvel;
using Corvel::Test::ReadDisk;
using Corvel::Test::WriteDisk;
namespace fsys = std::filesystem;

namespace {

// The disk folder of the test mounted at "t" of the root.
struct FileHelpers : ::testing::Test
{
  // Makes t/x in the facade mean m_Dir/x on disk. The prefix needs its trailing slash because the
  // translator joins it to the path as it stands.
  void SetUp() override
  {
    m_Dir = Corvel::Test::FreshTestFolder("fsUtil_");
    RCPtr<IFileSystem> disk;
    CreateWinFS(disk);
    RCPtr<IDispatchFS> root = CreateDispatchFS();
    root->Mount(CreateTransFS((m_Dir.string() + "/").c_str(), disk), "t");
    FS::ClearDecoders();
    FS::Init(root.Get());
  }
  void TearDown() override
  {
    FS::Done();
    std::error_code ec;
    // One test leaves a read-only file behind, which can block the removal on some platforms, so
    // write permission is given back first. With nofollow the change stays off the targets of
    // links. Errors go to ec, so cleaning up does not throw.
    for (auto& entry : fsys::recursive_directory_iterator(m_Dir, ec))
      fsys::permissions(entry.path(), fsys::perms::owner_write, fsys::perm_options::add | fsys::perm_options::nofollow, ec);
    fsys::remove_all(m_Dir, ec);
  }
  fsys::path m_Dir;
};

} // namespace

TEST_F(FileHelpers, FindFilesByMask)
{
  WriteDisk(m_Dir / "packs/a.qpk", "");
  WriteDisk(m_Dir / "packs/B.QPK", "");
  WriteDisk(m_Dir / "packs/c.txt", "");
  WriteDisk(m_Dir / "packs/sub/d.qpk", "");
  // The entry "keep" shows that results are appended and the list is not cleared.
  std::vector<std::string> withSlash, without{"keep"};
  ASSERT_EQ(FS::FindFiles(withSlash, "t/packs/", "*.qpk"), nullptr);
  ASSERT_EQ(FS::FindFiles(without, "t/Packs", "*.qpk"), nullptr);
  // The mask ignores case and the search does not enter sub. A trailing slash on the folder makes
  // no difference, and the caller's spelling of the folder is kept.
  EXPECT_EQ(withSlash, (std::vector<std::string>{"t/packs/a.qpk", "t/packs/B.QPK"}));
  EXPECT_EQ(without, (std::vector<std::string>{"keep", "t/Packs/a.qpk", "t/Packs/B.QPK"}));
  std::vector<std::string> none;
  // A mask without matches is a success with nothing added, whereas a missing folder is an error.
  ASSERT_EQ(FS::FindFiles(none, "t/packs", "*.zip"), nullptr);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(FS::FindFiles(none, "t/nowhere", "*"), Err::PathNotFound);
}

TEST_F(FileHelpers, RecursiveListingPutsFoldersAfterTheirContents)
{
  WriteDisk(m_Dir / "r/S/F", "");
  WriteDisk(m_Dir / "r/T/G", "");
  fsys::create_directories(m_Dir / "r/E");
  std::vector<std::string> out;
  ASSERT_EQ(FS::FindFilesRecursive(out, "t/r/", "*"), nullptr);
  // A folder follows its contents, so deleting in list order finds it empty by then. Empty folders
  // are listed too, but the start folder is not.
  EXPECT_EQ(out, (std::vector<std::string>{"t/r/E", "t/r/S/F", "t/r/S", "t/r/T/G", "t/r/T"}));
}

TEST_F(FileHelpers, DeleteFolderTreeRemovesLinksNotTheirTargets)
{
  WriteDisk(m_Dir / "keep/precious.txt", "x");
  WriteDisk(m_Dir / "tree/a/b/file.txt", "x");
  WriteDisk(m_Dir / "tree/top.txt", "x");
  fsys::create_directory_symlink(m_Dir / "keep", m_Dir / "tree/a/link");
  fsys::create_symlink(m_Dir / "keep/precious.txt", m_Dir / "tree/filelink");
  ASSERT_EQ(FS::DeleteFolderTree("t/tree"), nullptr);
  // symlink_status looks at the entry itself and does not follow a link.
  EXPECT_FALSE(fsys::exists(fsys::symlink_status(m_Dir / "tree")));
  EXPECT_TRUE(fsys::exists(m_Dir / "keep/precious.txt"));
}

TEST_F(FileHelpers, WalksNeverFollowLinksAndKeepTheLinkBitToThemselves)
{
  // A link to its own folder would nest without end if it were followed.
  WriteDisk(m_Dir / "loop/f.txt", "x");
  fsys::create_directory_symlink(m_Dir / "loop", m_Dir / "loop/again");
  std::vector<std::string> out;
  ASSERT_EQ(FS::FindFilesRecursive(out, "t/loop", "*"), nullptr);
  // The link is listed as an entry of its own, and nothing below it appears.
  EXPECT_EQ(out, (std::vector<std::string>{"t/loop/again", "t/loop/f.txt"}));
  RCPtr<FS::IEnum> e;
  ASSERT_EQ(FS::FindFirstRecursive(e, "t/loop"), nullptr);
  ASSERT_TRUE(e->IsValid());
  EXPECT_STREQ(e->GetName(), "again");
  // An exact comparison: any extra bit that marks the entry as a link would fail it.
  EXPECT_EQ(e->GetAttributes(), FS::ATTR_DIRECTORY);
  uint32_t uAttributes = 0;
  ASSERT_EQ(FS::GetAttributes(uAttributes, "t/loop/again"), nullptr);
  EXPECT_EQ(uAttributes, FS::ATTR_DIRECTORY);
}

TEST_F(FileHelpers, DeleteFolderTreeStopsAtAReadOnlyFile)
{
  WriteDisk(m_Dir / "tree/a.txt", "x");
  WriteDisk(m_Dir / "tree/b.txt", "x");
  ASSERT_EQ(FS::SetAttributes("t/tree/b.txt", FS::ATTR_READONLY, 0), nullptr);
  EXPECT_EQ(FS::DeleteFolderTree("t/tree"), Err::AccessDenied);
  // Deletion goes entry by entry and is not rolled back: a.txt is already gone when b.txt stops
  // the walk.
  EXPECT_FALSE(fsys::exists(m_Dir / "tree/a.txt"));
  EXPECT_TRUE(fsys::exists(m_Dir / "tree/b.txt"));
}

TEST_F(FileHelpers, WholeFiles)
{
  // The length is given because the literal would otherwise end at its zero byte.
  ASSERT_EQ(FS::WriteFile("t/w.txt", std::string("ab\0cd", 5)), nullptr);
  EXPECT_EQ(fsys::file_size(m_Dir / "w.txt"), 5u);
  std::string text = "old";
  ASSERT_EQ(FS::ReadFileToString("t/W.TXT", text), nullptr);
  // The file holds all 5 bytes, but the text read back ends at the first zero byte, so this helper
  // does not suit binary data.
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(FS::ReadFileToString("t/none.txt", text), Err::FileNotFound);
  // A failed read leaves the caller's string as it was.
  EXPECT_EQ(text, "ab");
  ASSERT_EQ(FS::WriteFile("t/w.txt", "short"), nullptr);
  ASSERT_EQ(FS::CopyFile("t/w.txt", "t/copy.txt", false), nullptr);
  ASSERT_EQ(FS::ReadFileToString("t/copy.txt", text), nullptr);
  EXPECT_EQ(text, "short");
}

TEST_F(FileHelpers, MD5OfFiles)
{
  // 1536 KB is exactly 3 x 512 KB, so the digest has to carry over from one chunk to the next and
  // cope with no partial chunk at the end.
  std::string big(1536 * 1024, 'a');
  ASSERT_EQ(FS::WriteFile("t/abc.txt", "abc"), nullptr);
  EXPECT_EQ(FS::MD5File("t/abc.txt"), "900150983cd24fb0d6963f7d28e17f72");
  ASSERT_EQ(FS::WriteFile("t/big.bin", big), nullptr);
  EXPECT_EQ(FS::MD5File("t/big.bin"), "5279106ed91359051fbdb61e87d5077d");  // three chunks of 512 KB
  EXPECT_EQ(FS::MD5File(""), "");
  EXPECT_EQ(FS::MD5File(nullptr), "");
  // A file that cannot be read gives an empty digest, the same answer as for a null path.
  EXPECT_EQ(FS::MD5File("t/missing.txt"), "");
}

TEST_F(FileHelpers, CreationTimeAndUnpackedFolders)
{
  ASSERT_EQ(FS::WriteFile("t/c.txt", "c"), nullptr);
  uint16_t record[8] = {};
  ASSERT_EQ(FS::GetCreationTime("t/c.txt", record), nullptr);
  // The first of the eight fields is the year.
  EXPECT_GE(record[0], 2020);
  fsys::create_directories(m_Dir / "unpacked");
  std::string disk = (m_Dir / "unpacked").string();
  // This check takes a path on the disk, while IsFolderSynched below is given one inside the
  // mounted tree.
  EXPECT_TRUE(FS::IsFolderUnpacked(disk.c_str()));
  EXPECT_FALSE(FS::IsFolderUnpacked((m_Dir / "c.txt").string().c_str()));
  EXPECT_FALSE(FS::IsFolderSynched("t/unpacked"));
}

TEST(PathText, SplitCutAndNormalize)
{
  std::string folder, base, ext;
  // The extension starts after the last dot, so b.c stays together. The slash and the dot that
  // separate the parts are dropped.
  FS::SplitPathExt("a/b.c.d", folder, base, ext);
  EXPECT_EQ(folder + "|" + base + "|" + ext, "a|b.c|d");
  FS::SplitPathExt("a/b", folder, base, ext);
  EXPECT_EQ(folder + "|" + base + "|" + ext, "a|b|");
  FS::SplitPath("name", folder, base);
  EXPECT_EQ(folder + "|" + base, "|name");

  std::string path = "a/b/c";
  // The cut keeps the slash before the removed part. On the next call that trailing slash does not
  // count as a component, so a/b/ becomes a/. Without any slash the result is false and the text
  // stays.
  EXPECT_TRUE(PathCutLastComponent(path));
  EXPECT_EQ(path, "a/b/");
  EXPECT_TRUE(PathCutLastComponent(path));
  EXPECT_EQ(path, "a/");
  path = "name";
  EXPECT_FALSE(PathCutLastComponent(path));
  EXPECT_EQ(path, "name");

  struct Case
  {
    const char* pIn;
    const char* pOut;
  };
  // Empty and "." components go away, and ".." takes the component before it along, as with c in
  // the first case. A leading "./" and a trailing "/.." are kept.
  for (Case c : {Case{"a//b/./c/../d", "a/b/d"}, Case{"./a/../b", "./b"}, Case{"a/..", "a/.."},
                 Case{"/x/../y", "/y"}, Case{"a/../../b", "a/b"}}) {
    // NormalizePath rewrites the text in place, so it gets a writable copy of the literal.
    char buf[64];
    strcpy(buf, c.pIn);
    FS::NormalizePath(buf);
    EXPECT_STREQ(buf, c.pOut) << c.pIn;
  }
}

// Before the root is set up (or after it is shut down) every call reports an
// error instead of reaching through a null root.
TEST(FacadeWithoutRoot, CallsReportAnErrorInsteadOfCrashing)
{
  // An earlier test may have set up a root, so the state without one is forced here.
  FS::Done();
  RCPtr<IBlock> block;
  EXPECT_STREQ(FS::Open(block, "a.txt", FS::OPEN_READ), Err::FileSystemError);
  EXPECT_FALSE(block);
  // The error text names the path that was asked for.
  EXPECT_NE(std::string(GetThreadErrorText()).find("a.txt"), std::string::npos);
  RCPtr<FS::IEnum> en;
  EXPECT_STREQ(FS::FindFirst(en, "."), Err::FileSystemError);
  // Exists and GetFileSize have no error to return, so a missing root shows as false and 0.
  EXPECT_FALSE(FS::Exists("a.txt"));
  EXPECT_EQ(FS::GetFileSize("a.txt", true), 0u);
  EXPECT_STREQ(FS::Delete("a.txt"), Err::FileSystemError);
  EXPECT_STREQ(FS::Rename("a.txt", "b.txt"), Err::FileSystemError);
  EXPECT_STREQ(FS::CreateDirectory("d"), Err::FileSystemError);
  uint32_t attrs = 0;
  EXPECT_STREQ(FS::GetAttributes(attrs, "a.txt"), Err::FileSystemError);
  // Flush is the exception: without a root there is nothing to write out, and it reports success.
  EXPECT_EQ(FS::Flush(), nullptr);
}
