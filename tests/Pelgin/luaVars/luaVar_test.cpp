// Configuration variables: conversions, change rules and the registry.
#include "Pelgin/luaVars/luaVar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lua.hpp"

namespace {

// Gives each test a bare script state without the standard libraries, enough for literal
// expressions. Tests may leave values on the stack, since closing the state frees them.
class ScriptValue : public ::testing::Test
{
protected:
  void SetUp() override { L = luaL_newstate(); }
  void TearDown() override { lua_close(L); }
  // Pushes the value of a script expression.
  void Push(const char* pExpr)
  {
    std::string chunk = std::string("return ") + pExpr;
    // A failed ASSERT leaves only this helper and the test goes on, so the message names the
    // expression.
    ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0) << pExpr;
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << pExpr;
  }
  lua_State* L = nullptr;
};

// Shared by the variables that use CountCall; a test that reads it sets it to 0 first.
int s_nCalls = 0;
void CountCall(Pelgin::LuaVar*)
{
  ++s_nCalls;
}

// Text is read in base 10 unless it starts with 0x or 0X, so '010' is 10, not octal. Reading stops
// at the first character that doesn't fit: '12abc' gives 12. The prefix must come first, so '
// 0x10' is read as decimal and stops at x with 0. '0xFFFFFFFF' keeps its 32 bits and becomes -1.
TEST_F(ScriptValue, IntegerConversions)
{
  struct Case
  {
    const char* pExpr;
    bool bOk;
    int32_t nValue;
  } cases[] = {
      {"'0x1F'", true, 31},   {"'010'", true, 10},     {"'abc'", false, 0},  {"true", true, 1},
      {"false", true, 0},     {"nil", false, 0},       {"'12abc'", true, 12}, {"'0xFFFFFFFF'", true, -1},
      {"' 0x10'", true, 0},   {"' 42'", true, 42},     {"-7", true, -7},      {"{}", false, 0},
      {"'0X10'", true, 16},
  };
  for (const Case& c : cases) {
    Push(c.pExpr);
    // A value that no case expects, so a failed conversion that still wrote to the output would
    // show.
    int32_t n = 12345;
    EXPECT_EQ(Pelgin::LuaToInt(L, -1, &n), c.bOk) << c.pExpr;
    EXPECT_EQ(n, c.bOk ? c.nValue : 12345) << c.pExpr;
    lua_pop(L, 1);
  }
}

TEST_F(ScriptValue, FloatBoolAndStringConversions)
{
  float f = -1;
  Push("3");
  EXPECT_TRUE(Pelgin::LuaToFloat(L, -1, &f));
  EXPECT_EQ(f, 3.0f);
  Push("'2.5'");
  EXPECT_TRUE(Pelgin::LuaToFloat(L, -1, &f));
  EXPECT_EQ(f, 2.5f);
  Push("true");
  // Booleans convert to integers but not to floats, and the refused call leaves the earlier 2.5 in
  // place.
  EXPECT_FALSE(Pelgin::LuaToFloat(L, -1, &f));
  EXPECT_EQ(f, 2.5f);

  // Strings are true whatever they say, even 'false' and '0'. The number 0 is false, unlike in
  // Lua's own conditions.
  struct BoolCase
  {
    const char* pExpr;
    bool bValue;
  } bools[] = {{"'false'", true}, {"0", false}, {"nil", false}, {"'0'", true}, {"{}", true}, {"2", true}};
  for (const BoolCase& c : bools) {
    Push(c.pExpr);
    // Starts as the opposite of the expected value, so a conversion that writes nothing fails the
    // check.
    bool b = !c.bValue;
    EXPECT_TRUE(Pelgin::LuaToBool(L, -1, &b));
    EXPECT_EQ(b, c.bValue) << c.pExpr;
  }
  bool bMissing = false;
  // An index past the top of the stack counts as true, while an actual nil is false.
  EXPECT_TRUE(Pelgin::LuaToBool(L, 100, &bMissing));  // no value at all
  EXPECT_TRUE(bMissing);

  std::string s = "old";
  Push("5");
  // Numbers are not turned into text here, although Lua itself would do so.
  EXPECT_FALSE(Pelgin::LuaToString(L, -1, &s));
  EXPECT_EQ(s, "old");
  // The script string holds a zero byte in the middle; the text is cut there, leaving "a".
  Push("'a\\0b'");
  EXPECT_TRUE(Pelgin::LuaToString(L, -1, &s));
  EXPECT_EQ(s, "a");
}

