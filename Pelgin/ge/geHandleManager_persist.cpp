// The handle table's part of a save game: the allocated counts and the free
// lists, each free slot as its index and its generation.
#include "Pelgin/ge/geHandleManager.h"

#include <cstring>

#include "Corvel/core/crPersist.h"
#include "Pelgin/game/gameErrorCodes.h"

namespace Pelgin {

// Saves which slots are free and rebuilds the table from that, without storing object pointers.
// Persist handles both directions in one order: two allocated counts, the negative list, the
// positive list. List lengths aren't stored but follow from the counts, so the counts must come
// first. On reading, slots missing from the lists count as in use and stay empty until their
// objects are put back through handles.
Corvel::ErrorCategory HandleManager::WriteList(Corvel::IPersistStream* pStream, const FreeList& list, uint32_t uCount)
{
  int32_t nIndex = list.nHead;
  for (uint32_t u = 0; u < uCount && nIndex != 0; ++u, nIndex = NextFree(nIndex)) {
    int32_t nValue = nIndex;
    uint8_t uGeneration = m_pGenerations[nIndex];
    if (Corvel::ErrorCategory err = pStream->PersistInt(nValue))
      return err;
    if (Corvel::ErrorCategory err = pStream->PersistUChar(uGeneration))
      return err;
  }
  return nullptr;
}

Corvel::ErrorCategory HandleManager::ReadList(Corvel::IPersistStream* pStream, FreeList& list, uint32_t uCount,
                                              bool bNegative)
{
  for (uint32_t u = 0; u < uCount; ++u) {
    int32_t nIndex = 0;
    uint8_t uGeneration = 0;
    if (Corvel::ErrorCategory err = pStream->PersistInt(nIndex))
      return err;
    if (Corvel::ErrorCategory err = pStream->PersistUChar(uGeneration))
      return err;
    // The sign must match the list being read, or a slot would be handed out or freed on the wrong
    // side.
    if (!InRange(nIndex) || nIndex == 0 || (nIndex < 0) != bNegative)
      return Corvel::SetError(Err::FileCorrupt, "%s", "n > m_nMaxIndex || n < m_nMinIndex");
    // This works because Persist zeroes all slots first and Append marks each one it takes, so a
    // repeated index shows up as already free.
    if (IsFreeSlot(nIndex))
      return Corvel::SetError(Err::FileCorrupt, "handle table: slot %d listed twice", nIndex);
    // Appending in stream order preserves the order in which the slots will be reused.
    Append(list, nIndex);
    m_pGenerations[nIndex] = uGeneration;
  }
  return nullptr;
}

Corvel::ErrorCategory HandleManager::Persist(Corvel::IPersistStream* pStream)
{
  // Local copies keep the table's own counts unchanged until both lists have been read.
  uint32_t uNegative = m_uAllocatedNegative, uPositive = m_uAllocatedPositive;
  if (Corvel::ErrorCategory err = pStream->PersistUInt(uNegative))
    return err;
  if (Corvel::ErrorCategory err = pStream->PersistUInt(uPositive))
    return err;
  uint32_t uPositiveCapacity = uint32_t(m_nMaxIndex);
  if (pStream->IsWriting()) {
    // With 100 negative slots and 30 in use, 70 entries are written.
    if (Corvel::ErrorCategory err = WriteList(pStream, m_Negative, uint32_t(m_nNegative) - uNegative))
      return err;
    return WriteList(pStream, m_Positive, uPositiveCapacity - uPositive);
  }
  // Checked before the subtractions below, which are unsigned and would wrap to a huge entry
  // count.
  if (uNegative > uint32_t(m_nNegative) || uPositive > uPositiveCapacity)
    return Corvel::SetError(Err::FileCorrupt, "handle table: %u and %u slots in use", uNegative, uPositive);
  // Every slot off the lists is in use and waits for its object.
  std::memset(m_pSlotBlock, 0, sizeof(uintptr_t) * size_t(m_nTotal));
  m_Negative = m_Positive = FreeList();
  Corvel::ErrorCategory err = ReadList(pStream, m_Negative, uint32_t(m_nNegative) - uNegative, true);
  if (!err)
    err = ReadList(pStream, m_Positive, uPositiveCapacity - uPositive, false);
  if (err) {
    // The old links are already wiped at this point, so a failed read falls back to an entirely
    // free table instead of a partial one.
    InitFreeLists();
    return err;
  }
  m_uAllocatedNegative = uNegative;
  m_uAllocatedPositive = uPositive;
  return nullptr;
}

} // namespace Pelgin
