// A fixed amount of CPU work that shows the machine's own speed. A ratio
// against a fixed budget (16 ms a frame, 20 us an update) follows the host as
// it speeds up and slows down, since the budget does not; a program with such
// a ratio times this probe beside it and prints the probe against the same
// budget. When the two lines move together from run to run, the move is the
// machine's, not the benchmark's.
//
// The work is of the kind that slows most on a slowed host, engine-like
// code: calls through a table of many small functions picked by a
// pseudo-random sequence, each with a branch and a load of its own. The
// functions together outgrow the first-level instruction cache and the
// branch predictor's tables, and the loads a second-level cache: a probe of
// one tight loop over cached data kept its speed while the camera updates
// beside it lost a third.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Bench {

namespace ProbeSteps {

inline constexpr uint32_t kTableMask = (1u << 19) - 1; // 2 MB of words

using Step = uint32_t (*)(uint32_t, uint32_t, const uint32_t*);

// Distinct constants keep the functions from being folded into one.
template <uint32_t N> [[gnu::noinline]] uint32_t Mix(uint32_t a, uint32_t x, const uint32_t* pTable)
{
  a ^= pTable[(x >> 7) & kTableMask] + N * 0x9E3779B1u;
  return (x & (1u << (N % 29))) ? a * (2 * N + 1) : a + (x >> (N % 7 + 1));
}

template <size_t... I> constexpr std::array<Step, sizeof...(I)> MakeSteps(std::index_sequence<I...>)
{
  return {&Mix<uint32_t(I)>...};
}

inline constexpr std::array<Step, 512> kSteps = MakeSteps(std::make_index_sequence<512>());

inline const std::vector<uint32_t>& Table()
{
  static const std::vector<uint32_t> s_Table = [] {
    std::vector<uint32_t> table(size_t(kTableMask) + 1);
    uint32_t x = 2463534242u;
    for (uint32_t& u : table) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      u = x;
    }
    return table;
  }();
  return s_Table;
}

} // namespace ProbeSteps

// 300,000 steps, the same ones every time.
inline uint32_t RunSpeedProbe(uint32_t uSeed)
{
  const uint32_t* pTable = ProbeSteps::Table().data();
  uint32_t x = uSeed | 1, a = 0;
  for (int i = 0; i < 300000; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    a = ProbeSteps::kSteps[x & 511](a, x, pTable);
  }
  return a;
}

// The seed goes through DoNotOptimize: a constant one would let the compiler
// take the work for the same each iteration.
inline void SpeedProbe(benchmark::State& state)
{
  ProbeSteps::Table();
  for (auto _ : state) {
    uint32_t uSeed = 2463534242u;
    benchmark::DoNotOptimize(uSeed);
    benchmark::DoNotOptimize(RunSpeedProbe(uSeed));
  }
}

} // namespace Bench
