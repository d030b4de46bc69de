// The object map: construction, cells and chunks, moves, masks and the
// change boxes.
#include "Pelgin/ge/geMap.h"

#include <cstring>
#include <new>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/mem/memAlloc.h"
#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMapInternal.h"
#include "Pelgin/ge/geMapReleased.h"
#include "Pelgin/luaVars/luaVarsConfig.h"

namespace Pelgin {

namespace {

// Stores objects with their flag masks and in-cell offsets in a grid of cells, each a linked list
// of chunks from one pool shared by all maps. Objects beyond the bounds go to one outside slot,
// and those without a position or a chunk to the unplaced table, which is changed under
// g_AttachLock. Every stored object carries a hint (chunk, entry, cell number) that FindEntry
// relies on, so inserting and removing must keep it in step. Cells are looked up from the object's
// m_pos, so Move, Detach and Withdraw must run before the caller changes that position.
Corvel::FixedSizeAllocator* s_pChunks = nullptr;
void* s_pChunkMemory = nullptr;

Corvel::IPersistent* CreateMap()
{
  return new (std::nothrow) CMap();
}

// The persistence factory makes an empty map for '_map' and lets it read itself.
const bool s_bMapRegistered = [] {
  Corvel::CPersistFactory::Instance()->Register(Corvel::MakePersistTag("_map"), &CreateMap);
  return true;
}();

uint32_t DefaultChunkBlocks()
{
  int64_t nObjects = std::max<int64_t>(Var::config::MaxGameObjectCount, 0);
  // Room for a quarter more chunks than full packing needs, plus one so the pool is never empty.
  // Objects for 100 full chunks give 100 * 125 / 100 + 1 = 126 blocks.
  return uint32_t(nObjects / MapChunk::kEntries * 125 / 100 + 1);
}

} // namespace

int32_t MapCellsFor(int32_t nLength)
{
  // Rounds up, so a partly covered last cell counts: two cell sizes give 2 and one unit more gives
  // 3.
  return nLength <= 0 ? 0 : nLength / CMap::kCellSize + (nLength % CMap::kCellSize ? 1 : 0);
}

uint32_t ChunkUnion(const MapChunk& chunk)
{
  uint32_t uUnion = 0;
  for (uint32_t uMask : chunk.uMasks)
    uUnion |= uMask;
  return uUnion;
}

bool CMap::CreateChunkAllocator(uint32_t uBlocks)
{
  // The first caller sets the pool's size; later calls keep the existing pool whatever uBlocks
  // says.
  if (s_pChunks)
    return true;
  s_pChunks = Corvel::CreateFixedSizeAllocator(sizeof(MapChunk), uBlocks, &s_pChunkMemory, "ChunkAllocator",
                                             alignof(MapChunk));
  return s_pChunks != nullptr;
}

void CMap::DestroyChunkAllocator()
{
  // No chunk may be in use any more. Both pointers are nulled so that a later CreateChunkAllocator
  // can build a new pool.
  delete s_pChunks;
  s_pChunks = nullptr;
  Corvel::MemFree(s_pChunkMemory);
  s_pChunkMemory = nullptr;
}

Corvel::FixedSizeAllocator* CMap::GetChunkAllocator()
{
  return s_pChunks;
}

MapChunk* NewMapChunk()
{
  void* p = s_pChunks ? s_pChunks->Alloc(sizeof(MapChunk)) : nullptr;
  // Zeroing gives null objects, empty masks and no next chunk, which the searches and unions read
  // before all entries are filled.
  if (p)
    std::memset(p, 0, sizeof(MapChunk));
  return static_cast<MapChunk*>(p);
}

void LinkAhead(MapChunk& chunk)
{
  // Follows up to kAhead links and stores the chunk reached as its block number plus one, leaving
  // 0 for "none": block 0 is kept as 1. A list that ends earlier, or a chunk outside the pool's
  // blocks, gives 0.
  MapChunk* p = &chunk;
  for (int i = 0; i < MapChunk::kAhead && p; ++i)
    p = p->pNext;
  auto* pFirst = static_cast<char*>(s_pChunks ? s_pChunks->GetFirstBlock() : nullptr);
  auto* pAt = reinterpret_cast<char*>(p);
  bool bInPool = p && pFirst && pAt >= pFirst &&
                 size_t(pAt - pFirst) / sizeof(MapChunk) < s_pChunks->GetBlockCount();
  chunk.uAhead = bInPool ? uint32_t(size_t(pAt - pFirst) / sizeof(MapChunk)) + 1 : 0;
}

MapChunk* ChunkAhead(const MapChunk& chunk)
{
  if (!chunk.uAhead || !s_pChunks)
    return nullptr;
  return reinterpret_cast<MapChunk*>(static_cast<char*>(s_pChunks->GetFirstBlock()) +
                                     size_t(chunk.uAhead - 1) * sizeof(MapChunk));
}

void FreeMapChunk(MapChunk* pChunk)
{
  if (s_pChunks)
    s_pChunks->Free(pChunk);
}

CMap::CMap() : StatsSender(kStatsOrder) {}

CMap::CMap(const Corvel::Point& size) : StatsSender(kStatsOrder)
{
  Init(size);
}

CMap::~CMap()
{
  Free();
}

uint32_t CMap::GetTag() const
{
  return Corvel::MakePersistTag("_map");
}

void CMap::ResetChangeBoxes()
{
  // The whole map counts as changed after Init, so the first take of either box covers all of it.
  m_MinimapChange = m_BillboardChange =
      Corvel::Box(Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(m_Size.x, m_Size.y, m_Size.z));
}

void CMap::Init(const Corvel::Point& size)
{
  Free();
  CreateChunkAllocator(DefaultChunkBlocks());
  m_Size = size;
  m_CellSize = Corvel::Point(kCellSize, kCellSize, 0);
  m_nCellsAcross = MapCellsFor(size.x);
  m_nCellsDown = MapCellsFor(size.y);
  // The product is formed in 64 bits because two 32-bit counts could overflow. A refused map keeps
  // no cells and a size of 0, so IsInside fails for every point and all positions lead to the
  // outside slot.
  if (int64_t(m_nCellsAcross) * m_nCellsDown > kMaxMapCells) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "map of %d x %d refused: too many cells", size.x, size.y);
    m_Size = Corvel::Point(0, 0, size.z);
    m_nCellsAcross = m_nCellsDown = 0;
  }
  ResetChangeBoxes();
  m_Cells.assign(size_t(m_nCellsAcross) * size_t(m_nCellsDown), CMapSlot());
}

