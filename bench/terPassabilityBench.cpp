// Passability rebuild speed: the whole map at 2048 and 4096 pass cells a
// side against the same rules applied cell by cell with single-bit reads and
// writes, and against the floor of reading the height map once; a box of
// 1000 units against the cell-by-cell rebuild of that box, and the same box
// among 500 bridge decks against the box on bare ground.
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/benchRatio.h"
#include "tests/common/testPassNaive.h"
#include "Pelgin/terrain/terPassability.h"
#include "Pelgin/terrain/terTerrain.h"

namespace {

using Corvel::Box;
using Corvel::Point;
using Pelgin::Terrain;

// Rolling hills with lakes in the hollows; deep water in the lakes.
std::unique_ptr<Terrain> MakeTerrain(int32_t nSamples)
{
  auto t = std::make_unique<Terrain>();
  t->Init(nSamples, nSamples);
  uint32_t uNoise = 1;
  for (int32_t j = 0; j < nSamples; ++j)
    for (int32_t i = 0; i < nSamples; ++i) {
      uNoise = uNoise * 1103515245u + 12345u;
      int32_t h = 1500 + ((i * 7 + j * 3) % 97) * 9 - ((i / 17 + j / 23) % 5) * 150 + int32_t(uNoise >> 29);
      t->m_pHeightMap[j * nSamples + i] = t->m_pVisHeightMap[j * nSamples + i] = uint16_t(h);
    }
  for (int32_t j = 0; j < t->m_nWaterMapHeight; ++j)
    for (int32_t i = 0; i < t->m_nWaterMapWidth; ++i)
      t->m_pWaterMap[j * t->m_nWaterMapWidth + i] = uint16_t((i / 9 + j / 7) % 4 == 0 ? 1400 : 0);
  return t;
}

Terrain& World(int32_t nSamples)
{
  static std::unique_ptr<Terrain> s_p2048, s_p4096;
  std::unique_ptr<Terrain>& p = nSamples == 513 ? s_p2048 : s_p4096;
  if (!p)
    p = MakeTerrain(nSamples);
  return *p;
}

void Rebuild(benchmark::State& state, int32_t nSamples)
{
  Terrain& t = World(nSamples);
  for (auto _ : state)
    t.UpdatePassability(t.GetMapBox());
}

void Naive(benchmark::State& state, int32_t nSamples)
{
  Terrain& t = World(nSamples);
  const Pelgin::PassLimits& limits = Pelgin::GetRebuildLimits();
  for (auto _ : state)
    Pelgin::Test::NaiveUpdatePassability(t, t.GetMapBox(), limits);
}

// The least any rebuild must do: read every height sample once.
void HeightPass(benchmark::State& state, int32_t nSamples)
{
  Terrain& t = World(nSamples);
  for (auto _ : state) {
    uint64_t uSum = 0;
    for (int32_t i = 0; i < nSamples * nSamples; ++i)
      uSum += t.m_pHeightMap[i];
    benchmark::DoNotOptimize(uSum);
  }
}

void BM_Rebuild2048(benchmark::State& s) { Rebuild(s, 513); }
void BM_Naive2048(benchmark::State& s) { Naive(s, 513); }
void BM_HeightPass2048(benchmark::State& s) { HeightPass(s, 513); }
void BM_Rebuild4096(benchmark::State& s) { Rebuild(s, 1025); }
void BM_Naive4096(benchmark::State& s) { Naive(s, 1025); }
void BM_HeightPass4096(benchmark::State& s) { HeightPass(s, 1025); }

const Box kBox(Point(70000, 70000), Point(71000, 71000));

// Every box run starts from the map as loading leaves it: its passability
// rebuilt whole, every uniform block one table entry. A box rebuild keeps
// such a block as it is when its value stays, and writes word by word into
// a block held as words. What the runs before had left decided which: the
// map fresh (never rebuilt: the box's blocks half rebuilt, so held as words)
// or after the bridged box (its decks' cells held as words) gave 0.15-0.16
// us, after any whole-map run 0.10-0.11 us, and the order of the runs is
// random.
Terrain& LoadedWorld()
{
  Terrain& t = World(1025);
  t.UpdatePassability(t.GetMapBox());
  return t;
}

void BM_Box1000(benchmark::State& state)
{
  Terrain& t = LoadedWorld();
  for (auto _ : state)
    t.UpdatePassability(kBox);
}

void BM_NaiveBox1000(benchmark::State& state)
{
  Terrain& t = LoadedWorld();
  const Pelgin::PassLimits& limits = Pelgin::GetRebuildLimits();
  for (auto _ : state)
    Pelgin::Test::NaiveUpdatePassability(t, kBox, limits);
}

// 500 bridge decks 1500 x 300 units, 25 rows of 20 around the box; the
// walkable queries look them up in a coarse grid as the walkable tiles do.
struct Bridges
{
  static constexpr int32_t kCell = 3200, kSide = 48;
  std::vector<Box> decks;
  std::vector<std::vector<int32_t>> cells = std::vector<std::vector<int32_t>>(kSide * kSide);

