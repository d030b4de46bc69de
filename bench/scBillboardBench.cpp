// Billboard patches at frame start. BuildPatch with 8,192 qualifying objects
// against writing the same quad bytes with memcpy (goal <= 4); a round of
// AllocQuads (each patch freed and given a new count) over 1,000 patches
// against the same round on a best-fit allocator of a std::multimap of gaps
// with coalescing frees (goal <= 1.0).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "Vistra/scene/scBillboardPatch.h"
#include "Vistra/scene/scBillboardQuads.h"
#include "benchRatio.h"

namespace {

using namespace Vistra;

// Measures two costs of billboard patches: filling the vertices of one full patch, and finding
// room for quads in a shared buffer. PatchObjects makes its sources from a fixed seed, so the
// patch is the same in each run. For the allocators, RunRounds passes one list of counts to a
// callable and takes a negative result as a failure. A patch's old space goes back within the
// allocation call, so RunRounds has no separate step for freeing.
std::vector<BillboardSource> PatchObjects()
{
  std::vector<BillboardSource> objects(kBillboardPatchMaxObjects);
  std::mt19937 rng(7);
  for (BillboardSource& o : objects) {
    o.m_enumFlags = kBbEnumVisible | kBbEnumHasBillboard;
    o.m_billboardValue = EncodeBillboardValue(int32_t(rng() % 3), int32_t(rng() % 32));
    // 300 sits above the low five bits and 10 within them: 300 * 32 + 10 = 9610, which fits 16
    // bits.
    o.m_fadeWord = uint16_t((300 << 5) | 10);
    for (int j = 0; j < 3; ++j) {
      o.m_pos[j] = int32_t(rng() % 19200);
      o.m_centre[j] = float(rng() % 200) - 100.0f;
    }
    o.m_halfExtent = 100 + int32_t(rng() % 900);
    o.m_scale = 80 + int32_t(rng() % 40);
    o.m_colour = rng() & 0xFFFFFF;
  }
  return objects;
}

void BM_BuildPatch(benchmark::State& state)
{
  const std::vector<BillboardSource> objects = PatchObjects();
  std::vector<BillboardVertex> vertices(size_t(kBillboardPatchMaxObjects) * 4);
  // One patch with room for exactly one full set of quads, built over again in each iteration.
  BillboardQuadTable table(1, 1, kBillboardPatchMaxObjects);
  const BillboardLayout layout;
  for (auto _ : state) {
    if (BuildBillboardPatch(table, 0, 0, 0, 0, objects, layout, vertices.data()) != BillboardPatchResult::Built)
      state.SkipWithError("the patch was not built");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildPatch);

void BM_MemcpyQuads(benchmark::State& state)
{
  std::vector<BillboardVertex> from(size_t(kBillboardPatchMaxObjects) * 4), to(from.size());
  // With 32,768 vertices the last index is 32,767, the largest int16_t.
  for (size_t i = 0; i < from.size(); ++i)
    from[i].m_pos[0] = int16_t(i);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(BillboardVertex));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyQuads);

constexpr int32_t kColumns = 40, kRows = 25; // 1,000 patches

// The counts of the rounds: every patch 1 to 150 quads (about 75,000 of the
// buffer's 131,072 held at once), fixed for both sides.
const std::vector<int32_t>& Counts()
{
  static const std::vector<int32_t> s_counts = [] {
    // Sixteen rounds in a row, one count per patch in each; round r starts at r * 1,000.
    std::vector<int32_t> v(size_t(kColumns * kRows) * 16);
    std::mt19937 rng(11);
    for (int32_t& n : v)
      n = 1 + int32_t(rng() % 150);
    return v;
  }();
  return s_counts;
}

// Best fit over a multimap of gaps (size -> start) and a map of the same
// gaps by start, so that a free joins its neighbours.
class MultimapQuads
{
public:
  explicit MultimapQuads(int32_t nCapacity) : m_held(size_t(kColumns * kRows), {0, 0})
  {
    Insert(0, nCapacity);
  }
  // The patch's old space is freed first, so it can serve the new request. On failure that space
  // stays freed and the patch holds nothing.
  int32_t Alloc(int32_t nPatch, int32_t n)
  {
    Free(nPatch);
    // The smallest gap with room for n.
    auto it = m_bySize.lower_bound(n);
    if (it == m_bySize.end())
      return -1;
    // Copied out because the erase below ends the iterator's life.
    const int32_t nStart = it->second, nSize = it->first;
    m_bySize.erase(it);
    m_byStart.erase(nStart);
    // The rest stays a gap: 30 quads from a gap of 50 at 100 leave 20 at 130.
    if (nSize > n)
      Insert(nStart + n, nSize - n);
    m_held[size_t(nPatch)] = {nStart, n};
    return nStart;
  }
  void Free(int32_t nPatch)
  {
    auto [nStart, nCount] = m_held[size_t(nPatch)];
    if (nCount == 0)
      return;
    m_held[size_t(nPatch)] = {0, 0};
    int32_t nEnd = nStart + nCount;
    auto next = m_byStart.lower_bound(nStart);
    // A gap that begins where the block ends is taken in: freeing 20 at 100 beside a gap of 30 at
    // 120 moves the end to 150.
    if (next != m_byStart.end() && next->first == nEnd) {
      nEnd += next->second;
      Erase(next);
    }
    auto prev = m_byStart.lower_bound(nStart);
    if (prev != m_byStart.begin() && (--prev)->first + prev->second == nStart) {
      nStart = prev->first;
      Erase(prev);
    }
    Insert(nStart, nEnd - nStart);
  }

private:
  // A gap is kept in both maps, so they must change together.
  void Insert(int32_t nStart, int32_t nSize)
  {
    m_bySize.emplace(nSize, nStart);
    m_byStart.emplace(nStart, nSize);
  }
  void Erase(std::map<int32_t, int32_t>::iterator it)
  {
    // Several gaps can have the same size, so the one with this start has to be searched for. The
    // entry in m_byStart goes last, since the search reads it.
    auto [lo, hi] = m_bySize.equal_range(it->second);
    for (; lo != hi; ++lo)
      if (lo->second == it->first) {
        m_bySize.erase(lo);
        break;
      }
    m_byStart.erase(it);
  }
  std::multimap<int32_t, int32_t> m_bySize;
  std::map<int32_t, int32_t> m_byStart;
  // A count of 0 means the patch holds nothing.
  std::vector<std::pair<int32_t, int32_t>> m_held; // start, count
};

template <class Alloc> void RunRounds(benchmark::State& state, Alloc alloc)
{
  const std::vector<int32_t>& counts = Counts();
  const size_t uPatches = size_t(kColumns * kRows);
  size_t uRound = 0;
  int64_t nFailed = 0;
  // Fills the buffer off the clock, so the timed rounds replace space that patches already hold.
  for (size_t i = 0; i < uPatches; ++i)
    nFailed += alloc(int32_t(i), counts[i]) < 0;
  for (auto _ : state) {
    uRound = (uRound + 1) % 16;
    for (size_t i = 0; i < uPatches; ++i)
      nFailed += alloc(int32_t(i), counts[uRound * uPatches + i]) < 0;
  }
  if (nFailed > 0)
    state.SkipWithError("a request found no gap");
}

void BM_AllocQuads(benchmark::State& state)
{
  BillboardQuadTable table(kColumns, kRows);
  // Patch 85 is column 5 of row 2.
  RunRounds(state, [&](int32_t nPatch, int32_t n) { return table.AllocQuads(nPatch % kColumns, nPatch / kColumns, n); });
}
BENCHMARK(BM_AllocQuads);

void BM_MultimapQuads(benchmark::State& state)
{
  MultimapQuads quads(kBillboardQuadCapacity);
  RunRounds(state, [&](int32_t nPatch, int32_t n) { return quads.Alloc(nPatch, n); });
}
BENCHMARK(BM_MultimapQuads);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
      argc, argv,
      {{"BuildPatch with 8,192 objects / memcpy of its quads", "BM_BuildPatch", "BM_MemcpyQuads", "<= 4"},
       {"AllocQuads over 1,000 patches / best-fit multimap", "BM_AllocQuads", "BM_MultimapQuads", "<= 1.0"}});
}
