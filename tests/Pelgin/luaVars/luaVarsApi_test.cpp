// Script functions over the configuration variables, and LuaEval.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lua.hpp"
#include "Pelgin/game/gameConsole.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsApi.h"
#include "Pelgin/luaVars/luaVarsCatalog.h"
#include "common/testLuaRun.h"

namespace Pelgin {
namespace {

int s_nTouches = 0;
void CountTouch(LuaVar*) { ++s_nTouches; }

// Both variables live for the whole program and are registered before the tests run, so they count
// in the registry total checked below.
LuaInt s_TestInt("apitest.Int", 3, CountTouch);
LuaStr s_TestStr("apitest.Str", "abc");

// Runs script chunks over the registered variable functions on a state of its own, which also
// stands in as the global state that LuaEval uses.
class VarScript : public ::testing::Test
{
protected:
  void SetUp() override
  {
    L = luaL_newstate();
    // Only the base library is opened, which supplies pairs, next and error to the chunks.
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    m_pOldState = g_pLuaState;
    g_pLuaState = L;
    RegisterVarFunctions(L);
    // Throws away lines left by earlier tests, so that Reported sees only those of the current
    // one.
    TakeConsoleLines();
    s_TestInt.Set(3);
    // The counters are cleared after Set, because setting the value back to 3 may itself count as
    // a change and run the callback.
    s_TestInt.changed = 0;
    s_nTouches = 0;
  }
  void TearDown() override
  {
    // The old state is put back before this one closes, so the global never points to a closed
    // state.
    g_pLuaState = m_pOldState;
    lua_close(L);
  }
  std::string Run(const char* pChunk) { return Pelgin::Test::LuaRunText(L, pChunk); }
  // The first reported line since the last call ("" when none).
  std::string Reported()
  {
    // Taking the lines also empties the console, so lines after the first are dropped and the next
    // call starts afresh.
    std::vector<ConsoleLine> lines = TakeConsoleLines();
    return lines.empty() ? "" : lines.front().text;
  }