TEST_F(ScriptValue, SetFromLuaFollowsTheChangeRules)
{
  s_nCalls = 0;
  Pelgin::LuaInt var("test.Int", 5, &CountCall);
  Push("5");
  // Setting an equal value succeeds, but neither the change count nor the callback moves.
  EXPECT_TRUE(var.SetFromLua(L, -1));
  EXPECT_EQ(var.changed, 0);
  EXPECT_EQ(s_nCalls, 0);
  Push("'0x10'");
  EXPECT_TRUE(var.SetFromLua(L, -1));
  EXPECT_EQ(int32_t(var), 16);
  EXPECT_EQ(var.changed, 1);
  EXPECT_EQ(s_nCalls, 1);
  Push("'abc'");
  EXPECT_FALSE(var.SetFromLua(L, -1));
  EXPECT_EQ(int32_t(var), 16);

  // NaN never compares equal to itself, so setting NaN over NaN passes for a change and runs the
  // callback.
  Pelgin::LuaFloat fvar("test.Float", std::numeric_limits<float>::quiet_NaN(), &CountCall);
  Push("'nan'");
  EXPECT_TRUE(fvar.SetFromLua(L, -1));
  EXPECT_TRUE(std::isnan(float(fvar)));
  EXPECT_EQ(s_nCalls, 2);  // a NaN is a change every time
  Push("'2.5'");
  EXPECT_TRUE(fvar.SetFromLua(L, -1));
  fvar.PushToLua(L);
  // Floats reach the script as text with five decimals.
  EXPECT_STREQ(lua_tostring(L, -1), "2.50000");
  Pelgin::LuaFloat small("test.Small", 0.0001f);
  small.PushToLua(L);
  EXPECT_STREQ(lua_tostring(L, -1), "0.00010");

  Pelgin::LuaStr svar("test.Str", "x", &CountCall);
  Push("5");
  EXPECT_FALSE(svar.SetFromLua(L, -1));
  Push("'5'");
  EXPECT_TRUE(svar.SetFromLua(L, -1));
  EXPECT_EQ(*svar.Get(), "5");
  // The fourth call: one from the integer, two from the float and one from this string. The
  // refused number 5 added none.
  EXPECT_EQ(s_nCalls, 4);
  svar.SetValue("5");
  EXPECT_EQ(s_nCalls, 4);

  Pelgin::LuaBool bvar("test.Bool", false);
  Push("'false'");
  EXPECT_TRUE(bvar.SetFromLua(L, -1));
  // The text 'false' is a string and therefore true.
  EXPECT_TRUE(bool(bvar));
  bvar.PushToLua(L);
  EXPECT_TRUE(lua_isboolean(L, -1));
  EXPECT_STREQ(bvar.TypeName(), "bool");
}

TEST(LuaVarRegistry, LaterDeclarationTakesTheNameOver)
{
  // Made on the heap so that it can be destroyed while the later variable of the same name still
  // lives.
  auto* pFirst = new Pelgin::LuaInt("test.Twice", 1);
  EXPECT_EQ(Pelgin::LuaVar::Find("test.Twice"), pFirst);
  Pelgin::LuaInt second("test.Twice", 2);
  EXPECT_EQ(Pelgin::LuaVar::Find("test.Twice"), &second);
  delete pFirst;
  // Destroying the older variable must not remove the name, which now belongs to the newer one.
  EXPECT_EQ(Pelgin::LuaVar::Find("test.Twice"), &second);
  EXPECT_EQ(Pelgin::LuaVar::Find("test.Nothing"), nullptr);
}

TEST(LuaVarRegistry, NamesInByteOrder)
{
  // Declared out of order, so the sorted result can't come from the order of declaration.
  Pelgin::LuaInt a("zz.test", 0), b("DTM.test", 0), c("EditorState.test", 0), d("config.test", 0);
  std::vector<std::string> names;
  Pelgin::LuaVar::ForEach([&](Pelgin::LuaVar* p) {
    // The registry also holds variables from elsewhere in the program, so only short names with
    // ".test" are collected.
    if (std::string(p->name).find(".test") != std::string::npos && std::string(p->name).size() < 20)
      names.push_back(p->name);
    return true;
  });
  // Capitals come before small letters in byte order, so EditorState precedes config.
  EXPECT_EQ(names, (std::vector<std::string>{"DTM.test", "EditorState.test", "config.test", "zz.test"}));
}

// Runs in a child process: tearing the registry down would hide the
// catalogue's variables from the tests that follow.
TEST(LuaVarRegistry, DestroyedAfterDoneLeavesTheRegistryAlone)
{
  // This style runs the test program anew for the child instead of going on from a forked copy of
  // the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto* pVar = new Pelgin::LuaInt("test.AfterDone", 1);
        Pelgin::LuaVar::Done();
        delete pVar;  // must not touch the torn-down registry
        std::exit(Pelgin::LuaVar::Find("test.AfterDone") == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
