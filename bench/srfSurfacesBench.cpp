// Walkable heights and object surfaces against plain references:
// GetWalkableZ over bridge decks against a scan of every deck triangle (for
// a sample of the queries) and a million of them against the terrain sampler
// alone; a dense tile build against a per-cell overlap test; a cache hit
// against building the surfaces; a trim of 5000 entries against sorting
// their ages.
#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/benchRatio.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terTerrain.h"

namespace {

using namespace Pelgin;
using Corvel::Point;
using WS = WalkableSurfaces;

constexpr int kQueries = 1000000;
constexpr size_t kSampleStride = 16;

struct Tri
{
  Point a, b, c;
};

// A 1025-sample terrain with 500 bridge decks (two triangles each) over it,
// queried half on the decks and half anywhere.
struct World
{
  Terrain terrain;
  std::vector<Tri> decks;
  std::vector<WS::Surface> surfaces; // the decks as planes, for the scan
  std::vector<Point> queries;
  // One pair of queries in sixteen, for the scan of every deck (a second an
  // iteration over all of them) and GetWalkableZ beside it.
  std::vector<Point> sample;

  World()
  {
    terrain.Init(1025, 1025);
    std::mt19937 rng(38);
    std::uniform_int_distribution<int32_t> h(0, 2000), pos(0, 300000), len(600, 3000);
    for (int32_t i = 0; i < 1025 * 1025; ++i)
      terrain.m_pVisHeightMap[i] = terrain.m_pHeightMap[i] = uint16_t(h(rng));
    for (int i = 0; i < 500; ++i) {
      // Half of them flat, as floors and bridge decks mostly are.
      int32_t x = pos(rng), y = pos(rng), l = len(rng), z = 2500 + h(rng) / 4, rise = i % 2 ? 200 : 0;
      decks.push_back({Point(x, y, z), Point(x, y + 800, z), Point(x + l, y + 800, z + rise)});
      decks.push_back({Point(x, y, z), Point(x + l, y + 800, z + rise), Point(x + l, y, z + rise)});
    }
    // Queries near the decks and anywhere, half and half.
    for (int i = 0; i < kQueries; ++i) {
      const Tri& t = decks[size_t(i) % decks.size()];
      queries.push_back(i % 2 ? Point(pos(rng), pos(rng)) : Point(t.a.x + 300, t.a.y + 400));
    }
    for (size_t i = 0; i < queries.size(); ++i)
      if ((i / 2) % kSampleStride == 0)
        sample.push_back(queries[i]);
  }
  static int32_t Ground(const void* p, int32_t x, int32_t y, bool)
  {
    return static_cast<const Terrain*>(p)->GetHeight(Point(x, y));
  }
};

class DeckSource : public IWalkTileSource
{
public:
  explicit DeckSource(const std::vector<Tri>& decks) : m_Decks(decks) {}
  bool IsReady() override { return true; }
  void Collect(int32_t, int32_t, WalkTileBuilder& builder) override
  {
    Corvel::Box tile = builder.GetTileBox();
    for (const Tri& t : m_Decks) {
      int32_t n = 0;
      if (std::max({t.a.x, t.b.x, t.c.x}) >= tile.min.x - 4000 && std::min({t.a.x, t.b.x, t.c.x}) < tile.max.x + 4000 &&
          std::max({t.a.y, t.b.y, t.c.y}) >= tile.min.y - 4000 && std::min({t.a.y, t.b.y, t.c.y}) < tile.max.y + 4000)
        builder.AddTriangle(t.a, t.b, t.c, nullptr, n);
    }
  }

private:
  const std::vector<Tri>& m_Decks;
};

World& TheWorld()
{
  static World* s_pWorld = [] {
    auto* pWorld = new World();
    static DeckSource s_Source(pWorld->decks);
    WS::Init(pWorld->terrain.m_nMapWidth, pWorld->terrain.m_nMapHeight, WalkGround{&World::Ground, &pWorld->terrain},
             &s_Source);
    for (int32_t ty = 0; ty < WS::GetTilesY(); ++ty)
      for (int32_t tx = 0; tx < WS::GetTilesX(); ++tx)
        WS::BuildTile(tx, ty);
    for (int32_t ty = 0; ty < WS::GetTilesY(); ++ty)
      for (int32_t tx = 0; tx < WS::GetTilesX(); ++tx)
        if (const WS::Tile* pTile = WS::GetTile(tx, ty))
          for (const WS::Surface& s : pTile->surfaces)
            if (std::find_if(pWorld->surfaces.begin(), pWorld->surfaces.end(),
                             [&](const WS::Surface& o) { return o.p[0] == s.p[0] && o.p[2] == s.p[2]; }) ==
                pWorld->surfaces.end())
              pWorld->surfaces.push_back(s);
    return pWorld;
  }();
  return *s_pWorld;
}

// Over all queries (argument 0) or over the sample (1).
void WalkableZ(benchmark::State& state)
{
  World& w = TheWorld();
  const std::vector<Point>& points = state.range(0) ? w.sample : w.queries;
  for (auto _ : state) {
    int64_t nSum = 0;
    for (const Point& p : points)
      nSum += WS::GetWalkableZ(p);
    benchmark::DoNotOptimize(nSum);
  }
}

void TriangleScan(benchmark::State& state)
{
  World& w = TheWorld();
  for (auto _ : state) {
    int64_t nSum = 0;
    for (const Point& p : w.sample) {
      int32_t z = w.terrain.GetHeight(p);
      for (const WS::Surface& s : w.surfaces)
        if (WS::IsPointInSurface(s, p))
          z = std::max(z, WS::GetSurfaceZ(s, p));
      nSum += z;
    }
    benchmark::DoNotOptimize(nSum);
  }
}

void SampleHeight(benchmark::State& state)
{
  World& w = TheWorld();
  for (auto _ : state) {
    int64_t nSum = 0;
    for (const Point& p : w.queries)
      nSum += w.terrain.SampleHeight(p, w.terrain.m_pVisHeightMap, w.terrain.m_nHeightMapWidth, w.terrain.m_nHeightMapHeight, 300);
    benchmark::DoNotOptimize(nSum);
  }
}

// 180 small triangles in every 400 x 400 square of one tile: cells full of lists.
std::vector<Tri> DenseTile()
{
  std::vector<Tri> tris;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> d(-300, 300), z(0, 900);
  while (tris.size() < 1000) {
    int32_t x = int32_t(tris.size() % 8) * 400 + 200, y = int32_t(tris.size() / 8 % 8) * 400 + 200;
    tris.push_back({Point(x + d(rng), y + d(rng), z(rng)), Point(x + d(rng), y + d(rng), z(rng)),
                    Point(x + d(rng), y + d(rng), z(rng))});
  }
  return tris;
}

void BuildTileDense(benchmark::State& state)
{
  static std::vector<Tri> tris = DenseTile();
  static WalkTileBuilder builder;
  for (auto _ : state) {
    builder.Reset(0, 0);
    for (const Tri& t : tris) {
      int32_t n = 0;
      builder.AddTriangle(t.a, t.b, t.c, nullptr, n);
    }
    WS::Tile* pTile = builder.Finish();
    benchmark::DoNotOptimize(pTile);
    WS::ClearTile(*pTile);
    delete pTile;
  }
}

// Every cell against every triangle's bounds, the plain way to list them.
void PerCellOverlap(benchmark::State& state)
{
  static std::vector<Tri> tris = DenseTile();
  for (auto _ : state) {
    std::vector<std::vector<int32_t>> cells(256);
    for (int32_t c = 0; c < 256; ++c) {
      int32_t x0 = (c % 16) * 200, y0 = (c / 16) * 200;
      for (size_t i = 0; i < tris.size(); ++i) {
        const Tri& t = tris[i];
        if (std::max({t.a.x, t.b.x, t.c.x}) >= x0 && std::min({t.a.x, t.b.x, t.c.x}) < x0 + 200 &&
            std::max({t.a.y, t.b.y, t.c.y}) >= y0 && std::min({t.a.y, t.b.y, t.c.y}) < y0 + 200 &&
            cells[size_t(c)].size() < 64)
          cells[size_t(c)].push_back(int32_t(i + 1));
      }
    }
    benchmark::DoNotOptimize(cells.data());
  }
}

// A building of 100 collision triangles, turned and scaled.
struct Building
{
  Entity entity;
  ClassRecord cls;
  GameObject object;

