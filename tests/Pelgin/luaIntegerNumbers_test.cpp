// The script language's numbers are 32-bit integers with defined overflow.
#include <gtest/gtest.h>

#include <string>

#include "common/testLuaRun.h"
#include "lua.hpp"

namespace {

// Runs one-line chunks in a plain Lua state with the base, string and table libraries and compares
// the results as text. Together the tables pin the number rules: arithmetic wraps at 32 bits,
// division truncates and gives 0 for a zero divisor, number texts have fixed limits, and loops end
// at the edges of the int range. Eval gives back a chunk's results or, when it does not compile,
// the error message, and the tests match both kinds.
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
  std::string Eval(const char* pChunk) { return Pelgin::Test::LuaRunText(L, pChunk); }
  lua_State* L = nullptr;
};

TEST_F(IntegerLua, Arithmetic)
{
  // Truncation goes toward zero and the remainder takes the sign of the dividend: -7 is 2 * -3 +
  // -1. -2147483648 / -1 has no 32-bit result and wraps back to -2147483648, a division that traps
  // on some processors when done natively. Powers truncate too, so 2^-1 is 0.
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

// Texts of numbers: decimal within the int range, hexadecimal and based texts
// up to 32 bits; "malformed" marks a chunk that must not compile.
TEST_F(IntegerLua, NumberTextsStayWithin32Bits)
{
  // The decimal literal 2147483648 compiles only straight after a minus, even a subtracting one: 5
  // - 2147483648 gives -2147483643. Hexadecimal and based texts may fill all 32 bits, so eight f
  // digits give -1, while seven z digits in base 36 are 36^7 - 1, too large, and give nil. Blanks
  // may surround a number but not split it from its sign or prefix.
  struct Case
  {
    const char* pChunk;
    const char* pResult;
  } cases[] = {
      {"return string.format('%x', -1)", "ffffffff"},
      {"return string.format('%08X', -65536)", "FFFF0000"},
      {"return string.format('%u', -1)", "4294967295"},
      {"return string.format('%o', -1)", "37777777777"},
      {"return string.format('%5d|%-3i|', -7, 2)", "   -7|2  |"},
      {"return 3000000000", "malformed"},
      {"return 2147483648", "malformed"},
      {"return 0x100000000", "malformed"},
      {"return -2147483648", "-2147483648"},
      {"local x = 5 return x -2147483648", "-2147483643"},
      {"return 2147483647", "2147483647"},
      {"return 0xFFFFFFFF", "-1"},
      {"return tonumber('3000000000')", "nil"},
      {"return tonumber('99999999999999999999')", "nil"},
      {"return tonumber('-2147483649')", "nil"},
      {"return tonumber('2147483648')", "nil"},
      {"return tonumber(' -2147483648 ')", "-2147483648"},
      {"return tonumber('0x100000000')", "nil"},
      {"return tonumber('-0x1')", "-1"},
      {"return tonumber('0x')", "nil"},
      {"return tonumber('0x 5')", "nil"},
      {"return tonumber('12x')", "nil"},
      {"return '10' + 1", "11"},
      {"return tonumber('ffffffff', 16)", "-1"},
      {"return tonumber('100000000', 16)", "nil"},
      {"return tonumber('11111111111111111111111111111111', 2)", "-1"},
      {"return tonumber('zzzzzzz', 36)", "nil"},
      {"return tonumber('-1', 16)", "-1"},
      {"return tonumber('- 1', 16)", "nil"},
      {"return tonumber('99999999999', 10)", "nil"},
  };
  for (const Case& c : cases) {
    std::string result = Eval(c.pChunk);
    // A literal out of range stops the whole chunk from compiling, whereas tonumber returns nil
    // for the same digits, so the two need different checks.
    if (std::string(c.pResult) == "malformed") {
      EXPECT_NE(result.find("malformed number"), std::string::npos) << c.pChunk << ": " << result;
    } else {
      EXPECT_EQ(result, c.pResult) << c.pChunk;
    }
  }
}

TEST_F(IntegerLua, ForLoopsStopAtTheLimits)
{
  // The counter must not simply be stepped and then compared: after 2147483647 it would wrap to
  // -2147483648, still below the limit, and the loop would never end. With a step of 1073741824
  // the values are 1 and 1073741825; the next, 2147483649, does not fit, which leaves 2 rounds.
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
