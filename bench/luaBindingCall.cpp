// Cost of a binding's argument reading: one million script calls of an
// (object, point, int) binding against the same calls of a bare C function
// that reads the same three arguments with the plain script API. The ratio
// of medians is printed at the end.
#include <benchmark/benchmark.h>


#include "lua.hpp"
#include "Corvel/core/crPoint.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"
#include "benchRatio.h"

namespace {

// The same reads with no checks beyond what the plain API does itself.
int l_Bare(lua_State* L)
{
  lua_pushboolean(L, 1);
  lua_rawget(L, 1);
  void* pObject = lua_touserdata(L, -1);
  lua_pop(L, 1);
  const Corvel::Point* pPt = static_cast<const Corvel::Point*>(lua_touserdata(L, 2));
  int32_t n = int32_t(lua_tointeger(L, 3));
  benchmark::DoNotOptimize(pObject);
  benchmark::DoNotOptimize(pPt->x + n);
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

void Run(benchmark::State& state, const char* pFunction)
{
  lua_State* L = MakeState();
  constexpr int kCalls = 1000000;
  for (auto _ : state) {
    lua_getglobal(L, pFunction);
    lua_pushinteger(L, kCalls);
    lua_call(L, 1, 0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
  Pelgin::g_pLuaState = L;
  Pelgin::LuaCloseState();
}

void BM_BareFunction(benchmark::State& state)
{
  Run(state, "RunBare");
}
BENCHMARK(BM_BareFunction)->Unit(benchmark::kMillisecond);

void BM_ObjectPointIntBinding(benchmark::State& state)
{
  Run(state, "RunBound");
}
BENCHMARK(BM_ObjectPointIntBinding)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& r) {
    r.PrintRatio("binding (object, point, int) / bare function, same reads", "BM_ObjectPointIntBinding",
                 "BM_BareFunction");
  });
}
