// A* route requests on pass grids of 1024 and 2048 cells a side with walls
// and roads: short, cross-map and unreachable requests against a plain A*
// (a priority queue, a hash set of closed cells and the octile estimate)
// over the same grid and costs, with the per-request p50 and p99, the pops
// and the allocations per request; and the closed set's cleared range after
// a short request against a memset of the whole set.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/benchRatio.h"
#include "bench/benchAllocCount.h"
#include "Pelgin/pf/pfAStar.h"
#include "Pelgin/terrain/terTerrain.h"

namespace {

std::atomic<uint64_t>& s_uAllocations = Bench::g_uAllocations;
// The most allocations per request any engine run made.
double s_fMaxAllocsPerRequest = 0;

} // namespace

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::PassCell;

constexpr int32_t kDepth = 1 << 20;

// Walls every 128 columns with a gap every 256 rows, roads every 64 rows,
// and a closed box around the unreachable goal.
struct World
{
  Pelgin::Terrain terrain;
  Pelgin::PathfindSettings settings;
  int32_t nCells = 0;

  explicit World(int32_t nPassCells)
  {
    terrain.Init(nPassCells / 4 + 1, nPassCells / 4 + 1);
    size_t uSamples = size_t(terrain.m_nHeightMapWidth) * size_t(terrain.m_nHeightMapHeight);
    std::fill_n(terrain.m_pHeightMap, uSamples, uint16_t(0));
    terrain.ResetPassGrids();
    nCells = nPassCells;
    for (int32_t x = 128; x < nCells; x += 128)
      for (int32_t y = 0; y < nCells; ++y)
        if ((y + x) % 256 > 6)
          terrain.m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), false);
    for (int32_t y = 32; y < nCells; y += 64)
      for (int32_t x = 0; x < nCells; ++x)
        terrain.m_pRoadMap->SetBit(uint32_t(x), uint32_t(y), true);
    PassCell c = Island();
    for (int32_t d = -6; d <= 6; ++d)
      for (PassCell e : {PassCell{c.x + d, c.y - 6}, PassCell{c.x + d, c.y + 6}, PassCell{c.x - 6, c.y + d},
                         PassCell{c.x + 6, c.y + d}})
        terrain.m_pLandPassMap->SetBit(uint32_t(e.x), uint32_t(e.y), false);
    settings.nHor = 10;
    settings.nDiag = 14;
    settings.nPqInitSize = 1 << 16;
    settings.profiles[0] = Pelgin::PathfindProfile{kDepth, 1, 1, 2, false, false, false, 9, 200};
  }
  PassCell Island() const { return PassCell{nCells / 2 + 64, nCells / 2 + 10}; }
};

World& GetWorld(int32_t nCells)
{
  static std::unique_ptr<World> s_p1024, s_p2048;
  std::unique_ptr<World>& p = nCells == 1024 ? s_p1024 : s_p2048;
  if (!p)
    p = std::make_unique<World>(nCells);
  return *p;
}

struct Query
{
  Point from, to;
};

enum Kind { kShort, kCross, kUnreachable };

std::vector<Query> MakeQueries(const World& w, Kind kind)
{
  std::vector<Query> out;
  uint32_t uSeed = 7;
  auto rnd = [&](int32_t n) {
    uSeed = uSeed * 1103515245u + 12345u;
    return int32_t((uSeed >> 8) % uint32_t(n));
  };
  while (out.size() < 32) {
    PassCell a{}, b{};
    if (kind == kShort) {
      a = PassCell{120 + rnd(w.nCells - 250), 10 + rnd(w.nCells - 20)};
      a.x = (a.x / 128) * 128 + 118;  // just before a wall
      b = PassCell{a.x + 20 + rnd(10), a.y + rnd(20) - 10};
    } else if (kind == kCross) {
      a = PassCell{2 + rnd(20), 2 + rnd(20)};
      b = PassCell{w.nCells - 3 - rnd(20), w.nCells - 3 - rnd(20)};
    } else {
      a = PassCell{2 + rnd(w.nCells / 4), 2 + rnd(w.nCells / 4)};
      b = w.Island();
    }
    if (!w.terrain.IsPassableCell(a.x, a.y, 1) || !w.terrain.IsPassableCell(b.x, b.y, 1))
      continue;
    out.push_back(Query{Pelgin::PassCellToPoint(a), Pelgin::PassCellToPoint(b)});
  }
  return out;
}

