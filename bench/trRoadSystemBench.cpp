// The road system's Update after one road of 1,500 moved, against matching
// every road end of the network through a spatial hash (what a rebuild of
// all links at least has to do).
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Vistra/landscape/trRoadSystem.h"
#include "benchRatio.h"
#include "benchWorld.h"

namespace {

constexpr int32_t kRoads = 1500, kPerRow = 50, kLength = 1000;

// The ground height is one constant, so terrain shape plays no part in the timings.
int32_t FlatGround(int32_t, int32_t) { return 1000; }

struct RoadNet
{
  Vistra::RoadSystem roads;
  std::vector<Pelgin::GameObject*> objects;
  std::vector<Corvel::Point> ends;

  RoadNet()
  {
    Bench::PrepareObjects(kRoads, {"RoadBase"}, kRoads + 100);
    roads.SetHeightSource(&FlatGround);
    Pelgin::ClassRecord* pClass = Pelgin::GetClassByName(Corvel::StrID("RoadBase"));
    // Rows of roads joined end to end.
    for (int32_t i = 0; i < kRoads; ++i) {
      // Gives 30 rows of 50 roads, 2000 apart in y. Road 0 runs from (1000, 1000) to (2000, 1000),
      // exactly where road 1 starts; road 50 opens the next row at (1000, 3000) and shares no end
      // with the first.
      Corvel::Point a(1000 + (i % kPerRow) * kLength, 1000 + (i / kPerRow) * 2000);
      Corvel::Point b(a.x + kLength, a.y);
      Pelgin::GameObject* pObj = Pelgin::NewObjectRecord();
      pObj->m_pClass = pClass;
      pObj->m_renderKind = Pelgin::rkRoad;
      pObj->m_pos = a;
      Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
      pObj->m_handle = pHandles->MakeHandle(pHandles->Allocate(pObj));
      roads.AddRoad(pObj);
      const Corvel::Point points[4] = {a, Corvel::Point(a.x + 300, a.y + 100), Corvel::Point(b.x - 300, b.y - 100), b};
      roads.SetShape(pObj, points);
      objects.push_back(pObj);
      ends.push_back(a);
      ends.push_back(b);
    }
    // Takes in the whole new network before any timing starts.
    roads.Update();
  }
};

RoadNet& Net()
{
  static RoadNet s_Net;
  return s_Net;
}

void BM_UpdateAfterOneMove(benchmark::State& state)
{
  RoadNet& net = Net();
  size_t i = 0;
  for (auto _ : state) {
    // 37 shares no factor with 1500, so every road has its turn before one repeats. The road's
    // points are not changed here.
    net.roads.MarkForUpdate(net.objects[(i++ * 37) % net.objects.size()]);
    net.roads.Update();
  }
}
BENCHMARK(BM_UpdateAfterOneMove)->Unit(benchmark::kMicrosecond);

void BM_HashAllEnds(benchmark::State& state)
{
  RoadNet& net = Net();
  for (auto _ : state) {
    std::unordered_map<uint64_t, int32_t> at;
    at.reserve(net.ends.size());
    // x fills the high half of the key and y the low half. Casting y to uint32_t first keeps a
    // negative value from spreading its sign over x.
    for (const Corvel::Point& p : net.ends)
      ++at[uint64_t(uint32_t(p.x)) << 32 | uint32_t(p.y)];
    int32_t nJoints = 0;
    // A joint's key was counted twice and each of its two ends adds one here: 49 joints a row over
    // 30 rows give 2940.
    for (const Corvel::Point& p : net.ends)
      nJoints += at[uint64_t(uint32_t(p.x)) << 32 | uint32_t(p.y)] == 2;
    benchmark::DoNotOptimize(nJoints);
  }
}
BENCHMARK(BM_HashAllEnds)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
      argc, argv, {{"Road Update after one of 1500 roads moved / all ends through a hash", "BM_UpdateAfterOneMove",
                    "BM_HashAllEnds", "<= 2"}});
}
