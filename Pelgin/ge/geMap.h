// The object map: the spatial index of every game object of a realm. A grid
// of 4800-unit cells holds chains of chunks, seven objects each, with every
// object's enumeration flags stored beside it and ORed into chunk and cell
// masks, so that a query skips whole cells and chunks whose masks fail its
// flags. Objects without a position sit in the unplaced table, objects placed
// outside the map in the outside cell. Destroyed objects wait in a GC queue
// and three stages and die in the fourth RunGC after they were queued, so the
// render side's pointers stay valid meanwhile.
//
// Rules: the map owns every object stored in it (cells, unplaced table, GC
// queue and stages). Cells and chunks have no lock: moves, queries and
// compaction run on the script thread under the global game lock.
// g_AttachLock guards the unplaced table, stored masks, the GC queue and
// RunGC. An object that is not where the map expects it is simply not found.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPersist.h"
#include "Corvel/core/crStats.h"
#include "Pelgin/ge/geMapArea.h"

namespace Corvel {
class FixedSizeAllocator;
}

namespace Pelgin {

class GameObject;

using ObjectVector = std::vector<GameObject*>;

class IMap : public Corvel::IPersistent
{
public:
  // Frees everything, then builds an empty grid for the size.
  virtual void Init(const Corvel::Point& size) = 0;
  virtual Corvel::Point GetSize() const = 0;
  // Visits the grid objects in the area (null: the whole grid) that pass
  // the visitor's flags; a Visit returning 2 ends the walk.
  virtual void EnumObjects(const IMapArea* pArea, IMapEnum& visitor) = 0;
  virtual void EnumObjects(const Corvel::Point& a, const Corvel::Point& b, int32_t nRadius, IMapEnum& visitor) = 0;
  virtual void EnumObjects(const Corvel::Point& centre, int32_t nRadius, IMapEnum& visitor) = 0;
  virtual void EnumObjects(const Corvel::Box& box, IMapEnum& visitor) = 0;
  virtual void EnumAllObjects(IMapEnum& visitor) = 0;
  // The unplaced table, skipping objects that wait for destruction.
  virtual void EnumUnplacedObjects(IMapEnum& visitor) = 0;
  virtual void EnumOutsideObjects(const Corvel::Box& box, IMapEnum& visitor) = 0;
  virtual void EnumOutsideObjects(IMapEnum& visitor) = 0;
  // Appends the matching objects; the list is never cleared.
  virtual void GetObjects(const IMapArea* pArea, ObjectVector& out, uint32_t uRequired, uint32_t uAny) = 0;
  virtual void GetObjects(const Corvel::Point& a, const Corvel::Point& b, int32_t nRadius, ObjectVector& out,
                          uint32_t uRequired, uint32_t uAny) = 0;
  virtual void GetObjects(const Corvel::Point& centre, int32_t nRadius, ObjectVector& out, uint32_t uRequired,
                          uint32_t uAny) = 0;
  virtual void GetObjects(const Corvel::Box& box, ObjectVector& out, uint32_t uRequired, uint32_t uAny) = 0;
  virtual void GetObjects(ObjectVector& out, uint32_t uRequired, uint32_t uAny) = 0;
  virtual void GetUnplacedObjects(ObjectVector& out, uint32_t uRequired, uint32_t uAny) = 0;
  virtual void GetOutsideObjects(ObjectVector& out, uint32_t uRequired, uint32_t uAny) = 0;
  // Moves the object between cells and the unplaced table; called before
  // the caller writes the new position.
  virtual void Move(GameObject* pObject, const Corvel::Point& newPos) = 0;
  // Out of its cell, kept in the unplaced table.
  virtual void Detach(GameObject* pObject) = 0;
  // Out of the unplaced table.
  virtual void Forget(GameObject* pObject) = 0;
  // Detach and Forget in one step: in no cell and no unplaced entry after.
  virtual void Withdraw(GameObject* pObject) = 0;
  virtual void SetObjectMask(GameObject* pObject, uint32_t uMask) = 0;
  virtual void ResetObjectMask(GameObject* pObject, uint32_t uMask) = 0;
  // SetObjectMask with each object's own enumeration flags, for many objects at once.
  virtual void SetObjectMasks(GameObject* const* pObjects, size_t nCount) = 0;
  // Only for objects that no cell and no unplaced entry holds any more.
  virtual void QueueForGC(GameObject* pObject) = 0;
  // Ended objects leave the map: Withdraw and QueueForGC for each, in one go.
  virtual void RetireAll(GameObject* const* pObjects, size_t nCount) = 0;
  void Retire(GameObject* pObject) { RetireAll(&pObject, 1); }
  virtual void RunGC() = 0;
  virtual bool TakeMinimapChange(Corvel::Box& out) = 0;
  virtual void NoteMinimapChange(const Corvel::Point& p) = 0;
  virtual bool TakeBillboardChange(Corvel::Box& out) = 0;
  virtual void NoteBillboardChange(const Corvel::Point& p) = 0;
  // Packs the holes of up to 65 cells, then of the outside cell.
  virtual void CompactCells() = 0;
  // Returns the chunks compaction released, all but the last; the frame
  // builder calls it after each built frame, beside the script thread.
  virtual void FreeReleasedChunks() = 0;
  // The usage report of the map's storage and objects.
  virtual std::string UsageReport() = 0;
};

// Seven objects, their masks, their ground positions and the chunk's union
// mask. Masks and positions fill the first cache line, pointers the second:
// a query decides from the first line alone and reads an object pointer
// only for an entry it returns, never the object record itself. A position
// is kept as its offset from the cell's corner (cells are 4800 units, so
// 16 bits each way), x in the low half; entries of the outside cell keep 0
// and are tested through the object. A walk prefetches the chunk kAhead
// links further down the chain, named by its block number in the chunk
// allocator (plus one; 0 for none): a cell's chunks lie anywhere in the
// pool, and chasing pNext alone would wait for one miss at a time.
struct alignas(128) MapChunk
{
  static constexpr int kEntries = 7;
  static constexpr int kAhead = 4;
  uint32_t uUnion;
  uint32_t uMasks[kEntries];
  uint32_t uOffsets[kEntries]; // kept by Move; see MapOffset
  uint32_t uAhead;
  MapChunk* pNext; // the older chunk
  GameObject* pObjects[kEntries];
};
static_assert(sizeof(MapChunk) == 128, "a chunk is two cache lines");

// One cell: a chain of chunks, newest first. Inserts fill the first chunk
// downward from entry 6; removals leave holes until the cell is compacted.
struct CMapSlot
{
  uint32_t uHoles = 0;
  MapChunk* pFirst = nullptr;
  uint32_t uUnion = 0; // only ever grows between compactions and loads
  uint32_t uFree = 0;  // empty entries at the start of the first chunk
};

class CMap : public IMap, public Corvel::StatsSender
{
public:
  static constexpr int32_t kCellSize = 4800;
  static constexpr int32_t kStatsOrder = 2500;
  static constexpr int32_t kCompactPerCall = 65;
  static constexpr uint32_t kOutsideCellNumber = 0xFFFFFFFF;