double Percentile(std::vector<double> v, double q)
{
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// A checksum of every route the engine found in its untimed passes,
// printed at the end: equal sums mean equal routes.
uint64_t s_uRouteSum = 1469598103934665603ull;

void FoldRoute(const Pelgin::IPath* pPath)
{
  auto fold = [](int64_t v) { s_uRouteSum = (s_uRouteSum ^ uint64_t(v)) * 1099511628211ull; };
  fold(pPath ? pPath->GetPointCount() : -1);
  for (int32_t i = 0; pPath && i < pPath->GetPointCount(); ++i) {
    fold(pPath->GetPoint(i).x);
    fold(pPath->GetPoint(i).y);
  }
  fold(pPath && pPath->IsPartial());
}

void Engine(benchmark::State& state, int32_t nCells, Kind kind)
{
  World& w = GetWorld(nCells);
  std::vector<Query> queries = MakeQueries(w, kind);
  Pelgin::AStarPathfinder pf(&w.terrain, &w.settings, nullptr);
  // Settles the storage: every route the run takes once, untimed and
  // uncounted, its points folded into the routes' checksum.
  const size_t uWarm = std::min<size_t>(queries.size(), size_t(state.max_iterations));
  for (size_t k = 0; k < uWarm; ++k) {
    const Query& q = queries[k];
    Pelgin::IPath* pPath = pf.FindPath(q.from, &q.to, &q.to + 1, 0, 0);
    FoldRoute(pPath);
    delete pPath;
  }
  std::vector<double> times;
  uint64_t uPops = 0, uAllocs = 0, uMaxPops = 0;
  size_t i = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ % queries.size()];
    uint64_t uBefore = s_uAllocations.load(std::memory_order_relaxed);
    auto t0 = std::chrono::steady_clock::now();
    Pelgin::IPath* pPath = pf.FindPath(q.from, &q.to, &q.to + 1, 0, 0);
    auto t1 = std::chrono::steady_clock::now();
    uAllocs += s_uAllocations.load(std::memory_order_relaxed) - uBefore;
    delete pPath;
    times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    uPops += pf.GetStats().uPops;
    uMaxPops = std::max<uint64_t>(uMaxPops, pf.GetStats().uPops);
  }
  double n = double(std::max<size_t>(i, 1));
  state.counters["p50_us"] = Percentile(times, 0.5);
  state.counters["p99_us"] = Percentile(times, 0.99);
  state.counters["pops"] = double(uPops) / n;
  state.counters["allocs"] = double(uAllocs) / n;
  s_fMaxAllocsPerRequest = std::max(s_fMaxAllocsPerRequest, double(uAllocs) / n);
  state.counters["pops_le_depth"] = uMaxPops <= uint64_t(kDepth) ? 1 : 0;
}

