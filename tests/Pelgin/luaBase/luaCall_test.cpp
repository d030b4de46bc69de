// Calls into scripts and the script error reporter.
#include "Pelgin/luaBase/luaCall.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Pelgin/luaBase/luaLinks.h"
#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaVars/luaVarsConfig.h"

namespace {

// Turns the debugger switch and the dialog on for one test.
struct DebuggerScope
{
  // Static because the dialog hook is a plain function pointer and Dialog gets no object to count
  // in. The constructor resets both values so that nothing carries over from an earlier test.
  static inline int s_nDialogs = 0;
  static inline bool s_bDebug = false;
  // The return value plays the user's answer: true asks for the debugger.
  static bool Dialog(const char*, const char*)
  {
    ++s_nDialogs;
    return s_bDebug;
  }

  explicit DebuggerScope(bool bDebug)
  {
    s_nDialogs = 0;
    s_bDebug = bDebug;
    // The dialog needs both the hook and the config switch, so the scope sets them together. The
    // destructor clears them rather than restoring earlier values, so scopes must not be nested.
    Pelgin::GetLuaLinks().pfnErrorDialog = &Dialog;
    Pelgin::Var::config::LuaDebugger.Set(true);
  }
  ~DebuggerScope()
  {
    Pelgin::GetLuaLinks().pfnErrorDialog = nullptr;
    Pelgin::Var::config::LuaDebugger.Set(false);
  }
};

int ReturnsSeven(lua_State* L)
{
  lua_pushinteger(L, 7);
  return 1;
}

// A kept function is made once per state and is the function it names.
TEST_F(LuaStateTest, AKeptFunctionIsOneClosurePerState)
{
  Pelgin::LuaPushKeptFunction(L, &ReturnsSeven);
  Pelgin::LuaPushKeptFunction(L, &ReturnsSeven);
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  Pelgin::LuaPushKeptFunction(L, &Pelgin::LuaErrorHandler);
  EXPECT_FALSE(lua_rawequal(L, -1, -2));
  EXPECT_EQ(lua_tocfunction(L, -1), &Pelgin::LuaErrorHandler);
  // Dropping the handler leaves ReturnsSeven on top, so the pcall below runs the kept function
  // itself.
  lua_pop(L, 1);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
  EXPECT_EQ(lua_tointeger(L, -1), 7);
  lua_settop(L, 0);
}

TEST_F(LuaStateTest, CallingAnUndefinedGlobalReportsAndKeepsTheStack)
{
  // A marker below the call: the failed call has to leave the stack at exactly this height.
  lua_pushinteger(L, 42);
  int nTop = lua_gettop(L);
  EXPECT_FALSE(Pelgin::LuaCallGlobal(L, nullptr, "NoSuchFunction"));
  EXPECT_EQ(lua_gettop(L), nTop);

  auto lines = Console();
  // The error handler writes the message and the stack, then the caller adds a line with the
  // function's name. Only that last line is marked as an error.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "attempt to call a nil value");
  EXPECT_FALSE(lines[0].bError);
  EXPECT_EQ(lines[1].text, "        --- end of stack");
  EXPECT_EQ(lines[2].text, "NoSuchFunction error: attempt to call a nil value");
  EXPECT_TRUE(lines[2].bError);
}

TEST_F(LuaStateTest, PreparedCallOfAMissingTableLeavesNilBelowTheHandler)
{
  int nTop = lua_gettop(L);
  Pelgin::LuaPrepareCall(L, "NoSuchTable", "Fn");
  EXPECT_TRUE(lua_isnil(L, nTop + 1));
  EXPECT_TRUE(lua_iscfunction(L, nTop + 2));
  // On failure LuaProtectedCall leaves the message on the stack, unlike LuaCallGlobal, so the test
  // resets the top itself.
  EXPECT_NE(Pelgin::LuaProtectedCall(L, 0, 1, "Fn"), 0);
  EXPECT_STREQ(lua_tostring(L, -1), "attempt to call a nil value");
  lua_settop(L, nTop);
  EXPECT_EQ(Console().back().text, "Fn error: attempt to call a nil value");
}

// Lookups the engine makes before a protected call never raise: a table
// global that is no table, or a lookup whose __index raises, fails the call,
// which is reported; the stack stays as it was.
TEST_F(LuaStateTest, LookupsBeforeTheCallNeverEndTheProcess)
{
  // A null pTable means a global function. The 'text' case matters because ordinary indexing of a
  // string finds string.len; the expected nil call shows that the lookup accepts real tables only.
  struct Case
  {
    const char* pSetup;
    const char* pTable;
    const char* pFunction;
    const char* pLastLine;
  } cases[] = {
      {"editor = 5", "editor", "EditorSelChangedHook", "EditorSelChangedHook error: attempt to call a nil value"},
      {"editor = 'text'", "editor", "len", "len error: attempt to call a nil value"},
      {"editor = setmetatable({}, { __index = function() error('no such field') end })", "editor", "Hook",
       "Hook error: attempt to call a nil value"},
      {"setmetatable(_G, { __index = function(_, k) error('undefined global ' .. k) end })", nullptr, "Missing",
       "Missing error: attempt to call a nil value"},
      {"setmetatable(_G, { __index = function(_, k) error('undefined global ' .. k) end })", "editor", "Hook",
       "Hook error: attempt to call a nil value"},
  };
  for (const Case& c : cases) {
    // Undoes the previous case. An editor left from the third case would be found in the last one,
    // and the raising __index of _G would not be reached for it.
    Run("setmetatable(_G, nil) editor = nil");
    Run(c.pSetup);
    // A marker again: after the failed call it must be the one value on the stack.
    lua_pushinteger(L, 7);
    EXPECT_FALSE(Pelgin::LuaCallGlobal(L, c.pTable, c.pFunction)) << c.pSetup;
    EXPECT_EQ(lua_gettop(L), 1) << c.pSetup;
    lua_settop(L, 0);
    auto lines = Console();
    ASSERT_FALSE(lines.empty()) << c.pSetup;
    EXPECT_EQ(lines.back().text, c.pLastLine) << c.pSetup;
  }
  // A working __index is still honoured: Hook exists only behind the metatable, so the lookup is
  // protected but not raw.
  Run("setmetatable(_G, nil) editor = setmetatable({}, { __index = { Hook = function() hooked = true end } })");
  EXPECT_TRUE(Pelgin::LuaCallGlobal(L, "editor", "Hook"));
  Run("assert(hooked)");
}

TEST_F(LuaStateTest, TableFunctionAndArgumentsArePassed)
{
  Run("editor = { Hook = function(a, b, c) editor.got = a .. ':' .. b .. ':' .. c end }\n"
      "function Msg(name) last = name end");
  EXPECT_TRUE(Pelgin::LuaCallGlobal(L, "editor", "Hook") == false); // no arguments: concat of nil fails
  Console();
  EXPECT_TRUE(Pelgin::LuaCallWithCString(L, "Msg", "OnRender"));
  Run("assert(last == 'OnRender')");
  Run("function openindebugger(f, l, m) got = f .. '|' .. l .. '|' .. m end");
  // The arguments arrive in the order file, line, message; the line is a number that the
  // concatenation turns into "7".
  EXPECT_TRUE(Pelgin::LuaCallWithFileLine(L, "openindebugger", "a.lua", 7, "bad"));
  Run("assert(got == 'a.lua|7|bad')");
  EXPECT_EQ(lua_gettop(L), 0);
}

// The engine's own call has no name: "<>" with an empty kind.
TEST_F(LuaStateTest, TracebackHasOneLinePerFrame)
{
  Run("function Inner() error('boom') end\nfunction Outer() Inner() end");
  EXPECT_FALSE(Pelgin::LuaCallGlobal(L, nullptr, "Outer"));
  auto lines = Console();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "[string \"function Inner() error('boom') end...\"]:1: boom");
  // The whole traceback is one console line with line breaks inside, hence three lines for two
  // frames. The numbers in parentheses are lines of the chunk, where Outer stands on the second;
  // the C function error gets no entry.
  EXPECT_EQ(lines[1].text,
            "[string \"function Inner() error('boom') end...\"](1): global Inner\n"
            "[string \"function Inner() error('boom') end...\"](2):  <>\n"
            "        --- end of stack");
}

