// The persister: byte format, round trips of shared and suspended state, the
// writer's errors and the reader's defence against damaged streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Pelgin/luaPersist/luaPluto.h"
#include "common/testLuaRun.h"

namespace {

class Pluto : public ::testing::Test
{
protected:
  void SetUp() override
  {
    L = luaL_newstate();
    for (lua_CFunction pfnOpen : {luaopen_base, luaopen_string, luaopen_table}) {
      lua_pushcfunction(L, pfnOpen);
      lua_call(L, 0, 0);
    }
    Pelgin::luaopen_pluto(L);
    lua_settop(L, 0);
    Run("perms = { [coroutine.yield] = 1 } unperms = { [1] = coroutine.yield }");
  }
  void TearDown() override { lua_close(L); }
  std::string Run(const char* pChunk) { return Pelgin::Test::LuaRunText(L, pChunk); }
  // Bytes of a persisted chunk result, for the format tests.
  std::string Persisted(const char* pRoot)
  {
    return Run((std::string("return pluto.persist({}, ") + pRoot + ")").c_str());
  }
  // Unpersists raw bytes with the inverse permanents; true when no error.
  bool Unpersist(const std::string& bytes)
  {
    lua_getglobal(L, "pluto");
    lua_getfield(L, -1, "unpersist");
    lua_getglobal(L, "unperms");
    lua_pushlstring(L, bytes.data(), bytes.size());
    bool bOk = lua_pcall(L, 2, 1, 0) == 0;
    lua_settop(L, 0);
    return bOk;
  }
  lua_State* L = nullptr;
};

std::string Ints(std::initializer_list<int32_t> values)
{
  std::string s;
  for (int32_t v : values) {
    for (int i = 0; i < 4; ++i) {
      s.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
    }
  }
  return s;
}

TEST_F(Pluto, ByteFormatOfSmallRoots)
{
  EXPECT_EQ(Persisted("5"), Ints({1, 0, 3, 5}));
  EXPECT_EQ(Persisted("nil"), Ints({0, 0}));
  EXPECT_EQ(Persisted("true"), Ints({1, 0, 1, 1}));
  EXPECT_EQ(Persisted("'ab'"), Ints({1, 0, 4, 2}) + "ab");
  // A table met twice: the second occurrence refers to the first one's number.
  std::string twice = Run("local t = {} return pluto.persist({}, {t, t})");
  std::string expected = Ints({1, 0, 5, 0, 0, 0}) +      // root table, literal, no metatable
                         Ints({1, 1, 3, 1}) +            // key 1
                         Ints({1, 2, 5, 0, 0, 0, 0, 0}) +  // value: new table #2, empty
                         Ints({1, 3, 3, 2}) +            // key 2
                         Ints({0, 2}) +                  // value: reference to #2
                         Ints({0, 0});
  EXPECT_EQ(twice, expected);
}

TEST_F(Pluto, PermanentIsWrittenAsItsKey)
{
  std::string bytes = Run("local f = function() end return pluto.persist({ [print] = 'P' }, { print })");
  EXPECT_NE(bytes.find(Ints({1, 2, 101, 1, 3, 4, 1}) + "P"), std::string::npos);
}

TEST_F(Pluto, RoundTripsValuesCyclesAndTheRootSelfReference)
{
  EXPECT_EQ(Run("local t = { a = 1, b = 'x', c = true, d = { 1, 2, 3 }, [5] = false } t.d.back = t.d "
                "local r = pluto.unpersist({}, pluto.persist({}, t)) "
                "return r.a .. r.b .. tostring(r.c) .. #r.d .. tostring(r.d.back == r.d) .. tostring(r[5])"),
            "1xtrue3truefalse");
  // The root is written again in full where it is met inside: two tables.
  EXPECT_EQ(Run("local r = {} r.self = r local c = pluto.unpersist({}, pluto.persist({}, r)) "
                "return tostring(c.self ~= c and c.self.self == c.self)"),
            "true");
  EXPECT_EQ(Run("local mt = { kind = 'm' } local t = setmetatable({}, mt) "
                "return getmetatable(pluto.unpersist({}, pluto.persist({}, t))).kind"),
            "m");
}

TEST_F(Pluto, ClosuresKeepSharedUpvaluesAndEnvironments)
{
  EXPECT_EQ(Run("local function mk() local n = 10 return function() n = n + 1 return n end, function() return n end end "
                "local inc, get = mk() "
                "local r = pluto.unpersist(unperms, pluto.persist(perms, { inc, get })) "
                "r[1]() r[1]() return r[2]()"),
            "12");
  EXPECT_EQ(Run("local env = { v = 'inner' } local f = setfenv(function() return v end, env) "
                "return pluto.unpersist({}, pluto.persist({}, f))()"),
            "inner");
  EXPECT_EQ(Run("v = 'global' local f = function() return v end "
                "return pluto.unpersist({}, pluto.persist({}, f))()"),
            "global");
}

TEST_F(Pluto, SuspendedCoroutineResumesWithItsLocals)
{
  EXPECT_EQ(Run("local co = coroutine.create(function(a) local b = a * 2 local x = coroutine.yield(b) "
                "local y = coroutine.yield(a + b + x) return 'done' .. (a + b + x + y) end) "
                "coroutine.resume(co, 5) "
                "local c = pluto.unpersist(unperms, pluto.persist(perms, co)) "
                "local _, r1 = coroutine.resume(c, 100) local _, r2 = coroutine.resume(c, 1000) "
                "return r1 .. ',' .. r2 .. ',' .. coroutine.status(c)"),
            "115,done1115,dead");
  // An open upvalue stays shared between the coroutine's frame and a closure.
  EXPECT_EQ(Run("local co = coroutine.create(function() local n = 1 local get = function() return n end "
                "coroutine.yield(get) n = n + 41 coroutine.yield(get()) end) "
                "local _, get = coroutine.resume(co) "
                "local r = pluto.unpersist(unperms, pluto.persist(perms, { co, get })) "
                "local _, v = coroutine.resume(r[1]) return v .. ',' .. r[2]()"),
            "42,42");
}

TEST_F(Pluto, SpecialPersistenceRebuildsThroughItsFunction)
{
  EXPECT_EQ(Run("local mt = { __persist = function(t) local v = t.v return function() return { v = v * 2 } end end } "
                "local t = setmetatable({ v = 21 }, mt) return pluto.unpersist({}, pluto.persist({}, t)).v"),
            "42");
}

TEST_F(Pluto, WriterErrors)
{
  struct Case
  {
    const char* pChunk;
    const char* pMessage;
  } cases[] = {
      {"pluto.persist({}, setmetatable({}, { __persist = false }))", "Metatable forbade persistence"},
      {"pluto.persist({}, setmetatable({}, { __persist = 5 }))", "__persist not nil, boolean, or function"},
      {"pluto.persist({}, setmetatable({}, { __persist = function() return 1 end }))",
       "__persist function did not return a function"},
      {"pluto.persist({}, newproxy())", "Type not literally persistable by default"},
      {"local co co = coroutine.create(function() pluto.persist({}, co) end) "
       "local ok, e = coroutine.resume(co) error(e, 0)",
       "Can't persist currently running thread"},
      {"pluto.persist({}, print)", "Attempt to persist a C function"},
  };
  for (const Case& c : cases) {
    std::string result = Run(c.pChunk);
    EXPECT_NE(result.find(c.pMessage), std::string::npos) << c.pChunk << " -> " << result;
  }
  EXPECT_EQ(Run("return tostring(#pluto.persist({}, setmetatable({}, { __persist = true })) > 0)"), "true");
}

TEST_F(Pluto, NativeFunctionIsRecordedAndReplacedByTheStub)
{
  EXPECT_EQ(Run("local errs = {} local stub = function() return 'stub' end "
                "local p = { __error_table__ = errs, __stub_closure__ = stub } "
                "local s = pluto.persist(p, { print, print }) "
                "local r = pluto.unpersist({}, s) "
                "return #errs .. errs[1].message .. tostring(errs[1][#errs[1]] == print) .. r[1]() .. "
                "tostring(r[1] == r[2])"),
            "1Attempt to persist a C functiontruestubtrue");
}

TEST_F(Pluto, GetParams)
{
  EXPECT_EQ(Run("local t, n = pluto.getparams(function(a, b) local c = 1 end) "
                "return table.concat(t, ',') .. '/' .. n"),
            "a,b,c/2");
  EXPECT_EQ(Run("local f = pluto.unpersist({}, pluto.persist({}, function(a, b) local c = 1 end)) "
                "local t, n = pluto.getparams(f) return #t .. '/' .. n"),
            "0/2");
  EXPECT_EQ(Run("return select('#', pluto.getparams(print))"), "0");
}

// Every prefix of a rich stream and every single-byte change of it either
// reads or fails with an error; none may corrupt memory (the sanitizers
// watch).
TEST_F(Pluto, DamagedStreamsFailCleanly)
{
  std::string bytes = Run("local function mk() local n = 1 return function() n = n + 1 return n end end "
                          "local co = coroutine.create(function(a) local f = mk() coroutine.yield(f) return a end) "
                          "coroutine.resume(co, 1) "
                          "local t = { mk(), co, 'text', { 1, 2, { x = 3 } }, setmetatable({}, { m = 1 }) } "
                          "return pluto.persist(perms, t)");
  ASSERT_GT(bytes.size(), 100u);
  ASSERT_TRUE(Unpersist(bytes));
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(Unpersist(bytes.substr(0, n))) << n;
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (unsigned char x : {0x01, 0x80, 0xFF}) {
      std::string damaged = bytes;
      damaged[i] = static_cast<char>(damaged[i] ^ x);
      Unpersist(damaged);
    }
  }
  EXPECT_EQ(Run("return collectgarbage('count') > 0"), "true");
}

