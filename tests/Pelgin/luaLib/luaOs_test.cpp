// The os library: clock, dates and times, engine-file operations, locale.
#include <filesystem>

#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "luaIoTestState.h"

namespace {

using OsTest = IoLibTest;

} // namespace

// Checks the os library in two parts: clock and calendar functions with fixed answers, then file
// operations on paths of the engine's file system. The second part moves one small file through
// copy, rename and remove, checks the effect on the real disk, and ends with a rename between two
// mounted file systems.
TEST_F(OsTest, ClockAndTimes)
{
  EXPECT_EQ(Results("return os.clock() % 1000"), "0");
  // The "!" asks for UTC, so the local zone has no effect. Time 0 was a Thursday, which is 5 when
  // Sunday is 1.
  EXPECT_EQ(Results("local t = os.date('!*t', 0) return t.year, t.month, t.day, t.hour, t.min, t.sec, t.wday, "
                    "t.yday, t.isdst"),
            "1970|1|1|0|0|0|5|1|false");
  EXPECT_NE(Results("return os.date('')").find("`date' format too long"), std::string::npos);
  EXPECT_EQ(Results("return os.date('%Y', -1) == os.date('%Y')"), "true");
  EXPECT_NE(Results("return os.time({month = 1, year = 2020})").find("field `day' missing in date table"),
            std::string::npos);
  // A table without an hour means noon.
  EXPECT_EQ(Results("local t = os.time({day = 2, month = 3, year = 2021}) return os.date('*t', t).hour"), "12");
  // A missing second time counts as 0.
  EXPECT_EQ(Results("return os.difftime(10)"), "10");
  EXPECT_NE(Results("return os.tmpname()").find("`tmpname' not supported"), std::string::npos);
  EXPECT_EQ(Results("return os.setlocale(nil, 'numeric')"), "C");
  EXPECT_NE(Results("return os.setlocale(nil, 'weather')").find("invalid option 'weather'"), std::string::npos);
  EXPECT_EQ(Results("return os.getenv('PATH') ~= nil, os.getenv('VERDANO_SURELY_UNSET')"), "true|nil");
}

TEST_F(OsTest, FileOperationsThroughTheEngineFileSystem)
{
  WriteDisk("a.txt", "abc");
  EXPECT_EQ(Results("return os.copy('t/a.txt', 't/b.txt')"), "true");
  EXPECT_EQ(ReadDisk("b.txt"), "abc");
  EXPECT_EQ(Results("return os.rename('t/b.txt', 't/c.txt')"), "true");
  EXPECT_EQ(Results("return os.remove('t/c.txt')"), "true");
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "c.txt"));
  EXPECT_EQ(Results("return os.remove('t/c.txt')"), "nil|File Not Found|5");

  // A second file system in memory, mounted next to "t".
  Corvel::RCPtr<Corvel::IBlock> file;
  Corvel::CreateMemBlock(file, 256);
  Corvel::RCPtr<Corvel::IPool> pool;
  ASSERT_EQ(Corvel::CreateBlockPool(pool, file), nullptr);
  m_pRoot->Mount(Corvel::CreatePackFS(pool), "pack");
  // A rename stays within one file system; across two it fails with code 1 rather than copying.
  EXPECT_EQ(Results("return os.rename('t/a.txt', 'pack/a.txt')"), "nil|Rename Cross FSs|1");
}
