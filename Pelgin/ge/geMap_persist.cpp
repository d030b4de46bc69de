// The object map's persisted form ('_map'): sizes, every cell as a mask list
// and an object list (empty entries included), the outside cell, then the
// unplaced table. Cells are compacted before they are written and come back
// without holes.
#include "Pelgin/ge/geMap.h"

#include <mutex>
#include <new>
#include <unordered_set>

#include "Corvel/core/crChannels.h"
#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMapInternal.h"
#include "Pelgin/ge/geObjectRef.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;

// Registered by hand: a map made during static initialisation would print.
const bool s_bMapPersistRegistered = [] {
  Corvel::CPersistFactory::Instance()->Register(Corvel::MakePersistTag("_map"), []() -> Corvel::IPersistent* {
    return new (std::nothrow) CMap();
  });
  return true;
}();

ErrorCategory MapCorrupt(const char* pWhat)
{
  return Corvel::SetError(Err::FileCorrupt, "map: %s", pWhat);
}

// No cell or table can hold more entries than the object pool has records.
uint32_t MaxEntries()
{
  Corvel::FixedSizeAllocator* pPool = GetObjectPool();
  return pPool ? pPool->GetBlockCount() : 0;
}

ErrorCategory PersistCount(Corvel::IPersistStream* pStream, int32_t& nCount, uint32_t uLimit)
{
  if (ErrorCategory err = pStream->PersistInt(nCount))
    return err;
  if (!pStream->IsWriting() && (nCount < 0 || uint32_t(nCount) > uLimit))
    return MapCorrupt("count out of range");
  return nullptr;
}

// The objects one map read has stored so far. A map never holds a map, so a
// thread reads one at a time; an object is stored in one place only, or the
// map would destroy it twice.
struct MapRead
{
  std::unordered_set<GameObject*> stored;
};

thread_local MapRead* t_pMapRead = nullptr;

bool IsStored(GameObject* pObject)
{
  return t_pMapRead->stored.count(pObject) != 0;
}

// None of the objects is stored yet, and none comes twice.
ErrorCategory CheckUnstored(const std::vector<GameObject*>& objects)
{
  std::unordered_set<GameObject*> seen;
  for (GameObject* pObject : objects)
    if (pObject && (IsStored(pObject) || !seen.insert(pObject).second))
      return MapCorrupt("an object stored twice");
  return nullptr;
}

// The attachments read must form trees, as every walk over them expects:
// each child names its parent back and is listed once, and no chain of
// parents comes back to an object on it.
ErrorCategory CheckHierarchy(const std::vector<GameObject*>& objects)
{
  for (GameObject* pObject : objects) {
    const std::vector<GameObject*>& children = pObject->Ex().m_attaches;
    std::unordered_set<GameObject*> seen;
    for (GameObject* pChild : children)
      if (!pChild || pChild->Ex().m_pParent != pObject || !seen.insert(pChild).second)
        return MapCorrupt("an attachment without its parent");
  }
  std::unordered_set<GameObject*> rooted;
  for (GameObject* pObject : objects) {
    std::unordered_set<GameObject*> chain;
    for (GameObject* p = pObject; p && !rooted.count(p); p = p->Ex().m_pParent)
      if (!chain.insert(p).second)
        return MapCorrupt("an object is its own ancestor");
    rooted.insert(chain.begin(), chain.end());
  }
  return nullptr;
}

} // namespace

ErrorCategory CMap::PersistSize(Corvel::IPersistStream* pStream)
{
  uint32_t sizes[6] = {uint32_t(m_Size.x), uint32_t(m_Size.y), uint32_t(m_Size.z),
                       uint32_t(m_CellSize.x), uint32_t(m_CellSize.y), uint32_t(m_CellSize.z)};
  for (uint32_t& u : sizes)
    if (ErrorCategory err = pStream->PersistUInt(u))
      return err;
  int32_t nAcross = m_nCellsAcross, nDown = m_nCellsDown;
  if (ErrorCategory err = pStream->PersistInt(nAcross))
    return err;
  if (ErrorCategory err = pStream->PersistInt(nDown))
    return err;
  if (!pStream->IsWriting()) {
    if (int32_t(sizes[0]) < 0 || int32_t(sizes[1]) < 0 || sizes[3] != kCellSize || sizes[4] != kCellSize ||
        nAcross != MapCellsFor(int32_t(sizes[0])) || nDown != MapCellsFor(int32_t(sizes[1])) ||
        int64_t(nAcross) * nDown > kMaxMapCells)
      return MapCorrupt("sizes do not match");
    Init(Corvel::Point(int32_t(sizes[0]), int32_t(sizes[1]), int32_t(sizes[2])));
  }
  ResetChangeBoxes();
  return nullptr;
}

ErrorCategory CMap::PersistCell(Corvel::IPersistStream* pStream, CMapSlot& cell)
{
  pStream->Checkpoint("MapSlot");
  int32_t nUnion = int32_t(cell.uUnion);
  if (ErrorCategory err = pStream->PersistInt(nUnion))
    return err;
  if (ErrorCategory err = pStream->PersistInt(nUnion))
    return err;
  int32_t nCount = 0;
  for (MapChunk* p = cell.pFirst; p; p = p->pNext)
    nCount += MapChunk::kEntries;
  if (ErrorCategory err = pStream->PersistInt(nCount))
    return err;
  for (MapChunk* p = cell.pFirst; p; p = p->pNext)
    for (uint32_t& uMask : p->uMasks)
      if (ErrorCategory err = pStream->PersistUInt(uMask))
        return err;
  if (ErrorCategory err = pStream->PersistInt(nCount))
    return err;
  for (MapChunk* p = cell.pFirst; p; p = p->pNext)
    for (GameObject*& pObject : p->pObjects)
      if (ErrorCategory err = ReadObjectRef(pStream, pObject))
        return err;
  return nullptr;
}

