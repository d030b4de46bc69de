// File, process, profile and digest functions of the scripts.
#include "Pelgin/luaLib/luaFileProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsLzBlock.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPageBlock.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "lua.hpp"
#include "common/testLuaRun.h"

namespace fs = std::filesystem;

namespace {

// Gives each test of the fixture its own temporary directory behind the file system facade and a
// fresh Lua state, then calls the script functions and checks the text they return and the files
// on disk. Tests also change files directly through std::filesystem to set up interrupted writes
// and damaged data. SetUp mounts the directory before it creates the state, and TearDown undoes
// this in reverse order. FillProcessBuffer is tested without the fixture, on memory blocks.
class ScriptFiles : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The process id keeps test runs at the same time apart, and remove_all clears what a stopped
    // run with the same id left behind.
    m_dir = fs::temp_directory_path() / ("verdano-sfiles-" + std::to_string(getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "AppData");
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
    Corvel::FS::ClearDecoders();
    Corvel::RegisterPageDecoders();
    Corvel::FS::Init(Corvel::CreateTransFS((m_dir.string() + "/").c_str(), disk));
    Pelgin::LuaSetPoolSize(8u << 20);
    L = Pelgin::g_pLuaState = Pelgin::LuaCreateState();
    ASSERT_NE(L, nullptr);
    Pelgin::RegisterUtilityLib(L);
    lua_settop(L, 0);
  }
  void TearDown() override
  {
    Pelgin::LuaCloseState();
    Corvel::FS::Done();
    fs::remove_all(m_dir);
  }
  std::string Run(const char* pChunk) { return Pelgin::Test::LuaRunText(L, pChunk); }
  fs::path m_dir;
  lua_State* L = nullptr;
};

TEST_F(ScriptFiles, PlayerProfileRoundTripAndSafeRewrite)
{
  EXPECT_EQ(Run("return ReadPlayerProfile()"), "5");  // no profile yet: "File Not Found"
  EXPECT_EQ(Run("return WritePlayerProfile('x')"), "0");
  EXPECT_EQ(Run("return ReadPlayerProfile()"), "0|x");
  // A write that can't finish leaves the old profile readable.
  fs::create_directories(m_dir / "AppData" / "arculat.new");
  // A directory now holds the name that the new copy needs, so the write fails. The profile tests
  // make this call after each change made outside the facade, before a script looks at the files
  // again.
  Corvel::FS::WaitForOutsideChanges();
  EXPECT_NE(Run("return WritePlayerProfile('new text')"), "0");
  EXPECT_EQ(Run("return ReadPlayerProfile()"), "0|x");
  fs::remove_all(m_dir / "AppData" / "arculat.new");
  Corvel::FS::WaitForOutsideChanges();
  EXPECT_EQ(Run("return WritePlayerProfile('new text')"), "0");
  EXPECT_EQ(Run("return ReadPlayerProfile()"), "0|new text");
  EXPECT_FALSE(fs::exists(m_dir / "AppData" / "arculat.new"));
  // A write that died before its rename leaves a copy beside the whole
  // profile: the next read keeps the profile and drops the copy.
  std::ofstream(m_dir / "AppData" / "arculat.new", std::ios::binary) << "half";
  Corvel::FS::WaitForOutsideChanges();
  EXPECT_EQ(Run("return ReadPlayerProfile()"), "0|new text");
  EXPECT_FALSE(fs::exists(m_dir / "AppData" / "arculat.new"));
}

// A stop after the old profile went and before the new one took its name
// leaves only the new copy: the reader takes it when it decodes whole.
TEST_F(ScriptFiles, PlayerProfileLeftAsTheNewCopyIsRead)
{
  fs::path profile = m_dir / "AppData" / "arculat", copy = m_dir / "AppData" / "arculat.new";
  ASSERT_EQ(Run("return WritePlayerProfile('progress ' .. string.rep('abc', 200))"), "0");
  fs::rename(profile, copy);
  Corvel::FS::WaitForOutsideChanges();
  // 'progress ' has 9 characters and 200 times 'abc' has 600, hence 609. Reading also moves the
  // copy to the profile's name, as the two checks for the files show.
  EXPECT_EQ(Run("local code, text = ReadPlayerProfile() return code, #text"), "0|609");
  EXPECT_TRUE(fs::exists(profile));
  EXPECT_FALSE(fs::exists(copy));
  // A copy cut short is no profile.
  fs::rename(profile, copy);
  // Half the file no longer decodes, so the read reports 5, the same code as for no profile at
  // all. The next write must still succeed with the cut copy lying in its way.
  fs::resize_file(copy, fs::file_size(copy) / 2);
  Corvel::FS::WaitForOutsideChanges();
  EXPECT_EQ(Run("return ReadPlayerProfile()"), "5");
  EXPECT_EQ(Run("return WritePlayerProfile('fresh')"), "0");
  EXPECT_EQ(Run("return ReadPlayerProfile()"), "0|fresh");
}