void CMap::DestroyCellObjects(CMapSlot& cell)
{
  for (MapChunk* pChunk = cell.pFirst; pChunk;) {
    for (GameObject* pObject : pChunk->pObjects)
      DestroyObjectRecord(pObject);
    // The link is read before the chunk goes back to the pool.
    MapChunk* pNext = pChunk->pNext;
    FreeMapChunk(pChunk);
    pChunk = pNext;
  }
  cell = CMapSlot();
}

void CMap::Free()
{
  CR_PRINT(Corvel::g_chDebug, "%s", "CMap::Free\n");
  {
    std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
    for (auto& [pObject, uMask] : m_Unplaced)
      DestroyObjectRecord(pObject);
    m_Unplaced.clear();
  }
  for (CMapSlot& cell : m_Cells)
    DestroyCellObjects(cell);
  m_Cells.clear();
  DestroyCellObjects(m_Outside);
  for (int i = 0; i < 4; ++i)
    RunGC();
  FreeAllReleased(m_pReleasedFirst, m_pReleasedLast, &FreeMapChunk);
  m_nCellsAcross = m_nCellsDown = 0;
}

bool CMap::IsInside(const Corvel::Point& p) const
{
  // The upper bounds are exclusive: a point at x = m_Size.x is outside, which keeps the cell index
  // in FindCell within the array.
  return p.x >= 0 && p.x < m_Size.x && p.y >= 0 && p.y < m_Size.y;
}