ErrorCategory CMap::ReadCell(Corvel::IPersistStream* pStream, CMapSlot& cell)
{
  pStream->Checkpoint("MapSlot");
  int32_t nUnion = 0, nMasks = 0, nObjects = 0;
  if (ErrorCategory err = pStream->PersistInt(nUnion))
    return err;
  if (ErrorCategory err = pStream->PersistInt(nUnion))
    return err;
  // Empty entries are written too: up to a chunk more than the records.
  if (ErrorCategory err = PersistCount(pStream, nMasks, MaxEntries() + MapChunk::kEntries))
    return err;
  std::vector<uint32_t> masks(size_t(nMasks), 0);
  for (uint32_t& uMask : masks)
    if (ErrorCategory err = pStream->PersistUInt(uMask))
      return err;
  if (ErrorCategory err = pStream->PersistInt(nObjects))
    return err;
  if (nObjects != nMasks)
    return MapCorrupt("mask and object lists differ");
  // Records made here but never stored are settled by Persist.
  std::vector<GameObject*> objects(size_t(nObjects), nullptr);
  for (GameObject*& pObject : objects)
    if (ErrorCategory err = ReadObjectRef(pStream, pObject))
      return err;
  if (ErrorCategory err = CheckUnstored(objects))
    return err;
  // Moves find an object through its position: one stored elsewhere would
  // stay behind in this cell when it moves, and be destroyed twice.
  for (GameObject* pObject : objects)
    if (pObject && (pObject->m_pos == InvalidPos || &FindCell(pObject->m_pos) != &cell))
      return MapCorrupt("an object outside its cell");
  cell.uUnion = uint32_t(nUnion);
  cell.uFree = 0;
  for (size_t i = objects.size(); i-- > 0;) {
    if (!objects[i])
      continue;
    t_pMapRead->stored.insert(objects[i]);
    if (!Insert(cell, objects[i], masks[i], objects[i]->m_pos))
      m_Unplaced[objects[i]] = masks[i];
  }
  return nullptr;
}

ErrorCategory CMap::PersistUnplaced(Corvel::IPersistStream* pStream)
{
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  int32_t nCount = int32_t(m_Unplaced.size());
  if (ErrorCategory err = PersistCount(pStream, nCount, MaxEntries()))
    return err;
  if (pStream->IsWriting()) {
    for (auto& [pObject, uMask] : m_Unplaced) {
      GameObject* p = pObject;
      uint32_t u = uMask;
      if (ErrorCategory err = ReadObjectRef(pStream, p))
        return err;
      if (ErrorCategory err = pStream->PersistUInt(u))
        return err;
    }
    return nullptr;
  }
  for (int32_t i = 0; i < nCount; ++i) {
    GameObject* pObject = nullptr;
    uint32_t uMask = 0;
    if (ErrorCategory err = ReadObjectRef(pStream, pObject))
      return err;
    if (ErrorCategory err = pStream->PersistUInt(uMask))
      return err;
    if (!pObject)
      continue;
    if (!t_pMapRead->stored.insert(pObject).second)
      return MapCorrupt("an object stored twice");
    m_Unplaced[pObject] = uMask;
  }
  return nullptr;
}

ErrorCategory CMap::Persist(Corvel::IPersistStream* pStream)
{
  (void)s_bMapPersistRegistered;
  if (pStream->IsWriting())
    return PersistParts(pStream);
  if (t_pMapRead)
    return MapCorrupt("a map inside a map");
  MapRead read;
  ObjectReadScope scope;
  t_pMapRead = &read;
  ErrorCategory err = PersistParts(pStream);
  t_pMapRead = nullptr;
  if (!err)
    err = CheckHierarchy(scope.GetCreated());
  // Every record the read made is the map's: stored, kept unplaced when only
  // other objects name it, or destroyed with a failed read, which leaves the
  // map empty rather than holding objects that name destroyed ones.
  for (GameObject* pObject : scope.GetCreated()) {
    if (read.stored.count(pObject))
      continue;
    if (err)
      DestroyObjectRecord(pObject);
    else
      Detach(pObject);
  }
  if (err)
    Init(m_Size);
  return err;
}

ErrorCategory CMap::PersistParts(Corvel::IPersistStream* pStream)
{
  bool bWriting = pStream->IsWriting() != 0;
  if (ErrorCategory err = PersistSize(pStream))
    return err;
  for (CMapSlot& cell : m_Cells) {
    if (bWriting)
      CompactCell(cell);
    if (ErrorCategory err = bWriting ? PersistCell(pStream, cell) : ReadCell(pStream, cell))
      return err;
  }
  if (bWriting)
    CompactCell(m_Outside);
  if (ErrorCategory err = bWriting ? PersistCell(pStream, m_Outside) : ReadCell(pStream, m_Outside))
    return err;
  if (bWriting && Corvel::g_chDebug.IsEnabled())
    CR_PRINT(Corvel::g_chDebug, "After compacting during persist %s", BuildUsageReport().c_str());
  return PersistUnplaced(pStream);
}

} // namespace Pelgin