TEST_F(ScriptFiles, PackedStringsAndFiles)
{
  // The zero bytes inside s make sure that lengths are carried along and not found by a
  // terminator.
  EXPECT_EQ(Run("local s = 'a\\0b\\0\\0c' .. string.rep('xyz', 1000) "
                "local p = Obfuscate(s) return p ~= s, Unobfuscate(p) == s"),
            "true|true");
  // Empty text stands for an empty string or for no value at all; a returned nil would show as
  // "nil".
  EXPECT_EQ(Run("return Unobfuscate('plain text')"), "");
  EXPECT_EQ(Run("return Obfuscate('')"), "");
  // The temporary stream closes at the end of the statement, so the content is written out before
  // the script reads it.
  std::ofstream(m_dir / "plain.txt") << "secret content";
  EXPECT_EQ(Run("return ObfuscateData('plain.txt', 'packed.bin')"), "");
  std::ifstream packed(m_dir / "packed.bin", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(packed)), std::istreambuf_iterator<char>());
  EXPECT_EQ(raw.substr(0, 4), "LZSS");
  EXPECT_EQ(Run("return UnobfuscateData('packed.bin')"), "secret content");
  // A file that is not packed is returned as it is, unlike the string form above, which gives
  // nothing for plain text.
  EXPECT_EQ(Run("return UnobfuscateData('plain.txt')"), "secret content");
  EXPECT_EQ(Run("local a, b, c = ObfuscateData('missing.txt', 'out.bin') return a, c"), "nil|5");
  EXPECT_FALSE(fs::exists(m_dir / "out.bin"));
}

TEST_F(ScriptFiles, Digests)
{
  std::ofstream(m_dir / "a.txt") << "same";
  std::ofstream(m_dir / "b.txt") << "same";
  EXPECT_EQ(Run("return AuthenticateFile('missing.txt')"), "");
  EXPECT_EQ(Run("return AuthenticateFile('a.txt') == AuthenticateFile('b.txt')"), "true");
  EXPECT_EQ(Run("return #AuthenticateFile('a.txt'), AuthenticateFile('a.txt') ~= MD5File('a.txt')"), "32|true");
  EXPECT_EQ(Run("return MD5File('a.txt')"), "51037a4a37730f52c8732586d3aaa316");
  EXPECT_EQ(Run("return MD5File('')"), "");
  EXPECT_EQ(Run("return MD5File('missing.txt')"), "");
  // The text is 16 characters followed by the number as eight hexadecimal digits, so 255 ends it
  // with 000000ff.
  EXPECT_EQ(Run("local s = GetUserUpdateString('user', 255) return #s, s:sub(17), s == GetUserUpdateString('user', 255)"),
            "24|000000ff|true");
}

TEST_F(ScriptFiles, WaitProcessOutputs)
{
  EXPECT_EQ(Run("return WaitProcess('echo', 'hello')"), "true|hello\n");
  std::string err = Run("return WaitProcess('ls', '/verdano-no-such-folder')");
  EXPECT_EQ(err.rfind("false|", 0), 0u) << err;
  EXPECT_NE(err.find("verdano-no-such-folder"), std::string::npos) << err;
  EXPECT_EQ(Run("return WaitProcess('true')"), "false|output read failure (size = 0)");
  // The third argument limits the buffer. The 21 bytes from echo do not fit in 16, and the failure
  // text is itself cut to 15 characters and a terminator. A command without output, as in the
  // check above, counts as a failure too.
  EXPECT_EQ(Run("return WaitProcess('echo', '12345678901234567890', 16)"), "false|output read fai");
  EXPECT_EQ(Run("return WaitProcess('')"), "false");
  // The argument reaches echo as one piece of text; no shell splits it at the semicolon.
  EXPECT_EQ(Run("return WaitProcess('echo', 'a; rm -rf nothing-here')"), "true|a; rm -rf nothing-here\n");
}