  Building()
  {
    entity.m_States.emplace_back();
    auto pSurfaces = std::make_unique<Entity::State::Surfaces>();
    for (int i = 0; i < 100; ++i) {
      Entity::Surface s;
      s.m_Corners[0] = Point(i * 10, 0, 0), s.m_Corners[1] = Point(i * 10, 500, 300), s.m_Corners[2] = Point(i * 10 + 10, 0, 0);
      pSurfaces->m_Lists[stCollision].push_back(s);
    }
    entity.m_States[0].m_pSurfaces = std::move(pSurfaces);
    cls.m_pEntity = &entity;
    object.m_pClass = &cls;
    object.m_pos = Point(10000, 10000, 500);
    object.m_angle = 1234;
    object.m_scale = 120;
  }
};

void CacheHit(benchmark::State& state)
{
  static Building b;
  SurfacesCache::Reset();
  SurfacesCache::Trim();
  SurfaceList list;
  for (auto _ : state) {
    GetObjectSurfaces(&b.object, stCollision, list);
    benchmark::DoNotOptimize(list.data());
  }
}

void Rebuild(benchmark::State& state)
{
  static Building b;
  SurfaceList list;
  for (auto _ : state) {
    list.clear();
    BuildObjectSurfaces(&b.object, stCollision, list);
    benchmark::DoNotOptimize(list.data());
  }
}

std::vector<GameObject>& Keys()
{
  static std::vector<GameObject> s_Keys(5000);
  return s_Keys;
}

// 5000 entries over 50 frames, trimmed once.
void Trim5000(benchmark::State& state)
{
  SurfaceList one(2);
  for (auto _ : state) {
    state.PauseTiming();
    SurfacesCache::Reset();
    SurfacesCache::Trim();
    for (size_t i = 0; i < Keys().size(); ++i) {
      if (i % 100 == 0)
        SurfacesCache::Trim();
      SurfacesCache::Store(&Keys()[i], stWalk, one);
    }
    state.ResumeTiming();
    SurfacesCache::Trim();
  }
}

// The exact way: every entry's age sorted, the 800 youngest kept.
void SortAges(benchmark::State& state)
{
  SurfaceList one(2);
  for (auto _ : state) {
    state.PauseTiming();
    std::unordered_map<GameObject*, std::pair<uint32_t, SurfaceList>> cache;
    for (size_t i = 0; i < Keys().size(); ++i)
      cache[&Keys()[i]] = {uint32_t(i / 100), one};
    state.ResumeTiming();
    std::vector<std::pair<uint32_t, GameObject*>> ages;
    for (auto& [pKey, entry] : cache)
      ages.emplace_back(50 - entry.first, pKey);
    std::nth_element(ages.begin(), ages.begin() + 800, ages.end());
    for (size_t i = 800; i < ages.size(); ++i)
      cache.erase(ages[i].second);
    benchmark::DoNotOptimize(cache.size());
  }
}

} // namespace

