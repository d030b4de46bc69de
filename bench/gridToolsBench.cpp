// Value-grid filters on 1024 x 1024 Float32 grids: the box blur at radius 1
// against radius 63 (its cost must not grow with the radius) and against a
// direct window sum at radius 8; the distance transform, erosion and the
// 3 x 3 filter against naive loops that read every neighbour through the
// grid's cell accessors; and a flood fill of 4096 x 4096 run on a thread with
// a 64 KB stack against a breadth-first fill. Each benchmark prints the
// median ratio (ours / reference) over repetitions timed alternately.
//
// The runtime heap is told to keep freed blocks, as the engine's process does:
// otherwise every call maps its working planes afresh, and on a virtual
// machine the page faults of that (about 35 ms for a 1024 x 1024 blur whose
// arithmetic takes 1.5 ms) drown what is measured.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "Corvel/os/osHeap.h"
#include "Pelgin/grid/gridBlur.h"
#include "Pelgin/grid/gridFloat.h"

namespace {

using Clock = std::chrono::steady_clock;
using GridPtr = std::unique_ptr<Pelgin::CXMGrid>;

constexpr int32_t kSide = 1024;

const bool s_bHeapKept = Corvel::OS::KeepHeap();

double TimeNs(const std::function<void()>& fn)
{
  auto start = Clock::now();
  fn();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Median of ours / reference; prepare runs untimed before each timing.
double MedianRatio(int nRepetitions, const std::function<void()>& ours, const std::function<void()>& reference,
                   const std::function<void()>& prepare = [] {})
{
  std::vector<double> ratios;
  for (int i = 0; i < nRepetitions; ++i) {
    prepare();
    double fOurs = TimeNs(ours);
    prepare();
    ratios.push_back(fOurs / TimeNs(reference));
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

void Report(benchmark::State& state, const char* pName, double fRatio, int nRepetitions)
{
  std::printf("%-44s median ratio %.3f over %d repetitions\n", pName, fRatio, nRepetitions);
  state.counters[pName] = fRatio;
}

GridPtr MakeTerrain(int32_t nSide, float fZeroShare)
{
  GridPtr grid(Pelgin::CreateGrid(Corvel::Float32, nSide));
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int32_t y = 0; y < nSide; ++y)
    for (int32_t x = 0; x < nSide; ++x)
      grid->Set(x, y, unit(rng) < fZeroShare ? 0.0f : unit(rng));
  return grid;
}

void BM_BlurRadius(benchmark::State& state)
{
  GridPtr grid = MakeTerrain(kSide, 0.0f);
  auto blur = [&](int32_t r) { return [&grid, r] { GridPtr(Pelgin::GridBlur(*grid, r)); }; };
  auto naive8 = [&] {
    GridPtr out(Pelgin::CreateGrid(Corvel::Float32, kSide));
    const auto* pSrc = reinterpret_cast<const float*>(grid->m_pData);
    auto* pDst = reinterpret_cast<float*>(out->m_pData);
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        float s = 0.0f;
        for (int32_t dy = -8; dy <= 8; ++dy)
          for (int32_t dx = -8; dx <= 8; ++dx)
            s += pSrc[((y + dy + kSide) % kSide) * kSide + (x + dx + kSide) % kSide];
        pDst[y * kSide + x] = s * (1.0f / 289.0f);
      }
  };
  for (auto _ : state) {
    Report(state, "blur r=1 / blur r=63", MedianRatio(15, blur(1), blur(63)), 15);
    Report(state, "blur r=8 / direct window sum r=8", MedianRatio(5, blur(8), naive8), 5);
  }
}
BENCHMARK(BM_BlurRadius)->Iterations(1)->Unit(benchmark::kMillisecond);

// Naive forms: every neighbour through the virtual cell accessors.
void NaiveDistance(Pelgin::CXMGrid& g)
{
  int32_t n = g.m_uSize;
  const float D = 4.2426405f, fFar = 4.0f * float(n);
  std::vector<float> T(size_t(n) * size_t(n), fFar);
  auto t = [&](int32_t x, int32_t y) -> float& { return T[size_t(y) * size_t(n) + size_t(x)]; };
  for (int32_t y = 1; y < n; ++y)
    for (int32_t x = 1; x < n; ++x)
      t(x, y) = g.Get(x, y) != 0.0f ? 0.0f : std::min(std::min(t(x, y - 1) + 3, t(x - 1, y - 1) + D), t(x - 1, y) + 3);
  for (int32_t y = n - 2; y >= 0; --y) {
    for (int32_t x = n - 2; x >= 0; --x) {
      if (g.Get(x, y) != 0.0f) {
        g.Set(x, y, 0.0f);
        continue;
      }
      float v = std::min(std::min(std::min(t(x, y + 1) + 3, t(x + 1, y + 1) + D), t(x + 1, y) + 3), t(x, y));
      g.Set(x, y, t(x, y) = v);
    }
    g.Set(n - 1, y, 0.0f);
  }
  for (int32_t x = 0; x < n; ++x)
    g.Set(x, n - 1, 0.0f);
}

template <class Inner> void NaiveNeighbourhood(const Pelgin::CXMGrid& g, Pelgin::CXMGrid& out, Inner inner)
{
  int32_t n = g.m_uSize;
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      if (x == 0 || y == 0 || x == n - 1 || y == n - 1) {
        out.Set(x, y, g.Get(x, y));
        continue;
      }
      float v[9];
      for (int32_t k = 0; k < 9; ++k)
        v[k] = g.Get(x + k % 3 - 1, y + k / 3 - 1);
      out.Set(x, y, inner(v));
    }
}

void BM_NeighbourhoodOps(benchmark::State& state)
{
  GridPtr terrain = MakeTerrain(kSide, 0.05f), sparse = MakeTerrain(kSide, 0.999f), work(sparse->Clone());
  GridPtr out(Pelgin::CreateGrid(Corvel::Float32, kSide));
  const float k[9] = {0.0625f, 0.125f, 0.0625f, 0.125f, 0.25f, 0.125f, 0.0625f, 0.125f, 0.0625f};
  auto restore = [&] { std::memcpy(work->m_pData, sparse->m_pData, size_t(sparse->m_uBytes)); };
  for (auto _ : state) {
    Report(state, "DistanceTransform / naive loops",
           MedianRatio(9, [&] { work->DistanceTransform(); }, [&] { NaiveDistance(*work); }, restore), 9);
    Report(state, "Erode / naive loops",
           MedianRatio(9, [&] { GridPtr(terrain->Erode()); },
                       [&] {
                         NaiveNeighbourhood(*terrain, *out, [](const float* v) {
                           return std::all_of(v, v + 9, [](float f) { return f != 0.0f; }) ? 1.0f : 0.0f;
                         });
                       }),
           9);
    Report(state, "Filter3x3 / naive loops",
           MedianRatio(9, [&] { GridPtr(terrain->Filter3x3(k)); },
                       [&] {
                         NaiveNeighbourhood(*terrain, *out, [&](const float* v) {
                           float s = 0.0f;
                           for (int32_t i = 0; i < 9; ++i)
                             s += k[i] * v[i];
                           return s;
                         });
                       }),
           9);
  }
}
BENCHMARK(BM_NeighbourhoodOps)->Iterations(1)->Unit(benchmark::kMillisecond);

// Runs fn on a thread with a 64 KB stack: the fill must not recurse.
void OnSmallStack(const std::function<void()>& fn)
{
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&fn)) == 0)
    pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

