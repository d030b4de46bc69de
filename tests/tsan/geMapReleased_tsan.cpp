// The object map's released-chunk chain with compaction appending on one
// thread and the frame builder freeing on another, built with the thread
// checker from the chain's source alone. Exits non-zero when a chunk is
// freed twice or never (the checker stops it on a race).
#include <atomic>
#include <cstdio>
#include <thread>

#include "Pelgin/ge/geMapReleased.h"

using Pelgin::MapChunk;

namespace {

constexpr int kChains = 4000;
constexpr int kLongestChain = 5;

std::atomic<int> s_nMade{0};
std::atomic<int> s_nFreed{0};
std::atomic<bool> s_bDone{false};

void FreeChunk(MapChunk* pChunk)
{
  // A chunk freed twice would be read here after its delete: the checker and
  // the count both see it.
  pChunk->uUnion = 0xdead;
  delete pChunk;
  s_nFreed.fetch_add(1);
}

MapChunk* MakeChain(int nLength)
{
  MapChunk* pFirst = nullptr;
  for (int i = 0; i < nLength; ++i) {
    auto* pChunk = new MapChunk{};
    pChunk->pNext = pFirst;
    pFirst = pChunk;
  }
  s_nMade.fetch_add(nLength);
  return pFirst;
}

} // namespace

int main()
{
  MapChunk* pFirst = nullptr;
  MapChunk* pLast = nullptr;
  std::thread builder([&] {
    while (!s_bDone.load())
      Pelgin::FreeReleasedButLast(pFirst, pLast, &FreeChunk);
  });
  for (int i = 0; i < kChains; ++i)
    Pelgin::AppendReleasedChain(pFirst, pLast, MakeChain(1 + i % kLongestChain));
  s_bDone = true;
  builder.join();
  int nKeptBeforeEnd = s_nMade.load() - s_nFreed.load();
  Pelgin::FreeAllReleased(pFirst, pLast, &FreeChunk);
  if (nKeptBeforeEnd < 1 || s_nFreed.load() != s_nMade.load() || pFirst || pLast) {
    std::fprintf(stderr, "made %d, freed %d, kept before the end %d\n", s_nMade.load(), s_nFreed.load(),
                 nKeptBeforeEnd);
    return 1;
  }
  std::printf("%d chunks in %d chains released and freed\n", s_nMade.load(), kChains);
  return 0;
}