  lua_State* L = nullptr;
  lua_State* m_pOldState = nullptr;
};

TEST_F(VarScript, GetVarGivesValueAndType)
{
  // Floats come back as text with five decimals, together with the name of the type.
  EXPECT_EQ("100.00000|float", Run("return GetVar('vistra.FlyCameraSpeed')"));
  EXPECT_EQ("0.00010|float", Run("return GetVar('vistra.LightShadowBiasFactor')"));
  EXPECT_EQ("1500|int", Run("return GetVar('vistra.MaxRoadElements')"));
  EXPECT_EQ("High|str", Run("return GetVar('vistra.TextureSet')"));
  EXPECT_EQ("true|bool", Run("return GetVar('config.OutputDebugString')"));
  EXPECT_EQ("", Reported());

  // An unknown name returns no values at all, which shows as "", whereas a wrong argument count or
  // type returns nil.
  EXPECT_EQ("", Run("return GetVar('vistra.NoSuchThing')"));
  EXPECT_EQ("GetVar(VarID): Invalid VarID", Reported());
  EXPECT_EQ("nil", Run("return GetVar()"));
  EXPECT_EQ("Pelgin::l_GetVar: Invalid number of arguments - 1 expected, got 0", Reported());
  EXPECT_EQ("nil", Run("return GetVar({})"));
  EXPECT_NE(std::string::npos, Reported().find("Pelgin::l_GetVar: "));
}

TEST_F(VarScript, SetVarConvertsAndReports)
{
  EXPECT_EQ("true", Run("return SetVar('apitest.Int', '0x10')"));
  EXPECT_EQ(16, s_TestInt);
  EXPECT_EQ(1, s_nTouches);
  EXPECT_EQ("true", Run("return SetVar('apitest.Int', 16)"));  // equal: accepted, no change
  EXPECT_EQ(1, s_nTouches);

  struct Case { const char* pChunk; const char* pReport; };
  // Failures return nothing and leave one report. A number used as the name appears as its text,
  // 5, while a table has no text and shows as (null).
  const Case cases[] = {
    {"return SetVar('apitest.Int', {})", "SetVar(VarID, Value): Invalid Value for VarID apitest.Int"},
    {"return SetVar('apitest.Str', 5)", "SetVar(VarID, Value): Invalid Value for VarID apitest.Str"},
    {"return SetVar('apitest.Int')", "SetVar(VarID, Value): Invalid number of arguments (2 expected)"},
    {"return SetVar('apitest.Int', 1, 2)", "SetVar(VarID, Value): Invalid number of arguments (2 expected)"},
    {"return SetVar(5, 1)", "SetVar(VarID, Value): Invalid VarID 5"},
    {"return SetVar({}, 1)", "SetVar(VarID, Value): Invalid VarID (null)"},
    {"return SetVar('apitest.nothing', 1)", "SetVar(VarID, Value): Invalid VarID apitest.nothing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ("", Run(c.pChunk)) << c.pChunk;
    EXPECT_EQ(c.pReport, Reported()) << c.pChunk;
  }
  // None of the failed calls changed either variable.
  EXPECT_EQ(16, s_TestInt);
  EXPECT_EQ("abc", *s_TestStr.Get());
  EXPECT_EQ("true", Run("return SetVar('apitest.Str', '5')"));
  EXPECT_EQ("5", *s_TestStr.Get());
  // SetUp resets only the integer, so a test that changes the string has to put "abc" back for the
  // others.
  s_TestStr.SetValue("abc");
}

TEST_F(VarScript, SetVarOnAStringVariableKeepsEarlierTextAliveForReaders)
{
  // Get hands out shared ownership of the current text; a new value replaces the pointer and
  // leaves the held string as it was.
  std::shared_ptr<const std::string> held = s_TestStr.Get();
  EXPECT_EQ("true", Run("return SetVar('apitest.Str', 'replaced')"));
  EXPECT_EQ("abc", *held);  // a reader on another thread still sees whole text
  EXPECT_EQ("replaced", *s_TestStr.Get());
  s_TestStr.SetValue("abc");
}

TEST_F(VarScript, TouchRunsTheCallbackWithoutChangingTheValue)
{
  EXPECT_EQ("true", Run("return Touch('apitest.Int')"));
  // Touch counts as a change and runs the callback although the value stays 3; the refused calls
  // below add nothing.
  EXPECT_EQ(1, s_nTouches);
  EXPECT_EQ(1, s_TestInt.changed);
  EXPECT_EQ(3, s_TestInt);
  EXPECT_EQ("", Run("return Touch(5)"));
  EXPECT_EQ("Touch(VarID): Invalid VarID", Reported());
  EXPECT_EQ("", Run("return Touch('apitest.Int', 1)"));
  EXPECT_EQ("Touch(VarID): Invalid number of arguments (1 expected)", Reported());
  EXPECT_EQ(1, s_nTouches);
}

TEST_F(VarScript, EnumVarsCountsFamilies)
{
  // The prefix is passed as the chunk's argument, so one compiled chunk serves all cases.
  const char* pCount =
      "local n = 0 for k, v in pairs(EnumVars(...)) do n = n + 1 end return n";
  struct Case { const char* pPrefix; int nCount; };
  // These counts follow the catalogue and have to be updated whenever a variable is added to or
  // removed from one of the families.
  const Case cases[] = {
    {"vistra.", 547}, {"const.", 126}, {"config.", 38}, {"DTM.", 36}, {"EditorState.", 23},
    {"sound.config.", 12}, {"GridStats.", 3}, {"no such prefix", 0},
  };
  ASSERT_EQ(0, luaL_loadstring(L, pCount));
  for (const Case& c : cases) {
    // The call consumes the function, so a copy is used and the compiled chunk stays at the bottom
    // for the next case.
    lua_pushvalue(L, -1);
    lua_pushstring(L, c.pPrefix);
    ASSERT_EQ(0, lua_pcall(L, 1, 1, 0));
    EXPECT_EQ(c.nCount, lua_tonumber(L, -1)) << c.pPrefix;
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  // The whole registry: the catalogue plus this test's own two variables.
  EXPECT_EQ(std::to_string(Var::CatalogSize() + 2),
            Run("local n = 0 for k in pairs(EnumVars('')) do n = n + 1 end return n"));
  // Keys are the names with the prefix cut off. Asking for 'config' without its dot leaves
  // '.OutputDebugString', and a full name leaves an empty key.
  EXPECT_EQ("1500|100.00000|High|true|3",
            Run("local t = EnumVars('vistra.') "
                "return t.MaxRoadElements, t.FlyCameraSpeed, t.TextureSet, "
                "EnumVars('config')['.OutputDebugString'], EnumVars('apitest.Int')['']"));
  // A prefix may end in the middle of a word: 'apitest.S' matches only apitest.Str and leaves
  // "tr".
  EXPECT_EQ("tr|abc", Run("return next(EnumVars('apitest.S'))"));
  EXPECT_EQ("nil", Run("return EnumVars()"));
  EXPECT_EQ("Pelgin::l_EnumVars: Invalid number of arguments - 1 expected, got 0", Reported());
}

TEST_F(VarScript, LuaEvalReturnsIntegersOrTheDefault)
{
  // The default 7 comes back for nil, for a table and for chunks that fail to compile or run; true
  // counts as 1, and text is converted as for integer variables.
  EXPECT_EQ(1, LuaEval(7, "return true"));
  EXPECT_EQ(7, LuaEval(7, "return nil"));
  EXPECT_EQ(12, LuaEval(7, "return '12'"));
  // The text is a format filled in before it runs, so the chunk here is return '0x1F', which gives
  // 31.
  EXPECT_EQ(31, LuaEval(7, "return '%s'", "0x1F"));
  EXPECT_EQ(7, LuaEval(7, "return {}"));
  EXPECT_EQ(7, LuaEval(7, "return ("));
  EXPECT_EQ(7, LuaEval(7, "error('boom')"));
  // The stack must be level again, also after the failed calls.
  EXPECT_EQ(0, lua_gettop(L));

  // 1023 characters run; 1024 are refused without running anything.
  const std::string body = "g_ran = 1 return 5 --";
  // The body ends in a comment sign, so the padding changes the length but not the result: 21
  // characters plus 1002 make 1023. The longer text starts with a head of the same length and
  // reaches 1024.
  const std::string fits = body + std::string(1023 - body.size(), 'x');
  const std::string tooLong = "g_ran = 2 return 5 --" + std::string(1024 - body.size(), 'x');
  EXPECT_EQ(5, LuaEval(7, "%s", fits.c_str()));
  EXPECT_EQ(7, LuaEval(7, "%s", tooLong.c_str()));
  // g_ran is still 1, so the refused text did not run even in part.
  EXPECT_EQ("1", Run("return g_ran"));
  EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(VarScript, LuaEvalRunsARepeatedTextEachTime)
{
  // The chunk counts its own runs, so an answer remembered from an earlier call would show as a
  // repeated number.
  EXPECT_EQ(1, LuaEval(0, "g_n = (g_n or 0) + 1 return g_n"));
  EXPECT_EQ(2, LuaEval(0, "g_n = (g_n or 0) + 1 return g_n"));
  // 600 different texts come between the second and third run of the counting chunk, which must
  // still give 3 afterwards. The default of -1 can't be mistaken for any of the results.
  for (int i = 0; i < 600; ++i)
    ASSERT_EQ(i, LuaEval(-1, "return %d", i));
  EXPECT_EQ(3, LuaEval(0, "g_n = (g_n or 0) + 1 return g_n"));
  EXPECT_EQ(0, lua_gettop(L));
}

TEST(LuaEvalWithoutState, GivesTheDefault)
{
  // This test has no fixture, so it saves the global state and puts it back itself.
  lua_State* pOld = g_pLuaState;
  g_pLuaState = nullptr;
  EXPECT_EQ(9, LuaEval(9, "return 1"));
  g_pLuaState = pOld;
}

} // namespace
} // namespace Pelgin
