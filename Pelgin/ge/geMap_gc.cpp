// The object map's delayed destruction and the compaction of its cells.
#include "Pelgin/ge/geMap.h"

#include <mutex>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMapInternal.h"
#include "Pelgin/ge/geMapReleased.h"

namespace Pelgin {

namespace {

// Destroys queued objects a few RunGC calls after they were queued, and rebuilds cells that have
// gathered at least a chunk's worth of empty entries. CompactCell counts the live entries, copies
// them into a fresh chain and swaps that into the cell. The old chain is not freed there but joins
// the released list, which FreeReleasedChunks works through later. g_AttachLock guards the queue
// and its stages; the cell functions take no lock here.
struct ChainCount
{
  uint32_t uChunks = 0;
  uint32_t uLive = 0;
};

ChainCount CountChain(const MapChunk* pFirst)
{
  ChainCount count;
  for (const MapChunk* p = pFirst; p; p = p->pNext) {
    ++count.uChunks;
    for (const GameObject* pObject : p->pObjects)
      count.uLive += pObject != nullptr;
  }
  return count;
}

// A chain of uChunks zeroed chunks, or null (nothing kept) when the
// allocator runs out.
MapChunk* NewChain(uint32_t uChunks)
{
  MapChunk* pFirst = nullptr;
  for (uint32_t u = 0; u < uChunks; ++u) {
    MapChunk* pChunk = NewMapChunk();
    if (!pChunk) {
      while (pFirst)
        FreeMapChunk(std::exchange(pFirst, pFirst->pNext));
      return nullptr;
    }
    pChunk->pNext = pFirst;
    pFirst = pChunk;
  }
  return pFirst;
}

} // namespace

void CMap::QueueForGC(GameObject* pObject)
{
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  m_GCQueue.push_back(pObject);
}

void CMap::RunGC()
{
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  for (GameObject* pObject : m_GCStages[0])
    DestroyObjectRecord(pObject);
  m_GCStages[0].clear();
  // The swaps move each batch one stage closer to destruction and leave the emptied vector as the
  // new queue. An object queued now enters stage 2 on the next call, then 1, then 0, and is
  // destroyed by the fourth.
  std::swap(m_GCStages[0], m_GCStages[1]);
  std::swap(m_GCStages[1], m_GCStages[2]);
  std::swap(m_GCStages[2], m_GCQueue);
}

void CMap::ReleaseChain(MapChunk* pFirst)
{
  AppendReleasedChain(m_pReleasedFirst, m_pReleasedLast, pFirst);
}

bool CMap::CompactCell(CMapSlot& cell)
{
  if (cell.uHoles + cell.uFree < MapChunk::kEntries)
    return false;
  ChainCount count = CountChain(cell.pFirst);
  // An empty cell is handled apart because NewChain(0) returns null, which below means a failed
  // allocation.
  if (count.uLive == 0) {
    ReleaseChain(cell.pFirst);
    cell.pFirst = nullptr;
    cell.uFree = cell.uHoles = 0;
    return true;
  }
  // The live entries packed toward the end of the chain: the first chunk
  // keeps r empty entries at its start for the next inserts.
  uint32_t r = (MapChunk::kEntries - count.uLive % MapChunk::kEntries) % MapChunk::kEntries;
  MapChunk* pNew = NewChain((count.uLive + r) / MapChunk::kEntries);
  // The cell has not been touched yet, so running out of memory leaves it uncompacted but usable.
  if (!pNew)
    return false;
  MapChunk* pTarget = pNew;
  uint32_t u = r;
  for (MapChunk* pOld = cell.pFirst; pOld; pOld = pOld->pNext) {
    for (int i = 0; i < MapChunk::kEntries; ++i) {
      if (!pOld->pObjects[i])
        continue;
      if (u == MapChunk::kEntries) {
        pTarget = pTarget->pNext;
        u = 0;
      }
      pTarget->pObjects[u] = pOld->pObjects[i];
      pTarget->uMasks[u] = pOld->uMasks[i];
      pTarget->uOffsets[u] = pOld->uOffsets[i];
      // The object records its own chunk, entry and cell, so these must follow the entry to its
      // new place.
      pTarget->pObjects[u]->m_pMapChunk = pTarget;
      pTarget->pObjects[u]->m_mapEntry = uint8_t(u);
      pTarget->pObjects[u]->m_mapCell = CellNumber(cell);
      pTarget->uUnion |= pOld->uMasks[i];
      ++u;
    }
  }
  for (MapChunk* p = pNew; p; p = p->pNext)
    LinkAhead(*p);
  ReleaseChain(cell.pFirst);
  cell.pFirst = pNew;
  cell.uFree = r;
  cell.uHoles = 0;
  return true;
}

void CMap::CompactCells()
{
  // Only successful compactions use up the limit; the outside cell is tried even after the limit
  // is reached.
  int32_t nCompacted = 0;
  for (CMapSlot& cell : m_Cells)
    if (CompactCell(cell) && ++nCompacted >= kCompactPerCall)
      break;
  CompactCell(m_Outside);
}

void CMap::FreeReleasedChunks()
{
  FreeReleasedButLast(m_pReleasedFirst, m_pReleasedLast, &FreeMapChunk);
}

} // namespace Pelgin