CMapSlot& CMap::FindCell(const Corvel::Point& p)
{
  if (!IsInside(p))
    return m_Outside;
  // Cells lie row by row: with 10 cells across, column 3 of row 2 is cell 23.
  return m_Cells[size_t(p.y / kCellSize) * size_t(m_nCellsAcross) + size_t(p.x / kCellSize)];
}

bool CMap::Insert(CMapSlot& cell, GameObject* pObject, uint32_t uMask, const Corvel::Point& pos)
{
  // uFree counts the unused entries of the first chunk only. A full one gets a new chunk put in
  // front, so the first chunk is always the one being filled. Entries emptied by RemoveEntry are
  // not reused here.
  if (cell.uFree == 0) {
    MapChunk* pChunk = NewMapChunk();
    if (!pChunk) {
      UsageReport(); // written to the "Debug" channel
      return false;
    }
    pChunk->pNext = cell.pFirst;
    cell.pFirst = pChunk;
    cell.uFree = MapChunk::kEntries;
    // Must follow the linking above, as LinkAhead walks the pNext chain.
    LinkAhead(*pChunk);
  }
  MapChunk& chunk = *cell.pFirst;
  // A chunk fills from its last entry down to 0, so the entries below uFree are the ones not yet
  // used.
  uint32_t u = --cell.uFree;
  chunk.pObjects[u] = pObject;
  chunk.uMasks[u] = uMask;
  chunk.uOffsets[u] = MapOffset(cell, pos);
  chunk.uUnion |= uMask;
  cell.uUnion |= uMask;
  pObject->m_pMapChunk = &chunk;
  // The entry number is kept in 8 bits, so kEntries must not exceed 256.
  pObject->m_mapEntry = uint8_t(u);
  pObject->m_mapCell = CellNumber(cell);
  return true;
}

uint32_t CMap::CellNumber(const CMapSlot& cell) const
{
  // The number is the cell's place in m_Cells, so the slot must belong to this map.
  return &cell == &m_Outside ? kOutsideCellNumber : uint32_t(&cell - m_Cells.data());
}

MapChunk* CMap::FindEntry(CMapSlot& cell, GameObject* pObject, uint32_t& uEntry)
{
  // Every entry is made by an insert or a compaction, which point the
  // object's hint at it, and removing the entry clears the hint: without a
  // hint the object is in no cell (it waits unplaced, or has left the map),
  // which an ended object's flag changes ask about all the time.
  MapChunk* pChunk = pObject->m_pMapChunk;
  if (!pChunk)
    return nullptr;
  // The cell number keeps an object whose position no longer leads to the
  // cell holding it from being found there, as a search would not find it.
  uint32_t u = pObject->m_mapEntry;
  if (u < uint32_t(MapChunk::kEntries) && pObject->m_mapCell == CellNumber(cell) && pChunk->pObjects[u] == pObject) {
    uEntry = u;
    return pChunk;
  }
  // Reached when the hint is set but does not match this cell. A hit repairs the hint, so the next
  // lookup is direct again.
  for (MapChunk* p = cell.pFirst; p; p = p->pNext)
    for (u = 0; u < uint32_t(MapChunk::kEntries); ++u)
      if (p->pObjects[u] == pObject) {
        pObject->m_pMapChunk = p;
        pObject->m_mapEntry = uint8_t(u);
        pObject->m_mapCell = CellNumber(cell);
        uEntry = u;
        return p;
      }
  return nullptr;
}

void CMap::StorePosition(CMapSlot& cell, GameObject* pObject, const Corvel::Point& pos)
{
  // No entry when the object waits in the unplaced table.
  uint32_t u = 0;
  if (MapChunk* pChunk = FindEntry(cell, pObject, u))
    pChunk->uOffsets[u] = MapOffset(cell, pos);
}

