// Carried objects: the visual position, angle and axis of 10,000 objects
// attached three deep (100 turning roots, 10 carriers on each, 10 loads on
// each carrier), one new time per pass, with the attach orientation cached
// per time against recomputing it for every call. The ratio of medians is
// printed at the end.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "benchRatio.h"

namespace {

using Corvel::Point;
using Pelgin::GameObject;

constexpr int32_t kRoots = 100, kFanOut = 10;
constexpr int32_t kLoads = kRoots * kFanOut * kFanOut;
constexpr int32_t kRecords = kLoads + kRoots * kFanOut + kRoots + 100;

struct Hierarchy
{
  std::vector<GameObject*> roots, carriers, loads;
};

Hierarchy s_World;
int32_t s_nTime = 0;

// One spot, turned and off the centre, on an entity with one state.
Pelgin::Entity* MakeCarrierEntity()
{
  static Pelgin::Entity s_Entity;
  s_Entity.m_Name = Corvel::StrID("BenchCarrier");
  s_Entity.m_States.resize(1);
  s_Entity.m_nOwnStates = 1;
  s_Entity.m_Spots.resize(1);
  Pelgin::Entity::Attach& spot = s_Entity.m_Spots[0];
  spot.m_Name = Corvel::StrID("Hand");
  spot.m_Pos = Point(100, 20, 50);
  spot.m_nAngle = 2700;
  spot.m_Axis = Point(0, 1024, 3968);
  return &s_Entity;
}

GameObject* Make(Pelgin::ClassRecord* pClass)
{
  GameObject* pObject = Pelgin::NewObjectRecord();
  pObject->m_pClass = pClass;
  pObject->m_enumFlags = 1;
  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  pObject->m_handle = pHandles->MakeHandle(pHandles->Allocate(pObject));
  return pObject;
}

bool BuildWorld()
{
  void *pMemory = nullptr, *pExMemory = nullptr;
  Pelgin::SetObjectPools(
      Corvel::CreateFixedSizeAllocator(sizeof(GameObject), kRecords, &pMemory, "GameObject", 0x80),
      Corvel::CreateFixedSizeAllocator(sizeof(Pelgin::GameObjectEx), kRecords, &pExMemory, "GameObjectEx", 0x80));
  if (!Pelgin::HandleManager::Create(2 * kRecords, kRecords))
    return false;
  Pelgin::RegisterDefaultStates();
  auto pCarrier = std::make_unique<Pelgin::ClassRecord>();
  pCarrier->m_Name = Corvel::StrID("Carrier");
  pCarrier->m_pEntity = MakeCarrierEntity();
  Pelgin::ClassRecord* pCarrierClass = Pelgin::AddClassRecord(std::move(pCarrier));
  auto pLoad = std::make_unique<Pelgin::ClassRecord>();
  pLoad->m_Name = Corvel::StrID("Load");
  Pelgin::ClassRecord* pLoadClass = Pelgin::AddClassRecord(std::move(pLoad));
  for (int32_t r = 0; r < kRoots; ++r) {
    GameObject* pRoot = Make(pCarrierClass);
    pRoot->SetPosNow(Point(1000 + 37 * r, 2000 + 11 * r, 100));
    // Every root turns all the time, so each new time means new orientations.
    pRoot->SetAngle(21599, 0, 1 << 30);
    s_World.roots.push_back(pRoot);
    for (int32_t c = 0; c < kFanOut; ++c) {
      GameObject* pCarrierObject = Make(pCarrierClass);
      pRoot->Attach(pCarrierObject, 0);
      s_World.carriers.push_back(pCarrierObject);
      for (int32_t l = 0; l < kFanOut; ++l) {
        GameObject* pLoadObject = Make(pLoadClass);
        if (!pCarrierObject->Attach(pLoadObject, 0))
          return false;
        s_World.loads.push_back(pLoadObject);
      }
    }
  }
  return true;
}

// What a frame asks of each load: where it is seen and how it is turned.
void SeeLoad(const GameObject* pLoad, int32_t t)
{
  benchmark::DoNotOptimize(pLoad->GetVisualTransform(t, false));
  benchmark::DoNotOptimize(pLoad->GetVisualAngle(t));
  benchmark::DoNotOptimize(pLoad->GetVisualAxis(t));
}

// The reference: the orientations of the load and its carrier recomputed
// before each of the three questions.
void SeeLoadRecomputing(const GameObject* pLoad, int32_t t)
{
  const GameObject* pCarrier = pLoad->Ex().m_pParent;
  pCarrier->RefreshAttachOrientation(t, true);
  pLoad->RefreshAttachOrientation(t, true);
  benchmark::DoNotOptimize(pLoad->GetVisualTransform(t, false));
  pCarrier->RefreshAttachOrientation(t, true);
  pLoad->RefreshAttachOrientation(t, true);
  benchmark::DoNotOptimize(pLoad->GetVisualAngle(t));
  pCarrier->RefreshAttachOrientation(t, true);
  pLoad->RefreshAttachOrientation(t, true);
  benchmark::DoNotOptimize(pLoad->GetVisualAxis(t));
}

// Every load seen once per pass, each pass at a new time.
void SeeAllLoads(benchmark::State& state, void (*pfnSee)(const GameObject*, int32_t))
{
  for (auto _ : state) {
    int32_t t = ++s_nTime;
    for (GameObject* pLoad : s_World.loads)
      pfnSee(pLoad, t);
  }
  state.SetItemsProcessed(state.iterations() * kLoads);
}

void BM_CachedOrientation(benchmark::State& state) { SeeAllLoads(state, &SeeLoad); }
void BM_RecomputedOrientation(benchmark::State& state) { SeeAllLoads(state, &SeeLoadRecomputing); }

BENCHMARK(BM_CachedOrientation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecomputedOrientation)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  if (!BuildWorld()) {
    std::fprintf(stderr, "the benchmark hierarchy could not be made\n");
    return 1;
  }
  return Bench::RunWithRatios(argc, argv,
                              {{"cached attach orientation / recomputed per call, 10,000 loads",
                                "BM_CachedOrientation", "BM_RecomputedOrientation", "< 1"}});
}
