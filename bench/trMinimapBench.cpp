// The minimap's marker collection: the markers of 10,000 flagged objects
// collected over the whole map (the realm's query, one marker per object
// and the sort by priority) against a raw visit of the same map box that
// only counts the objects. The ratio of medians is printed at the end.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geWorld.h"
#include "Vistra/landscape/trMinimap.h"
#include "Vistra/landscape/trMinimapWorld.h"
#include "benchWorld.h"

namespace {

constexpr int32_t kObjects = 10000;

std::unique_ptr<Pelgin::Realm> s_pRealm;

// Counts the objects flagged for the minimap, touching each as a marker would.
class CountVisitor final : public Pelgin::IMapEnum
{
public:
  int32_t Visit(Pelgin::GameObject* pObject) override
  {
    if (pObject->GetEnumFlags() & Pelgin::efVisibleOnMinimap)
      nSum += pObject->m_pos.x;
    return kContinue;
  }
  uint32_t GetRequiredFlags() override { return Pelgin::efVisibleOnMinimap; }
  int64_t nSum = 0;
};

void BM_CollectMarkers(benchmark::State& state)
{
  Vistra::Minimap::RealmWorld world;
  Vistra::Minimap::ObjectLayer layer;
  const Corvel::Box map = world.GetMapBox();
  for (auto _ : state) {
    layer.ClearRefresh();
    layer.UpdateObjects(world, map);
    benchmark::DoNotOptimize(layer.Markers().data());
  }
  if (layer.Markers().size() != size_t(kObjects))
    state.SkipWithError("not every object was collected");
}
BENCHMARK(BM_CollectMarkers);

void BM_RawVisit(benchmark::State& state)
{
  Vistra::Minimap::RealmWorld world;
  const Corvel::Box map = world.GetMapBox();
  for (auto _ : state) {
    CountVisitor visitor;
    Pelgin::GetRealmMap()->EnumObjects(map, visitor);
    benchmark::DoNotOptimize(visitor.nSum);
  }
}
BENCHMARK(BM_RawVisit);

bool SetUpWorld(const std::filesystem::path& dir)
{
  Bench::PrepareObjects(kObjects, {"Beacon"});
  Pelgin::ClassRecord* pClass = Pelgin::GetClassByName(Corvel::StrID("Beacon"));
  if (!pClass)
    return false;
  pClass->m_nMinimapSize = 300;
  pClass->m_nMinimapColor = int32_t(0xFF20C040u);
  pClass->m_nMinimapPriority = 3;
  pClass->m_uEnumFlags |= Pelgin::efVisibleOnMinimap;
  s_pRealm = Bench::OpenFlatRealm(dir);
  std::vector<Pelgin::GameObject*> objects;
  return s_pRealm && Bench::PlaceObjectGrid(*s_pRealm->GetTerrain(), "Beacon", kObjects, 100, 350, 500, objects);
}

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunInWorld(argc, argv, "minimap", s_pRealm, SetUpWorld,
                           {{"minimap markers of 10,000 objects / raw visit", "BM_CollectMarkers", "BM_RawVisit",
                             "<= 2"}});
}