// A failure text names the failing step with its script error code.
TEST(ProcessBuffer, FailuresCarryTheirErrorCodes)
{
  using Corvel::IBlock;
  using Corvel::RCPtr;
  // A packed block cut short: its size is known, its read fails.
  RCPtr<IBlock> target, packed, cut, broken, empty;
  Corvel::CreateMemBlock(target, 256);
  ASSERT_EQ(Corvel::CreateLZSSBlock(packed, target), nullptr);
  std::string text(3000, 'e');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = char('a' + (i * 7919) % 26);
  ASSERT_EQ(packed->SetSize(uint32_t(text.size())), nullptr);
  ASSERT_EQ(packed->Write(0, text.data(), uint32_t(text.size())), nullptr);
  // Flushed first, so that target holds the packed data before it is copied out and halved.
  ASSERT_EQ(packed->Flush(), nullptr);
  std::string bytes(target->GetSize(), 0);
  ASSERT_EQ(target->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
  bytes.resize(bytes.size() / 2);
  Corvel::CreateStaticMemBlock(cut, bytes.data(), uint32_t(bytes.size()));
  ASSERT_EQ(Corvel::OpenLZSSBlock(broken, cut), nullptr);
  std::string probe(broken->GetSize(), 0);
  int nReadCode = Pelgin::ErrorToLuaCode(broken->Read(0, probe.data(), uint32_t(probe.size())));
  ASSERT_GT(nReadCode, 1);
  Corvel::CreateMemBlock(empty, 256);

  char buffer[4096];
  // The arguments are the start error, stdout and stderr, in that order: moving the broken block
  // from third to second place turns the stderr text below into the stdout one.
  EXPECT_FALSE(Pelgin::FillProcessBuffer(Corvel::Err::DiskFull, empty.Get(), empty.Get(), buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "process start failure (2)");
  EXPECT_FALSE(Pelgin::FillProcessBuffer(nullptr, empty.Get(), broken.Get(), buffer, sizeof(buffer)));
  EXPECT_EQ(std::string(buffer), "stderr read failure (" + std::to_string(nReadCode) + ")");
  EXPECT_FALSE(Pelgin::FillProcessBuffer(nullptr, broken.Get(), empty.Get(), buffer, sizeof(buffer)));
  EXPECT_EQ(std::string(buffer), "stdout read failure (" + std::to_string(nReadCode) + ")");
}

TEST_F(ScriptFiles, FileAgeAndStatistics)
{
  std::ofstream(m_dir / "new.txt") << "x";
  EXPECT_EQ(Run("return FileAgeOlderThanDays('missing.txt', 5)"), "true");
  // A file just written already counts as older than 0 days. One dated 48 hours ahead has a
  // negative age and does not, while a missing file is reported as old.
  EXPECT_EQ(Run("return FileAgeOlderThanDays('new.txt', 0)"), "true");
  EXPECT_EQ(Run("return FileAgeOlderThanDays('new.txt', 1)"), "false");
  auto future = fs::file_time_type::clock::now() + std::chrono::hours(48);
  fs::last_write_time(m_dir / "new.txt", future);
  EXPECT_EQ(Run("return FileAgeOlderThanDays('new.txt', 0)"), "false");
  // Without a statistics layer the functions print and return nothing.
  EXPECT_EQ(Run("printed = nil print = function(s) printed = s end return SaveLoadOrder('order.txt')"), "");
  EXPECT_EQ(Run("return printed"), "can't find StatsFS!");
  // GetFsStats returns one explicit nil, so select counts 1 and not 0.
  EXPECT_EQ(Run("return select('#', GetFsStats()), GetFsStats()"), "1|nil");
  EXPECT_EQ(Run("return SaveAllocStats('x.txt')"), "");
  EXPECT_EQ(Run("return ResetAllocStats()"), "");
}

} // namespace

namespace {

// A packed string whose header claims far more bytes than any profile or
// packed text holds (here 320 MB of empty pages in 100 bytes) is refused
// instead of being unpacked.
TEST_F(ScriptFiles, ForgedPackedSizeIsRefused)
{
  std::string forged = "LZIS";
  auto put32 = [&](uint32_t u) {
    for (int i = 0; i < 4; ++i)
      forged += char(u >> (8 * i));
  };
  const uint32_t uPage = 16u << 20, uPages = 20;
  put32(uPages * uPage);
  put32(uPage);
  forged += std::string("\x02\x00", 2);  // codec header: method 2
  // The header takes 4 + 4 + 4 + 2 = 14 bytes and 21 offsets of 4 take 84, so the data ends at 98.
  // Two neighbouring offsets bound a page, which is why 20 pages need 21 of them, and equal
  // offsets make every page empty.
  uint32_t uEnd = uint32_t(forged.size()) + 4 * (uPages + 1);
  for (uint32_t i = 0; i <= uPages; ++i)
    put32(uEnd);  // every page stored with length 0
  // Pushed with its length because the header contains zero bytes.
  lua_pushlstring(L, forged.data(), forged.size());
  lua_setglobal(L, "forged");
  EXPECT_EQ(Run("return Unobfuscate(forged)"), "");
  // A properly packed string must still get through the size check.
  EXPECT_EQ(Run("return Unobfuscate(Obfuscate('abc'))"), "abc");
}

// A 1 KB LZSS file claiming 4 GB, read through the facade's decoding: the
// claim is refused when the file is opened, before any reader allocates.
TEST_F(ScriptFiles, ForgedPackedFileIsRefused)
{
  std::string forged = "LZSS";
  auto put32 = [&](uint32_t u) {
    for (int i = 0; i < 4; ++i)
      forged += char(u >> (8 * i));
  };
  put32(0xFFFFFFFFu);
  put32(16u << 20);
  forged += std::string("\xC4\x00", 2);
  // 4 GB in pages of 16 MB makes 256 pages. The offset table runs from byte 14 to 1038, and starts
  // 3 bytes apart put the last page at 1803, inside the file, which the padding below brings to
  // 2048 bytes.
  uint32_t uStart = uint32_t(forged.size()) + 4 * 256;
  for (uint32_t i = 0; i < 256; ++i)
    put32(uStart + i * 3);
  forged += std::string(1024 - forged.size() % 1024, '\x55');
  std::ofstream(m_dir / "forged.bin", std::ios::binary) << forged;
  EXPECT_EQ(Run("return UnobfuscateData('forged.bin') == nil"), "true");
}

} // namespace
