// The object-handle table: slots, free lists, resolution and persistence.
#include "Pelgin/ge/geHandleManager.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crPersist.h"
#include "Corvel/mem/memAlloc.h"
#include "Pelgin/game/gameErrorCodes.h"

namespace Pelgin {

// Gives objects numbered slots and decides whether a handle still refers to the slot's present
// use. Create builds the table and publishes it here; Allocate takes the head of the negative free
// list and MakeHandle joins the index with the slot's generation. Freeing puts the slot at the
// tail and advances the generation, which makes older handles stale. Lookups check range and
// generation before they read the slot, whose word is either an object pointer or a link to the
// next free slot.
HandleManager* HandleManager::s_pManager = nullptr;

namespace {

Corvel::ErrorCategory HandleCorrupt(const char* pWhat)
{
  return Corvel::SetError(Err::FileCorrupt, "handle table: %s", pWhat);
}

} // namespace

// The index range includes the reserved 0: a total of 10 with 4 negative gives -4 to 5, which
// leaves 4 negative and 5 positive slots.
HandleManager::HandleManager(int32_t nTotal, int32_t nNegative)
    : StatsSender(kStatsOrder), m_nTotal(nTotal), m_nNegative(nNegative), m_nMinIndex(-nNegative),
      m_nMaxIndex(nTotal - nNegative - 1)
{
  m_pSlotBlock = static_cast<uintptr_t*>(Corvel::MemAlloc(uint32_t(sizeof(uintptr_t) * uint32_t(nTotal))));
  m_pGenerationBlock = static_cast<uint8_t*>(Corvel::MemAlloc(uint32_t(nTotal)));
  // A half-built table keeps null slot pointers; Create makes the same test and deletes it before
  // anyone can get it.
  if (!Allocated())
    return;
  // Both pointers are moved to the entry of index 0 so that negative indices work directly. The
  // block pointers keep the true starts for freeing and for memset.
  m_pSlots = m_pSlotBlock + nNegative;
  m_pGenerations = m_pGenerationBlock + nNegative;
  InitFreeLists();
}

HandleManager::~HandleManager()
{
  Corvel::MemFree(m_pSlotBlock);
  Corvel::MemFree(m_pGenerationBlock);
}

HandleManager* HandleManager::Create(int32_t nTotal, int32_t nNegative)
{
  // The old table goes before the counts are checked, so a call with bad counts leaves no table at
  // all.
  Destroy();
  // The negative side may hold one slot more than the positive because a signed 24-bit index runs
  // from -0x800000 to 0x7FFFFF.
  if (nNegative < 0 || nTotal <= nNegative || nNegative > kMaxSideCount + 1 || nTotal - nNegative - 1 > kMaxSideCount)
    return nullptr;
  HandleManager* pManager = new (std::nothrow) HandleManager(nTotal, nNegative);
  if (pManager && !pManager->Allocated()) {
    delete pManager;
    pManager = nullptr;
  }
  s_pManager = pManager;
  return pManager;
}

void HandleManager::Destroy()
{
  delete s_pManager;
  s_pManager = nullptr;
}

std::string HandleManager::GetStatsLine() const
{
  char line[128];
  // The positive capacity equals the highest index because that side starts at 1. Four ten-digit
  // counts still fit the buffer.
  snprintf(line, sizeof(line), "Allocated sync: %u (out of %u), Allocated async %u (out of %u)\n", m_uAllocatedPositive,
           uint32_t(m_nMaxIndex), m_uAllocatedNegative, uint32_t(m_nNegative));
  return line;
}

void HandleManager::PrintStats()
{
  if (const HandleManager* p = s_pManager)
    CR_PRINT(Corvel::g_chHandle, "%s", p->GetStatsLine().c_str());
}

uint32_t HandleManager::PrintStats(float, uint32_t, int32_t, char*, uint32_t)
{
  return 0;
}

// The low bit marks the word as free, so object addresses must be even. The next index is stored
// as its distance from the lowest index plus 1, which leaves 0 to mean the end. With a lowest
// index of -4, next -2 becomes 3 and the word is 7; NextFree turns 7 back into 3 and then -2.
uintptr_t HandleManager::FreeMark(int32_t nNext) const
{
  if (nNext == 0)
    return 1;
  return (uintptr_t(int64_t(nNext) - m_nMinIndex + 1) << 1) | 1;
}

int32_t HandleManager::NextFree(int32_t nIndex) const
{
  uintptr_t uWord = m_pSlots[nIndex] >> 1;
  return uWord ? int32_t(int64_t(uWord) - 1 + m_nMinIndex) : 0;
}

void HandleManager::ChainSide(FreeList& list, int32_t nFirst, int32_t nLast, int32_t nStep)
{
  list = FreeList();
  // Callers pass 0 as the first index for a side without slots; the list then stays empty.
  if (nFirst == 0 || (nStep < 0 ? nFirst < nLast : nFirst > nLast))
    return;
  for (int32_t i = nFirst; i != nLast; i += nStep)
    m_pSlots[i] = FreeMark(i + nStep);
  // The last slot is written outside the loop because its neighbour would lie beyond the side.
  m_pSlots[nLast] = FreeMark(0);
  list.nHead = nFirst;
  list.nTail = nLast;
}

void HandleManager::InitFreeLists()
{
  // The negative side is handed out -1, -2, -3, ...; the positive 1, 2, 3, ...
  ChainSide(m_Negative, m_nNegative ? -1 : 0, m_nMinIndex, -1);
  // Slot 0 holds a plain 0 and no free mark, so the null handle resolves to a null object and the
  // slot is in neither list.
  m_pSlots[0] = 0;
  ChainSide(m_Positive, m_nMaxIndex ? 1 : 0, m_nMaxIndex, 1);
  std::memset(m_pGenerationBlock, 0, size_t(m_nTotal));
  m_uAllocatedNegative = m_uAllocatedPositive = m_uAllocations = 0;
}

int32_t HandleManager::Allocate(GameObject* pObject)
{
  int32_t nIndex = m_Negative.nHead;
  if (nIndex == 0)
    return 0;
  // The link must be read before the object pointer overwrites it in the same word.
  m_Negative.nHead = NextFree(nIndex);
  if (m_Negative.nHead == 0)
    m_Negative.nTail = 0;
  m_pSlots[nIndex] = reinterpret_cast<uintptr_t>(pObject);
  ++m_uAllocatedNegative;
  ++m_uAllocations;
  return nIndex;
}

Handle HandleManager::MakeHandle(int32_t nIndex) const
{
  // The shift is done unsigned so that negative indices keep their bits: index -2 with generation
  // 3 gives 0xFFFFFE03, and HandleIndex shifts it back to -2.
  return (uint32_t(nIndex) << 8) | m_pGenerations[nIndex];
}

void HandleManager::Append(FreeList& list, int32_t nIndex)
{
  // The slot's old contents are replaced by an end mark first, since it becomes the new tail; the
  // former tail is then linked to it.
  m_pSlots[nIndex] = FreeMark(0);
  if (list.nHead == 0)
    list.nHead = nIndex;
  else
    m_pSlots[list.nTail] = FreeMark(nIndex);
  list.nTail = nIndex;
}

void HandleManager::FreeSlot(FreeList& list, uint32_t& uAllocated, int32_t nIndex)
{
  // The range test has to come before IsFreeSlot, which reads the slot. Rejecting free slots keeps
  // a second free from linking a slot into its list twice.
  if (nIndex == 0 || !InRange(nIndex) || IsFreeSlot(nIndex)) {
    assert(!"freeing a slot that is not allocated");
    return;
  }
  Append(list, nIndex);
  // The byte wraps from 255 to 0.
  ++m_pGenerations[nIndex];
  --uAllocated;
}

void HandleManager::FreeNegative(int32_t nIndex)
{
  // An index of the wrong side is turned into 0, which FreeSlot rejects, so a slot can't join the
  // other side's list.
  FreeSlot(m_Negative, m_uAllocatedNegative, nIndex < 0 ? nIndex : 0);
}

void HandleManager::FreePositive(int32_t nIndex)
{
  FreeSlot(m_Positive, m_uAllocatedPositive, nIndex > 0 ? nIndex : 0);
}

bool HandleManager::IsLive(Handle h) const
{
  int32_t nIndex = HandleIndex(h);
  return InRange(nIndex) && m_pGenerations[nIndex] == HandleGeneration(h);
}

GameObject* HandleManager::GetSlotObject(int32_t nIndex) const
{
  if (!InRange(nIndex) || IsFreeSlot(nIndex))
    return nullptr;
  return reinterpret_cast<GameObject*>(m_pSlots[nIndex]);
}

GameObject* HandleManager::Resolve(Handle h) const
{
  return IsLive(h) ? GetSlotObject(HandleIndex(h)) : nullptr;
}

GameObject* HandleManager::GetObject(Handle& h) const
{
  // Unlike Resolve, this clears the caller's stale handle. A live handle whose slot is still empty
  // also gives null but is kept.
  if (!IsLive(h)) {
    h = 0;
    return nullptr;
  }
  return GetSlotObject(HandleIndex(h));
}

void HandleManager::SetObject(Handle& h, GameObject* pObject)
{
  int32_t nIndex = HandleIndex(h);
  // Leaving early for the null handle keeps slot 0 from ever receiving an object here.
  if (nIndex == 0)
    return;
  if (!IsLive(h)) {
    h = 0;
    return;
  }
  // A slot on a free list (a damaged save can make its handle live) keeps its link.
  if (!IsFreeSlot(nIndex))
    m_pSlots[nIndex] = reinterpret_cast<uintptr_t>(pObject);
}

int32_t HandleManager::Validate(Handle& h) const
{
  if (!IsLive(h))
    h = 0;
  return HandleIndex(h);
}

Corvel::ErrorCategory HandleManager::PersistHandle(Corvel::IPersistStream* pStream, Handle& h)
{
  if (pStream->IsWriting())
    Validate(h);
  int32_t nValue = int32_t(h);
  if (Corvel::ErrorCategory err = pStream->PersistInt(nValue))
    return err;
  if (pStream->IsWriting())
    return nullptr;
  int32_t nIndex = HandleIndex(Handle(nValue));
  if (!InRange(nIndex)) {
    h = 0;
    return HandleCorrupt("handle outside the table");
  }
  // Index 0 is the null handle whatever generation a damaged file gives it:
  // one kept would never be live and would be saved back as 0.
  h = nIndex != 0 ? Handle(nValue) : 0;
  // The saved generation replaces the slot's own: reading 0xFFFFFE03 sets slot -2 to generation 3,
  // so the handle passes IsLive before its object is back.
  if (nIndex != 0)
    m_pGenerations[nIndex] = HandleGeneration(h);
  return nullptr;
}

} // namespace Pelgin
