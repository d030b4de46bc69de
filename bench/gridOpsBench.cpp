// Value-grid operations on 2048 x 2048 grids against references: in-place
// add, multiply and clamp of Float32 grids (16 MB) against memcpy of the same
// bytes (goal: at most 2) and against plain per-cell loops, and the Int8 and
// Int16 stores of an in-place add against plain loops (no goal set; printed
// so that a slower store shows). Ratios of medians over the repetitions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "Pelgin/grid/gridArith.h"
#include "Pelgin/grid/gridRange.h"
#include "benchRatio.h"

namespace {

using GridPtr = std::unique_ptr<Pelgin::CXMGrid>;

constexpr int32_t kSide = 2048;
constexpr int32_t kCells = kSide * kSide;

GridPtr MakeFloatGrid()
{
  GridPtr grid(Pelgin::CreateGrid(Corvel::Float32, kSide));
  auto* pCells = reinterpret_cast<float*>(grid->m_pData);
  for (int32_t i = 0; i < kCells; ++i)
    pCells[i] = float(i % 1000) * 0.001f;
  return grid;
}

float* CellsOf(Pelgin::CXMGrid& grid) { return reinterpret_cast<float*>(grid.m_pData); }

// Runs one step per iteration on a fresh grid of the benchmark's own.
template <class Step> void RunOnFloatGrid(benchmark::State& state, Step step)
{
  GridPtr grid = MakeFloatGrid(), other = MakeFloatGrid();
  for (auto _ : state) {
    step(*grid, *other);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(grid->m_uBytes));
}

void BM_MemcpyFloat(benchmark::State& state)
{
  GridPtr grid = MakeFloatGrid();
  std::vector<uint8_t> target(size_t(grid->m_uBytes));
  for (auto _ : state) {
    std::memcpy(target.data(), grid->m_pData, target.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}

void BM_AddFloat(benchmark::State& state)
{
  RunOnFloatGrid(state, [](Pelgin::CXMGrid& g, Pelgin::CXMGrid&) {
    Pelgin::GridConstOpInPlace(g, 0.5f, Pelgin::GridArith::Add);
  });
}

void BM_AddFloatLoop(benchmark::State& state)
{
  RunOnFloatGrid(state, [](Pelgin::CXMGrid& g, Pelgin::CXMGrid&) {
    float* p = CellsOf(g);
    for (int32_t i = 0; i < kCells; ++i)
      p[i] += 0.5f;
  });
}

void BM_MulGrid(benchmark::State& state)
{
  RunOnFloatGrid(state, [](Pelgin::CXMGrid& g, Pelgin::CXMGrid& other) {
    Pelgin::GridCombineInPlace(g, other, Pelgin::GridArith::Mul);
  });
}

void BM_MulGridLoop(benchmark::State& state)
{
  RunOnFloatGrid(state, [](Pelgin::CXMGrid& g, Pelgin::CXMGrid& other) {
    float* p = CellsOf(g);
    const float* q = CellsOf(other);
    for (int32_t i = 0; i < kCells; ++i)
      p[i] *= q[i];
  });
}

void BM_Clamp(benchmark::State& state)
{
  RunOnFloatGrid(state, [](Pelgin::CXMGrid& g, Pelgin::CXMGrid&) { Pelgin::GridClampInPlace(g, {0.25f, 0.75f}); });
}

void BM_ClampLoop(benchmark::State& state)
{
  RunOnFloatGrid(state, [](Pelgin::CXMGrid& g, Pelgin::CXMGrid&) {
    float* p = CellsOf(g);
    for (int32_t i = 0; i < kCells; ++i)
      p[i] = std::min(std::max(0.25f, p[i]), 0.75f);
  });
}

// The Int8 and Int16 store rules written per cell.
template <class T> void PlainStoreLoop(Pelgin::CXMGrid& grid, float c, float fLimit, bool bRound)
{
  T* p = reinterpret_cast<T*>(grid.m_pData);
  for (int32_t i = 0; i < kCells; ++i) {
    float v = std::min(std::max(float(p[i]) + c, -fLimit), fLimit);
    p[i] = T(bRound ? std::nearbyint(v) : std::trunc(v));
  }
}

template <class Step> void RunOnIntegerGrid(benchmark::State& state, Corvel::GridPacking type, Step step)
{
  GridPtr grid(Pelgin::CreateGrid(type, kSide));
  std::memset(grid->m_pData, 0, size_t(grid->m_uBytes));
  for (auto _ : state) {
    step(*grid);
    benchmark::ClobberMemory();
  }
}

void BM_AddInt8(benchmark::State& state)
{
  RunOnIntegerGrid(state, Corvel::Int8, [](Pelgin::CXMGrid& g) {
    Pelgin::GridConstOpInPlace(g, 1.5f, Pelgin::GridArith::Add);
  });
}

void BM_AddInt8Loop(benchmark::State& state)
{
  RunOnIntegerGrid(state, Corvel::Int8, [](Pelgin::CXMGrid& g) { PlainStoreLoop<int8_t>(g, 1.5f, 127.0f, false); });
}

void BM_AddInt16(benchmark::State& state)
{
  RunOnIntegerGrid(state, Corvel::Int16, [](Pelgin::CXMGrid& g) {
    Pelgin::GridConstOpInPlace(g, 1.5f, Pelgin::GridArith::Add);
  });
}

void BM_AddInt16Loop(benchmark::State& state)
{
  RunOnIntegerGrid(state, Corvel::Int16, [](Pelgin::CXMGrid& g) { PlainStoreLoop<int16_t>(g, 1.5f, 32767.0f, true); });
}

BENCHMARK(BM_MemcpyFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddFloatLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MulGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MulGridLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clamp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClampLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddInt8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddInt8Loop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddInt16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddInt16Loop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(argc, argv,
                                         {{"add_i Float32 / memcpy", "BM_AddFloat", "BM_MemcpyFloat", "<= 2.0"},
                                          {"mul_i Float32 grid / memcpy", "BM_MulGrid", "BM_MemcpyFloat", "<= 2.0"},
                                          {"clamp_i Float32 / memcpy", "BM_Clamp", "BM_MemcpyFloat", "<= 2.0"},
                                          {"add_i Float32 / plain loop", "BM_AddFloat", "BM_AddFloatLoop", "none set"},
                                          {"mul_i Float32 grid / plain loop", "BM_MulGrid", "BM_MulGridLoop", "none set"},
                                          {"clamp_i Float32 / plain loop", "BM_Clamp", "BM_ClampLoop", "none set"},
                                          {"add_i Int8 / plain loop", "BM_AddInt8", "BM_AddInt8Loop", "none set"},
                                          {"add_i Int16 / plain loop", "BM_AddInt16", "BM_AddInt16Loop", "none set"}});
}
