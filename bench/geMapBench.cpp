// The object map's box, circle and line queries over 200,000 objects against
// a linear scan (a virtual point test per object, over a sample of the
// queries), a scan of a packed (x, y, flags) array and a std::vector of
// objects per cell; the same box and circle queries on a map of the same size
// holding 400,000 objects (twice what each query finds) against the
// 200,000-object map; the handle table's allocate, resolve and free against
// std::unordered_map.
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/benchRatio.h"
#include "Corvel/mem/memAlloc.h"
#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"

namespace {

using Corvel::Point;
using Pelgin::GameObject;

constexpr int32_t kObjects = 200000;
constexpr int32_t kDenseObjects = 2 * kObjects; // the second, denser map
constexpr int32_t kSide = 240000; // 50 x 50 cells
constexpr int32_t kQueries = 500;
// The linear scans take every fifth query: over all of them one iteration
// takes near a second, and fifteen rounds of the three would take the
// program past a minute. Their ratios set the map's answers to all the
// queries against the scan of a fifth of them (the map answering the sample
// alone ran in caches its full set does not fit, and its ratio came out a
// quarter as large and unsteady).
constexpr int32_t kScanStride = 5;
constexpr uint32_t kRequired = Pelgin::efBuilding;

// One object of the packed reference: what the query tests, nothing more.
struct PackedObject
{
  int32_t x, y;
  uint32_t uFlags;
};

struct World
{
  Pelgin::CMap* pMap = nullptr;
  Pelgin::CMap* pDenseMap = nullptr;
  std::vector<GameObject*> objects;
  std::vector<PackedObject> packed;
  std::vector<std::vector<GameObject*>> cells; // the vector-per-cell reference
  std::vector<Point> queryPoints;

  World()
  {
    void* pMemory = nullptr;
    void* pExMemory = nullptr;
    const int32_t nAll = kObjects + kDenseObjects;
    Pelgin::SetObjectPools(
        Corvel::CreateFixedSizeAllocator(sizeof(GameObject), uint32_t(nAll), &pMemory, "GameObject", 0x80),
        Corvel::CreateFixedSizeAllocator(sizeof(Pelgin::GameObjectEx), 16, &pExMemory, "GameObjectEx", 0x80));
    Pelgin::HandleManager::Create(kObjects + 1000, kObjects);
    Pelgin::CMap::CreateChunkAllocator(uint32_t(nAll / 7 * 125 / 100 + 100));
    pMap = new Pelgin::CMap(Point(kSide, kSide, 0));
    pDenseMap = new Pelgin::CMap(Point(kSide, kSide, 0));
    cells.resize(50 * 50);
    std::mt19937 random(3);
    for (int32_t i = 0; i < kObjects; ++i) {
      GameObject* pObject = Place(*pMap, random);
      objects.push_back(pObject);
      packed.push_back({pObject->m_pos.x, pObject->m_pos.y, pObject->m_enumFlags});
      cells[size_t(pObject->m_pos.y / 4800 * 50 + pObject->m_pos.x / 4800)].push_back(pObject);
    }
    for (int i = 0; i < 2 * kQueries; ++i)
      queryPoints.push_back(Point(int32_t(random() % kSide), int32_t(random() % kSide)));
    for (int32_t i = 0; i < kDenseObjects; ++i)
      Place(*pDenseMap, random);
  }

