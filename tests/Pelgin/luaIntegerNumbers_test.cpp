// The script language's numbers are 32-bit integers with defined overflow.
#include <gtest/gtest.h>

#include <string>

#include "lua.hpp"

namespace {

class IntegerLua : public ::testing::Test
{
protected:
  void SetUp() override
  {
    L = luaL_newstate();
    for (lua_CFunction pfnOpen : {luaopen_base, luaopen_string, luaopen_table}) {
      lua_pushcfunction(L, pfnOpen);
      lua_call(L, 0, 0);
    }
  }
  void TearDown() override { lua_close(L); }
  // Runs a chunk returning one value and gives it as text ("<error: ...>" on failure).
  std::string Eval(const char* pChunk)
  {
    if (luaL_loadstring(L, pChunk) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      std::string err = std::string("<error: ") + lua_tostring(L, -1) + ">";
      lua_pop(L, 1);
      return err;
    }
    const char* p = lua_tostring(L, -1);
    std::string s = p ? p : (lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : "nil");
    lua_pop(L, 1);
    return s;
  }
  lua_State* L = nullptr;
};

TEST_F(IntegerLua, Arithmetic)
{
  struct Case
  {
    const char* pChunk;
    const char* pResult;
  } cases[] = {
      {"return 7/2", "3"},
      {"return 7/2 == 3", "true"},
      {"return -7/2", "-3"},
      {"return -7%2", "-1"},
      {"return 2147483647 + 1", "-2147483648"},
      {"return 2147483647 + 1 == -2147483648", "true"},
      {"return -2147483648 - 1", "2147483647"},
      {"return 65536 * 65536", "0"},
      {"return 1/0", "0"},
      {"return 1%0", "0"},
      {"local a, b = -2147483647 - 1, -1 return a / b", "-2147483648"},
      {"local a, b = -2147483647 - 1, -1 return a % b", "0"},
      {"local z = 0 return -5 / z", "0"},
      {"return 2^10", "1024"},
      {"return 2^-1", "0"},
      {"return (-1)^-3", "-1"},
      {"return -(-2147483647 - 1)", "-2147483648"},
      {"return tostring(10)", "10"},
      {"return tostring(10) == '10'", "true"},
      {"return 0x10 + 0", "16"},
      {"return tonumber('0xFFFFFFFF')", "-1"},
      {"return tonumber('12')", "12"},
      {"return string.format('%d %s', 5, 6)", "5 6"},
      {"return 10 .. ''", "10"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Eval(c.pChunk), c.pResult) << c.pChunk;
  EXPECT_NE(Eval("return 1.5").find("malformed number"), std::string::npos);
}

TEST_F(IntegerLua, ForLoopsStopAtTheLimits)
{
  struct Case
  {
    const char* pChunk;
    const char* pResult;
  } cases[] = {
      {"local n = 0 for i = 2147483645, 2147483647 do n = n + 1 end return n", "3"},
      {"local n = 0 for i = -2147483646, -2147483647 - 1, -1 do n = n + 1 end return n", "3"},
      {"local n = 0 for i = -2147483647 - 1, -2147483646 do n = n + 1 end return n", "3"},
      {"local n = 0 for i = 2147483647, 2147483646, -1 do n = n + 1 end return n", "2"},
      {"local n = 0 for i = 1, 10, 3 do n = n + i end return n", "22"},
      {"local n = 0 for i = 10, 1 do n = n + 1 end return n", "0"},
      {"local n = 0 for i = 5, 1, -2 do n = n + i end return n", "9"},
      {"local n = 0 for i = 1, 2147483647, 1073741824 do n = n + 1 end return n", "2"},
      {"local last for i = 1, 3 do last = i end return last", "3"},
      {"local s = '' for i = 1, 3 do local j = i s = s .. j end return s", "123"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Eval(c.pChunk), c.pResult) << c.pChunk;
}

} // namespace
