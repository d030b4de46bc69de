// The script state's allocator (the function the state allocates through:
// its pool with the heap behind it) against the C library heap on the same
// mix of allocations, releases and 25 % reallocations of 16 B - 64 KB; and
// string-ID creation against a std::unordered_set<std::string>. Ratios of
// medians are printed at the end.
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "Corvel/core/crStrID.h"
#include "Pelgin/luaBase/luaPool.h"
#include "Pelgin/luaBase/luaState.h"
#include "benchRatio.h"

namespace {

constexpr int kSlots = 4096;
constexpr int kOps = 40000;

// Each op touches one slot: an empty slot is allocated; a full one is
// reallocated to another size one time in four, else released.
struct Workload
{
  std::vector<uint32_t> sizes, slots;
  std::vector<bool> realloc;
  Workload()
  {
    std::mt19937 rng(1234);
    for (int i = 0; i < kOps; ++i) {
      uint32_t uShift = 4 + rng() % 13;  // 2^4 .. 2^16, small sizes far more common
      sizes.push_back((1u << uShift) - rng() % (1u << (uShift - 1)));
      slots.push_back(rng() % kSlots);
      realloc.push_back(rng() % 4 == 0);
    }
  }
};

const Workload& Work()
{
  static Workload s_Work;
  return s_Work;
}

// fn follows Lua's allocation contract: (block, old size, new size).
template <class Fn> void RunMix(benchmark::State& state, Fn fn)
{
  const Workload& work = Work();
  std::vector<void*> live(kSlots, nullptr);
  std::vector<size_t> sizes(kSlots, 0);
  for (auto _ : state) {
    for (int i = 0; i < kOps; ++i) {
      uint32_t s = work.slots[i];
      size_t uNew = !live[s] || work.realloc[i] ? work.sizes[i] : 0;
      live[s] = fn(live[s], sizes[s], uNew);
      sizes[s] = live[s] ? uNew : 0;
      if (live[s])
        static_cast<char*>(live[s])[0] = 1;
    }
    for (int s = 0; s < kSlots; ++s) {
      live[s] = live[s] ? fn(live[s], sizes[s], 0) : nullptr;
      sizes[s] = 0;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOps);
}

void BM_StateAllocator(benchmark::State& state)
{
  static bool s_bPool = Pelgin::GetLuaPool().Create(Pelgin::kLuaPoolSize);
  (void)s_bPool;
  RunMix(state, [](void* p, size_t uOld, size_t uNew) { return Pelgin::LuaPoolAlloc(nullptr, p, uOld, uNew); });
}
BENCHMARK(BM_StateAllocator)->Unit(benchmark::kMillisecond);

void BM_CHeap(benchmark::State& state)
{
  RunMix(state, [](void* p, size_t, size_t uNew) -> void* {
    if (uNew == 0) {
      std::free(p);
      return nullptr;
    }
    return std::realloc(p, uNew);
  });
}
BENCHMARK(BM_CHeap)->Unit(benchmark::kMillisecond);

std::vector<std::string> MakeTexts(const char* pPrefix, int nCount)
{
  std::vector<std::string> texts;
  for (int i = 0; i < nCount; ++i)
    texts.push_back(std::string(pPrefix) + std::to_string(i * 7919));
  return texts;
}

// New texts go to a store of their own each round, so the process store never fills.
void BM_StrIDNew(benchmark::State& state)
{
  static auto texts = MakeTexts("material/new/", 20000);
  for (auto _ : state) {
    state.PauseTiming();
    auto pStore = std::make_unique<Corvel::StrIDStore>(4u << 20);
    state.ResumeTiming();
    for (auto& text : texts)
      benchmark::DoNotOptimize(pStore->Intern(text.c_str()));
    state.PauseTiming();
    pStore.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StrIDNew)->Unit(benchmark::kMillisecond);

void BM_SetNew(benchmark::State& state)
{
  static auto texts = MakeTexts("material/new/", 20000);
  for (auto _ : state) {
    state.PauseTiming();
    auto pSet = std::make_unique<std::unordered_set<std::string>>();
    state.ResumeTiming();
    for (auto& text : texts)
      benchmark::DoNotOptimize(pSet->insert(text));
    state.PauseTiming();
    pSet.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SetNew)->Unit(benchmark::kMillisecond);

void BM_StrIDExisting(benchmark::State& state)
{
  static auto texts = MakeTexts("material/known/", 5000);
  for (auto& text : texts)
    Corvel::StrID id(text.c_str());
  for (auto _ : state)
    for (auto& text : texts)
      benchmark::DoNotOptimize(Corvel::StrID(text.c_str()));
}
BENCHMARK(BM_StrIDExisting)->Unit(benchmark::kMillisecond);

void BM_SetExisting(benchmark::State& state)
{
  static auto texts = MakeTexts("material/known/", 5000);
  std::unordered_set<std::string> set(texts.begin(), texts.end());
  for (auto _ : state)
    for (auto& text : texts)
      benchmark::DoNotOptimize(set.insert(text));
}
BENCHMARK(BM_SetExisting)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& r) {
    r.PrintRatio("script state's allocator / C heap, 25 % reallocations", "BM_StateAllocator", "BM_CHeap", "<= 1.0");
    r.PrintRatio("string ID of a new text / unordered_set insert", "BM_StrIDNew", "BM_SetNew");
    r.PrintRatio("string ID of a known text / unordered_set lookup", "BM_StrIDExisting", "BM_SetExisting");
  });
}