  CMap(); // empty; filled by Persist
  explicit CMap(const Corvel::Point& size);
  ~CMap() override;

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override;

  void Init(const Corvel::Point& size) override;
  Corvel::Point GetSize() const override { return m_Size; }
  void EnumObjects(const IMapArea* pArea, IMapEnum& visitor) override;
  void EnumObjects(const Corvel::Point& a, const Corvel::Point& b, int32_t nRadius, IMapEnum& visitor) override;
  void EnumObjects(const Corvel::Point& centre, int32_t nRadius, IMapEnum& visitor) override;
  void EnumObjects(const Corvel::Box& box, IMapEnum& visitor) override;
  void EnumAllObjects(IMapEnum& visitor) override;
  void EnumUnplacedObjects(IMapEnum& visitor) override;
  void EnumOutsideObjects(const Corvel::Box& box, IMapEnum& visitor) override;
  void EnumOutsideObjects(IMapEnum& visitor) override;
  void GetObjects(const IMapArea* pArea, ObjectVector& out, uint32_t uRequired, uint32_t uAny) override;
  void GetObjects(const Corvel::Point& a, const Corvel::Point& b, int32_t nRadius, ObjectVector& out,
                  uint32_t uRequired, uint32_t uAny) override;
  void GetObjects(const Corvel::Point& centre, int32_t nRadius, ObjectVector& out, uint32_t uRequired,
                  uint32_t uAny) override;
  void GetObjects(const Corvel::Box& box, ObjectVector& out, uint32_t uRequired, uint32_t uAny) override;
  void GetObjects(ObjectVector& out, uint32_t uRequired, uint32_t uAny) override;
  void GetUnplacedObjects(ObjectVector& out, uint32_t uRequired, uint32_t uAny) override;
  void GetOutsideObjects(ObjectVector& out, uint32_t uRequired, uint32_t uAny) override;
  void Move(GameObject* pObject, const Corvel::Point& newPos) override;
  void Detach(GameObject* pObject) override;
  void Forget(GameObject* pObject) override;
  void Withdraw(GameObject* pObject) override;
  void SetObjectMask(GameObject* pObject, uint32_t uMask) override;
  void ResetObjectMask(GameObject* pObject, uint32_t uMask) override;
  void SetObjectMasks(GameObject* const* pObjects, size_t nCount) override;
  void QueueForGC(GameObject* pObject) override;
  void RetireAll(GameObject* const* pObjects, size_t nCount) override;
  void RunGC() override;
  bool TakeMinimapChange(Corvel::Box& out) override;
  void NoteMinimapChange(const Corvel::Point& p) override;
  bool TakeBillboardChange(Corvel::Box& out) override;
  void NoteBillboardChange(const Corvel::Point& p) override;
  void CompactCells() override;
  void FreeReleasedChunks() override;
  std::string UsageReport() override;

  // "Map objects for GC: ..." at level 1 and above.
  uint32_t PrintStats(float fElapsed, uint32_t uValue, int32_t nLevel, char* pBuffer, uint32_t uSize) override;