// The plain A*: the same 4-neighbour steps, costs and weighted estimate,
// a priority queue, hash maps of closed cells and costs, and the same pop
// bound; it stops at the goal or when the queue runs dry.
size_t NaiveSearch(const World& w, const Query& q)
{
  auto key = [](int32_t x, int32_t y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); };
  PassCell goal = Pelgin::PointToPassCell(q.to), start = Pelgin::PointToPassCell(q.from);
  auto cost = [&](int32_t x, int32_t y) { return Pelgin::IsRoadCell(w.terrain, {x, y}) ? 10 : 20; };
  using Entry = std::pair<uint32_t, uint64_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  std::unordered_set<uint64_t> closed;
  std::unordered_map<uint64_t, int32_t> g;
  std::unordered_map<uint64_t, uint64_t> parent;
  g[key(start.x, start.y)] = 0;
  open.push({0, key(start.x, start.y)});
  size_t uPops = 0;
  while (!open.empty() && uPops < size_t(kDepth)) {
    uint64_t k = open.top().second;
    open.pop();
    if (!closed.insert(k).second)
      continue;
    ++uPops;
    int32_t x = int32_t(k >> 32), y = int32_t(uint32_t(k));
    if (x == goal.x && y == goal.y)
      break;
    int32_t gN = g[k] + cost(x, y);
    const int32_t d[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (const auto& s : d) {
      int32_t nx = x + s[0], ny = y + s[1];
      uint64_t nk = key(nx, ny);
      if (!w.terrain.IsPassableCell(nx, ny, 1) || closed.count(nk))
        continue;
      auto it = g.find(nk);
      if (it != g.end() && it->second <= gN)
        continue;
      g[nk] = gN;
      parent[nk] = k;
      open.push({uint32_t(gN + 4 * Pelgin::OctileDistance({nx, ny}, goal) * cost(nx, ny)), nk});
    }
  }
  return uPops;
}

void Naive(benchmark::State& state, int32_t nCells, Kind kind)
{
  World& w = GetWorld(nCells);
  std::vector<Query> queries = MakeQueries(w, kind);
  std::vector<double> times;
  uint64_t uPops = 0, uAllocs = 0;
  size_t i = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ % queries.size()];
    uint64_t uBefore = s_uAllocations.load(std::memory_order_relaxed);
    auto t0 = std::chrono::steady_clock::now();
    uPops += NaiveSearch(w, q);
    auto t1 = std::chrono::steady_clock::now();
    uAllocs += s_uAllocations.load(std::memory_order_relaxed) - uBefore;
    times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  double n = double(std::max<size_t>(i, 1));
  state.counters["p50_us"] = Percentile(times, 0.5);
  state.counters["p99_us"] = Percentile(times, 0.99);
  state.counters["pops"] = double(uPops) / n;
  state.counters["allocs"] = double(uAllocs) / n;
}

// Clearing what a short request closed, against clearing the whole set of
// the 2048 grid (512 KB). The searches that leave something to clear run
// untimed once per batch, one on each pathfinder of the batch; every
// iteration then clears one of them.
constexpr size_t kClearBatch = 8;

void BM_ClearAfterShort2048(benchmark::State& state)
{
  World& w = GetWorld(2048);
  std::vector<Query> queries = MakeQueries(w, kShort);
  std::vector<std::unique_ptr<Pelgin::AStarPathfinder>> batch;
  for (size_t k = 0; k < kClearBatch; ++k)
    batch.push_back(std::make_unique<Pelgin::AStarPathfinder>(&w.terrain, &w.settings, nullptr));
  size_t i = 0, uNext = kClearBatch;
  uint64_t uWords = 0;
  for (auto _ : state) {
    if (uNext == kClearBatch) {
      state.PauseTiming();
      for (auto& pf : batch) {
        const Query& q = queries[i++ % queries.size()];
        delete pf->FindPath(q.from, &q.to, &q.to + 1, 0, 0);
      }
      uNext = 0;
      state.ResumeTiming();
    }
    Pelgin::AStarPathfinder& pf = *batch[uNext++];
    auto t0 = std::chrono::steady_clock::now();
    pf.ClearClosedCells();
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    uWords += pf.GetStats().uClearedWords;
  }
  state.counters["words"] = double(uWords) / double(std::max<int64_t>(state.iterations(), 1));
}

void BM_Memset512K(benchmark::State& state)
{
  std::vector<uint32_t> words(GetWorld(2048).nCells / 32 * size_t(GetWorld(2048).nCells), 1u);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::memset(words.data(), 0, words.size() * sizeof(uint32_t));
    benchmark::ClobberMemory();
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["bytes"] = double(words.size() * sizeof(uint32_t));
}