void BreadthFirstFill(Pelgin::CXMGrid& g, int32_t x, int32_t y, float v)
{
  int32_t n = g.m_uSize;
  auto* p = reinterpret_cast<float*>(g.m_pData);
  float fOld = p[y * n + x];
  std::vector<int32_t> queue = {y * n + x};
  p[y * n + x] = v;
  for (size_t head = 0; head < queue.size(); ++head) {
    int32_t i = queue[head], cx = i % n, cy = i / n;
    for (int32_t j : {cx > 0 ? i - 1 : -1, cx < n - 1 ? i + 1 : -1, cy > 0 ? i - n : -1, cy < n - 1 ? i + n : -1})
      if (j >= 0 && p[j] == fOld) {
        p[j] = v;
        queue.push_back(j);
      }
  }
}

void BM_FloodFill(benchmark::State& state)
{
  constexpr int32_t kFillSide = 4096;
  GridPtr maze(Pelgin::CreateGrid(Corvel::Float32, kFillSide)), work(Pelgin::CreateGrid(Corvel::Float32, kFillSide));
  std::mt19937 rng(4096);
  for (int32_t i = 0; i < kFillSide * kFillSide; ++i)
    maze->Set(i % kFillSide, i / kFillSide, rng() % 4 == 0 ? 1.0f : 0.0f);
  maze->Set(0, 0, 0.0f);
  auto restore = [&] { std::memcpy(work->m_pData, maze->m_pData, size_t(maze->m_uBytes)); };
  for (auto _ : state) {
    double fRatio = MedianRatio(
        5, [&] { OnSmallStack([&] { Pelgin::GridFloodFill(*work, 0, 0, 2.0f); }); },
        [&] { BreadthFirstFill(*work, 0, 0, 2.0f); }, restore);
    Report(state, "floodfill 4096^2 on 64 KB stack / BFS", fRatio, 5);
  }
}
BENCHMARK(BM_FloodFill)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
