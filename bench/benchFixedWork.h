// A fixed amount of CPU work, for programs that hold a benchmark against a
// fixed budget (a frame's milliseconds, a real-time rate). The budget stays
// put while the host's speed changes, so such a ratio moves with the machine;
// this work, timed in the same rounds and held against the same budget,
// moves with it. Printed beside each other, the two lines tell a slower
// machine (both move) from a slower engine (one moves), and the benchmark
// over this work gives the engine's cost in units of the machine's speed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace Bench {

// One step: a shift-xor generator and a branch on a bit of its output that
// no predictor learns, behind a call that is not inlined. Calls and missed
// branches are what the host's slow spells hit hardest; plain streaming
// barely notices them.
[[gnu::noipa]] inline uint32_t FixedWorkStep(uint32_t x)
{
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return (x & 0x100) ? x * 2654435761u : x + 0x9E3779B9u;
}

// Registered by the program with the count of steps as its argument.
inline void FixedWork(benchmark::State& state)
{
  const int64_t nSteps = state.range(0);
  for (auto _ : state) {
    uint32_t x = 1;
    for (int64_t i = 0; i < nSteps; ++i)
      x = FixedWorkStep(x);
    benchmark::DoNotOptimize(x);
  }
}

} // namespace Bench
