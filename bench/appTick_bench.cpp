// One tick of the script thread (terminal events, the clocks advanced through
// the scripts' time functions, the once-per-frame "OnRender") against bare
// calls of the same three script functions.
#include <benchmark/benchmark.h>

#include "lua.hpp"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/luaBase/luaPool.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "bench/benchRatio.h"

namespace {

// The demo's time functions.
const char kScripts[] = R"(
local frames, real_time, game_time = 0, 0, 0
function RealTime() return real_time end
function AdvanceRealTime(t) real_time = t __setRealTime(t) end
function AdvanceGameTime(t) game_time = t __setGameTime(t) end
function Msg(name) if name == "OnRender" then frames = frames + 1 end end
)";

uint32_t s_uNow = 0;
uint32_t BenchClock()
{
  return s_uNow;
}

void BM_Tick(benchmark::State& state)
{
  Pelgin::CScriptTicker ticker;
  Vistra::IRenderEngine* pEngine = Pelgin::g_pRenderEngine;
  for (auto _ : state) {
    s_uNow += 10;  // the clocks are behind by 5 ms at each tick
    pEngine->RenderUIFrame();
    benchmark::DoNotOptimize(ticker.Tick());
  }
}
// Left to the default rounds: each round times both sides within a second
// and the ratio pairs them round by round. Nine turns of 0.5 s each, ratio of
// medians, let a change in the host's speed lasting a few seconds fall on
// most turns of one side and few of the other.
BENCHMARK(BM_Tick);

void CallWithInt(lua_State* L, const char* pFunction, int32_t n)
{
  lua_getglobal(L, pFunction);
  lua_pushinteger(L, n);
  lua_pcall(L, 1, 0, 0);
}

void BM_BareCalls(benchmark::State& state)
{
  lua_State* L = Pelgin::g_pLuaState;
  int32_t nTime = 0;
  for (auto _ : state) {
    nTime += 10;
    CallWithInt(L, "AdvanceRealTime", nTime);
    CallWithInt(L, "AdvanceGameTime", nTime);
    lua_getglobal(L, "Msg");
    lua_pushstring(L, "OnRender");
    lua_pcall(L, 1, 0, 0);
  }
}
BENCHMARK(BM_BareCalls);

} // namespace

int main(int argc, char** argv)
{
  Pelgin::LuaSetPoolSize(16 << 20);
  lua_State* L = Pelgin::g_pLuaState = Pelgin::LuaCreateState();
  Pelgin::RegisterClockSetterFunctions(L);
  luaL_dostring(L, kScripts);
  Pelgin::SetGameClock(&BenchClock);
  Pelgin::Var::config::RunUnfocused.Set(1);
  auto pEngine = Pelgin::CreateRenderEngine();
  Pelgin::g_pRenderEngine = pEngine.get();
  Pelgin::SetGameSession(new Pelgin::GameSession());

  int nResult = Bench::RunWithRatios(
      argc, argv, {{"one script-thread tick / bare calls of its script functions", "BM_Tick", "BM_BareCalls", nullptr}},
      Bench::Placement::Own);

  delete Pelgin::g_pGameSession;
  Pelgin::SetGameSession(nullptr);
  Pelgin::g_pRenderEngine = nullptr;
  Pelgin::LuaCloseState();
  return nResult;
}
