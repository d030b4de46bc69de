// The script pool against the C library heap on a 16 B - 64 KB mix, and
// string-ID creation against a std::unordered_set<std::string>. Each pair runs
// in one benchmark and reports its ratio (ours / reference time) as a counter.
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "Corvel/core/crStrID.h"
#include "Corvel/mem/memTLSF.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPoolBytes = size_t(128) << 20;
constexpr int kSlots = 4096;
constexpr int kOps = 20000;

// Sizes from 16 B to 64 KB, small ones far more common, and the slot each op touches.
struct Workload
{
  std::vector<uint32_t> sizes, slots;
  Workload()
  {
    std::mt19937 rng(1234);
    for (int i = 0; i < kOps; ++i)
    {
      uint32_t uShift = 4 + rng() % 13;  // 2^4 .. 2^16
      sizes.push_back((1u << uShift) - rng() % (1u << (uShift - 1)));
      slots.push_back(rng() % kSlots);
    }
  }
};

template <class AllocFn, class FreeFn>
double RunMix(const Workload& work, AllocFn alloc, FreeFn release)
{
  std::vector<void*> live(kSlots, nullptr);
  auto start = Clock::now();
  for (int i = 0; i < kOps; ++i)
  {
    void*& p = live[work.slots[i]];
    if (p)
    {
      release(p);
      p = nullptr;
    }
    else
    {
      p = alloc(work.sizes[i]);
      if (p)
        static_cast<char*>(p)[0] = 1;
    }
  }
  for (void* p : live)
    if (p)
      release(p);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void BM_TLSFvsMalloc(benchmark::State& state)
{
  Workload work;
  void* pArea = std::aligned_alloc(16, kPoolBytes);
  tlsf_t pool = tlsf_create(pArea, kPoolBytes);
  double fTLSF = 0, fMalloc = 0;
  for (auto _ : state)
  {
    fTLSF += RunMix(work, [&](size_t n) { return tlsf_malloc(pool, n); }, [&](void* p) { tlsf_free(pool, p); });
    fMalloc += RunMix(work, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
  }
  state.counters["tlsf_ns_per_op"] = fTLSF / double(state.iterations() * kOps);
  state.counters["malloc_ns_per_op"] = fMalloc / double(state.iterations() * kOps);
  state.counters["tlsf_over_malloc"] = fTLSF / fMalloc;
  std::free(pArea);
}
BENCHMARK(BM_TLSFvsMalloc)->Unit(benchmark::kMillisecond);

std::vector<std::string> MakeTexts(const char* pPrefix, int nCount)
{
  std::vector<std::string> texts;
  for (int i = 0; i < nCount; ++i)
    texts.push_back(std::string(pPrefix) + std::to_string(i * 7919));
  return texts;
}

// New texts go to a store of their own each round, so the process store never fills.
void BM_StrIDNewVsUnorderedSet(benchmark::State& state)
{
  auto texts = MakeTexts("material/new/", 20000);
  double fOurs = 0, fSet = 0;
  for (auto _ : state)
  {
    Corvel::StrIDStore store(4u << 20);
    std::unordered_set<std::string> set;
    auto start = Clock::now();
    for (auto& text : texts)
      benchmark::DoNotOptimize(store.Intern(text.c_str()));
    auto middle = Clock::now();
    for (auto& text : texts)
      benchmark::DoNotOptimize(set.insert(text));
    auto end = Clock::now();
    fOurs += std::chrono::duration<double, std::nano>(middle - start).count();
    fSet += std::chrono::duration<double, std::nano>(end - middle).count();
  }
  state.counters["strid_over_set"] = fOurs / fSet;
}
BENCHMARK(BM_StrIDNewVsUnorderedSet)->Unit(benchmark::kMillisecond);

void BM_StrIDExistingVsUnorderedSet(benchmark::State& state)
{
  auto texts = MakeTexts("material/known/", 5000);
  std::unordered_set<std::string> set;
  for (auto& text : texts)
  {
    Corvel::StrID id(text.c_str());
    set.insert(text);
  }
  double fOurs = 0, fSet = 0;
  for (auto _ : state)
  {
    auto start = Clock::now();
    for (auto& text : texts)
      benchmark::DoNotOptimize(Corvel::StrID(text.c_str()));
    auto middle = Clock::now();
    for (auto& text : texts)
      benchmark::DoNotOptimize(set.insert(text));
    auto end = Clock::now();
    fOurs += std::chrono::duration<double, std::nano>(middle - start).count();
    fSet += std::chrono::duration<double, std::nano>(end - middle).count();
  }
  state.counters["strid_over_set"] = fOurs / fSet;
}
BENCHMARK(BM_StrIDExistingVsUnorderedSet)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
