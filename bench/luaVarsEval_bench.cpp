// LuaEval: formatting, compiling and running a short expression per call
// (compiled chunks are kept by their text), against calling an already
// compiled chunk. No goal was set; the cache took a call from about 800 ns
// to about 170 ns, and the ratio shows what is left above a plain call.
#include <benchmark/benchmark.h>

#include "lua.hpp"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsApi.h"
#include "benchRatio.h"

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
  if (Pelgin::LuaEval(0, "return const.PlaceMaxHeightDiversionPer.%s", "House") != 300)
    state.SkipWithError("LuaEval did not read the table");
  Pelgin::g_pLuaState = nullptr;
  lua_close(L);
}
BENCHMARK(BM_LuaEval)->MinTime(0.2);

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
BENCHMARK(BM_PrecompiledChunk)->MinTime(0.2);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
      argc, argv, {{"LuaEval / a compiled chunk", "BM_LuaEval", "BM_PrecompiledChunk", "none set"}});
}
