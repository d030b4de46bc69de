// The io library's file-system queries over a fixture tree.
#include <filesystem>

#include "luaIoTestState.h"

namespace {

// Runs script chunks that query files and folders, and compares the joined results with a small
// tree on disk. SetUp lets the base class mount an emptied folder at "t" before filling it, so
// "t/tree/a.lua" in a script and m_Dir / "tree/a.lua" in C++ name the same file. The tests add
// folders and temporary files of their own, and each starts from a fresh tree.
struct IoQueryTest : IoLibTest
{
  void SetUp() override
  {
    IoLibTest::SetUp();
    WriteDisk("tree/a.lua", "a");
    WriteDisk("tree/B.TXT", "bb");
    WriteDisk("tree/sub/c.lua", "ccc");
    // WriteDisk creates only folders that hold a file, so the empty one needs its own call.
    std::filesystem::create_directories(m_Dir / "tree/empty");
  }
};

} // namespace

TEST_F(IoQueryTest, ListingModes)
{
  // The default listing descends into subfolders and names a folder after its contents.
  EXPECT_EQ(Results("return unpack(io.listfiles('t/tree'))"),
            "t/tree/a.lua|t/tree/B.TXT|t/tree/empty|t/tree/sub/c.lua|t/tree/sub");
  // The mask ignores case, a trailing slash is not doubled, and the empty mode stays out of "sub".
  EXPECT_EQ(Results("return unpack(io.listfiles('t/tree/', '*.LUA', ''))"), "t/tree/a.lua");
  EXPECT_EQ(Results("return unpack(io.listfiles('t/tree', '*', 'folders'))"), "t/tree/empty|t/tree/sub");
  EXPECT_EQ(Results("return #io.listfiles('t/nothing')"), "0");
  EXPECT_EQ(Results("return io.listfiles()"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::io_listfiles: "), std::string::npos);
}

TEST_F(IoQueryTest, ExistsSizesAndFolders)
{
  EXPECT_EQ(Results("return io.exists('t/tree/sub/c.lua'), io.exists(''), io.exists('t/tree/x')"), "true|false|false");
  EXPECT_EQ(Results("return io.getsize('t/tree/sub/c.lua'), io.getsize('t/none', true)"), "3|0");
  // Creating a path that already exists still succeeds.
  EXPECT_EQ(Results("return io.createpath('t/one/two/three'), io.createpath('t/one/two/three')"), "true|true");
  EXPECT_TRUE(std::filesystem::is_directory(m_Dir / "one/two/three"));
  EXPECT_NE(Results("return io.exists(nil)").find("string expected"), std::string::npos);
}

TEST_F(IoQueryTest, Metadata)
{
  std::string path = Results("return io.getmetadata('t/tree/a.lua', 'os_path')");
  EXPECT_TRUE(std::filesystem::equivalent(path, m_Dir / "tree/a.lua")) << path;
  std::string stamp = Results("return io.getmetadata('t/tree/a.lua', 'modification_time')");
  // Four year digits, five two-digit fields, six dashes and four closing characters: 4 + 10 + 6 +
  // 4 = 24.
  ASSERT_EQ(stamp.size(), 24u) << stamp;
  for (size_t i : {4u, 7u, 10u, 13u, 16u, 19u})
    EXPECT_EQ(stamp[i], '-') << stamp;
  EXPECT_EQ(Results("return io.getmetadata('t/tree/a.lua', 'colour')"), "nil");
  EXPECT_EQ(Results("return io.getmetadata('t/tree/none', 'creation_time')"), "nil|File Not Found|5");
  // Without a script translator the formatted date is the bracketed format.
  EXPECT_NE(Results("return io.getmetadata('t/tree/a.lua', 'creation_time', true)").find("datetime_format"),
            std::string::npos);
  EXPECT_EQ(Results("return io.getmetadata('t/tree/a.lua')"), "nil");
}

TEST_F(IoQueryTest, TemporaryFileNamesAreCreatedExclusively)
{
  std::string folder = m_Dir.string();
  std::string chunk = "return io.gettmpfilename('" + folder + "', 'abcdef')";
  std::string first = Results(chunk.c_str());
  std::string second = Results(chunk.c_str());
  // The first call leaves its file on disk, so the same arguments must give another name.
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
    EXPECT_EQ(std::filesystem::path(name).filename().string().substr(0, 3), "abc");
  }
  EXPECT_EQ(Results("return io.gettmpfilename('/no/such/folder')"), "");
}
