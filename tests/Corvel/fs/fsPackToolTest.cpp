// The pack tool's work over disk folders: packing with the old pack kept
// until the new one is complete, links and case clashes, and hostile packs
// (small fixture files) that are refused instead of run into.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Corvel/fs/fsPackTool.h"
#include "Corvel/fs/fsWinFS.h"
#include "common/testDisk.h"

using namespace Corvel;
using Corvel::Test::ReadDisk;
using Corvel::Test::WriteDisk;
namespace fsys = std::filesystem;

namespace {

struct PackToolTest : ::testing::Test
{
  void SetUp() override
  {
    m_Dir = Corvel::Test::FreshTestFolder("fsPackTool_");
    CreateWinFS(m_pDisk);
  }
  void TearDown() override
  {
    std::error_code ec;
    for (auto& entry : fsys::recursive_directory_iterator(m_Dir, ec))
      fsys::permissions(entry.path(), fsys::perms::owner_all, fsys::perm_options::add | fsys::perm_options::nofollow, ec);
    fsys::remove_all(m_Dir, ec);
  }
  std::string P(const std::string& rel) const { return (m_Dir / rel).string(); }
  std::map<std::string, std::pair<uint32_t, uint32_t>> List(const std::string& pack)
  {
    std::map<std::string, std::pair<uint32_t, uint32_t>> out;
    EXPECT_EQ(PackTool::List(m_pDisk, P(pack).c_str(),
                             [&](const std::string& path, uint32_t uStored, uint32_t uDecoded) {
                               out[path] = {uStored, uDecoded};
                             }),
              nullptr);
    return out;
  }
  fsys::path m_Dir;
  RCPtr<IFileSystem> m_pDisk;
};

} // namespace

TEST_F(PackToolTest, PacksListsAndExtractsWithoutFollowingFolderLinks)
{
  WriteDisk(m_Dir / "src/readme.txt", std::string(5000, 'r'));
  WriteDisk(m_Dir / "src/sub/data.bin", "data");
  fsys::create_directory_symlink(m_Dir / "src", m_Dir / "src/sub/again");  // a link back up the tree
  ASSERT_EQ(PackTool::Create(m_pDisk, P("out.qpk").c_str(), P("src").c_str(), PackTool::Codec::Zlib), nullptr);
  auto listed = List("out.qpk");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed["readme.txt"].second, 5000u);
  EXPECT_LT(listed["readme.txt"].first, 200u);
  EXPECT_EQ(listed["sub/data.bin"], std::make_pair(4u, 4u));
  ASSERT_EQ(PackTool::Extract(m_pDisk, P("out.qpk").c_str(), P("back").c_str(), false), nullptr);
  EXPECT_EQ(ReadDisk(m_Dir / "back/readme.txt"), std::string(5000, 'r'));
  EXPECT_EQ(ReadDisk(m_Dir / "back/sub/data.bin"), "data");
  EXPECT_FALSE(fsys::exists(m_Dir / "back/sub/again"));
}

TEST_F(PackToolTest, FailedRunsKeepTheOldPackAndLeaveNothingBehind)
{
  WriteDisk(m_Dir / "good/a.txt", "a");
  ASSERT_EQ(PackTool::Create(m_pDisk, P("out.qpk").c_str(), P("good").c_str(), PackTool::Codec::None), nullptr);
  const std::string old = ReadDisk(m_Dir / "out.qpk");

  // Names that differ only in case would make one entry of the second's bytes.
  WriteDisk(m_Dir / "clash/Readme.TXT", "first");
  WriteDisk(m_Dir / "clash/readme.txt", "second");
  EXPECT_EQ(PackTool::Create(m_pDisk, P("out.qpk").c_str(), P("clash").c_str(), PackTool::Codec::None),
            Err::AccessDenied);
  std::string text = GetThreadErrorText();
  EXPECT_NE(text.find("Readme.TXT and "), std::string::npos) << text;
  EXPECT_NE(text.find("readme.txt differ only in letter case"), std::string::npos) << text;

  // A file that can't be read stops the run midway.
  WriteDisk(m_Dir / "locked/a.txt", "a");
  WriteDisk(m_Dir / "locked/b.txt", "b");
  fsys::permissions(m_Dir / "locked/b.txt", fsys::perms::none);
  if (ReadDisk(m_Dir / "locked/b.txt").empty()) {  // root reads anything
    EXPECT_NE(PackTool::Create(m_pDisk, P("out.qpk").c_str(), P("locked").c_str(), PackTool::Codec::None), nullptr);
  }
  EXPECT_EQ(ReadDisk(m_Dir / "out.qpk"), old);
  EXPECT_FALSE(fsys::exists(m_Dir / "out.qpk.new"));
}

TEST_F(PackToolTest, HostilePacksAreRefused)
{
  struct Case
  {
    const char* pFixture;
    ErrorCategory expected;
  } cases[] = {
      {"loop.qpk", Err::FileCorrupt},          // a folder entry naming its parent folder
      {"claims4gb.qpk", Err::InvalidFormat},   // 1.3 KB holding a container that claims 4 GB
  };
  for (const Case& c : cases) {
    std::string fixture = std::string(VERDANO_SOURCE_DIR) + "/tests/Corvel/fs/fixtures/" + c.pFixture;
    EXPECT_EQ(PackTool::List(m_pDisk, fixture.c_str(), [](const std::string&, uint32_t, uint32_t) {}), c.expected)
        << c.pFixture;
    EXPECT_EQ(PackTool::Extract(m_pDisk, fixture.c_str(), P("out").c_str(), false), c.expected) << c.pFixture;
  }
  EXPECT_FALSE(fsys::exists(m_Dir / "out/big.bin"));
}
