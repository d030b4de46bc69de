// The console queue: lines wait until the console is ready and then reach
// "AddConsoleLog" in the order they were made.
#include "Pelgin/app/appConsole.h"

#include <gtest/gtest.h>

#include "Pelgin/app/appGame.h"
#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaVars/luaVarsOther.h"

namespace {

// The fixture owns the Game object but leaves g_pGame and Var::LuaConsole for each test to set,
// because the tests are about which of the two conditions lets lines through.
class Console : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    // The stub stores each call as "text|flag", so one string shows the text, the flag and the
    // order of arrival.
    Run("received = {} function AddConsoleLog(text, flag) received[#received + 1] = text .. '|' .. tostring(flag) end");
  }
  void TearDown() override
  {
    // g_pGame may point at m_Game, which dies with the fixture, so it is cleared here; LuaConsole
    // is global too and would carry over into the next test.
    Pelgin::g_pGame = nullptr;
    Pelgin::Var::LuaConsole.Set(false);
    Pelgin::ConsoleFlush();
    LuaStateTest::TearDown();
  }
  std::string Received()
  {
    EXPECT_EQ(luaL_dostring(L, "return table.concat(received, ',')"), 0);
    // The text is copied before the pop, since Lua may collect a string that is no longer on the
    // stack.
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
  }
  Pelgin::Game m_Game;
};

TEST_F(Console, EarlyLinesArriveInOrderOnceTheConsoleIsReady)
{
  Pelgin::ConsolePrint("one");
  Pelgin::ConsoleError("two");
  Pelgin::ConsoleEchoError("three");
  Pelgin::ConsoleLog("four");
  Pelgin::ConsoleFlush();
  EXPECT_EQ(Received(), "");
  // The game object alone is not enough.
  Pelgin::g_pGame = &m_Game;
  Pelgin::ConsoleDrain();
  Pelgin::ConsoleFlush();
  EXPECT_EQ(Received(), "");
  Pelgin::Var::LuaConsole.Set(true);
  Pelgin::ConsolePrint("five");
  Pelgin::ConsoleFlush();
  // All four ways of making a line pass the flag as true, errors and plain prints alike.
  EXPECT_EQ(Received(), "one|true,two|true,three|true,four|true,five|true");
  Pelgin::ConsoleFlush();
  EXPECT_EQ(Received(), "one|true,two|true,three|true,four|true,five|true");
}

TEST_F(Console, WithoutTheConsoleLinesKeepWaiting)
{
  Pelgin::g_pGame = &m_Game;
  Pelgin::ConsoleError("kept");
  Pelgin::ConsoleDrain();
  Pelgin::ConsoleFlush();
  EXPECT_EQ(Received(), "");
  std::vector<Pelgin::ConsoleLine> lines = Pelgin::TakeConsoleLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "kept");
  EXPECT_TRUE(lines[0].bError);
}

TEST_F(Console, AFailingConsoleFunctionDoesNotLoop)
{
  // This replaces the stub from SetUp. It counts before it raises, so exactly 2 means each line
  // was tried once and the first failure did not hold back the second.
  Run("calls = 0 function AddConsoleLog(text) calls = calls + 1 error('console broken') end");
  Pelgin::g_pGame = &m_Game;
  Pelgin::Var::LuaConsole.Set(true);
  Pelgin::ConsolePrint("a");
  Pelgin::ConsolePrint("b");
  Pelgin::ConsoleFlush();
  ASSERT_EQ(luaL_dostring(L, "return calls"), 0);
  EXPECT_EQ(lua_tointeger(L, -1), 2);
  lua_pop(L, 1);
}

} // namespace
