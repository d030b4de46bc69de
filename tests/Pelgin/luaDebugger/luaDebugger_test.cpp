// The script debugger's hook: breakpoints, conditions, stepping and ticks.
#include "Pelgin/luaDebugger/luaDebugger.h"

#include <gtest/gtest.h>

#include <string>

#include "Pelgin/game/gameConsole.h"
#include "Pelgin/luaBase/luaState.h"
#include "lua.hpp"
#include "common/testLuaRun.h"

namespace {

// g_LuaDebugger records the line and function of every break and counts ticks.
const char* kDebuggerScript = R"(
g_LuaDebugger = { lines = {}, funcs = {}, ticks = 0 }
function g_LuaDebugger:Break()
  local info = debug.getinfo(3, "Sln")
  table.insert(self.lines, info.currentline)
  table.insert(self.funcs, info.name or "?")
  if self.onBreak then self.onBreak() end
end
function g_LuaDebugger:DebuggerTick() self.ticks = self.ticks + 1 end
function MakeCondition(text)
  local env = setmetatable({}, { __index = DebuggerIndex })
  return setfenv(loadstring("return " .. text), env)
end
)";

// Line numbers matter: the breakpoints below name them.
const char* kGameScript =
    "function g(x)\n"            // 1
    "  local y = x * 2\n"        // 2
    "  return y\n"               // 3
    "end\n"                      // 4
    "function f()\n"             // 5
    "  for x = 1, 5 do\n"        // 6
    "    local z = g(x)\n"       // 7
    "  end\n"                    // 8
    "end\n";                     // 9

// Each test gets a new script state holding two chunks: a g_LuaDebugger table that records breaks
// and ticks, and a small game script to stop in. Tests drive the hook from script text through
// Run, then read the recorded tables back as strings with Eval.
class Debugger : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Pelgin::LuaSetPoolSize(16u << 20);
    L = Pelgin::g_pLuaState = Pelgin::LuaCreateState();
    ASSERT_NE(L, nullptr);
    Pelgin::ResetDebuggerState();
    Pelgin::RegisterDebuggerControl(L);
    Pelgin::RegisterDebuggerThreadHooks(L);
    Run(kDebuggerScript, "=debugger");
    // The leading @ marks the chunk name as a file name in Lua; the tests pass the same path to
    // DebuggerAddBreakpoint without it.
    Run(kGameScript, "@Scripts/Test.lua");
  }
  void TearDown() override
  {
    Pelgin::LuaCloseState();
    Pelgin::ResetDebuggerState();
  }
  void Run(const char* pText, const char* pName = "=test")
  {
    ASSERT_EQ(luaL_loadbuffer(L, pText, strlen(pText), pName), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
  }
  std::string Eval(const char* pExpr) { return Pelgin::Test::LuaRunText(L, std::string("return ") + pExpr); }
  lua_State* L = nullptr;
};

TEST_F(Debugger, ConditionalBreakpointSeesTheLocals)
{
  Run(R"(
    DebuggerClearBreakpoints()
    DebuggerAddBreakpoint("scripts/TEST.lua", 7, MakeCondition("x > 3"))
    DebuggerSetHook()
    f()
    DebuggerDone()
  )");
  EXPECT_EQ(Eval("#g_LuaDebugger.lines"), "2");
  EXPECT_EQ(Eval("g_LuaDebugger.lines[1]"), "7");
  EXPECT_EQ(Eval("g_LuaDebugger.funcs[1]"), "f");
}

TEST_F(Debugger, FirstBreakpointOfALineStaysAndErrorsBreak)
{
  Run(R"(
    DebuggerClearBreakpoints()
    DebuggerAddBreakpoint("Scripts/Test.lua", 2, MakeCondition("x > 100"))
    DebuggerAddBreakpoint("Scripts/Test.lua", 2)          -- ignored: the line has one
    DebuggerAddBreakpoint("Scripts/Test.lua", 3, MakeCondition("nosuch.field"))
    DebuggerSetHook()
    f()
    DebuggerDone()
  )");
  // Line 2 never breaks (its first condition holds no time); line 3 breaks on
  // every call because its condition raises an error.
  EXPECT_EQ(Eval("#g_LuaDebugger.lines"), "5");
  EXPECT_EQ(Eval("g_LuaDebugger.lines[1]"), "3");
}