TEST_F(LuaStateTest, InDebuggerCutsTheStackBeforeStringChunksAndShowsNoDialog)
{
  // The dialog hook and the switch are both on, so the count of 0 below comes from the in-debugger
  // state alone.
  DebuggerScope scope(false);
  Pelgin::LuaSetInDebugger(true);
  Run("function Fail() error('x') end");
  EXPECT_FALSE(Pelgin::LuaCallGlobal(L, nullptr, "Fail"));
  // Reset before the checks, since a failed ASSERT would leave the test with the state still set.
  Pelgin::LuaSetInDebugger(false);
  auto lines = Console();
  ASSERT_EQ(lines.size(), 3u);
  // Every frame here comes from a string chunk, so the cut leaves nothing, not even the
  // end-of-stack line.
  EXPECT_EQ(lines[1].text, "");
  EXPECT_EQ(DebuggerScope::s_nDialogs, 0);
}

TEST_F(LuaStateTest, DebuggerStartsOnlyWhenEnabledAndChosen)
{
  Run("function startdebugger() started = (started or 0) + 1 end\nfunction Fail() error('x') end");
  {
    // The dialog answers true, so startdebugger runs once. Starting it does not by itself set the
    // in-debugger state.
    DebuggerScope scope(true);
    Pelgin::LuaCallGlobal(L, nullptr, "Fail");
    EXPECT_EQ(DebuggerScope::s_nDialogs, 1);
    EXPECT_FALSE(Pelgin::LuaIsInDebugger());
  }
  Run("assert(started == 1)");
  // The scope's end cleared the hook and the switch. Only the hook is put back, so the missing
  // dialog is due to the switch.
  Pelgin::GetLuaLinks().pfnErrorDialog = &DebuggerScope::Dialog;
  DebuggerScope::s_nDialogs = 0;
  Pelgin::LuaCallGlobal(L, nullptr, "Fail"); // config.LuaDebugger off: no dialog
  Pelgin::GetLuaLinks().pfnErrorDialog = nullptr;
  EXPECT_EQ(DebuggerScope::s_nDialogs, 0);
}