BENCHMARK(WalkableZ)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Over the sample the brute-force scan takes a quarter of a second, so it
// runs in the paired rounds: five turns of its own over all queries (4 s
// each) left the program's ratios as medians of turns far apart in time.
BENCHMARK(TriangleScan)->Unit(benchmark::kMillisecond);
BENCHMARK(SampleHeight)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildTileDense)->Unit(benchmark::kMicrosecond);
BENCHMARK(PerCellOverlap)->Unit(benchmark::kMicrosecond);
BENCHMARK(CacheHit);
BENCHMARK(Rebuild);
// Each run of these two refills what it empties, untimed and far longer than
// what is timed: a fixed count keeps the whole program near a minute.
BENCHMARK(Trim5000)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(SortAges)->Unit(benchmark::kMicrosecond)->Iterations(300);

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
      argc, argv,
      {{"GetWalkableZ / scan of every deck triangle, 62,500 points", "WalkableZ/1", "TriangleScan", "<< 1"},
       {"1M GetWalkableZ / terrain SampleHeight alone", "WalkableZ/0", "SampleHeight", "~1 (a table and a cell read more)"},
       {"dense BuildTile / per-cell overlap listing", "BuildTileDense", "PerCellOverlap", "<= 1"},
       {"surfaces cache hit / building the surfaces", "CacheHit", "Rebuild", "< 1"},
       {"Trim of 5000 entries / sorting their ages", "Trim5000/iterations:300", "SortAges/iterations:300", "<= 1"}});
}