void BM_Short1024(benchmark::State& s) { Engine(s, 1024, kShort); }
void BM_NaiveShort1024(benchmark::State& s) { Naive(s, 1024, kShort); }
void BM_Cross1024(benchmark::State& s) { Engine(s, 1024, kCross); }
void BM_NaiveCross1024(benchmark::State& s) { Naive(s, 1024, kCross); }
void BM_Unreachable1024(benchmark::State& s) { Engine(s, 1024, kUnreachable); }
void BM_NaiveUnreachable1024(benchmark::State& s) { Naive(s, 1024, kUnreachable); }
void BM_Short2048(benchmark::State& s) { Engine(s, 2048, kShort); }
void BM_NaiveShort2048(benchmark::State& s) { Naive(s, 2048, kShort); }
void BM_Cross2048(benchmark::State& s) { Engine(s, 2048, kCross); }
void BM_NaiveCross2048(benchmark::State& s) { Naive(s, 2048, kCross); }
void BM_Unreachable2048(benchmark::State& s) { Engine(s, 2048, kUnreachable); }
void BM_NaiveUnreachable2048(benchmark::State& s) { Naive(s, 2048, kUnreachable); }

BENCHMARK(BM_Short1024)->MinTime(0.07);
BENCHMARK(BM_NaiveShort1024)->MinTime(0.07);
BENCHMARK(BM_Cross1024)->Iterations(32);
BENCHMARK(BM_NaiveCross1024)->Iterations(32);
// The unreachable searches take up to 1.5 s an iteration: they keep five
// turns, and the short routes' fifteen turns are of 0.07 s, so that the run
// stays within a minute.
BENCHMARK(BM_Unreachable1024)->Iterations(2)->Repetitions(5);
BENCHMARK(BM_NaiveUnreachable1024)->Iterations(2)->Repetitions(5);
BENCHMARK(BM_Short2048)->MinTime(0.07);
BENCHMARK(BM_NaiveShort2048)->MinTime(0.07);
BENCHMARK(BM_Cross2048)->Iterations(16);
BENCHMARK(BM_NaiveCross2048)->Iterations(16);
BENCHMARK(BM_Unreachable2048)->Iterations(2)->Repetitions(5);
BENCHMARK(BM_NaiveUnreachable2048)->Iterations(2)->Repetitions(5);
BENCHMARK(BM_ClearAfterShort2048)->UseManualTime()->Iterations(512);
BENCHMARK(BM_Memset512K)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
  Bench::InstallCountingAllocator();
  static const Bench::RatioSpec s_Ratios[] = {
      {"short 1024: engine / plain A*", "BM_Short1024", "BM_NaiveShort1024", "<= 0.2"},
      {"cross-map 1024: engine / plain A*", "BM_Cross1024/iterations:32", "BM_NaiveCross1024/iterations:32", "<= 0.2"},
      {"unreachable 1024: engine / plain A*", "BM_Unreachable1024/iterations:2",
       "BM_NaiveUnreachable1024/iterations:2", "<= 0.2"},
      {"short 2048: engine / plain A*", "BM_Short2048", "BM_NaiveShort2048", "<= 0.2"},
      {"cross-map 2048: engine / plain A*", "BM_Cross2048/iterations:16", "BM_NaiveCross2048/iterations:16", "<= 0.2"},
      {"unreachable 2048: engine / plain A*", "BM_Unreachable2048/iterations:2",
       "BM_NaiveUnreachable2048/iterations:2", "<= 0.2"},
      {"clear after short 2048 / memset 512 KB", "BM_ClearAfterShort2048/iterations:512/manual_time",
       "BM_Memset512K/manual_time", "< 1"}};
  return Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& reporter) {
    for (const Bench::RatioSpec& r : s_Ratios)
      reporter.PrintRatio(r.pWhat, r.pA, r.pB, r.pGoal);
    std::printf("%-58s %8.3f  (the most of any engine run)  goal 0\n", "allocations per request, 1024 and 2048",
                s_fMaxAllocsPerRequest);
    std::printf("route checksum over the engine's runs: %016llx\n", static_cast<unsigned long long>(s_uRouteSum));
  });
}
