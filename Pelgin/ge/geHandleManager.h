// The object-handle table. Scripts, object lists, save games and the editor
// name game objects by handle: a signed slot index shifted left by 8 with the
// slot's generation in the low byte, so that a handle kept after its object
// died reads as stale instead of reaching the next object in that slot.
//
// Rules: one table per process, built by the game set-up and destroyed at its
// end. Every object takes a slot from the negative side; the positive side is
// kept, persisted and printed but never handed out. Free slots are chained
// through the slot table itself and a freed slot joins the tail of its list,
// so a slot meets an old handle's generation again only after 256 reuses.
// Used on the script thread under the global game lock; no lock of its own.
// A stale handle found in a caller's variable is cleared to 0 in place.
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/core/crError.h"
#include "Corvel/core/crStats.h"

namespace Corvel {
class IPersistStream;
}

namespace Pelgin {

class GameObject;

using Handle = uint32_t;

inline int32_t HandleIndex(Handle h) { return int32_t(h) >> 8; }
inline uint8_t HandleGeneration(Handle h) { return uint8_t(h); }

class HandleManager : public Corvel::StatsSender
{
public:
  static constexpr int32_t kStatsOrder = 1000;
  // Slot indices must fit the 24 bits of a handle.
  static constexpr int32_t kMaxSideCount = 0x7FFFFF;

  // Builds the process-wide table with nTotal indices, nNegative of them
  // below 0 (index 0 is reserved); null when the counts give no table or the
  // memory is short. An older table is destroyed first.
  static HandleManager* Create(int32_t nTotal, int32_t nNegative);
  // Frees the process-wide table; nothing when there is none.
  static void Destroy();
  // The process-wide table, or null.
  static HandleManager* Get() { return s_pManager; }
  // Prints "Allocated sync: ..." for the process-wide table on the "Handle"
  // channel; the crash hook. Nothing without a table.
  static void PrintStats();

  ~HandleManager() override;

  // Every slot free again, every generation and counter 0.
  void InitFreeLists();
  // The index of the slot now holding the object, or 0 when the negative
  // side has no free slot (the caller gets no handle).
  int32_t Allocate(GameObject* pObject);
  // (index << 8) | the slot's generation.
  Handle MakeHandle(int32_t nIndex) const;
  // Returns a slot to the list of its side; a free slot or index 0 is ignored.
  void FreeNegative(int32_t nIndex);
  void FreePositive(int32_t nIndex);
  void Free(int32_t nIndex) { nIndex > 0 ? FreePositive(nIndex) : FreeNegative(nIndex); }

  // Index in range and generation equal (index 0 passes; its slot holds nothing).
  bool IsLive(Handle h) const;
  // The object of a live handle (null for index 0 or an empty slot); a stale
  // handle is cleared and gives null.
  GameObject* GetObject(Handle& h) const;
  // The object of a live handle without touching the handle.
  GameObject* Resolve(Handle h) const;
  // The object in the slot of an index, null when empty, free or out of range.
  GameObject* GetSlotObject(int32_t nIndex) const;
  // Puts the object into the handle's slot if the handle is current; an
  // out-of-date handle is reset instead.
  void SetObject(Handle& h, GameObject* pObject);
  // Clears a stale handle; returns the handle's index.
  int32_t Validate(Handle& h) const;

  // One handle as an i32. Writing clears a stale handle first; reading sets
  // the slot's generation from the handle so that it is live once its object
  // is restored; any handle of index 0 reads as 0. A handle outside the
  // table fails as "File is corrupt".
  Corvel::ErrorCategory PersistHandle(Corvel::IPersistStream* pStream, Handle& h);
  // The two allocated counts and both free lists (index and generation per
  // free slot). Reading checks counts and entries ("File is corrupt") and
  // leaves every slot outside the lists allocated and empty.
  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream);

  // One line with both sides' counts, worded exactly as
  // "Allocated sync: %u (out of %u), Allocated async %u (out of %u)\n".
  std::string GetStatsLine() const;
  // The statistics list entry prints nothing.
  uint32_t PrintStats(float fElapsed, uint32_t uValue, int32_t nLevel, char* pBuffer, uint32_t uSize) override;

  int32_t GetMinIndex() const { return m_nMinIndex; }
  int32_t GetMaxIndex() const { return m_nMaxIndex; }
  uint32_t GetAllocatedNegative() const { return m_uAllocatedNegative; }
  uint32_t GetAllocatedPositive() const { return m_uAllocatedPositive; }
  uint32_t GetAllocations() const { return m_uAllocations; }
  uint8_t GetGeneration(int32_t nIndex) const { return m_pGenerations[nIndex]; }

private:
  struct FreeList
  {
    int32_t nHead = 0, nTail = 0; // slot indices; 0 = empty
  };

  HandleManager(int32_t nTotal, int32_t nNegative);
  bool Allocated() const { return m_pSlotBlock && m_pGenerationBlock; }
  bool InRange(int32_t nIndex) const { return nIndex >= m_nMinIndex && nIndex <= m_nMaxIndex; }
  bool IsFreeSlot(int32_t nIndex) const { return (m_pSlots[nIndex] & 1) != 0; }
  uintptr_t FreeMark(int32_t nNext) const;
  int32_t NextFree(int32_t nIndex) const;
  void Append(FreeList& list, int32_t nIndex);
  void FreeSlot(FreeList& list, uint32_t& uAllocated, int32_t nIndex);
  void ChainSide(FreeList& list, int32_t nFirst, int32_t nLast, int32_t nStep);
  Corvel::ErrorCategory WriteList(Corvel::IPersistStream* pStream, const FreeList& list, uint32_t uCount);
  Corvel::ErrorCategory ReadList(Corvel::IPersistStream* pStream, FreeList& list, uint32_t uCount, bool bNegative);

  static HandleManager* s_pManager;

  // Slot words addressed by signed index: an object pointer when allocated,
  // else a free mark (low bit set) naming the next free slot.
  uintptr_t* m_pSlots = nullptr;
  uint8_t* m_pGenerations = nullptr;
  uintptr_t* m_pSlotBlock = nullptr;
  uint8_t* m_pGenerationBlock = nullptr;
  FreeList m_Negative, m_Positive;
  int32_t m_nTotal = 0;
  int32_t m_nNegative = 0;
  int32_t m_nMinIndex = 0;
  int32_t m_nMaxIndex = 0;
  uint32_t m_uAllocatedNegative = 0;
  uint32_t m_uAllocatedPositive = 0;
  uint32_t m_uAllocations = 0;
};

} // namespace Pelgin
