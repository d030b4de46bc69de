// Text and value utilities for scripts: UTF-8 positions, the braid random
// step, orders on objects and distances, xor, coroutine ends and procall.
#include "Pelgin/app/appScriptApi.h"

#include <gtest/gtest.h>

#include "common/testScriptEval.h"

namespace {

class TextUtilities : public EngineScriptTest
{
};

// "ab" and a two-byte character: bytes 0, 1, 2-3.
TEST_F(TextUtilities, Utf8PositionsStayInsideTheText)
{
  // The variable is a script global, so the separate Eval calls below can all use it.
  Run("t = 'ab\\195\\169'");
  // Advance answers in byte offsets: stepping too far forward stops at 4, the byte length,
  // although the text has 3 characters. Stepping too far back stops at 0, and a start of 4 or -1
  // also answers 0. IsAlpha counts from 1, so position 0 is false and position 1 is the 'a'. In
  // the last row the count stops at the zero byte.
  const std::pair<const char*, const char*> cases[] = {
      {"Utf8.len(t)", "3"},
      {"Utf8.GetCharPos(t, 2)", "2, 4"},
      {"Utf8.GetCharPos(t, 0)", "0, 1"},
      {"Utf8.GetCharPos(t, 9)", "4, 4"},
      {"Utf8.GetCharPos(t, -1)", "0, 1"},
      {"Utf8.Advance(t, 0, 2)", "2"},
      {"Utf8.Advance(t, 3, -1)", "2"},
      {"Utf8.Advance(t, 1, 10)", "4"},
      {"Utf8.Advance(t, 3, -10)", "0"},
      {"Utf8.Advance(t, 4, -1)", "0"},
      {"Utf8.Advance(t, -1, 1)", "0"},
      {"Utf8.IsAlpha(t, 0), Utf8.IsAlpha(t, 1), Utf8.IsAlpha(t, 3), Utf8.IsAlpha(t, 4)", "false, true, true, false"},
      {"Utf8.IsAlpha('a1', 2), Utf8.IsAlpha('\\208\\150', 1)", "false, true"},
      {"Utf8.len('a\\0bc')", "1"},
  };
  for (const auto& [pCall, pExpected] : cases)
    EXPECT_EQ(Eval(pCall), pExpected) << pCall;
  // Bad arguments give 0 here instead of nil, and the console text names the function that refused
  // them.
  EXPECT_EQ(Eval("Utf8.len(5), Utf8.GetCharPos(t), xor(1)"), "0, 0, 0");
  std::string console = ConsoleText();
  for (const char* pName : {"Pelgin::l_Len: ", "Pelgin::l_GetCharPos: ", "Pelgin::l_Xor: "})
    EXPECT_NE(console.find(pName), std::string::npos) << pName;
}

TEST_F(TextUtilities, BraidRandomXorAndSeparator)
{
  // The second result is the first with its top bit cleared: -262147138 + 2147483648 = 1885336510.
  // A range then reduces it by remainder: 1885336510 % 7 = 1, and -7 gives the same. A range of 0
  // or none leaves it whole. The xor row shows signed results: -1 with 15 gives -16.
  const std::pair<const char*, const char*> cases[] = {
      {"BraidRandom(1)", "-262147138, 1885336510"},
      {"BraidRandom(1, 0)", "-262147138, 1885336510"},
      {"select(2, BraidRandom(1, 7)), select(2, BraidRandom(1, -7))", "1, 1"},
      {"BraidRandom(12345, 7)", "1035411103, 6"},
      {"BraidRandom(-5)", "-657329182, 1490154466"},
      {"xor(5, 3), xor(-1, 15)", "6, -16"},
      {"type(ThousandsSeparator())", "string"},
  };
  for (const auto& [pCall, pExpected] : cases)
    EXPECT_EQ(Eval(pCall), pExpected) << pCall;
  EXPECT_EQ(Eval("BraidRandom()"), "0");
  EXPECT_NE(ConsoleText().find("Pelgin::l_BraidRandom: "), std::string::npos);
}

TEST_F(TextUtilities, CompTablesOrdersObjectsByTheirRecords)
{
  // The elements of one array have ascending addresses, so the record of "low" is certain to order
  // before that of "high".
  static char records[2];
  for (int i = 0; i < 2; ++i) {
    lua_newtable(L);
    // An object table keeps its record as a light userdata under the key true. After rawset takes
    // the key and value, setglobal takes the table, so the stack is level again.
    lua_pushboolean(L, 1);
    lua_pushlightuserdata(L, &records[i]);
    lua_rawset(L, -3);
    lua_setglobal(L, i == 0 ? "low" : "high");
  }
  EXPECT_EQ(Eval("CompTables(low, low), CompTables(low, high), CompTables(high, low)"), "0, -1, 1");
  // Both nil and false count as no object: they equal each other and order before an object. A
  // missing second argument acts like nil.
  EXPECT_EQ(Eval("CompTables(nil, low), CompTables(false, nil), CompTables(high)"), "-1, 0, 1");
  // A table without a record under true cannot be ordered, so the answer is nil with a report.
  EXPECT_EQ(Eval("CompTables({}, low)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_CompTables: "), std::string::npos);
}

TEST_F(TextUtilities, CompDistancesComparesSquaredPlanarDistances)
{
  // Measured from the first point, (3, 4) is 9 + 16 = 25 away and (3, 9) is 9 + 81 = 90, with the
  // height of 99 left out. The fourth argument decides the answer: the same two distances give
  // false with 1 and true with 2. In the last row the x difference is 4294967294, too large for 32
  // bits.
  const std::pair<const char*, const char*> cases[] = {
      {"CompDistances(point(0, 0), point(3, 4, 99), point(3, 9), 1)", "false"},
      {"CompDistances(point(0, 0), point(3, 4), point(3, 9), 2)", "true"},
      {"CompDistances(point(0, 0), point(3, 4), point(3, 4), 5)", "false"},
      {"CompDistances(point(-2147483647, 0), point(2147483647, 0), point(0, 0), 1)", "false"},
  };
  for (const auto& [pCall, pExpected] : cases)
    EXPECT_EQ(Eval(pCall), pExpected) << pCall;
  EXPECT_EQ(Eval("CompDistances(point(0, 0), 1, point(0, 0), 1)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_CompDistances: "), std::string::npos);
}

TEST_F(TextUtilities, CoroutineEndsAgreeWithTheirStatus)
{
  // These cover a coroutine that is unstarted, finished, yielded, failed, and one asking about
  // itself while it runs. The error inside "failed" does not stop this chunk, because resume
  // returns it as a result.
  Run("fresh = coroutine.create(function() end)"
      "done = coroutine.create(function() end) coroutine.resume(done)"
      "waiting = coroutine.create(function() coroutine.yield() end) coroutine.resume(waiting)"
      "failed = coroutine.create(function() error('x') end) coroutine.resume(failed)"
      "inner = coroutine.create(function() return is_coroutine_dead(coroutine.running()) end)");
  // For "inner", the leading true comes from resume and the false is its own answer. A wrong
  // argument raises a Lua error here, which is why that row goes through pcall.
  const std::pair<const char*, const char*> cases[] = {
      {"is_coroutine_dead(fresh), coroutine.status(fresh)", "false, suspended"},
      {"is_coroutine_dead(done), coroutine.status(done)", "true, dead"},
      {"is_coroutine_dead(waiting), coroutine.status(waiting)", "false, suspended"},
      {"is_coroutine_dead(failed), coroutine.status(failed)", "true, dead"},
      {"coroutine.resume(inner)", "true, false"},
      {"pcall(is_coroutine_dead, {})", "false, bad argument #1 to '?' (coroutine expected)"},
  };
  for (const auto& [pCall, pExpected] : cases)
    EXPECT_EQ(Eval(pCall), pExpected) << pCall;
}

TEST_F(TextUtilities, ProcallReportsErrorsWithATraceback)
{
  EXPECT_EQ(Eval("procall(function(a, b) return a + b, 'x' end, 1, 2)"), "true, 3, x");
  Console();
  // Level 0 keeps Lua from adding a source position, so the message can be compared exactly.
  EXPECT_EQ(Eval("procall(function() error('broken here', 0) end)"), "false, broken here");
  std::string console = ConsoleText();
  EXPECT_NE(console.find("broken here"), std::string::npos);
  EXPECT_NE(console.find("--- end of stack"), std::string::npos);
  // Calling error without arguments raises nil, so there is no message to print and the console
  // gets a fixed text instead.
  EXPECT_EQ(Eval("procall(error)"), "false, nil");
  EXPECT_NE(ConsoleText().find("unknown lua procall error"), std::string::npos);
  EXPECT_EQ(Eval("select(2, pcall(procall))"), "bad argument #1 to '?' (value expected)");
}

} // namespace
