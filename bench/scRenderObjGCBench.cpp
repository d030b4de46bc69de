// The render-object collector's per-frame slice: one Collect over 20,000
// registered, recently drawn objects (nothing to free, a quarter visited)
// against a loop reading the frame stamps of 5,000 of them. Goal: <= 3.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Pelgin/ge/geGameObject.h"
#include "Vistra/scene/scRenderObjGC.h"
#include "benchRatio.h"

namespace {

constexpr int kObjects = 20000;
constexpr int kVisited = kObjects / 4;

struct BenchObj final : Vistra::CollectedRenderObj
{
};

struct Fixture
{
  Fixture() : holders(kObjects)
  {
    for (int i = 0; i < kObjects; ++i) {
      auto* p = new BenchObj;
      p->SetFrameStamp(1000);
      p->SetHolder(&holders[size_t(i)]);
      objects.push_back(p);
      gc.Register(p);
    }
  }
  std::vector<Pelgin::GameObject> holders;
  std::vector<BenchObj*> objects; // owned by the collector
  Vistra::RenderObjGC gc;
};

Fixture& Shared()
{
  static Fixture* s_pFixture = new Fixture; // lives to the end: holders outlive the collector's walks
  return *s_pFixture;
}

void BM_Collect(benchmark::State& state)
{
  Fixture& f = Shared();
  Vistra::RenderObjGC::Limits limits;
  uint32_t uNow = 1001;
  for (auto _ : state)
    f.gc.Collect(uNow, limits);
  if (f.gc.GetCount() != uint32_t(kObjects))
    state.SkipWithError("the collector freed objects it should have kept");
}
BENCHMARK(BM_Collect);

void BM_ReadStamps(benchmark::State& state)
{
  Fixture& f = Shared();
  size_t uStart = 0;
  for (auto _ : state) {
    uint32_t uSum = 0;
    for (int i = 0; i < kVisited; ++i)
      uSum += f.objects[(uStart + size_t(i)) % kObjects]->GetFrameStamp();
    uStart = (uStart + kVisited) % kObjects;
    benchmark::DoNotOptimize(uSum);
  }
}
BENCHMARK(BM_ReadStamps);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(argc, argv,
                              {{"Collect over 20,000 / reading 5,000 stamps", "BM_Collect", "BM_ReadStamps", "<= 3"}});
}