TEST_F(LuaStateTest, ErrorInACoroutineStartsTheDebuggerWithTheCoroutine)
{
  DebuggerScope scope(true);
  Run("function startdebugger(co) got = type(co) end\n"
      "co = coroutine.create(function() error('in co') end)");
  lua_getglobal(L, "co");
  lua_State* co = lua_tothread(L, -1);
  // The global co still refers to the thread, so it cannot be collected after this pop.
  lua_pop(L, 1);
  lua_getglobal(co, "error");
  lua_pushstring(co, "in co");
  lua_pushcfunction(co, &Pelgin::LuaErrorHandler);
  // The handler must lie below the function and its argument. The coroutine's body was already in
  // slot 1, so the stack becomes handler, body, error, "in co", and lua_pcall gets 1 as the
  // handler's index.
  lua_insert(co, 1);
  EXPECT_NE(lua_pcall(co, 1, 0, 1), 0);
  // The handler passes the state it ran on, so the script sees a thread.
  Run("assert(got == 'thread')");
}

TEST_F(LuaStateTest, NonTextErrorValuesAreDescribed)
{
  Run("function FailTable() error({}) end\nfunction FailNil() error() end");
  EXPECT_FALSE(Pelgin::LuaCallGlobal(L, nullptr, "FailTable"));
  auto lines = Console();
  // The handler names the type of a value that is no text, while the closing line says just
  // "unknown". A nil error value has a fixed text of its own.
  EXPECT_EQ(lines[0].text, "(error object is a table value)");
  EXPECT_EQ(lines.back().text, "FailTable error: unknown");
  EXPECT_FALSE(Pelgin::LuaCallGlobal(L, nullptr, "FailNil"));
  EXPECT_EQ(Console()[0].text, "unknown lua procall error");
}

TEST_F(LuaStateTest, FuncErrorIsCutTo1023Characters)
{
  std::string message(2000, 'm');
  Pelgin::LuaReportFuncError(L, "Pelgin::l_Test", message.c_str());
  auto lines = Console();
  ASSERT_FALSE(lines.empty());
  // The limit covers the prefix too: "Pelgin::l_Test: " takes 16 characters, which leaves 1007 of
  // the 2000.
  EXPECT_EQ(lines[0].text.size(), 1023u);
  EXPECT_EQ(lines[0].text.rfind("Pelgin::l_Test: mmm", 0), 0u);
}

TEST_F(LuaStateTest, RunStringReportsFailuresOnTheConsole)
{
  EXPECT_TRUE(Pelgin::LuaRunString(L, "ran = 1"));
  EXPECT_FALSE(Pelgin::LuaRunString(L, "this is not lua"));
  EXPECT_EQ(lua_gettop(L), 0);
  auto lines = Console();
  // The chunk that ran adds no line, and the one that does not compile adds a single line marked
  // as an error.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].bError);
}

TEST_F(LuaStateTest, RunFileFallsBackToTheLowerCasePath)
{
  namespace fs = std::filesystem;
  fs::path dir = fs::path("luarunfile_tmp");
  fs::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // run.
  std::ofstream(dir / "script.lua") << "return 5, 6";
  // Where case matters in file names, SCRIPT.LUA is not found and the lower-case path is tried. No
  // state is passed, yet both results land on L.
  EXPECT_TRUE(Pelgin::LuaRunFile((dir / "SCRIPT.LUA").string().c_str(), true));
  EXPECT_EQ(lua_gettop(L), 2);
  EXPECT_EQ(lua_tointeger(L, -1), 6);
  lua_settop(L, 0);
  EXPECT_FALSE(Pelgin::LuaRunFile((dir / "missing.lua").string().c_str(), true));
  std::ofstream(dir / "bad.lua") << "error('bad file')";
  EXPECT_FALSE(Pelgin::LuaRunFile((dir / "bad.lua").string().c_str(), false));
  // A failed file can leave a value behind, unlike LuaRunString, so the caller has to restore the
  // stack.
  EXPECT_EQ(lua_gettop(L), 1);
  fs::remove_all(dir);
}

} // namespace