TEST_F(Pluto, CraftedRecordsAreRejected)
{
  struct Case
  {
    std::string bytes;
    const char* pWhy;
  } cases[] = {
      // A prototype where a value belongs.
      {Ints({1, 0, 9, 0, 0, 1, 0x0080001E}) + std::string("\0\0\0\2", 4), "prototype as value"},
      // A function whose code does not end in a return.
      {Ints({1, 0, 6}) + std::string("\0", 1) + Ints({1, 1, 9, 0, 0, 1, 0}) + std::string("\0\0\0\2", 4), "bad code"},
      // A function naming a plain value as its prototype.
      {Ints({1, 0, 6}) + std::string("\0", 1) + Ints({1, 1, 3, 7}), "value as prototype"},
      // A coroutine with a frame beyond its stack.
      {Ints({1, 0, 8, 1, 0, 0, 2, 1, 0, 20, 0, 0, 5, 9, 900, 0, 0}) + std::string("\1", 1) + Ints({1, 1, 0, 0, 0}),
       "frame beyond stack"},
      // A string longer than the data.
      {Ints({1, 0, 4, 0x7FFFFFF0}) + "abc", "string length"},
      // Nested tables past the depth limit.
      {[] {
         std::string s;
         for (int i = 0; i < Pelgin::kPlutoMaxDepth + 10; ++i) {
           s += Ints({1, i, 5, 0, 0, 0, 1, 100000 + i, 3, 1});
         }
         return s;
       }(),
       "depth"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Unpersist(c.bytes)) << c.pWhy;
  }
  // Found by fuzzing: a suspended coroutine with no frame above its base.
  EXPECT_FALSE(Unpersist(std::string("\x01\x00\x00\x00\x00\x00\x00\x00\x08\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x09\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x3f\x3f\x04\x5b\x00\x00\xff\x05\x01\x30\x00\x00\x00\x00\x01\x00\x00\x82\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\x00\x00\x00\x32\x00\x00", 94)));
  // Whatever unknown type codes stand for reads as nil; light userdata too.
  EXPECT_TRUE(Unpersist(Ints({1, 0, 77})));
  EXPECT_TRUE(Unpersist(Ints({1, 0, 2, 1234})));
}

} // namespace

namespace {

// Rebuilding functions are script code from the stream: one that runs the
// collector (and restarts it) while coroutines, closures and shared upvalues
// are half read must find every object whole.
TEST_F(Pluto, CollectorRunningDuringTheReadFindsObjectsWhole)
{
  EXPECT_EQ(Run("local gcmt = { __persist = function() return function() "
                "  collectgarbage('collect') collectgarbage('restart') collectgarbage('step') return {} end end } "
                "local function mk() local n = 1 return function() n = n + 1 return n end, function() return n end end "
                "local inc, get = mk() "
                "local co = coroutine.create(function() local g = setmetatable({}, gcmt) local m = 5 "
                "  local f = function() m = m + 1 return m end coroutine.yield(f) return g, m end) "
                "local _, f = coroutine.resume(co) "
                "local root = { inc, setmetatable({}, gcmt), co, f, get, setmetatable({}, gcmt) } "
                "local r = pluto.unpersist(unperms, pluto.persist(perms, root)) "
                "collectgarbage('collect') r[1]() r[4]() "
                "local ok, g, m = coroutine.resume(r[3]) collectgarbage('collect') "
                "return r[5]() .. ',' .. m .. ',' .. tostring(ok)"),
            "2,6,true");
}

} // namespace
