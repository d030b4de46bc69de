// Cost of the debugger hook: a script loop with the hook installed and no
// breakpoints against the same loop without the hook. The ratio of medians
// is printed.
#include <benchmark/benchmark.h>

#include <cstring>

#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaDebugger/luaDebugger.h"
#include "benchRatio.h"
#include "lua.hpp"

namespace {

// Runs this chunk in one Lua state that both benchmarks share, with script commands switching the
// debugger hook between runs. Because the state outlives each benchmark, each one sets the hook
// condition it needs before its timed loop, whatever ran earlier.
const char* kLoop =
    "local n = 0\n"
    "for i = 1, 200000 do\n"
    "  n = n + i % 7\n"
    "end\n"
    "return n\n";

lua_State* State()
{
  static lua_State* s_L = [] {
    Pelgin::LuaSetPoolSize(16u << 20);
    lua_State* L = Pelgin::g_pLuaState = Pelgin::LuaCreateState();
    Pelgin::RegisterDebuggerControl(L);
    // The stub's empty functions give the debugger something to call without adding work of their
    // own.
    luaL_dostring(L, "g_LuaDebugger = { Break = function() end, DebuggerTick = function() end }\n"
                     "DebuggerClearBreakpoints()");
    return L;
  }();
  return s_L;
}

void RunLoop(lua_State* L)
{
  // Compiling is part of every timed pass, with and without the hook, so it pulls the ratio
  // slightly towards 1.
  luaL_loadbuffer(L, kLoop, strlen(kLoop), "=loop");
  lua_call(L, 0, 1);
  lua_pop(L, 1);
}

void BM_LoopWithoutHook(benchmark::State& state)
{
  lua_State* L = State();
  luaL_dostring(L, "DebuggerDone()");
  for (auto _ : state)
    RunLoop(L);
}
BENCHMARK(BM_LoopWithoutHook)->Unit(benchmark::kMillisecond);

void BM_LoopWithHook(benchmark::State& state)
{
  lua_State* L = State();
  luaL_dostring(L, "DebuggerSetHook()");
  for (auto _ : state)
    RunLoop(L);
  luaL_dostring(L, "DebuggerDone()");
}
BENCHMARK(BM_LoopWithHook)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& r) {
    r.PrintRatio("debugger hook / no hook", "BM_LoopWithHook", "BM_LoopWithoutHook");
  });
}
