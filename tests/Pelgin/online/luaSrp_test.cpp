// The "srp" script module: digests and random keys, the group record and its
// file, context handling with wrong values, and whole logins run by scripts.
#include "Pelgin/online/luaSrp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Corvel/core/crDebug.h"
#include "Pelgin/online/luaOnlineTestState.h"
#include "common/testLogFile.h"

namespace fs = std::filesystem;

namespace {

// A state with the module, running in a folder of its own (the group file is
// read from the current folder).
class SrpLua : public OnlineLuaTest
{
protected:
  // The base fixture must come first, since it makes the Lua state that the module is registered
  // in. The current folder is saved before it is changed, because TearDown needs it to get back.
  void SetUp() override
  {
    OnlineLuaTest::SetUp();
    // The group outlives a single Lua state, so it is reset here and again in TearDown. Otherwise
    // a group kept by one test would decide the results of the next.
    Pelgin::SrpResetGroup();
    Pelgin::RegisterSrpLua(L);
    m_old = fs::current_path();
    // The process id keeps test processes that run side by side out of each other's folder.
    m_dir = fs::temp_directory_path() / ("verdano-srp-lua-" + std::to_string(getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    fs::current_path(m_dir);
  }

  void TearDown() override
  {
    // The process steps out of the folder before it is deleted, so later tests don't start from a
    // current folder that no longer exists.
    fs::current_path(m_old);
    fs::remove_all(m_dir);
    Pelgin::SrpResetGroup();
    OnlineLuaTest::TearDown();
  }

  // This is not part of SetUp because some tests need the folder without the file first.
  void CopyDemoGroupFile()
  {
    fs::copy_file(VERDANO_SOURCE_DIR "/demo/srp-tpasswd.conf", m_dir / "srp-tpasswd.conf");
  }

  fs::path m_old, m_dir;
};

TEST_F(SrpLua, DigestsAndRandomKeys)
{
  // Each pair holds a Lua body and its results as text joined by ", ". The binary digest must
  // match the hex one: its first byte 169 is a9 and its last byte 157 is 9d. Key sizes are in
  // bits, rounded to the nearest byte and written as two hex digits each: 131 gives 16 bytes or 32
  // digits, 132 gives 17 bytes or 34 digits. Large requests stop at 2048 digits.
  CheckBodies({
      {"srp.hash('abc')", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"srp.hash(nil)", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"srp.hash({})", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"srp.hash(123) == srp.hash('123')", "true"},
      {"srp.hash('a\\0b') == srp.hash('a')", "false"},
      {"#srp.hash_bin('abc'), srp.hash_bin('abc'):byte(1), srp.hash_bin('abc'):byte(20)", "20, 169, 157"},
      {"#srp.random_key(128), #srp.random_key(131), #srp.random_key(132)", "32, 32, 34"},
      {"srp.random_key(0), srp.random_key(-9), srp.random_key({}), #srp.random_key('64')", ", , , 16"},
      {"#srp.random_key(100000), #srp.random_key(2147483647)", "2048, 2048"},
      {"srp.random_key(128):match('^[0-9a-f]+$') ~= nil", "true"},
      {"srp.random_key(128) ~= srp.random_key(128)", "true"},
  });
}

TEST_F(SrpLua, WithoutGroupFileTheFileIsTriedOnce)
{
  CheckBodies({
      {"srp.read_conf_info()", "false, error reading srp-tpasswd.conf"},
      {"select('#', srp.generate_account_data(nil, 'alice', 'pw'))", "0"},
      {"srp.set_account_data(srp.init_server(), 'alice', 'v', 's')", "false"},
  });
  // The file is there now, but generate_account_data still gives nothing because its failed
  // attempt is remembered. read_conf_info does look again and returns the 256-byte modulus.
  CopyDemoGroupFile();
  CheckBodies({
      {"select('#', srp.generate_account_data(nil, 'alice', 'pw'))", "0"},
      {"#srp.read_conf_info()", "256"},
  });
  // Only the reset forgets the failed attempt, after which the same call finds the file.
  Pelgin::SrpResetGroup();
  CheckBodies({
      {"local v, s = srp.generate_account_data(nil, 'alice', 'pw') return #v > 200, #s", "true, 10"},
  });
}

TEST_F(SrpLua, GroupFromScriptsIsKeptOnce)
{
  // An empty modulus is refused and does not take the place of the group. The third call returns
  // true yet changes nothing: the parameters read back are 197 and 2, not 251 and 5. No group file
  // is in the folder, so the values can only come from the scripts.
  CheckBodies({
      {"srp.init_mod_gen('', '\\2')", "false"},
      {"srp.init_mod_gen('\\197', '\\2')", "true"},
      {"srp.init_mod_gen('\\251', '\\5')", "true"},
      {"local v, s = srp.generate_account_data(0, 'u', 'p') "
       "local c = srp.init_server() srp.set_account_data(c, 'u', v, s) "
       "local n, g = srp.get_params(c) return n:byte(), g:byte()",
       "197, 2"},
  });
}

TEST_F(SrpLua, WrongContextsAndArgumentsGiveNothing)
{
  // With a valid group at hand, the failures below come from the arguments and not from a missing
  // group.
  CopyDemoGroupFile();
  // select('#', ...) counts the results, which tells a call that returns nothing from one that
  // returns nil. A context that was already done counts as a wrong one, and ending it again, even
  // with the other side's function, must do no harm.
  CheckBodies({
      {"select('#', srp.generate_keys('ctx'))", "0"},
      {"select('#', srp.get_session_key(nil, 'x'))", "0"},
      {"select('#', srp.get_params(42))", "0"},
      {"select('#', srp.verify_key({}, 'x'))", "0"},
      {"select('#', srp.get_key_verifier(io))", "0"},
      {"srp.set_account_data('ctx', 'u', 'v', 's')", "false"},
      {"local c = srp.init_client() srp.done_client(c) srp.done_client(c) srp.done_server(c) "
       "return select('#', srp.generate_keys(c))",
       "0"},
      {"local c = srp.init_server() return srp.set_account_data(c, 'u', nil, 's'), "
       "srp.set_account_data(c, nil, 'v', 's'), srp.set_account_data(c, 'u', 'v')",
       "false, false, false"},
      {"local c = srp.init_client() return #srp.get_key_verifier(c), srp.verify_key(c, 'x'), "
       "select('#', srp.get_params(c))",
       "0, false, 2"},
      {"local c = srp.init_client() srp.set_params(c, ('\\255'):rep(256), '\\2', 's') "
       "return select('#', srp.generate_keys(c))",
       "0"},
  });
  lua_gc(L, LUA_GCCOLLECT, 0);  // undone contexts go with the collector
}

TEST_F(SrpLua, PeerValuesOfZeroOrNGiveNoKey)
{
  CopyDemoGroupFile();
  // In SRP a peer value that is zero modulo N would fix the shared secret whatever the password
  // is, so both sides must refuse it. The '\0' .. N case is N with a leading zero byte: the same
  // number in different bytes, so a plain byte comparison would miss it.
  CheckBodies({
      {"local N, g = srp.read_conf_info() "
       "local c = srp.init_client() srp.set_params(c, N, g, 'salt') srp.set_password(c, 'pw') "
       "srp.generate_keys(c) "
       "return srp.get_session_key(c, '\\0'), srp.get_session_key(c, N), srp.get_session_key(c, nil), "
       "srp.verify_key(c, '')",
       "nil, nil, nil, false"},
      {"local v, s = srp.generate_account_data(nil, 'u', 'p') "
       "local c = srp.init_server() srp.set_account_data(c, 'u', v, s) srp.generate_keys(c) "
       "local N = srp.get_params(c) "
       "return srp.get_session_key(c, ''), srp.get_session_key(c, '\\0' .. N), srp.verify_key(c, 'x')",
       "nil, nil, false"},
  });
}

// The demo's two login coroutines over loopback TCP; the log never sees the
// secrets.
class SrpLuaLogin : public SrpLua
{
protected:
  void SetUp() override
  {
    SrpLua::SetUp();
    CopyDemoGroupFile();
    std::string logs = (m_dir / "logs").string() + "/";
    Corvel::Debug::Init(logs.c_str(), (m_dir / "crashes").string().append("/").c_str(), "default.dmp");
    // The script's return value stays on the stack for lua_setglobal to take. On failure the error
    // message lies there instead, and the assertion prints it.
    ASSERT_EQ(luaL_dofile(L, VERDANO_SOURCE_DIR "/demo/packs/Packs/Boot/Base.qpk.d/pelgin/demo/srplogin.lua"), 0)
        << lua_tostring(L, -1);
    lua_setglobal(L, "SrpLogin");
    ASSERT_EQ(luaL_dofile(L, VERDANO_SOURCE_DIR "/tests/Pelgin/online/fixtures/srpLoginOverTcp.lua"), 0)
        << lua_tostring(L, -1);
  }

  void TearDown() override
  {
    // The log lies inside m_dir, so logging ends before the base TearDown deletes that folder.
    Corvel::Debug::Done();
    SrpLua::TearDown();
  }

};

TEST_F(SrpLuaLogin, RightPasswordLogsInWrongOneFailsBothSides)
{
  // The verifier and salt stay in a Lua global, so every login below runs against the same
  // account.
  Run("account = {srp.generate_account_data(nil, 'alice', 'correct horse 7')}");
  // With the wrong password accountSet is still true: the server knows the account, and the login
  // fails only when the two keys differ.
  CheckBodies({
      {"local r = RunLogin('alice', 'correct horse 7', account[1], account[2]) "
       "return r.accountSet, r.clientOk, r.serverOk, #r.clientKey, r.clientKey == r.serverKey, r.rounds < 50",
       "true, true, true, 20, true, true"},
      {"local r = RunLogin('alice', 'wrong horse 7', account[1], account[2]) "
       "return r.accountSet, r.clientOk, r.serverOk, r.clientKey == r.serverKey",
       "true, false, false, false"},
  });
  // The 20-byte key becomes 40 hex digits. The outer parentheses drop gsub's second result, the
  // number of replacements, which would otherwise end up in the text.
  std::string keyHex = EvalBody("local r = RunLogin('alice', 'correct horse 7', account[1], account[2]) "
                            "return (r.clientKey:gsub('.', function(c) return ('%02x'):format(c:byte()) end))");
  ASSERT_EQ(keyHex.size(), 40u);
  std::string log = Corvel::Test::ReadCurrentLog();
  // Both passwords contain this word, so one search covers the right and the wrong login.
  EXPECT_EQ(log.find("horse"), std::string::npos);
  EXPECT_EQ(log.find(keyHex), std::string::npos);
  // The key could be logged in either letter case, so the search is repeated in capitals.
  for (char& c : keyHex)
    c = char(toupper(c));
  EXPECT_EQ(log.find(keyHex), std::string::npos);
}

} // namespace
