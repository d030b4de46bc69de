// Cost of a binding's argument reading: one million script calls of an
// (object, point, int) binding against the same calls of a bare C function.
// The ratio of the two is printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "lua.hpp"
#include "Corvel/core/crPoint.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"

namespace {

int l_Bare(lua_State*)
{
  return 0;
}

int l_ObjectPointInt(lua_State* L)
{
  Pelgin::GameObject* pObject = nullptr;
  Corvel::Point pt;
  int32_t n = 0;
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<Pelgin::GameObject*, Corvel::Point, int32_t>(L, &pObject, &pt, &n);
  if (r.pError) {
    Pelgin::LuaReportFuncError(L, "l_ObjectPointInt", r.pError);
    return 0;
  }
  benchmark::DoNotOptimize(pt.x + n);
  return 0;
}

int l_Point(lua_State* L)
{
  return Pelgin::LuaReturnPoint(L, Corvel::Point(1, 2, 3));
}

lua_State* MakeState()
{
  lua_State* L = Pelgin::LuaCreateState();
  lua_newtable(L);
  lua_rawseti(L, LUA_REGISTRYINDEX, Pelgin::kLuaPointMetaKey);
  lua_register(L, "Bare", &l_Bare);
  lua_register(L, "Bound", &l_ObjectPointInt);
  lua_register(L, "point", &l_Point);
  luaL_dostring(L, "obj = { [true] = newproxy() } pt = point()\n"
                   "function RunBare(n) for i = 1, n do Bare(obj, pt, i) end end\n"
                   "function RunBound(n) for i = 1, n do Bound(obj, pt, i) end end");
  return L;
}

double g_fBareNs = 0, g_fBoundNs = 0;

void Run(benchmark::State& state, const char* pFunction, double* pNsPerCall)
{
  lua_State* L = MakeState();
  constexpr int kCalls = 1000000;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    lua_getglobal(L, pFunction);
    lua_pushinteger(L, kCalls);
    lua_call(L, 1, 0);
    auto elapsed = std::chrono::steady_clock::now() - start;
    *pNsPerCall = std::chrono::duration<double, std::nano>(elapsed).count() / kCalls;
  }
  state.counters["ns_per_call"] = *pNsPerCall;
  Pelgin::g_pLuaState = L;
  Pelgin::LuaCloseState();
}

void BM_BareFunction(benchmark::State& state)
{
  Run(state, "RunBare", &g_fBareNs);
}
BENCHMARK(BM_BareFunction)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ObjectPointIntBinding(benchmark::State& state)
{
  Run(state, "RunBound", &g_fBoundNs);
}
BENCHMARK(BM_ObjectPointIntBinding)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_fBareNs > 0)
    printf("binding (object, point, int) / bare C function: %.2f\n", g_fBoundNs / g_fBareNs);
  return 0;
}
