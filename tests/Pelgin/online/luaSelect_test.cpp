// The engine's select module: timeouts, result shapes, thousands of
// descriptors beyond 1023, and the persistent socket lists.
#include "third_party/luasocket/luaSelect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "Corvel/os/osSocket.h"
#include "Pelgin/online/luaOnlineTestState.h"

namespace {

// Tests socket selection from Lua with real loopback connections and with bare descriptors wrapped
// in small objects. SetUp defines the Lua helpers: fd wraps a number in an object with getfd, and
// pair returns both ends of a connection, using port 0 so that the system picks a free one. It
// also clears the persistent socket lists, which the C++ side reads directly. Descriptors opened
// from C++ go into m_fds and are closed in TearDown, as the fd wrappers do not own them.
class SelectLua : public OnlineLuaTest
{
protected:
  void SetUp() override
  {
    OnlineLuaTest::SetUp();
    Run("socket = require 'socket.core' socket.clearsets()\n"
        "function fd(n) return {getfd = function() return n end} end\n"
        "function pair()\n"
        "  local l = assert(socket.tcp()) assert(l:bind('127.0.0.1', 0)) l:listen(1)\n"
        "  local c = socket.tcp() c:connect(l:getsockname())\n"
        "  local s = l:accept() l:close() return c, s\n"
        "end");
  }

  void TearDown() override
  {
    for (int32_t nFd : m_fds)
      Corvel::OS::CloseSocket(nFd);
    OnlineLuaTest::TearDown();
  }

  // Milliseconds the expression took.
  int64_t TimeMs(const std::string& expr, std::string& result)
  {
    // A steady clock is not moved by changes to the system time, which would falsify the measured
    // wait.
    auto start = std::chrono::steady_clock::now();
    result = Eval(expr);
    auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  }

