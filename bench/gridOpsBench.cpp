// Value-grid operations on 2048 x 2048 grids against references: in-place
// add, multiply and clamp of Float32 grids (16 MB) against memcpy of the same
// bytes and against plain per-cell loops, and the Int8 and Int16 stores of an
// in-place add against plain loops. Each benchmark times its pair
// alternately, prints the median ratio (ours / reference) over the
// repetitions and reports it as a counter.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "Pelgin/grid/gridArith.h"
#include "Pelgin/grid/gridRange.h"

namespace {

using Clock = std::chrono::steady_clock;
using GridPtr = std::unique_ptr<Pelgin::CXMGrid>;

constexpr int32_t kSide = 2048;
constexpr int kRepetitions = 15;

double TimeNs(const std::function<void()>& fn)
{
  auto start = Clock::now();
  fn();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Median over the repetitions of ours / reference, timed alternately.
double MedianRatio(const std::function<void()>& ours, const std::function<void()>& reference)
{
  std::vector<double> ratios;
  ours();
  reference();
  for (int i = 0; i < kRepetitions; ++i) {
    double fOurs = TimeNs(ours);
    ratios.push_back(fOurs / TimeNs(reference));
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

void Report(benchmark::State& state, const char* pName, double fRatio)
{
  std::printf("%-40s median ratio %.3f over %d repetitions\n", pName, fRatio, kRepetitions);
  state.counters[pName] = fRatio;
}

GridPtr MakeFloatGrid()
{
  GridPtr grid(Pelgin::CreateGrid(Corvel::Float32, kSide));
  auto* pCells = reinterpret_cast<float*>(grid->m_pData);
  for (int32_t i = 0; i < kSide * kSide; ++i)
    pCells[i] = float(i % 1000) * 0.001f;
  return grid;
}

// Copies the same bytes the operation reads and writes.
std::function<void()> MemcpyOf(const Pelgin::CXMGrid& grid, std::vector<uint8_t>& target)
{
  target.resize(size_t(grid.m_uBytes));
  return [&grid, &target] { std::memcpy(target.data(), grid.m_pData, target.size()); };
}

float* CellsOf(Pelgin::CXMGrid& grid) { return reinterpret_cast<float*>(grid.m_pData); }

void BM_FloatAddInPlace(benchmark::State& state)
{
  GridPtr grid = MakeFloatGrid();
  std::vector<uint8_t> copy;
  auto ours = [&] { Pelgin::GridConstOpInPlace(*grid, 0.5f, Pelgin::GridArith::Add); };
  auto loop = [&] {
    float* p = CellsOf(*grid);
    for (int32_t i = 0; i < kSide * kSide; ++i)
      p[i] += 0.5f;
  };
  for (auto _ : state) {
    Report(state, "add_i Float32 / memcpy", MedianRatio(ours, MemcpyOf(*grid, copy)));
    Report(state, "add_i Float32 / plain loop", MedianRatio(ours, loop));
  }
}
BENCHMARK(BM_FloatAddInPlace)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FloatMulGridInPlace(benchmark::State& state)
{
  GridPtr grid = MakeFloatGrid(), other = MakeFloatGrid();
  std::vector<uint8_t> copy;
  auto ours = [&] { Pelgin::GridCombineInPlace(*grid, *other, Pelgin::GridArith::Mul); };
  auto loop = [&] {
    float* p = CellsOf(*grid);
    const float* q = CellsOf(*other);
    for (int32_t i = 0; i < kSide * kSide; ++i)
      p[i] *= q[i];
  };
  for (auto _ : state) {
    Report(state, "mul_i Float32 grid / memcpy", MedianRatio(ours, MemcpyOf(*grid, copy)));
    Report(state, "mul_i Float32 grid / plain loop", MedianRatio(ours, loop));
  }
}
BENCHMARK(BM_FloatMulGridInPlace)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FloatClamp(benchmark::State& state)
{
  GridPtr grid = MakeFloatGrid();
  std::vector<uint8_t> copy;
  auto ours = [&] { Pelgin::GridClampInPlace(*grid, {0.25f, 0.75f}); };
  auto loop = [&] {
    float* p = CellsOf(*grid);
    for (int32_t i = 0; i < kSide * kSide; ++i)
      p[i] = std::min(std::max(0.25f, p[i]), 0.75f);
  };
  for (auto _ : state) {
    Report(state, "clamp_i Float32 / memcpy", MedianRatio(ours, MemcpyOf(*grid, copy)));
    Report(state, "clamp_i Float32 / plain loop", MedianRatio(ours, loop));
  }
}
BENCHMARK(BM_FloatClamp)->Iterations(1)->Unit(benchmark::kMillisecond);

// The Int8 and Int16 store rules written per cell.
template <class T> void PlainStoreLoop(Pelgin::CXMGrid& grid, float c, float fLimit, bool bRound)
{
  T* p = reinterpret_cast<T*>(grid.m_pData);
  for (int32_t i = 0; i < kSide * kSide; ++i) {
    float v = std::min(std::max(float(p[i]) + c, -fLimit), fLimit);
    p[i] = T(bRound ? std::nearbyint(v) : std::trunc(v));
  }
}

void BM_IntegerStores(benchmark::State& state)
{
  GridPtr bytes(Pelgin::CreateGrid(Corvel::Int8, kSide)), words(Pelgin::CreateGrid(Corvel::Int16, kSide));
  std::memset(bytes->m_pData, 0, size_t(bytes->m_uBytes));
  std::memset(words->m_pData, 0, size_t(words->m_uBytes));
  for (auto _ : state) {
    Report(state, "add_i Int8 / plain loop",
           MedianRatio([&] { Pelgin::GridConstOpInPlace(*bytes, 1.5f, Pelgin::GridArith::Add); },
                       [&] { PlainStoreLoop<int8_t>(*bytes, 1.5f, 127.0f, false); }));
    Report(state, "add_i Int16 / plain loop",
           MedianRatio([&] { Pelgin::GridConstOpInPlace(*words, 1.5f, Pelgin::GridArith::Add); },
                       [&] { PlainStoreLoop<int16_t>(*words, 1.5f, 32767.0f, true); }));
  }
}
BENCHMARK(BM_IntegerStores)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