uint32_t CMap::MapOffset(const CMapSlot& cell, const Corvel::Point& pos) const
{
  // The outside slot has no origin to measure from.
  if (&cell == &m_Outside)
    return 0;
  size_t uIndex = size_t(&cell - m_Cells.data());
  int32_t nX = pos.x - int32_t(uIndex % size_t(m_nCellsAcross)) * kCellSize;
  int32_t nY = pos.y - int32_t(uIndex / size_t(m_nCellsAcross)) * kCellSize;
  // x takes the low 16 bits and y the high 16: offsets 5 and 2 give 0x00020005. The position must
  // lie in this cell, or a negative part would spill into the other half.
  return uint32_t(nX) | uint32_t(nY) << 16;
}

void CMap::RemoveEntry(CMapSlot& cell, MapChunk& chunk, uint32_t uEntry)
{
  GameObject* pObject = chunk.pObjects[uEntry];
  chunk.pObjects[uEntry] = nullptr;
  chunk.uMasks[uEntry] = 0;
  // A move inserts into the new cell first: that hint stays.
  if (pObject->m_pMapChunk == &chunk && pObject->m_mapEntry == uEntry)
    pObject->m_pMapChunk = nullptr;
  // Recomputed from the remaining masks, because a bit may have been held by this entry alone. The
  // cell's union is not narrowed, so it may keep bits that no object in the cell has any more.
  chunk.uUnion = ChunkUnion(chunk);
  ++cell.uHoles;
}

bool CMap::Remove(CMapSlot& cell, GameObject* pObject)
{
  // Found wherever it is in the cell: the object's flags may have changed
  // since its mask was stored, so the chunk masks cannot rule a chunk out.
  uint32_t u = 0;
  MapChunk* pChunk = FindEntry(cell, pObject, u);
  if (!pChunk)
    return false;
  RemoveEntry(cell, *pChunk, u);
  return true;
}

bool CMap::SetMaskIn(CMapSlot& cell, GameObject* pObject, uint32_t uMask)
{
  uint32_t u = 0;
  MapChunk* pChunk = FindEntry(cell, pObject, u);
  if (!pChunk)
    return false;
  pChunk->uMasks[u] = uMask;
  pChunk->uUnion = ChunkUnion(*pChunk);
  // Bits are only added here, which keeps the cell's union a superset of its chunks' masks.
  cell.uUnion |= pChunk->uUnion;
  return true;
}

void CMap::NoteChanges(uint32_t uMask, const Corvel::Point& p)
{
  if (uMask & efVisibleOnMinimap)
    NoteMinimapChange(p);
  if (uMask & efHasBillboard)
    NoteBillboardChange(p);
}

void CMap::Move(GameObject* pObject, const Corvel::Point& newPos)
{
  uint32_t uMask = pObject->m_enumFlags;
  // The old cell comes from m_pos, which Move reads but does not write.
  const Corvel::Point oldPos = pObject->m_pos;
  CMapSlot* pOld = nullptr;
  CMapSlot* pNew = nullptr;
  if (oldPos != InvalidPos) {
    NoteChanges(uMask, oldPos);
    pOld = &FindCell(oldPos);
  }
  if (newPos != InvalidPos) {
    NoteChanges(uMask, newPos);
    pNew = &FindCell(newPos);
  }
  // Within one cell the entry stays where it is and only its offset changes. Both pointers are
  // null when neither position is valid, and then nothing is stored.
  if (pOld == pNew) {
    if (pNew)
      StorePosition(*pNew, pObject, newPos);
    return;
  }
  // The old entry is found while the hint still names it.
  uint32_t uOldEntry = 0;
  MapChunk* pOldChunk = pOld ? FindEntry(*pOld, pObject, uOldEntry) : nullptr;
  // Without a chunk for its new cell the object waits in the unplaced table.
  bool bPlaced = pNew && Insert(*pNew, pObject, uMask, newPos);
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  // Reached for an invalid new position as well as for a missing chunk.
  if (!bPlaced)
    m_Unplaced[pObject] = uMask;
  bool bRemoved = pOldChunk != nullptr;
  if (pOldChunk)
    RemoveEntry(*pOld, *pOldChunk, uOldEntry);
  // An object that had a cell entry is not in the table, so the erase is needed only when no old
  // entry was found.
  if (bPlaced && !bRemoved && !m_Unplaced.empty())
    m_Unplaced.erase(pObject);
}

