// LuaEval: formatting, compiling and running a short expression per call,
// against calling an already compiled chunk.
#include <benchmark/benchmark.h>

#include "lua.hpp"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsApi.h"

namespace {

lua_State* MakeState()
{
  lua_State* L = luaL_newstate();
  luaL_dostring(L, "mapdata = { water_level = 1200 } const = { PlaceMaxHeightDiversionPer = { House = 300 } }");
  return L;
}

void BM_LuaEval(benchmark::State& state)
{
  lua_State* L = MakeState();
  Pelgin::g_pLuaState = L;
  for (auto _ : state)
    benchmark::DoNotOptimize(Pelgin::LuaEval(0, "return const.PlaceMaxHeightDiversionPer.%s", "House"));
  Pelgin::g_pLuaState = nullptr;
  lua_close(L);
}
BENCHMARK(BM_LuaEval);

void BM_PrecompiledChunk(benchmark::State& state)
{
  lua_State* L = MakeState();
  luaL_loadstring(L, "return const.PlaceMaxHeightDiversionPer.House");
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    lua_pcall(L, 0, 1, 0);
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  lua_close(L);
}
BENCHMARK(BM_PrecompiledChunk);

} // namespace

BENCHMARK_MAIN();