  // A new object at a random point of the map, two in three of them with the required flag.
  static GameObject* Place(Pelgin::CMap& map, std::mt19937& random)
  {
    GameObject* pObject = Pelgin::NewObjectRecord();
    pObject->m_enumFlags = 1 | (random() % 3 ? kRequired : 0) | Pelgin::efVisible;
    Point p(int32_t(random() % kSide), int32_t(random() % kSide), 0);
    map.Move(pObject, p);
    pObject->m_pos = p;
    return pObject;
  }
};

World& TheWorld()
{
  static World s_World;
  return s_World;
}

bool Passes(const GameObject* p) { return (p->m_enumFlags & (kRequired | 1)) == (kRequired | 1); }

// The query areas: 6000-unit boxes, 3000-unit circles, 12000-unit lines of radius 300.
template <class Fn>
void ForEachArea(int nShape, int nStride, Fn fn)
{
  const std::vector<Point>& q = TheWorld().queryPoints;
  for (int i = 0; i < kQueries; i += nStride) {
    Point a = q[size_t(2 * i)], b = q[size_t(2 * i + 1)];
    if (nShape == 0) {
      Pelgin::CMapAreaBox area(a, Point(a.x + 6000, a.y + 6000));
      fn(area);
    } else if (nShape == 1) {
      Pelgin::CMapAreaCircle area(a, 3000);
      fn(area);
    } else {
      Point d = b - a;
      d.SetLength2D(12000);
      Pelgin::CMapAreaLine area(a, a + d, 300);
      fn(area);
    }
  }
}

void QueryMap(benchmark::State& state, Pelgin::CMap& map)
{
  std::vector<GameObject*> out;
  size_t uFound = 0;
  for (auto _ : state) {
    uFound = 0;
    ForEachArea(int(state.range(0)), 1, [&](const Pelgin::IMapArea& area) {
      out.clear();
      map.GetObjects(&area, out, kRequired, 0);
      uFound += out.size();
      benchmark::DoNotOptimize(out.data());
    });
  }
  state.counters["found"] = double(uFound) / kQueries;
}

void MapQuery(benchmark::State& state) { QueryMap(state, *TheWorld().pMap); }
void DenseMapQuery(benchmark::State& state) { QueryMap(state, *TheWorld().pDenseMap); }

// The packed array with the area's test written out, box or circle: a
// branch-free loop that stores every object and advances past the ones that
// pass, the cheapest scan of the same question.
template <class Inside> size_t ScanPacked(const PackedObject** pOut, Inside inside)
{
  constexpr uint32_t uNeed = kRequired | 1;
  size_t uFound = 0;
  for (const PackedObject& o : TheWorld().packed) {
    pOut[uFound] = &o;
    uFound += size_t(((o.uFlags & uNeed) == uNeed) & inside(o));
  }
  return uFound;
}

void PackedScan(benchmark::State& state)
{
  std::vector<const PackedObject*> out(TheWorld().packed.size());
  const std::vector<Point>& q = TheWorld().queryPoints;
  const bool bBox = state.range(0) == 0;
  for (auto _ : state) {
    for (int i = 0; i < kQueries; ++i) {
      const Point a = q[size_t(2 * i)];
      size_t uFound = bBox ? ScanPacked(out.data(), [a](const PackedObject& o) {
        return (uint32_t(o.x - a.x) < 6000u) & (uint32_t(o.y - a.y) < 6000u);
      }) : ScanPacked(out.data(), [a](const PackedObject& o) {
        int64_t dx = o.x - a.x, dy = o.y - a.y;
        return dx * dx + dy * dy <= int64_t(3000) * 3000;
      });
      benchmark::DoNotOptimize(uFound);
      benchmark::DoNotOptimize(out.data());
    }
  }
}

void LinearScan(benchmark::State& state)
{
  std::vector<GameObject*> out;
  for (auto _ : state) {
    ForEachArea(int(state.range(0)), kScanStride, [&](const Pelgin::IMapArea& area) {
      out.clear();
      for (GameObject* p : TheWorld().objects)
        if (Passes(p) && area.Contains(p->m_pos))
          out.push_back(p);
      benchmark::DoNotOptimize(out.data());
    });
  }
}

void VectorPerCell(benchmark::State& state)
{
  std::vector<GameObject*> out;
  for (auto _ : state) {
    ForEachArea(int(state.range(0)), 1, [&](const Pelgin::IMapArea& area) {
      out.clear();
      Corvel::Box box = area.GetBBox();
      for (int32_t y = std::max(0, box.min.y / 4800); y < std::min(50, (box.max.y + 4799) / 4800); ++y)
        for (int32_t x = std::max(0, box.min.x / 4800); x < std::min(50, (box.max.x + 4799) / 4800); ++x)
          for (GameObject* p : TheWorld().cells[size_t(y * 50 + x)])
            if (Passes(p) && area.Contains(p->m_pos))
              out.push_back(p);
      benchmark::DoNotOptimize(out.data());
    });
  }
}

constexpr int kHandles = 100000;

void HandleTable(benchmark::State& state)
{
  Pelgin::HandleManager* pTable = Pelgin::HandleManager::Get();
  std::vector<Pelgin::Handle> handles(kHandles);
  for (auto _ : state) {
    for (int i = 0; i < kHandles; ++i)
      handles[size_t(i)] = pTable->MakeHandle(pTable->Allocate(TheWorld().objects[size_t(i)]));
    uintptr_t uSum = 0;
    for (int nRound = 0; nRound < 10; ++nRound)
      for (int i = 0; i < kHandles; i += 1 + nRound)
        uSum += reinterpret_cast<uintptr_t>(pTable->Resolve(handles[size_t(i)]));
    benchmark::DoNotOptimize(uSum);
    for (int i = 0; i < kHandles; ++i)
      pTable->Free(Pelgin::HandleIndex(handles[size_t(i)]));
  }
}

void UnorderedMapHandles(benchmark::State& state)
{
  std::unordered_map<uint32_t, GameObject*> table;
  std::vector<uint32_t> handles(kHandles);
  uint32_t uNext = 1;
  for (auto _ : state) {
    for (int i = 0; i < kHandles; ++i) {
      handles[size_t(i)] = uNext++;
      table.emplace(handles[size_t(i)], TheWorld().objects[size_t(i)]);
    }
    uintptr_t uSum = 0;
    for (int nRound = 0; nRound < 10; ++nRound)
      for (int i = 0; i < kHandles; i += 1 + nRound) {
        auto it = table.find(handles[size_t(i)]);
        uSum += it == table.end() ? 0 : reinterpret_cast<uintptr_t>(it->second);
      }
    benchmark::DoNotOptimize(uSum);
    for (int i = 0; i < kHandles; ++i)
      table.erase(handles[size_t(i)]);
  }
}

// The default rounds: every benchmark once a round, in a new random order
// each round, and each ratio the median of its two sides' times in the same
// round. With turns of their own and a ratio of medians, a slow spell of the
// host that began halfway through the run fell on more of one side's turns
// than of the other's and moved the handle ratio by a third. The linear
// scans take more than a round's 0.1 s in one iteration.
BENCHMARK(MapQuery)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(DenseMapQuery)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(LinearScan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(PackedScan)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(VectorPerCell)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(HandleTable)->Unit(benchmark::kMillisecond);
BENCHMARK(UnorderedMapHandles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  TheWorld();
  return Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& reporter) {
    const char* const shapes[] = {"box", "circle", "line"};
    for (int i = 0; i < 3; ++i) {
      // Appends, not "x" + string: GCC 12 takes the latter for an overlapping copy (-Wrestrict).
      std::string suffix = std::string("/").append(std::to_string(i));
      std::string what = std::string("map ") + shapes[i] + " query / ";
      reporter.PrintRatio((what + "linear scan of a fifth of the areas").c_str(), "MapQuery" + suffix,
                          "LinearScan" + suffix);
      if (i < 2) {
        reporter.PrintRatio((what + "packed scan").c_str(), "MapQuery" + suffix, "PackedScan" + suffix,
                            i == 0 ? "<= 0.05" : nullptr);
        reporter.PrintRatio((what + "same at 200k (400k objects, finds 2x)").c_str(), "DenseMapQuery" + suffix,
                            "MapQuery" + suffix, "<= 2.1");
      }
      reporter.PrintRatio((what + "vector per cell").c_str(), "MapQuery" + suffix, "VectorPerCell" + suffix);
    }
    reporter.PrintRatio("handle allocate/resolve/free / std::unordered_map", "HandleTable", "UnorderedMapHandles");
  });
}
