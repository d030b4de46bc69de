// The map's released-chunk chain and its lock.
#include "Pelgin/ge/geMapReleased.h"

#include <mutex>
#include <utility>

namespace Pelgin {

namespace {

// Guards both end pointers and the last chunk's pNext, which an append writes.
std::mutex s_ReleasedLock;

} // namespace

void AppendReleasedChain(MapChunk*& pFirst, MapChunk*& pLast, MapChunk* pChain)
{
  if (!pChain)
    return;
  MapChunk* pChainLast = pChain;
  while (pChainLast->pNext)
    pChainLast = pChainLast->pNext;
  // Taken after the walk to the chain's end, so a long chain does not hold up the other thread.
  std::lock_guard<std::mutex> released(s_ReleasedLock);
  if (pLast)
    pLast->pNext = pChain;
  else
    pFirst = pChain;
  pLast = pChainLast;
}

void FreeReleasedButLast(MapChunk*& pFirst, MapChunk*& pLast, void (*pfnFree)(MapChunk*))
{
  MapChunk* pFree = nullptr;
  MapChunk* pKept = nullptr;
  {
    std::lock_guard<std::mutex> released(s_ReleasedLock);
    if (!pFirst || !pLast || pFirst == pLast)
      return;
    pKept = pLast;
    // With A, B, C on the chain, C becomes both ends; A and B are freed after unlocking.
    pFree = std::exchange(pFirst, pKept);
  }
  // Only the kept chunk's link changes meanwhile; the ones before it are ours.
  while (pFree && pFree != pKept)
    pfnFree(std::exchange(pFree, pFree->pNext));
}

void FreeAllReleased(MapChunk*& pFirst, MapChunk*& pLast, void (*pfnFree)(MapChunk*))
{
  // Held across pfnFree, which must not call back into these functions: the mutex is not
  // recursive.
  std::lock_guard<std::mutex> released(s_ReleasedLock);
  while (pFirst)
    pfnFree(std::exchange(pFirst, pFirst->pNext));
  // Left stale, it would make the next append link onto a freed chunk.
  pLast = nullptr;
}

} // namespace Pelgin