  std::vector<int32_t> m_fds;
};

TEST_F(SelectLua, TimeoutsFromMillisecondsAndFromText)
{
  // Nothing is sent over this pair, so neither end becomes readable and the waits run to their
  // timeout.
  Run("c, s = pair()");
  struct Case
  {
    const char* pExpr;
    int64_t nMinMs, nMaxMs;
  };
  // select_ms takes milliseconds and select takes seconds, so 250 and '0.25' ask for the same
  // wait. The lower bounds lie under the requested times to allow for timer and rounding
  // differences.
  const Case cases[] = {
      {"socket.select_ms({c, s}, nil, 250)", 200, 2000},
      {"socket.select_ms({c, s}, nil, '120')", 100, 2000},
      {"socket.select({c, s}, nil, '0.25')", 200, 2000},
      {"socket.select({c, s}, nil, 0)", 0, 1000},
      {"socket.select(nil, nil, '0.1')", 80, 2000},
  };
  for (const Case& c : cases) {
    std::string result;
    // The call appears twice in the expression, once to count its results and once to show them,
    // so the time covers both waits: about 500 ms for a timeout of 250.
    int64_t nMs = TimeMs(std::string("select('#', ") + c.pExpr + "), " + c.pExpr, result);
    EXPECT_GE(nMs, c.nMinMs) << c.pExpr;
    EXPECT_LT(nMs, c.nMaxMs) << c.pExpr;
    EXPECT_NE(result.find("timeout"), std::string::npos) << c.pExpr << " gave " << result;
  }
}

TEST_F(SelectLua, ResultShapes)
{
  Run("c, s = pair() c:send('x\\n')");
  CheckBodies({
      // select_ms: plain arrays; select: each socket also keyed with its position.
      {"local r, w = socket.select_ms({s, c}, {c}, 1000) "
       "return #r, r[1] == s, r[s], #w, w[1] == c, w[c]",
       "1, true, nil, 1, true, nil"},
      {"local r, w = socket.select({s, c}, {c}, '1') return #r, r[s], w[c]", "1, 1, 1"},
      // A socket given twice is waited on and returned once.
      {"local r = socket.select_ms({s, s, fd(-1), 'x'}, nil, 1000) return #r", "1"},
  });
  // Data already in the socket's buffer counts as readable without waiting.
  std::string result;
  // Two bytes were sent and one is taken here, which leaves the newline to be found.
  Run("s:receive(1)");
  // The limit is below the 1500 ms timeout, so waiting for the full time would fail.
  EXPECT_LT(TimeMs("#socket.select_ms({s}, nil, 1500)", result), 1000);
  EXPECT_EQ(result, "1");
  CheckBodies({{"(pcall(socket.select, 5))", "false"}});
}

TEST_F(SelectLua, FiveThousandDescriptorsBeyondTheOldSetSize)
{
  const uint32_t kDescriptors = 5000;
  // The spare 200 leave room for descriptors that the process already has open.
  if (Corvel::OS::GetOpenFileHardLimit() < kDescriptors + 200)
    GTEST_SKIP() << "the descriptor hard limit is below " << kDescriptors + 200;
  ASSERT_GE(Corvel::OS::RaiseOpenFileLimit(kDescriptors + 200), kDescriptors + 200);
  lua_newtable(L);
  for (uint32_t i = 0; i < kDescriptors / 2; ++i) {
    int32_t aFds[2];
    ASSERT_TRUE(Corvel::OS::CreateSocketPair(aFds));
    // Recorded before any further step, so TearDown closes the pair even if a later assertion ends
    // the test.
    m_fds.insert(m_fds.end(), {aFds[0], aFds[1]});
    for (int32_t nFd : aFds) {
      lua_getglobal(L, "fd");
      lua_pushinteger(L, nFd);
      lua_call(L, 1, 1);
      // With the wrapper on top, the table sits at -2. The value goes to length + 1 and is popped,
      // leaving the table on top for the next round.
      lua_rawseti(L, -2, int(lua_objlen(L, -2)) + 1);
    }
  }
  lua_setglobal(L, "many");
  ASSERT_GT(m_fds.back(), 4000);
  // The last descriptor becomes readable: its pair partner sends a byte.
  ASSERT_EQ(Corvel::OS::SendSocketBytes(m_fds[m_fds.size() - 2], "!", 1), 1);
  // Only the last descriptor has data, but all 5000 can be written. The key gives the position in
  // the result, so the last input socket maps to 1 and not to 5000.
  CheckBodies({
      {"local r = socket.select_ms(many, nil, 1000) return #r, r[1] == many[#many]", "1, true"},
      {"local r, w = socket.select(many, many, '1') return #r, #w, r[many[#many]]", "1, 5000, 1"},
  });
}

TEST_F(SelectLua, PersistentLists)
{
  // These refer to the live lists, so they show the effect of each later script without being
  // fetched again.
  const Pelgin::SocketList& reads = Pelgin::GetSelectReadList();
  const Pelgin::SocketList& writes = Pelgin::GetSelectWriteList();
  // The list holds 8192 entries, so the 8193rd is dropped and the last slot keeps descriptor 8192.
  Run("for i = 1, 8193 do socket.add_read(fd(i)) end");
  EXPECT_EQ(reads.nCount, 8192);
  EXPECT_EQ(reads.aFds[8191], 8192);
  // The adds give 7, 9, 7, -1, as duplicates are kept and a value that is no socket is stored as
  // -1. Removing 7 takes out the first match and closes the gap, leaving 9, 7, -1; removing the
  // absent 3 changes nothing.
  Run("socket.clearsets() socket.add_read(fd(7)) socket.add_read(fd(9)) socket.add_read(fd(7)) "
      "socket.add_read('no socket') socket.remove_read(fd(7)) socket.remove_read(fd(3))");
  ASSERT_EQ(reads.nCount, 3);
  EXPECT_EQ(reads.aFds[0], 9);
  EXPECT_EQ(reads.aFds[1], 7);
  EXPECT_EQ(reads.aFds[2], -1);
  Run("socket.add_write(fd(4)) socket.add_write(fd(5)) socket.remove_write(fd(4))");
  ASSERT_EQ(writes.nCount, 1);
  EXPECT_EQ(writes.aFds[0], 5);
  Run("socket.clearsets()");
  EXPECT_EQ(reads.nCount + writes.nCount, 0);
  CheckBodies({{"socket._SETSIZE, socket._SOCKETINVALID", "8192, -1"}});
}

} // namespace
