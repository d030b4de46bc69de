// Argument readers: count rules, first failure, optional positions and the
// failure path of a binding.
#include "Pelgin/luaBase/luaArgs.h"

#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaTestState.h"

namespace {

// A binding of (int, int) that returns the sum, or -1 after reporting.
int l_Sum(lua_State* L)
{
  int32_t a = 0, b = 0;
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<int32_t, int32_t>(L, &a, &b);
  // A failed read raises nothing, so the binding has to test pError before it uses a and b. After
  // Sum(1, 'x') the first argument has been read and the second has not, so a sum would be
  // meaningless.
  if (r.pError) {
    Pelgin::LuaReportFuncError(L, "Pelgin::l_Sum", r.pError);
    return Pelgin::LuaPushInt(L, -1);
  }
  return Pelgin::LuaPushInt(L, a + b);
}

class LuaArgsTest : public LuaStateTest
{
protected:
  // Replaces the stack with the values of a script expression list.
  void Args(const char* pList)
  {
    // The readers count what is on the stack, so values left by an earlier Args call would be
    // taken for arguments.
    lua_settop(L, 0);
    std::string chunk = std::string("return ") + pList;
    ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
    // LUA_MULTRET keeps every value of the list: "7, 8, 9" leaves three slots. A failed ASSERT
    // returns from this helper only; the test body goes on.
    ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0);
  }
};

TEST_F(LuaArgsTest, BindingReportsAndTheScriptGoesOn)
{
  lua_register(L, "Sum", &l_Sum);
  Run("r1 = Sum(1, 2, 3) r2 = Sum(1, 'x') r3 = Sum(2, 3)");
  Run("assert(r1 == -1 and r2 == -1 and r3 == 5)");
  auto lines = Console();
  // Each failing call gives two lines, the message and then its place in the script, so two
  // failures make four and Sum(2, 3) adds none.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "Pelgin::l_Sum: Invalid number of arguments - 2 expected, got 3");
  EXPECT_EQ(lines[1].text.rfind("[string \"r1 = Sum(1, 2, 3)", 0), 0u) << lines[1].text;
  EXPECT_EQ(lines[2].text, "Pelgin::l_Sum: \narg 2 - 'number' expected, got 'string'.");
}

TEST_F(LuaArgsTest, ExactCountIsCheckedBeforeReading)
{
  Args("7, 8, 9");
  int32_t a = 0, b = 0;
  auto r = Pelgin::LuaReadArgs<int32_t, int32_t>(L, &a, &b);
  // The count is compared before a value is read: a stays 0 although 7 would fit it.
  EXPECT_STREQ(r.pError, "Invalid number of arguments - 2 expected, got 3");
  EXPECT_EQ(r.L, L);
  EXPECT_EQ(a, 0);
}

TEST_F(LuaArgsTest, FirstFailureStopsTheReading)
{
  Args("5, 6, 'no', 7");
  int32_t a = 0, b = 0, d = -3;
  bool c = false;
  auto r = Pelgin::LuaReadArgs<int32_t, int32_t, bool, int32_t>(L, &a, &b, &c, &d);
  // Positions in the message count from 1. Outputs before the failing one are already written (5
  // and 6), while d keeps -3 although the 7 at position 4 is a good number.
  EXPECT_STREQ(r.pError, "\narg 3 - 'boolean' expected, got 'string'.");
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  EXPECT_EQ(d, -3);
}

