// Value-grid filters on 1024 x 1024 Float32 grids: the box blur at radius 1
// against radius 63 (its cost must not grow with the radius: goal within
// 10 %) and against a direct window sum at radius 8; the distance transform,
// erosion and the 3 x 3 filter against naive loops that read every neighbour
// through the grid's cell accessors; and a flood fill of 4096 x 4096 run on a
// thread with a 64 KB stack against a breadth-first fill. Ratios of medians
// over the repetitions; the references without a goal are printed beside.
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "Pelgin/grid/gridBlur.h"
#include "Pelgin/grid/gridFloat.h"
#include "benchRatio.h"

namespace {

using GridPtr = std::unique_ptr<Pelgin::CXMGrid>;

constexpr int32_t kSide = 1024;
constexpr int32_t kFillSide = 4096;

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

// Runs work once per iteration; restore, untimed, before each.
template <class Work, class Restore> void Timed(benchmark::State& state, Work work, Restore restore)
{
  for (auto _ : state) {
    state.PauseTiming();
    restore();
    state.ResumeTiming();
    work();
    benchmark::ClobberMemory();
  }
}

const Pelgin::CXMGrid& Smooth()
{
  static GridPtr s_grid = MakeTerrain(kSide, 0.0f);
  return *s_grid;
}

void BM_BlurR1(benchmark::State& state)
{
  for (auto _ : state)
    GridPtr(Pelgin::GridBlur(Smooth(), 1));
}

void BM_BlurR63(benchmark::State& state)
{
  for (auto _ : state)
    GridPtr(Pelgin::GridBlur(Smooth(), 63));
}

void BM_BlurR8(benchmark::State& state)
{
  for (auto _ : state)
    GridPtr(Pelgin::GridBlur(Smooth(), 8));
}

void BM_WindowSumR8(benchmark::State& state)
{
  const auto* pSrc = reinterpret_cast<const float*>(Smooth().m_pData);
  GridPtr out(Pelgin::CreateGrid(Corvel::Float32, kSide));
  auto* pDst = reinterpret_cast<float*>(out->m_pData);
  for (auto _ : state) {
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        float s = 0.0f;
        for (int32_t dy = -8; dy <= 8; ++dy)
          for (int32_t dx = -8; dx <= 8; ++dx)
            s += pSrc[((y + dy + kSide) % kSide) * kSide + (x + dx + kSide) % kSide];
        pDst[y * kSide + x] = s * (1.0f / 289.0f);
      }
    benchmark::ClobberMemory();
  }
}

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

// A terrain with a few holes (erosion, the filter) and a sparse one (the
// distance transform, which works in place on a copy restored each time).
struct Neighbourhood
{
  GridPtr terrain = MakeTerrain(kSide, 0.05f), sparse = MakeTerrain(kSide, 0.999f);
  GridPtr work{sparse->Clone()}, out{Pelgin::CreateGrid(Corvel::Float32, kSide)};
  void Restore() { std::memcpy(work->m_pData, sparse->m_pData, size_t(sparse->m_uBytes)); }
};

Neighbourhood& Cells()
{
  static Neighbourhood s_cells;
  return s_cells;
}

constexpr float kFilter[9] = {0.0625f, 0.125f, 0.0625f, 0.125f, 0.25f, 0.125f, 0.0625f, 0.125f, 0.0625f};

void BM_DistanceTransform(benchmark::State& state)
{
  Neighbourhood& n = Cells();
  Timed(state, [&] { n.work->DistanceTransform(); }, [&] { n.Restore(); });
}

void BM_NaiveDistance(benchmark::State& state)
{
  Neighbourhood& n = Cells();
  Timed(state, [&] { NaiveDistance(*n.work); }, [&] { n.Restore(); });
}

void BM_Erode(benchmark::State& state)
{
  for (auto _ : state)
    GridPtr(Cells().terrain->Erode());
}

void BM_NaiveErode(benchmark::State& state)
{
  Neighbourhood& n = Cells();
  for (auto _ : state)
    NaiveNeighbourhood(*n.terrain, *n.out, [](const float* v) {
      return std::all_of(v, v + 9, [](float f) { return f != 0.0f; }) ? 1.0f : 0.0f;
    });
}

void BM_Filter3x3(benchmark::State& state)
{
  for (auto _ : state)
    GridPtr(Cells().terrain->Filter3x3(kFilter));
}

void BM_NaiveFilter3x3(benchmark::State& state)
{
  Neighbourhood& n = Cells();
  for (auto _ : state)
    NaiveNeighbourhood(*n.terrain, *n.out, [](const float* v) {
      float s = 0.0f;
      for (int32_t i = 0; i < 9; ++i)
        s += kFilter[i] * v[i];
      return s;
    });
}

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

struct Maze
{
  GridPtr maze{Pelgin::CreateGrid(Corvel::Float32, kFillSide)}, work{Pelgin::CreateGrid(Corvel::Float32, kFillSide)};
  Maze()
  {
    std::mt19937 rng(4096);
    for (int32_t i = 0; i < kFillSide * kFillSide; ++i)
      maze->Set(i % kFillSide, i / kFillSide, rng() % 4 == 0 ? 1.0f : 0.0f);
    maze->Set(0, 0, 0.0f);
  }
  void Restore() { std::memcpy(work->m_pData, maze->m_pData, size_t(maze->m_uBytes)); }
};

Maze& TheMaze()
{
  static Maze s_maze;
  return s_maze;
}

void BM_FloodFillSmallStack(benchmark::State& state)
{
  Maze& m = TheMaze();
  Timed(state, [&] { OnSmallStack([&] { Pelgin::GridFloodFill(*m.work, 0, 0, 2.0f); }); }, [&] { m.Restore(); });
}

void BM_BreadthFirstFill(benchmark::State& state)
{
  Maze& m = TheMaze();
  Timed(state, [&] { BreadthFirstFill(*m.work, 0, 0, 2.0f); }, [&] { m.Restore(); });
}

// The cases take the default rounds, each once a round: the blurs stream
// 8 MB a pass through a cache other processes share, and the naive loops and
// the fills lose speed unlike the tools they are set against when the host
// slows, so a ratio is taken round by round. The fill runs on a thread of its
// own: both fills count the process's CPU.
BENCHMARK(BM_BlurR1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurR63)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurR8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowSumR8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistanceTransform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveDistance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Erode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveErode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveFilter3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodFillSmallStack)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BreadthFirstFill)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
      argc, argv,
      {{"blur r=1 / blur r=63", "BM_BlurR1", "BM_BlurR63", "0.9 to 1.1"},
       {"blur r=8 / direct window sum r=8", "BM_BlurR8", "BM_WindowSumR8", "none set"},
       {"DistanceTransform / naive loops", "BM_DistanceTransform", "BM_NaiveDistance", "none set"},
       {"Erode / naive loops", "BM_Erode", "BM_NaiveErode", "none set"},
       {"Filter3x3 / naive loops", "BM_Filter3x3", "BM_NaiveFilter3x3", "none set"},
       {"floodfill 4096^2 on 64 KB stack / BFS", "BM_FloodFillSmallStack/process_time",
        "BM_BreadthFirstFill/process_time", "none set"}});
}