  Bridges()
  {
    for (int32_t r = 0; r < 25; ++r)
      for (int32_t c = 0; c < 20; ++c) {
        Point p(62000 + c * 900, 62000 + r * 700);
        decks.emplace_back(Point(p.x, p.y, 1700), Point(p.x + 1500, p.y + 300, 1700));
        for (int32_t y = p.y / kCell; y <= (p.y + 300) / kCell; ++y)
          for (int32_t x = p.x / kCell; x <= (p.x + 1500) / kCell; ++x)
            cells[size_t(y * kSide + x)].push_back(int32_t(decks.size() - 1));
      }
  }
  const std::vector<int32_t>& At(int32_t x, int32_t y) const
  {
    return cells[size_t(std::clamp(y / kCell, 0, kSide - 1) * kSide + std::clamp(x / kCell, 0, kSide - 1))];
  }
};

const Bridges& GetBridges()
{
  static Bridges s_Bridges;
  return s_Bridges;
}

bool BridgesInBox(const Box& b)
{
  for (int32_t y = b.min.y / Bridges::kCell; y <= b.max.y / Bridges::kCell; ++y)
    for (int32_t x = b.min.x / Bridges::kCell; x <= b.max.x / Bridges::kCell; ++x)
      if (!GetBridges().At(x * Bridges::kCell, y * Bridges::kCell).empty())
        return true;
  return false;
}

int32_t BridgeZ(const Point& p, Pelgin::GameObject** ppObject)
{
  static int s_Object;
  const Bridges& bridges = GetBridges();
  for (int32_t i : bridges.At(p.x, p.y)) {
    const Box& d = bridges.decks[size_t(i)];
    if (p.x >= d.min.x && p.x < d.max.x && p.y >= d.min.y && p.y < d.max.y) {
      *ppObject = reinterpret_cast<Pelgin::GameObject*>(&s_Object);
      return d.min.z;
    }
  }
  *ppObject = nullptr;
  return World(1025).GetHeight(p);
}

void BM_Box1000Bridges(benchmark::State& state)
{
  Terrain& t = LoadedWorld();
  Pelgin::GetWalkableQueries() = {&BridgesInBox, &BridgeZ};
  for (auto _ : state)
    t.UpdatePassability(kBox);
  Pelgin::GetWalkableQueries() = {};
}

BENCHMARK(BM_Rebuild2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Naive2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeightPass2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Naive4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeightPass4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Box1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NaiveBox1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Box1000Bridges)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
      argc, argv,
      {{"whole map 2048^2 / cell by cell", "BM_Rebuild2048", "BM_Naive2048", "< 1"},
       {"whole map 2048^2 / one pass over its heights", "BM_Rebuild2048", "BM_HeightPass2048", "<= 10"},
       {"whole map 4096^2 / cell by cell", "BM_Rebuild4096", "BM_Naive4096", "< 1"},
       {"whole map 4096^2 / one pass over its 2 MB of heights", "BM_Rebuild4096", "BM_HeightPass4096", "<= 10"},
       {"1000-unit box / cell by cell (goal ~50 us)", "BM_Box1000", "BM_NaiveBox1000", "< 1"},
       {"1000-unit box among 500 bridges / on bare ground", "BM_Box1000Bridges", "BM_Box1000", nullptr}});
}
