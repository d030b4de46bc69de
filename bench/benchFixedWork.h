// A fixed amount of CPU work, for programs that hold a benchmark against a
// fixed budget (a frame's milliseconds, a real-time rate). The budget stays
// put while the host's speed changes, so such a ratio moves with the machine;
// this work, timed in the same rounds and held against the same budget,
// moves with it. Printed beside each other, the two lines tell a slower
// machine (both move) from a slower engine (one moves), and the benchmark
// over this work gives the engine's cost in units of the machine's speed.
#pragma once

#include <benchmark/benchmark.h>

#include "lua.hpp"

namespace Bench {

// Script code: the interpreter's dispatch, calls and table reads and writes,
// as much of the engine's own work is. A loop of a few instructions over
// registers kept its speed through the host's slow spells that slowed the
// engine's code by half or more; this chunk slows with the engine's code.
inline constexpr char kFixedWorkChunk[] = "local n = ...\n"
                                          "local function step(t, k, i) t[k] = (t[k] or 0) + i % 7 end\n"
                                          "local t = {}\n"
                                          "for i = 1, n do step(t, i % 1024, i) end\n";

// Registered by the program with the count of steps as its argument.
inline void FixedWork(benchmark::State& state)
{
  lua_State* L = luaL_newstate();
  if (!L)
    return state.SkipWithError("no script state");
  if (luaL_loadstring(L, kFixedWorkChunk) != 0)
    state.SkipWithError(lua_tostring(L, -1));
  for (auto _ : state) {
    if (state.error_occurred())
      break;
    lua_pushvalue(L, -1);
    lua_pushinteger(L, lua_Integer(state.range(0)));
    if (lua_pcall(L, 1, 0, 0) != 0)
      state.SkipWithError(lua_tostring(L, -1));
  }
  lua_close(L);
}

} // namespace Bench