  // Clears everything; every object the map holds is destroyed.
  void Free();
  // The cell of a point: the grid cell inside the map, else the outside cell.
  CMapSlot& FindCell(const Corvel::Point& p);
  bool IsInside(const Corvel::Point& p) const;
  int32_t GetCellsAcross() const { return m_nCellsAcross; }
  int32_t GetCellsDown() const { return m_nCellsDown; }
  CMapSlot& GetCell(int32_t nIndex) { return m_Cells[size_t(nIndex)]; }
  CMapSlot& GetOutsideCell() { return m_Outside; }
  size_t GetGCQueueLength() const { return m_GCQueue.size(); }
  size_t GetUnplacedCount() const { return m_Unplaced.size(); }
  // The unplaced table's mask of the object, or -1 when it has no entry.
  int64_t GetUnplacedMask(GameObject* pObject) const;

  // The process-wide chunk allocator "ChunkAllocator": made with the first
  // map (or explicitly, e.g. smaller for a test), destroyed at the game's end.
  static bool CreateChunkAllocator(uint32_t uBlocks);
  static void DestroyChunkAllocator();
  static Corvel::FixedSizeAllocator* GetChunkAllocator();

private:
  template <class Area, class Visit>
  bool WalkCell(CMapSlot& cell, uint32_t uRequired, uint32_t uAny, const Area* pArea, bool bTest, Visit& visit,
                const Corvel::Point* pCorner = nullptr);
  template <class Area, class Visit>
  void WalkGrid(const Area* pArea, uint32_t uRequired, uint32_t uAny, Visit& visit);
  template <class Visit> void WalkAnyArea(const IMapArea* pArea, uint32_t uRequired, uint32_t uAny, Visit& visit);
  bool Insert(CMapSlot& cell, GameObject* pObject, uint32_t uMask, const Corvel::Point& pos);
  // Writes a moved object's new position into its entry of the cell.
  void StorePosition(CMapSlot& cell, GameObject* pObject, const Corvel::Point& pos);
  // The stored form of a position in the cell (see MapChunk).
  uint32_t MapOffset(const CMapSlot& cell, const Corvel::Point& pos) const;
  // The number an object's hint keeps for the cell (the outside cell has its own).
  uint32_t CellNumber(const CMapSlot& cell) const;
  // The chunk holding the object's entry in the cell, with the entry's index,
  // or null when the cell does not hold it. The object's hint answers when
  // it names this cell and its entry still names the object; otherwise the
  // chain is searched and the hint renewed.
  MapChunk* FindEntry(CMapSlot& cell, GameObject* pObject, uint32_t& uEntry);
  void RemoveEntry(CMapSlot& cell, MapChunk& chunk, uint32_t uEntry);
  bool Remove(CMapSlot& cell, GameObject* pObject);
  bool SetMaskIn(CMapSlot& cell, GameObject* pObject, uint32_t uMask);
  // SetObjectMask's work, with the attach lock held.
  void SetMaskHeld(GameObject* pObject, uint32_t uMask);
  bool CompactCell(CMapSlot& cell);
  void ReleaseChain(MapChunk* pFirst);
  void DestroyCellObjects(CMapSlot& cell);
  void NoteChanges(uint32_t uMask, const Corvel::Point& p);
  void WithdrawHeld(GameObject* pObject);
  void ResetChangeBoxes();
  Corvel::ErrorCategory PersistParts(Corvel::IPersistStream* pStream);
  Corvel::ErrorCategory PersistSize(Corvel::IPersistStream* pStream);
  Corvel::ErrorCategory PersistCell(Corvel::IPersistStream* pStream, CMapSlot& cell);
  Corvel::ErrorCategory ReadCell(Corvel::IPersistStream* pStream, CMapSlot& cell);
  Corvel::ErrorCategory PersistUnplaced(Corvel::IPersistStream* pStream);
  std::string BuildUsageReport();

  Corvel::Point m_Size{0, 0, 0};
  Corvel::Point m_CellSize{kCellSize, kCellSize, 0};
  int32_t m_nCellsAcross = 0;
  int32_t m_nCellsDown = 0;
  std::vector<GameObject*> m_GCQueue;
  std::vector<GameObject*> m_GCStages[3]; // [0] is destroyed next
  std::unordered_map<GameObject*, uint32_t> m_Unplaced;
  std::vector<CMapSlot> m_Cells; // row after row
  CMapSlot m_Outside;
  Corvel::Box m_MinimapChange;
  Corvel::Box m_BillboardChange;
  MapChunk* m_pReleasedFirst = nullptr;
  MapChunk* m_pReleasedLast = nullptr;
  // The statistics line's counters: zero from the start, and no query
  // raises them (queries also run off the script thread).
  uint32_t m_uAreaQueries = 0; // since the last statistics line
  uint32_t m_uQueries = 0;
};

// The flag test of every query: bit 0x1 always required, an any-of mask of 0 counts as 1.
inline bool MapMaskPasses(uint32_t uMask, uint32_t uRequired, uint32_t uAny)
{
  return (uMask & uRequired) == uRequired && (uMask & uAny) != 0;
}

} // namespace Pelgin
