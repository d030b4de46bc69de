// File, process, profile and digest functions of the scripts.
#include "Pelgin/luaLib/luaFileProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsPageBlock.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Pelgin/luaBase/luaState.h"
#include "lua.hpp"

namespace fs = std::filesystem;

namespace {

class ScriptFiles : public ::testing::Test
{
protected:
  void SetUp() override
  {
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
  }
  void TearDown() override
  {
    Pelgin::LuaCloseState();
    Corvel::FS::Done();
    fs::remove_all(m_dir);
  }
  // Runs a chunk and gives its results joined by '|' ("nil" for nil).
  std::string Run(const char* pChunk)
  {
    int nTop = lua_gettop(L);
    if (luaL_loadstring(L, pChunk) || lua_pcall(L, 0, LUA_MULTRET, 0)) {
      std::string err = std::string("<error ") + lua_tostring(L, -1) + ">";
      lua_settop(L, nTop);
      return err;
    }
    std::string out;
    for (int i = nTop + 1; i <= lua_gettop(L); ++i) {
      if (i > nTop + 1)
        out += '|';
      if (lua_isboolean(L, i))
        out += lua_toboolean(L, i) ? "true" : "false";
      else if (lua_isnil(L, i))
        out += "nil";
      else
        out += lua_tostring(L, i);
    }
    lua_settop(L, nTop);
    return out;
  }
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
  EXPECT_NE(Run("return WritePlayerProfile('new text')"), "0");
  EXPECT_EQ(Run("return ReadPlayerProfile()"), "0|x");
  fs::remove_all(m_dir / "AppData" / "arculat.new");
  EXPECT_EQ(Run("return WritePlayerProfile('new text')"), "0");
  EXPECT_EQ(Run("return ReadPlayerProfile()"), "0|new text");
}

TEST_F(ScriptFiles, PackedStringsAndFiles)
{
  EXPECT_EQ(Run("local s = 'a\\0b\\0\\0c' .. string.rep('xyz', 1000) "
                "local p = Obfuscate(s) return p ~= s, Unobfuscate(p) == s"),
            "true|true");
  EXPECT_EQ(Run("return Unobfuscate('plain text')"), "");
  EXPECT_EQ(Run("return Obfuscate('')"), "");
  std::ofstream(m_dir / "plain.txt") << "secret content";
  EXPECT_EQ(Run("return ObfuscateData('plain.txt', 'packed.bin')"), "");
  std::ifstream packed(m_dir / "packed.bin", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(packed)), std::istreambuf_iterator<char>());
  EXPECT_EQ(raw.substr(0, 4), "LZSS");
  EXPECT_EQ(Run("return UnobfuscateData('packed.bin')"), "secret content");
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
  EXPECT_EQ(Run("return WaitProcess('echo', '12345678901234567890', 16)"), "false|output read fai");
  EXPECT_EQ(Run("return WaitProcess('')"), "false");
  EXPECT_EQ(Run("return WaitProcess('echo', 'a; rm -rf nothing-here')"), "true|a; rm -rf nothing-here\n");
}

TEST_F(ScriptFiles, FileAgeAndStatistics)
{
  std::ofstream(m_dir / "new.txt") << "x";
  EXPECT_EQ(Run("return FileAgeOlderThanDays('missing.txt', 5)"), "true");
  EXPECT_EQ(Run("return FileAgeOlderThanDays('new.txt', 0)"), "true");
  EXPECT_EQ(Run("return FileAgeOlderThanDays('new.txt', 1)"), "false");
  auto future = fs::file_time_type::clock::now() + std::chrono::hours(48);
  fs::last_write_time(m_dir / "new.txt", future);
  EXPECT_EQ(Run("return FileAgeOlderThanDays('new.txt', 0)"), "false");
  // Without a statistics layer the functions print and return nothing.
  EXPECT_EQ(Run("printed = nil print = function(s) printed = s end return SaveLoadOrder('order.txt')"), "");
  EXPECT_EQ(Run("return printed"), "can't find StatsFS!");
  EXPECT_EQ(Run("return GetFsStats()"), "");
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
  uint32_t uEnd = uint32_t(forged.size()) + 4 * (uPages + 1);
  for (uint32_t i = 0; i <= uPages; ++i)
    put32(uEnd);  // every page stored with length 0
  lua_pushlstring(L, forged.data(), forged.size());
  lua_setglobal(L, "forged");
  EXPECT_EQ(Run("return Unobfuscate(forged)"), "");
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
  uint32_t uStart = uint32_t(forged.size()) + 4 * 256;
  for (uint32_t i = 0; i < 256; ++i)
    put32(uStart + i * 3);
  forged += std::string(1024 - forged.size() % 1024, '\x55');
  std::ofstream(m_dir / "forged.bin", std::ios::binary) << forged;
  EXPECT_EQ(Run("return UnobfuscateData('forged.bin') == nil"), "true");
}

} // namespace
