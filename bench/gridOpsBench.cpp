// Value-grid operations on 2048 x 2048 grids against references: in-place
// add, multiply and clamp of Float32 grids (16 MB) against memcpy of the same
// bytes (goal: at most 2) and against plain per-cell loops, and the Int8 and
// Int16 stores of an in-place add against plain loops (no goal set; printed
// so that a slower store shows). Ratios of medians over the repetitions.
#include <algorithm>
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

// The Int8 and Int16 store rules written per cell, in a form the compiler
// turns into vector code as it does the Float32 loops above: the conversion
// to an integer truncates, and adding and taking away 1.5 * 2^23 rounds a
// value this small half to even. std::nearbyint was a library call per cell
// and truncation a scalar sequence: the reference then timed calls and
// branches against the engine's vector loop, and the ratio moved with
// whatever slowed the one kind of code more than the other.
constexpr float kRoundShift = 12582912.0f;

template <class T, bool bRound> void PlainStoreLoop(Pelgin::CXMGrid& grid, float c, float fLimit)
{
  T* p = reinterpret_cast<T*>(grid.m_pData);
  for (int32_t i = 0; i < kCells; ++i) {
    float v = float(p[i]) + c;
    // Rounded before the clamp (the same cells, the bounds being whole):
    // clamped first, the compiler turned the clamp into branches.
    if constexpr (bRound)
      v = (v + kRoundShift) - kRoundShift;
    p[i] = T(int32_t(std::min(std::max(v, -fLimit), fLimit)));
  }
}

// Cells of every value the packing holds, so that the check below meets
// both signs, the bounds and, after the add, halves to round.
GridPtr MakeIntegerGrid(Corvel::GridPacking type)
{
  GridPtr grid(Pelgin::CreateGrid(type, kSide));
  const bool bInt8 = type == Corvel::Int8;
  for (int32_t i = 0; i < kCells; ++i) {
    const int32_t n = bInt8 ? i % 255 - 127 : i % 65535 - 32767;
    if (bInt8)
      grid->m_pData[i] = uint8_t(int8_t(n));
    else
      reinterpret_cast<int16_t*>(grid->m_pData)[i] = int16_t(n);
  }
  return grid;
}

// Runs one step per iteration; first checks that the engine's step and the
// plain loop store the same cells from the same start, so that the two sides
// of the ratio do the same work.
template <class Step, class Plain>
void RunOnIntegerGrid(benchmark::State& state, Corvel::GridPacking type, Step step, Plain plain)
{
  GridPtr grid = MakeIntegerGrid(type), check = MakeIntegerGrid(type);
  Pelgin::GridConstOpInPlace(*grid, 1.5f, Pelgin::GridArith::Add);
  plain(*check);
  if (std::memcmp(grid->m_pData, check->m_pData, size_t(grid->m_uBytes)) != 0) {
    state.SkipWithError("the engine's store and the plain loop disagree");
    return;
  }
  std::memset(grid->m_pData, 0, size_t(grid->m_uBytes));
  for (auto _ : state) {
    step(*grid);
    benchmark::ClobberMemory();
  }
}

void AddOneAndHalf(Pelgin::CXMGrid& g)
{
  Pelgin::GridConstOpInPlace(g, 1.5f, Pelgin::GridArith::Add);
}

void PlainAddInt8(Pelgin::CXMGrid& g)
{
  PlainStoreLoop<int8_t, false>(g, 1.5f, 127.0f);
}

void PlainAddInt16(Pelgin::CXMGrid& g)
{
  PlainStoreLoop<int16_t, true>(g, 1.5f, 32767.0f);
}

void BM_AddInt8(benchmark::State& state)
{
  RunOnIntegerGrid(state, Corvel::Int8, AddOneAndHalf, PlainAddInt8);
}

void BM_AddInt8Loop(benchmark::State& state)
{
  RunOnIntegerGrid(state, Corvel::Int8, PlainAddInt8, PlainAddInt8);
}

void BM_AddInt16(benchmark::State& state)
{
  RunOnIntegerGrid(state, Corvel::Int16, AddOneAndHalf, PlainAddInt16);
}

void BM_AddInt16Loop(benchmark::State& state)
{
  RunOnIntegerGrid(state, Corvel::Int16, PlainAddInt16, PlainAddInt16);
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
