// The version record and "Version.txt".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Corvel/core/crVersion.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"

using namespace Corvel;

namespace {

// Checks how the version record is filled, from built-in values, from a memory block or from
// Version.txt. The fixture installs a file system rooted in a temporary folder, and a test writes
// the file there before loading, since Load reads it at that moment. Plain tests use no such
// folder and so start from the built-in version.
RCPtr<IBlock> BlockOf(const std::string& text)
{
  RCPtr<IBlock> block;
  CreateMemBlock(block, 256);
  block->SetSize(uint32_t(text.size()));
  block->Write(0, text.data(), uint32_t(text.size()));
  return block;
}

// A file system rooted in a fresh temporary folder.
class VersionFile : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The process ID keeps test programs running at the same time out of each other's folder.
    m_Dir = std::filesystem::temp_directory_path() / ("crVersionTest-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_Dir);
    RCPtr<IFileSystem> disk;
    CreateWinFS(disk);
    FS::Init(CreateTransFS((m_Dir.string() + "/").c_str(), disk));
  }
  void TearDown() override
  {
    // The file system is shut down before its root folder is deleted.
    FS::Done();
    std::filesystem::remove_all(m_Dir);
  }
  // Binary mode keeps the line ending exactly as the test gives it.
  void Write(const std::string& text) { std::ofstream(m_Dir / "Version.txt", std::ios::binary) << text; }

  std::filesystem::path m_Dir;
};

} // namespace

TEST(Version, BuiltInWithoutAFile)
{
  RCPtr<Version> v = Version::Load();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->GetMajor(), 1);
  EXPECT_EQ(v->GetMinor(), 5);
  EXPECT_EQ(v->GetBuild(), 339);
  EXPECT_EQ(v->GetRevision(), 148317);
  // The number is major * 100 + minor.
  EXPECT_EQ(v->GetNumber(), 105);
  EXPECT_STREQ(v->GetShortText(), "1.05");
  EXPECT_STREQ(v->GetLongText(), "1.05.339");
  EXPECT_STREQ(v->GetBuildText(), "Build 339 (1.05)");
}

TEST(Version, PartialTextsKeepTheOldNumberAndTexts)
{
  RCPtr<Version> v = Version::Load();
  ASSERT_EQ(Version::Parse(*v, BlockOf("3.4")), nullptr);
  EXPECT_EQ(v->GetMajor(), 3);
  EXPECT_EQ(v->GetMinor(), 4);
  EXPECT_EQ(v->GetBuild(), 339);
  // Fields are stored as they are read, but the number and texts are rebuilt only from a complete
  // version.
  EXPECT_EQ(v->GetNumber(), 105);
  EXPECT_STREQ(v->GetShortText(), "1.05");
  ASSERT_EQ(Version::Parse(*v, BlockOf("")), nullptr);
  // An empty text still sets major to 0, then stops before minor.
  EXPECT_EQ(v->GetMajor(), 0);
  EXPECT_EQ(v->GetMinor(), 4);
  ASSERT_EQ(Version::Parse(*v, BlockOf("7.8.9.10 and more")), nullptr);
  EXPECT_EQ(v->GetRevision(), 10);
  // All four fields are present, so the number follows: 7 * 100 + 8. The trailing words are
  // ignored.
  EXPECT_EQ(v->GetNumber(), 708);
}

TEST_F(VersionFile, FileReplacesTheBuiltInVersion)
{
  Write("2.10.7.99\r\n");
  RCPtr<Version> v = Version::Load();
  EXPECT_EQ(v->GetMajor(), 2);
  EXPECT_EQ(v->GetMinor(), 10);
  EXPECT_EQ(v->GetBuild(), 7);
  EXPECT_EQ(v->GetRevision(), 99);
  EXPECT_EQ(v->GetNumber(), 210);
  EXPECT_STREQ(v->GetShortText(), "2.10");
  // The long text pads the build to three digits; the build text does not.
  EXPECT_STREQ(v->GetLongText(), "2.10.007");
  EXPECT_STREQ(v->GetBuildText(), "Build 7 (2.10)");
}
