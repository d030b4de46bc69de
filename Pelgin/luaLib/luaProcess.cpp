// os.exec and os.sleep. A command text is split into an argument vector by
// Corvel::SplitProcessCommandLine (spaces and tabs separate arguments,
// double quotes group them, a backslash escapes only a quote) and the first
// argument is the program, looked up in PATH when it has no '/'; no shell
// ever sees the text, so its metacharacters have no meaning.
#include "Pelgin/luaLib/luaProcess.h"

#include <chrono>
#include <string>
#include <thread>

#include "lua.hpp"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/os/osChildProcess.h"
#include "Corvel/os/osProcess.h"
#include "Corvel/os/osSpawn.h"

namespace Pelgin {

namespace {

struct ExecOptions
{
  std::string command;
  bool bHasInput = false;
  std::string input;
  bool bWait = false;
  // The title and the window states are read and checked; children have no
  // console window of their own on this platform.
  bool bHidden = false;
  bool bMinimized = false;
};

// A string or number field (number converted in place); false when absent.
bool OptionalText(lua_State* L, const char* pField, const char* pError, std::string* pOut)
{
  lua_getfield(L, 1, pField);
  bool bPresent = !lua_isnil(L, -1);
  if (bPresent) {
    if (!lua_isstring(L, -1))
      luaL_error(L, "%s", pError);
    if (pOut)
      pOut->assign(lua_tostring(L, -1), lua_objlen(L, -1));
  }
  lua_pop(L, 1);
  return bPresent;
}

bool OptionalBool(lua_State* L, const char* pField, const char* pError)
{
  lua_getfield(L, 1, pField);
  if (!lua_isnil(L, -1) && !lua_isboolean(L, -1))
    luaL_error(L, "%s", pError);
  bool bValue = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return bValue;
}

void ReadOptions(lua_State* L, ExecOptions& options)
{
  if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
    options.command = lua_tostring(L, 1);
    return;
  }
  if (!lua_istable(L, 1))
    luaL_error(L, "%s", "table or string expected.");
  if (!OptionalText(L, "command", "'command' string expected", &options.command))
    luaL_error(L, "%s", "'command' string expected");
  options.bHasInput = OptionalText(L, "stdin", "'stdin' should be a string", &options.input);
  OptionalText(L, "title", "'title' should be a string", nullptr);
  options.bWait = OptionalBool(L, "wait", "'wait' should be a boolean");
  options.bHidden = OptionalBool(L, "hidden", "'hidden' should be a boolean");
  options.bMinimized = OptionalBool(L, "minimized", "'minimized' should be a boolean");
}

int PushFailure(lua_State* L, const std::string& message)
{
  lua_pushinteger(L, 1);
  lua_pushliteral(L, "");
  lua_pushlstring(L, message.data(), message.size());
  return 3;
}

struct ExecResult
{
  int nPid = -1;
  int nExitCode = 0;
  std::string out, err;
};

// Runs the child with its output and error going to anonymous temporary
// files and waits for that child alone: a process it leaves running may hold
// the files open, but holds nothing up. False with the system's message when
// nothing was started.
bool RunAndWait(const std::vector<std::string>& args, const ExecOptions& options, ExecResult& result,
                std::string& message)
{
  Corvel::OS::TempFile input, output, errors;
  if (options.bHasInput && (!input.Create(message) || !input.WriteAndRewind(options.input.data(), options.input.size())))
    return false;
  if (!output.Create(message) || !errors.Create(message))
    return false;
  if (args.empty() || !Corvel::OS::SpawnChild(args, nullptr, options.bHasInput ? input.GetDescriptor() : -1,
                                               output.GetDescriptor(), errors.GetDescriptor(), result.nPid, message)) {
    if (args.empty())
      message = "no program given";
    return false;
  }
  result.nExitCode = Corvel::OS::WaitChild(result.nPid);
  output.ReadAll(result.out);
  errors.ReadAll(result.err);
  return true;
}

// Starts the child and lets it run on by itself.
bool Start(const std::vector<std::string>& args, const ExecOptions& options, ExecResult& result, std::string& message)
{
  Corvel::OS::ChildProcess child;
  if (!child.Start(args, options.bHasInput ? &options.input : nullptr, false, message))
    return false;
  result.nPid = child.GetPid();
  return true;
}

} // namespace

int LuaExec(lua_State* L)
{
  ExecOptions options;
  ReadOptions(L, options);
  std::vector<std::string> args = Corvel::SplitProcessCommandLine(options.command.c_str());
  ExecResult result;
  std::string message;
  if (!(options.bWait ? RunAndWait(args, options, result, message) : Start(args, options, result, message)))
    return PushFailure(L, message);
  lua_pushinteger(L, result.nExitCode);
  lua_pushlstring(L, result.out.data(), result.out.size());
  lua_pushlstring(L, result.err.data(), result.err.size());
  lua_pushinteger(L, result.nPid);
  return 4;
}

int LuaSleep(lua_State* L)
{
  int32_t nMilliseconds = int32_t(luaL_checkinteger(L, 1));
  if (nMilliseconds > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
  return 0;
}

} // namespace Pelgin
