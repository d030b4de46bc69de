// The range allocator against the same first fit on a std::map: one fixed
// sequence of 10,000 mixed allocations and releases (a few grows among
// them) run on both.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "Vistra/render/reBWList.h"
#include "benchRatio.h"

namespace {

constexpr int kOperations = 10000;

// Size > 0: allocate that much; size 0: release the live range numbered
// uPick (modulo the live count); grows are marked bGrow.
struct Operation
{
  uint32_t uSize;
  uint32_t uPick;
  bool bGrow;
};

const std::vector<Operation>& Operations()
{
  static const std::vector<Operation> s_Ops = [] {
    std::vector<Operation> ops;
    // The fixed seed gives both benchmarks, and every run, the same sequence.
    std::mt19937 random(2026);
    for (int i = 0; i < kOperations; ++i) {
      // Of 100 values, 2 grow, 53 allocate 1 to 256 units and 45 release. Over 10,000 operations
      // that is about 800 more allocations than releases, so the live set builds up.
      uint32_t r = random() % 100;
      if (r < 2)
        ops.push_back({10240, 0, true});
      else if (r < 55)
        ops.push_back({uint32_t(1 + random() % 256), 0, false});
      else
        ops.push_back({0, uint32_t(random()), false});
    }
    return ops;
  }();
  return s_Ops;
}

// First fit over start -> (size, allocated), merging freed neighbours.
class MapFirstFit
{
public:
  // Extends the last range if it is free, otherwise adds a free one at the old total, which is why
  // m_uTotal is raised last.
  void Grow(uint32_t uSize)
  {
    auto last = m_Items.empty() ? m_Items.end() : std::prev(m_Items.end());
    if (last != m_Items.end() && !last->second.second)
      last->second.first += uSize;
    else
      m_Items[m_uTotal] = {uSize, false};
    m_uTotal += uSize;
  }
  // The map iterates by start, so the first range that fits is the lowest one. Returns -1 if none
  // fits.
  int32_t Allocate(uint32_t uSize)
  {
    for (auto& [uAt, item] : m_Items) {
      if (item.second || item.first < uSize)
        continue;
      // Splits off the rest before item is overwritten, as its old size is still needed: 100 taken
      // from a free 10240 at 0 leaves 10140 free at 100. The insertion keeps map references valid.
      if (item.first > uSize)
        m_Items.emplace(uAt + uSize, std::make_pair(item.first - uSize, false));
      item = {uSize, true};
      return int32_t(uAt);
    }
    return -1;
  }
  // An unknown start or a range already free is ignored.
  void Release(uint32_t uStart)
  {
    auto it = m_Items.find(uStart);
    if (it == m_Items.end() || !it->second.second)
      return;
    it->second.second = false;
    if (it != m_Items.begin()) {
      auto prev = std::prev(it);
      if (!prev->second.second) {
        prev->second.first += it->second.first;
        m_Items.erase(it);
        // The released entry is gone, so the merge with the next range has to go on from the
        // previous one. Free 0..100, released 100..150 and free 150..180 become one range of 180
        // at 0.
        it = prev;
      }
    }
    auto next = std::next(it);
    if (next != m_Items.end() && !next->second.second) {
      it->second.first += next->second.first;
      m_Items.erase(next);
    }
  }

private:
  // The ranges cover 0 to m_uTotal without gaps, and no two free ones are adjacent.
  std::map<uint32_t, std::pair<uint32_t, bool>> m_Items;
  uint32_t m_uTotal = 0;
};

template <typename AllocateFn, typename ReleaseFn, typename GrowFn>
void Replay(AllocateFn allocate, ReleaseFn release, GrowFn grow)
{
  std::vector<uint32_t> live;
  // Each operation adds at most one entry, so the vector does not reallocate during the replay.
  live.reserve(kOperations);
  grow(10240);
  for (const Operation& op : Operations()) {
    if (op.bGrow) {
      grow(op.uSize);
    } else if (op.uSize > 0) {
      int32_t nStart = allocate(op.uSize);
      if (nStart >= 0)
        live.push_back(uint32_t(nStart));
    } else if (!live.empty()) {
      // The last entry fills the gap, so removal costs the same at any position. Order depends
      // only on which allocations succeeded, not on the starts returned.
      size_t n = op.uPick % live.size();
      release(live[n]);
      live[n] = live.back();
      live.pop_back();
    }
  }
  benchmark::DoNotOptimize(live.data());
}

void BWListOperations(benchmark::State& state)
{
  for (auto _ : state) {
    Vistra::BWList list;
    list.Init();
    Replay(
        [&](uint32_t uSize) {
          // Preset so that a start Allocate leaves unwritten counts as a failure in Replay.
          int32_t nStart = -1;
          list.Allocate(uSize, nStart);
          return nStart;
        },
        [&](uint32_t uStart) { list.Release(uStart); }, [&](uint32_t uSize) { list.Grow(uSize); });
    list.Clear();
  }
}

void MapFirstFitOperations(benchmark::State& state)
{
  for (auto _ : state) {
    MapFirstFit map;
    Replay([&](uint32_t uSize) { return map.Allocate(uSize); }, [&](uint32_t uStart) { map.Release(uStart); },
           [&](uint32_t uSize) { map.Grow(uSize); });
  }
}

BENCHMARK(BWListOperations)->Unit(benchmark::kMillisecond);
BENCHMARK(MapFirstFitOperations)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
      argc, argv,
      {{"10,000 range operations: BWList / std::map first fit", "BWListOperations", "MapFirstFitOperations", "<= 1"}});
}