void CMap::Detach(GameObject* pObject)
{
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  if (pObject->m_pos == InvalidPos) {
    // An entry that already exists keeps its mask, unlike the assignment at the end, which
    // overwrites it.
    m_Unplaced.emplace(pObject, pObject->m_enumFlags);
    return;
  }
  NoteChanges(pObject->m_enumFlags, pObject->m_pos);
  Remove(FindCell(pObject->m_pos), pObject);
  m_Unplaced[pObject] = pObject->m_enumFlags;
}

void CMap::Forget(GameObject* pObject)
{
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  m_Unplaced.erase(pObject);
}

// Out of its cell and out of the unplaced table, under the attach lock: what
// Detach then Forget do, without the unplaced entry the one makes and the
// other takes away again.
void CMap::WithdrawHeld(GameObject* pObject)
{
  if (pObject->m_pos != InvalidPos) {
    NoteChanges(pObject->m_enumFlags, pObject->m_pos);
    Remove(FindCell(pObject->m_pos), pObject);
  }
  if (!m_Unplaced.empty())
    m_Unplaced.erase(pObject);
}

void CMap::Withdraw(GameObject* pObject)
{
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  WithdrawHeld(pObject);
}

void CMap::RetireAll(GameObject* const* pObjects, size_t nCount)
{
  // The lock is held over the whole batch, and each object has left its cell and the table before
  // it is queued for collection.
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  for (size_t i = 0; i < nCount; ++i) {
    WithdrawHeld(pObjects[i]);
    m_GCQueue.push_back(pObjects[i]);
  }
}

void CMap::SetMaskHeld(GameObject* pObject, uint32_t uMask)
{
  // An object with a valid position may still wait in the table because no chunk was left for it,
  // so a failed cell update goes on to the lookup below. An object found in neither place is
  // ignored; no entry is made for it.
  if (pObject->m_pos != InvalidPos && SetMaskIn(FindCell(pObject->m_pos), pObject, uMask))
    return;
  auto it = m_Unplaced.find(pObject);
  if (it != m_Unplaced.end())
    it->second = uMask;
}

void CMap::SetObjectMask(GameObject* pObject, uint32_t uMask)
{
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  SetMaskHeld(pObject, uMask);
}

void CMap::SetObjectMasks(GameObject* const* pObjects, size_t nCount)
{
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  for (size_t i = 0; i < nCount; ++i)
    SetMaskHeld(pObjects[i], pObjects[i]->m_enumFlags);
}

void CMap::ResetObjectMask(GameObject* pObject, uint32_t uMask)
{
  SetObjectMask(pObject, uMask);
}

int64_t CMap::GetUnplacedMask(GameObject* pObject) const
{
  auto it = m_Unplaced.find(pObject);
  // The 64-bit result keeps -1 apart from every mask: 0xffffffff comes back as 4294967295.
  return it == m_Unplaced.end() ? -1 : int64_t(it->second);
}

namespace {

bool TakeChange(Corvel::Box& change, Corvel::Box& out)
{
  if (change.IsEmpty())
    return false;
  out = change;
  // The box starts over once taken, so each change is handed out a single time.
  change = Corvel::Box();
  return true;
}

} // namespace

bool CMap::TakeMinimapChange(Corvel::Box& out)
{
  return TakeChange(m_MinimapChange, out);
}

void CMap::NoteMinimapChange(const Corvel::Point& p)
{
  m_MinimapChange.AddPoint(p);
}

bool CMap::TakeBillboardChange(Corvel::Box& out)
{
  return TakeChange(m_BillboardChange, out);
}

void CMap::NoteBillboardChange(const Corvel::Point& p)
{
  // Objects in the outside slot would stretch the box beyond the map, so their points are left
  // out; the minimap box takes every point.
  if (IsInside(p))
    m_BillboardChange.AddPoint(p);
}

} // namespace Pelgin