TEST_F(Debugger, StepOverStaysInTheCallersFrame)
{
  Run(R"(
    DebuggerClearBreakpoints()
    DebuggerAddBreakpoint("scripts/test.lua", 7)
    g_LuaDebugger.onBreak = function()
      DebuggerClearBreakpoints()
      if #g_LuaDebugger.lines == 1 then DebuggerStep("step over") end
    end
    DebuggerSetHook()
    f()
    DebuggerDone()
  )");
  // The call of g on line 7 runs without a stop; the next line of f is the
  // loop's step back on line 6.
  ASSERT_EQ(Eval("#g_LuaDebugger.lines"), "2");
  EXPECT_EQ(Eval("g_LuaDebugger.funcs[2]"), "f");
  EXPECT_EQ(Eval("g_LuaDebugger.lines[2]"), "6");
}

TEST_F(Debugger, StepIntoAndBreakRequest)
{
  Run(R"(
    DebuggerClearBreakpoints()
    DebuggerAddBreakpoint("scripts/test.lua", 7)
    g_LuaDebugger.onBreak = function()
      DebuggerClearBreakpoints()
      if #g_LuaDebugger.lines == 1 then DebuggerStep("step into") end
    end
    DebuggerSetHook()
    f()
    DebuggerBreakExecution()
    local a = 1
    DebuggerDone()
  )");
  ASSERT_EQ(Eval("#g_LuaDebugger.lines"), "3");
  EXPECT_EQ(Eval("g_LuaDebugger.lines[2]"), "2");  // stepped into g
  EXPECT_EQ(Eval("g_LuaDebugger.funcs[2]"), "g");
}

// disabledTicks is a global saved before the hook is enabled again, so the same loop is measured
// in both modes.
TEST_F(Debugger, DisabledHookGivesNoTicks)
{
  Run(R"(
    DebuggerClearBreakpoints()
    DebuggerSetHook()
    DebuggerEnableHook(false)
    local n = 0
    for i = 1, 400000 do n = n + i end
    disabledTicks = g_LuaDebugger.ticks
    DebuggerEnableHook(true)
    for i = 1, 400000 do n = n + i end
    DebuggerDone()
  )");
  EXPECT_EQ(Eval("disabledTicks"), "0");
  EXPECT_NE(Eval("g_LuaDebugger.ticks"), "0");
}

TEST_F(Debugger, ThreadFunctionsAndBadArguments)
{
  Run(R"(
    trace = DebuggerGetTrace(coroutine.create(function() end))
    tracing = DebuggerTracingEnabled()
    yielded = DebuggerPostThreadYield(coroutine.create(function() end))
    stepResult = DebuggerStep(5, 6)
    hookResult = DebuggerSetHook(5)
  )");
  EXPECT_EQ(Eval("trace"), "");
  EXPECT_EQ(Eval("tostring(tracing)"), "false");
  EXPECT_EQ(Eval("yielded"), "0");
  EXPECT_EQ(Eval("tostring(stepResult)"), "false");
  EXPECT_EQ(Eval("tostring(hookResult)"), "nil");
  EXPECT_EQ(lua_gethook(L), nullptr);  // a bad argument installs nothing
}

// One report per descent past 256 levels: the warning is armed again only by
// a call made while the stack is shallower.
TEST_F(Debugger, DeepRecursionIsReportedOncePerDescent)
{
  Pelgin::TakeConsoleLines();
  // deep adds 1 after its inner call returns, so it is no tail call and each level keeps its stack
  // frame; 300 levels therefore pass the limit of 256.
  Run(R"(
    DebuggerClearBreakpoints()
    function deep(n) if n > 0 then return 1 + deep(n - 1) end return 0 end
    DebuggerSetHook()
    deep(300)
  )");
  std::vector<Pelgin::ConsoleLine> lines = Pelgin::TakeConsoleLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Call stack too big, possible overflow");
  const std::string& stack = lines[1].text;
  EXPECT_EQ(stack.rfind("test(3): global deep\n", 0), 0u) << stack.substr(0, 80);
  EXPECT_NE(stack.find("test(5):  <>\n"), std::string::npos);
  EXPECT_EQ(stack.substr(stack.size() - 24), "        --- end of stack");

  Run("deep(300) deep(300) DebuggerDone()");
  lines = Pelgin::TakeConsoleLines();
  // Each descent starts from a shallow stack and reports anew: two descents with two lines each,
  // so the second message is at index 2.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].text, "Call stack too big, possible overflow");
  EXPECT_EQ(Eval("deep(3)"), "3");
}

} // namespace