TEST_F(LuaArgsTest, AtLeastReadsPresentArgumentsOnly)
{
  const char* s = nullptr;
  int32_t n = 0;
  bool b = true;
  Args("'a', 4");
  // The extra parentheses keep the commas of the template arguments from splitting the macro's
  // arguments. Two values meet the minimum, so the third output keeps its default of true.
  EXPECT_EQ((Pelgin::LuaReadArgsAtLeast<2, const char*, int32_t, bool>(L, &s, &n, &b).pError), nullptr);
  EXPECT_STREQ(s, "a");
  EXPECT_EQ(n, 4);
  EXPECT_TRUE(b);
  // A minimum sets no upper limit: the fourth value has no reader and is ignored.
  Args("'a', 4, false, 'ignored'");
  EXPECT_EQ((Pelgin::LuaReadArgsAtLeast<2, const char*, int32_t, bool>(L, &s, &n, &b).pError), nullptr);
  EXPECT_FALSE(b);
  Args("'a'");
  EXPECT_STREQ((Pelgin::LuaReadArgsAtLeast<2, const char*, int32_t, bool>(L, &s, &n, &b).pError),
               "Invalid number of arguments - at least 2 expected, got 1");
  lua_settop(L, 0);
  int32_t untouched = 99;
  EXPECT_EQ((Pelgin::LuaReadArgsAtLeast<0, int32_t>(L, &untouched).pError), nullptr);
  EXPECT_EQ(untouched, 99);
}

TEST_F(LuaArgsTest, RuntimeMinimumOverOneList)
{
  int32_t a = 1, b = 2;
  Args("10");
  // The minimum is a run-time argument here. With 0 the single value goes to a and b is left
  // alone; with 2 the same stack is refused.
  EXPECT_EQ((Pelgin::LuaReadArgsMin<int32_t, int32_t>(L, 0, &a, &b).pError), nullptr);
  EXPECT_EQ(a, 10);
  EXPECT_STREQ((Pelgin::LuaReadArgsMin<int32_t, int32_t>(L, 2, &a, &b).pError),
               "Invalid number of arguments - at least 2 expected, got 1");
}

TEST_F(LuaArgsTest, AnyPositionIsCountedButNeverRead)
{
  int32_t a = 0, b = 0;
  Args("{}");
  // LuaAny takes up position 1 but has no output pointer, so &a belongs to position 2 and &b to
  // position 3.
  EXPECT_EQ((Pelgin::LuaReadArgsAtLeast<1, Pelgin::LuaAny, int32_t, int32_t>(L, &a, &b).pError), nullptr);
  Args("function() end, 3, 4");
  EXPECT_EQ((Pelgin::LuaReadArgsAtLeast<1, Pelgin::LuaAny, int32_t, int32_t>(L, &a, &b).pError), nullptr);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
}

TEST_F(LuaArgsTest, BadStateKeepsLaterDefaults)
{
  Run("EntityStates = { idle = 0 }");
  // A table with a userdata under the key true is enough for the object reader to give a non-null
  // pointer, which the test compares and does not use.
  Run("function MakeObject() return { [true] = newproxy() } end");
  lua_settop(L, 0);
  lua_getglobal(L, "MakeObject");
  lua_call(L, 0, 1);
  lua_pushstring(L, "walk");
  lua_pushinteger(L, 1);
  lua_pushinteger(L, 2);
  lua_pushstring(L, "s");
  Pelgin::GameObject* pObject = nullptr;
  Pelgin::EntityStateIdx state;
  int32_t x = -1, y = -1;
  const char* s = "default";
  auto r = Pelgin::LuaReadArgs<Pelgin::GameObject*, Pelgin::EntityStateIdx, int32_t, int32_t, const char*>(
      L, &pObject, &state, &x, &y, &s);
  // "walk" is not among the EntityStates, so reading stops at position 2, and x and s keep their
  // defaults although valid values follow.
  EXPECT_STREQ(r.pError, "\narg 2 - Invalid state \"walk\"");
  EXPECT_NE(pObject, nullptr);
  EXPECT_EQ(x, -1);
  EXPECT_STREQ(s, "default");
}

TEST_F(LuaArgsTest, SecondFailureOverwritesTheFirst)
{
  int32_t a = 0;
  Args("'x'");
  const char* pFirst = Pelgin::LuaReadArgs<int32_t>(L, &a).pError;
  Args("1, 2");
  const char* pSecond = Pelgin::LuaReadArgs<int32_t>(L, &a).pError;
  // This compares addresses, not texts: both messages share one buffer, so pFirst now shows the
  // second one. A caller that needs a message later must copy it before the next failing read.
  EXPECT_EQ(pFirst, pSecond);
  EXPECT_STREQ(pFirst, "Invalid number of arguments - 1 expected, got 2");
}

} // namespace
