// socket.select_ms over 5000 idle descriptors (as luasocket-style objects with
// getfd methods) against one bare poll() over the same descriptors, both with
// a 10 ms timeout, and again with no timeout (the gathering cost alone).
// Median ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <vector>

#include "bench/benchRatio.h"
#include "lua.hpp"
#include "Corvel/os/osSocket.h"
#include "Pelgin/luaBase/luaState.h"

namespace {

constexpr int kDescriptors = 5000;

struct Sockets
{
  std::vector<int32_t> fds;
  lua_State* L = nullptr;

  Sockets()
  {
    Corvel::OS::RaiseOpenFileLimit(kDescriptors + 200);
    for (int i = 0; i < kDescriptors / 2; ++i) {
      int32_t aFds[2];
      if (!Corvel::OS::CreateSocketPair(aFds))
        break;
      fds.insert(fds.end(), {aFds[0], aFds[1]});
    }
    L = Pelgin::LuaCreateState();
    luaL_dostring(L, "socket = require 'socket.core' sockets = {}\n"
                     "function add(n) sockets[#sockets + 1] = {getfd = function() return n end} end\n"
                     "function wait(ms) return socket.select_ms(sockets, nil, ms) end");
    for (int32_t nFd : fds) {
      lua_getglobal(L, "add");
      lua_pushinteger(L, nFd);
      lua_call(L, 1, 0);
    }
  }
};

Sockets& GetSockets()
{
  static Sockets s_Sockets;
  return s_Sockets;
}

void BM_SelectMs(benchmark::State& state)
{
  Sockets& s = GetSockets();
  if (int(s.fds.size()) < kDescriptors)
    state.SkipWithError("not enough descriptors");
  for (auto _ : state) {
    lua_getglobal(s.L, "wait");
    lua_pushinteger(s.L, int(state.range(0)));
    lua_call(s.L, 1, 0);
  }
}
// A call that sleeps gives the processor away for 10 ms, and its CPU time
// (registering 5000 waits, then a pass and the clean-up after the wake)
// moves from turn to turn far more than a busy call's: 1.6 to 6.9 ms a call
// over the turns logged. Fifteen turns, both sides interleaved, meet more of
// the machine's slow and fast spells than seven did. A turn's length is CPU
// time, about a third of the sleeping calls' real time: 0.2 s keeps the
// program near half a minute (0.4 s took it to 56-92 s on a loaded machine).
constexpr double kTurnSeconds = 0.2;
constexpr int kTurns = 15;

BENCHMARK(BM_SelectMs)->Arg(10)->Arg(0)->Unit(benchmark::kMicrosecond)->MinTime(kTurnSeconds)->Repetitions(kTurns);

void BM_Poll(benchmark::State& state)
{
  Sockets& s = GetSockets();
  std::vector<pollfd> fds;
  for (int32_t nFd : s.fds)
    fds.push_back(pollfd{nFd, POLLIN, 0});
  for (auto _ : state)
    benchmark::DoNotOptimize(poll(fds.data(), fds.size(), int(state.range(0))));
}
BENCHMARK(BM_Poll)->Arg(10)->Arg(0)->Unit(benchmark::kMicrosecond)->MinTime(kTurnSeconds)->Repetitions(kTurns);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(argc, argv,
                       {{"select_ms, 5000 idle sockets, 10 ms / poll(), 10 ms", "BM_SelectMs/10", "BM_Poll/10", "<= 1.5"},
                        {"select_ms, 5000 idle sockets, 0 ms / poll(), 0 ms", "BM_SelectMs/0", "BM_Poll/0",
                         "none: gathering cost"}});
}
